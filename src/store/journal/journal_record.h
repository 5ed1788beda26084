// The records of the redo journal beside a file (see JournalFiles::journal_path
// for its name), and the byte runs they carry; their layout is in
// record_layout.h.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/journal/record_layout.h"

namespace dbv::journal {

// Byte runs by file offset: non-overlapping and non-adjacent.
using Extents = std::map<std::uint32_t, std::string>;

// Runs an operation no longer needs, kept with their storage so that the
// next operation's runs are made without allocating.
class SpareRuns {
 public:
  // Room for every run kept is had at once: keeping one never allocates.
  SpareRuns() { runs_.reserve(kKept); }
  // A run at `offset` holding `count` bytes from `bytes`, ready to insert.
  Extents::node_type take(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count);
  void keep(Extents::node_type run) noexcept;
  // Keeps every run of `extents`, which is left empty.
  void keep_all(Extents& extents) noexcept;

 private:
  // Enough for the runs of any common operation; a run that grew larger
  // than kLargest gives its storage back.
  static constexpr std::size_t kKept = 32;
  static constexpr std::size_t kLargest = 16u << 10;
  std::vector<Extents::node_type> runs_;
};

// Lays `count` bytes at `offset` over the runs, merging what they touch; new
// runs come from `spare` and runs merged away go to it, when it is given.
void overlay(Extents& extents, std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count,
             SpareRuns* spare = nullptr);

// How the operation of a record was made durable.
enum class CommitMode : std::uint8_t {
  kFile = 0,         // its record, then the file itself: the file alone holds it
  kJournalOnly = 1,  // its record alone: the file may lack it until the chain is applied
  kNone = 2,         // nothing: commit was off
};
// A short name for each mode, as the tools print it.
const char* commit_mode_name(CommitMode mode);

// The fingerprint of a file's first kStampedHeader bytes, `bytes` holding
// `count` of them (a shorter file reads as zeros beyond its end).
std::uint64_t header_fingerprint(const std::uint8_t* bytes, std::size_t count);

// The file a record was written against.
struct Stamp {
  std::string name;  // upper case, without the directory
  std::uint32_t size_before = 0;
  std::uint32_t size_after = 0;
  std::uint64_t header_before = 0;
  std::uint64_t header_after = 0;
  CommitMode mode = CommitMode::kFile;
  bool cut = false;  // the file is cut to size_after once the record is applied
};

// One record as the journal holds it: its writes and, unless it is of an
// earlier form, its stamp and the fingerprints of the pieces it overwrites.
struct Record {
  Extents extents;
  bool stamped = false;
  Stamp stamp;
  // Whether `pieces` holds the fingerprints of every piece of `extents`
  // below stamp.size_before (for_each_piece): a record of the current form
  // that does not put an operation back.
  bool pieced = false;
  std::vector<std::uint64_t> pieces;
  // The first record of a chain that recovery has begun to apply.
  bool applying = false;
};

// Where a run lies in the file.
struct Span {
  std::uint32_t offset = 0;
  std::uint32_t count = 0;
};

// The fingerprint of the piece [from, to) that a record overwrites, whose
// bytes are at `bytes`, leaving out those that `skip` covers (spans in file
// order): the runs of the chain's record before it, which recovery knows
// anyway from that record, and which an operation mostly overwrites again
// (the header, the tree nodes on the path it changes).
std::uint64_t piece_fingerprint(const std::uint8_t* bytes, std::uint32_t from, std::uint32_t to,
                                std::span<const Span> skip);
// Where the runs of `extents` lie, into `spans` (its storage is reused).
void spans_of(const Extents& extents, std::vector<Span>* spans);

// Calls `piece(offset, end)` for every piece, in file order, of the bytes
// the extents overwrite in a file of `size_before` bytes.
template <class Piece>
void for_each_piece(const Extents& extents, std::uint32_t size_before, Piece&& piece) {
  for (const auto& [offset, bytes] : extents) {
    if (offset >= size_before) break;
    const std::uint64_t run_end = std::uint64_t{offset} + bytes.size();
    const auto end = static_cast<std::uint32_t>(run_end < size_before ? run_end : size_before);
    for (std::uint32_t at = offset; at < end; at = piece_end(at, end)) piece(at, piece_end(at, end));
  }
}

// The record of an operation's extents, as record `sequence` of chain `salt`,
// with the fingerprints of the pieces it overwrites (for_each_piece; none for
// a record that puts an operation back); a stamp without a name gives a
// record of the unstamped "DBVJRNL2" form.
std::string encode_journal(const Extents& extents, std::uint64_t salt = 1, std::uint32_t sequence = 0,
                           const Stamp& stamp = {}, std::span<const std::uint64_t> pieces = {});
// As encode_journal, into `record` (its storage is reused).
void encode_journal_into(const Extents& extents, std::uint64_t salt, std::uint32_t sequence, const Stamp& stamp,
                         std::span<const std::uint64_t> pieces, std::string* record);

// The extents of a complete record of any form at the start of `bytes`;
// false for a torn, invalidated or foreign one.
bool decode_journal(std::string_view bytes, Extents* extents);

// The chain a journal's bytes hold, record by record, in the order they are
// to be applied, with their stamps: empty when the first record is torn or
// invalidated. Every reader of a journal goes through this.
std::vector<Record> decode_records(std::string_view journal);

// The same, the writes alone.
std::vector<Extents> decode_chain(std::string_view journal);

// Whether the chain may be applied to a file named `name` (any case, with or
// without its directory) whose first bytes have the fingerprint `header` and
// whose size is `size`: its name is the chain's, its header is one the chain
// left at the end of one of its records or found at the start of one, and
// its size lies between the least and the greatest the chain saw. A chain of
// an earlier form, unstamped, is taken as it is.
bool chain_fits(const std::vector<Record>& chain, std::string_view name, std::uint64_t header, std::uint32_t size);

// The bytes of a journal's whole chain laid over one another, later records
// over earlier ones: what the file holds once the chain is applied.
Extents chain_result(const std::vector<Extents>& chain);
Extents chain_result(const std::vector<Record>& chain);

// The name a stamp carries for a file's path: its last component, upper case.
std::string stamp_name(std::string_view path);

}  // namespace dbv::journal
