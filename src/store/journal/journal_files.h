// A file layer that makes each operation of the store atomic.
//
// Between begin_operation and end_operation the writes to the operation's
// handle are held back in memory (reads see them). end_operation then writes
// them as one record to a redo journal beside the file (see journal_record.h),
// commits the journal when the operation is to be durable, and applies them to
// the file. A crash anywhere in between leaves either a torn record (the file
// was not touched yet) or a complete one, which the next open of the file, or
// the next lock of its header region, applies again: the operation is then
// either wholly absent or wholly there. Applying a record twice does no harm.
//
// A file opened exclusively keeps a chain of records: each operation appends
// its record, and no record is invalidated between operations. A durable
// operation commits its record, then the file once the record is applied (or,
// journal-only, the record alone: the file is then committed when the chain
// ends, when it grows long, at close, when journaling is turned off). Nobody
// else can write such a file meanwhile, and a record on the chain only
// repeats what the file holds. A shared file has one record at a time,
// invalidated after its operation, since whoever takes the header lock next
// applies any live record he finds.
//
// A record is stamped with the file's name, header and size (journal_record.h)
// and is applied only to a file that stands where its chain left it. So an
// invalidation need not be durable before the next operation: a chain that a
// power failure brings back finds its file moved on and is kept aside, in the
// file kept_journal_path names, instead of being applied. Where another writer
// of this store writes a shared file around the journal it first makes the
// invalidation of the last record durable; a chain that ends (at close, past
// its limit, when the journal is turned off) is invalidated durably too.
//
// Recovery runs whether journaling is enabled or not, so that a file left by a
// crashed writer is healed by everyone. A read-only handle never recovers: it
// only tells (unapplied) whether a live journal holds bytes the file lacks. An
// exclusive open recovers at once; a shared handle when its header lock is
// taken (recover_at_header_lock), since until then another process may be in
// the middle of an operation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbv/files_wrapper.h"
#include "store/journal/held_writes.h"
#include "store/journal/joined_writes.h"
#include "store/journal/journal_record.h"
#include "store/journal/overwritten_bytes.h"
#include "store/journal/record_chain.h"
#include "store/journal/stamped_header.h"

namespace dbv::journal {

class JournalFiles : public FilesWrapper {
 public:
  explicit JournalFiles(Files& inner);

  // A chain is ended once it holds this many bytes.
  static constexpr std::uint32_t kChainLimit = 1u << 20;
  // Runs of an operation closer than this are written to the file as one,
  // with the file's own bytes between them.
  static constexpr std::uint32_t kJoinedGap = 4096;
  // The largest block one operation may write through the journal: with the
  // tree nodes and the header written beside it, its record stays within the
  // largest that recovery reads (256 MiB).
  static constexpr std::uint32_t kLargestBlock = (1u << 28) - (1u << 20);

  // Turning the journal off first ends every chain and makes every
  // invalidation durable, so that no stale record can be replayed over what is
  // written without it. A shared file's journal is left to the first write
  // around it, which holds the header lock and invalidates it durably then.
  void set_enabled(bool enabled);
  bool enabled() const { return enabled_; }

  // A durable operation normally commits its record, then the file once the
  // record is applied: the file alone holds it when end_operation returns.
  // Journal-only, it commits the record alone; the file holds it for sure
  // only once its chain ends (an exclusive file), so that a program opening
  // the file without the journal may miss it until the store opens it again.
  void set_journal_only(bool on) { journal_only_ = on; }
  bool journal_only() const { return journal_only_; }

  // Holds back the writes to `handle` until end_operation, from the first one
  // on (an operation that only reads costs nothing). Does nothing when
  // journaling is disabled. REQUIRES: no operation in progress.
  void begin_operation(int handle);
  // Applies the held-back writes as one; `durable` commits journal and file.
  // False when they could not all be applied: the file was then put back as it
  // was before the operation (or, should even that fail, it is completed from
  // the journal at the next open).
  bool end_operation(bool durable);
  // Ends the operation without applying anything: the file stays as it was.
  void abandon_operation();
  bool in_operation() const { return op_handle_ != 0; }

  // The journal's path for a file's path: NAME.DBV (the extension in any
  // case) gives NAME.DBJ, any other name the whole name followed by .JNL
  // (DATA.DB2 gives DATA.DB2.JNL, NOTES gives NOTES.JNL), so that no two files
  // share a journal.
  static std::string journal_path(std::string_view path);
  // Whether the first `count` bytes of a file (those of a magic at most are
  // looked at) are a journal's: none, the zeros that end a chain, or the
  // magic. Anything else at the journal's name (a DBV file named DATA.DBJ,
  // say) is somebody's file, never to be written, cut or emptied.
  static bool begins_as_journal(const std::uint8_t* bytes, std::uint32_t count);
  // Where a journal that did not belong to its file is kept: the journal's
  // path followed by .KEPT, or .KEPT2, .KEPT3 and on when that one is taken
  // (a kept journal is never overwritten).
  static std::string kept_journal_path(std::string_view path, int n = 1);
  // Whether a live journal holds bytes the file behind the handle may lack and
  // that could not be applied: a read-only handle finds that at open (when
  // exclusive) or at each header lock (when shared), a writer when the header
  // lock could not heal the file.
  bool unapplied(int handle) const;
  // Called once the header lock of the shared file behind `handle` is taken,
  // before the file is read: whoever takes it first heals what a crashed
  // writer left. A writer applies a live journal; a reader learns whether the
  // file lacks what one holds. Either way unapplied() tells what is left.
  void recover_at_header_lock(int handle);
  // Called instead, once a shared header lock of the file behind `handle` is
  // taken for an operation that only reads: true when there is nothing to
  // heal (no live record, nothing of this layer's own left half done), so
  // that the read may go on beside other readers; false when the lock must be
  // taken whole and recover_at_header_lock run.
  bool quiet_at_header_lock(int handle);
  // The chains kept aside since this layer was made.
  int kept_aside() const { return kept_aside_; }

  // The calls not named here (locks, names, directory commits) pass through.
  int create(std::string_view path, int* handle) override;
  int open(std::string_view path, int mode, int* handle) override;
  int close(int handle) override;
  int read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int seek(int handle, std::int64_t offset, int origin, std::uint32_t* position) override;
  int commit(int handle) override;
  int read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count, const void* b,
                std::uint32_t b_count, std::uint32_t* done) override;
  int size(int handle, std::uint32_t* bytes) override;

 private:
  // What a handle may do to its file, fixed at open.
  enum class Access : std::uint8_t {
    kReadOnly,   // writes nothing; learns whether a live journal holds what the file lacks
    kShared,     // one writer among several: one record at a time, invalidated after its operation
    kExclusive,  // the only writer: its records form a chain
  };
  // What the journal may hold for the file.
  enum class Records : std::uint8_t {
    kNone,        // no complete record: the file stands alone
    kLive,        // a complete record, or a chain, that the file holds or is about to
    kUnfinished,  // a record whose operation is half put back: only a recovery may end it
  };
  // What the file holds that it has not committed.
  enum class Unsynced : std::uint8_t {
    kNothing,
    kChainWrites,  // the writes of durable records: committed before the chain is cut
    kOtherWrites,  // writes no live record holds: committed before the chain's next durable record
  };

  // No record is written larger than this, so that recovery, which reads a
  // journal up to kMaxJournal, always reads a chain whole.
  static constexpr std::uint32_t kMaxRecord = 1u << 28;
  static constexpr std::uint32_t kMaxJournal = kMaxRecord + 2 * kChainLimit;
  static_assert(kLargestBlock + (1u << 20) <= kMaxRecord);
  // Every record starts with the magic and the salt of its chain, new for
  // each record of a shared file.
  static constexpr std::size_t kJournalHead = layout::kSequenceAt;

  struct Opened {
    std::string path;
    std::string name;  // as the stamp carries it
    Access access = Access::kReadOnly;
    Records records = Records::kNone;
    int journal = 0;  // inner handle of the journal, 0 until first needed
    RecordChain chain;
    Unsynced unsynced = Unsynced::kNothing;
    // A live journal that could not be applied: a writer writes nothing, a
    // reader is told the file lacks what it holds.
    bool unapplied = false;
    bool peer_record = false;  // shared: the last record's invalidation may not be durable
    // The journal's first bytes (magic and salt) at the last recovery, and as
    // they stood once this handle made the last record's invalidation durable:
    // while they stand so, no record was written since, and none can come back.
    std::array<std::uint8_t, kJournalHead> head{};
    std::uint32_t head_size = 0;
    std::array<std::uint8_t, kJournalHead> spent_head{};
    bool spent_head_known = false;
    std::int64_t dead_at = -1;  // where a record of a failed operation could not be invalidated
    bool no_journal = false;    // the journal's name holds a file that is no journal
    StampedHeader header;       // the file's first bytes, as the records stamp them

    bool writable() const { return access != Access::kReadOnly; }
    bool chained() const { return access == Access::kExclusive; }
    bool live() const { return records != Records::kNone; }
    bool unfinished() const { return records == Records::kUnfinished; }
  };

  // What create and open do once the inner call gave a handle; should they
  // throw, the handle is closed again.
  int created(std::string_view path, int handle);
  int opened(std::string_view path, int mode, int* handle);

  // Recovery (journal_recovery.cc).
  // The open's part of recovery: an exclusive writer applies a live journal
  // (false: it could not, and the open fails), an exclusive reader learns
  // whether the file lacks what one holds.
  bool recover_at_open(int handle, int mode);
  // Applies a live journal of the file behind `handle`, then invalidates it.
  // False when a journal that may be live could not be read or applied.
  bool recover(int handle);
  // The journal's bytes, as far as recovery reads; false when they cannot be read.
  bool read_journal(int journal, std::string* bytes);
  // Whether the file behind a read-only handle holds every byte of its live journal.
  bool journal_spent(int handle);
  // Copies a journal that does not belong to its file out of the way.
  bool keep_aside(const Opened& o, const std::string& bytes);
  // A file left half way through an operation is finished from its record
  // before it is read, so that nobody builds on the half; false (the read is
  // refused) while that cannot be done.
  bool finish_first(int handle);
  // Cuts the file where a record that put an operation back says it ended.
  bool cut_back(int handle, const Record& last);
  // Marks a chain that fits its file as being applied, durably, before its
  // first write; false when that could not be done.
  bool mark_applying(int journal, const std::vector<Record>& chain);

  // The journal beside the file.
  // The inner handle of the file's journal: 0 when there is none (and
  // `create` is false), -1 when it cannot be had.
  int journal_handle(int handle, bool create);
  // Whether the journal open at `journal` begins as a journal does: a file of
  // its name that does not is never opened as one, and the open of its DBV
  // file is refused.
  bool holds_journal(int journal);

  // The operation and its record.
  void start_holding(int handle);
  // The stamp of the operation in progress; false when the file's header could not be read.
  bool stamp_operation(Opened& o, int handle, const Extents& extents, std::uint32_t size_after, bool commit,
                       Stamp* stamp);
  // Ends the chain and invalidates it durably, so that the next chain starts clean.
  bool restart_chain(Opened& o, int handle);
  // Gives an ended operation's runs and buffers back for the next one.
  void recycle(Extents& runs);
  // end_operation's record, its apply and, should that fail, its undo;
  // `undoing` is set while the file is being put back.
  bool write_operation(Opened& o, int handle, const Extents& extents, std::uint32_t size_after, bool commit,
                       bool& undoing);
  // Commits the file where its chain needs it; the next record starts a new
  // chain. False when the commit failed.
  bool end_chain(Opened& o, int handle);
  // Puts the file back as it was before the failed operation whose record
  // (`stamp`) is at the chain's tail, through a record that says so.
  void put_back(Opened& o, int handle, int journal, const Stamp& stamp, bool commit);
  // The record at the chain's tail is of an operation reported failed and
  // must never complete it: it is invalidated, or else marked to be at the
  // next recovery, before anything is applied.
  void drop_record(Opened& o, int journal, bool durable);
  bool undo(int handle, const Extents& before, bool commit);
  // Before a write that bypasses the journal: a chain replayed later would
  // put older bytes over it. False when the chain could not be ended: the
  // write must not be done.
  bool write_around(int handle);
  // Makes what is written so far durable: the file, or for a chained file the
  // journal, and the file only where it took writes no live record holds.
  int commit_written(Opened& o, int handle);

  Files& inner_;
  bool enabled_ = true;
  bool journal_only_ = false;
  std::unordered_map<int, Opened> opened_;
  // The operation in progress: armed by begin_operation, holding from its first write.
  int armed_handle_ = 0;
  int op_handle_ = 0;
  bool op_commit_ = false;
  bool op_failed_ = false;        // the file's size could not be told: nothing may be applied
  bool ever_unfinished_ = false;  // some operation was left half applied since this layer was made
  int kept_aside_ = 0;
  HeldWrites held_;
  std::string record_;  // the record being written, its storage kept
  // Writes records to the file, runs close to one another as one.
  JoinedWrites joined_writes_{kJoinedGap};
  // What the operation in progress overwrites, read before its first write.
  OverwrittenBytes overwritten_{kJoinedGap};
  std::vector<std::uint64_t> pieces_;  // the fingerprints of what the operation overwrites, their storage kept
  std::vector<Span> next_runs_;        // the runs of the record being written, swapped into the chain's
  std::uint64_t next_salt_ = 0;
};

}  // namespace dbv::journal
