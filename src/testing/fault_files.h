// File services that fail on request: a wrapper over other file services
// that fails, cuts short or kills the writer at chosen reads, writes, commits
// and size requests (by their count, their size and the file's path, several
// faults armed at once), and that counts every call.
//
// It also models a power failure. While its log is kept, every change of a
// file's bytes, every commit and every directory commit is logged, and
// PowerCut gives the files as a power failure after any prefix of the log
// would leave them: each file keeps what its last commit made durable, each
// 512-byte sector written since holds one of the versions it had since then
// (the durable one, one in between, the last), its size is one it had since
// then, and a name created since the last commit of its directory is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dbv/files.h"
#include "testing/files_wrapper.h"

namespace dbv::testing {

// One logged change: the bytes a write took (`size_only`: a write of 0 bytes,
// which sets the size to `offset`), a commit, a create (which empties the
// file), or a directory commit (`path` is then the directory).
struct PowerEvent {
  enum class Type { kWrite, kCommit, kCreate, kCommitDirectory };
  Type type;
  std::string path;
  std::uint32_t offset = 0;
  std::string bytes;
};

// The files left by a power failure, replayed from a log.
class PowerCut {
 public:
  static constexpr std::uint32_t kSector = 512;
  // `durable`: the files that existed, durable, when the log began.
  explicit PowerCut(std::map<std::string, std::string> durable);

  // Applies the next logged change.
  void apply(const PowerEvent& event);
  // What every file holds after a power failure now; `seed` picks each
  // sector's version and each size.
  std::map<std::string, std::string> survivors(std::uint64_t seed) const;
  // What every file holds now, as the running system sees it.
  std::map<std::string, std::string> current() const;

 private:
  struct File {
    bool exists = false;
    bool name_durable = false;
    std::string durable;            // its bytes at its last commit
    std::string now;                // its bytes now
    std::vector<PowerEvent> since;  // the writes since its last commit
  };
  static std::string directory_of(const std::string& path);
  std::map<std::string, File> files_;
};

class FaultFiles : public FilesWrapper {
 public:
  // Reads are read and read_at; writes are write, write_at and write2_at.
  enum class Kind { kRead, kWrite, kCommit, kSize };
  // What a fault does to the call it fires on.
  enum class Action {
    // Transfers nothing and returns `error`.
    kFail,
    // Transfers at most `keep` bytes and returns 0, as a read at the end of
    // the file or a write to a full disk does.
    kCut,
    // A disk that fills up: the matching transfers from the nth on put `keep`
    // bytes in all, then nothing (such a fault lasts).
    kFill,
    // A workstation that loses power in the middle of a transfer: a write
    // puts at most `keep` of its bytes, then the process dies of SIGKILL
    // (the test runs it in a child).
    kKill,
    // The same inside the process: a write puts at most `keep` of its bytes
    // and returns `error`, and from then on every change fails as after
    // power_off(), so nothing the dead writer does reaches the files.
    kStop,
  };
  // `keep` for half of the bytes the call asks for.
  static constexpr std::uint32_t kHalf = 0xFFFFFFFFu;
  static constexpr std::uint32_t kAnySize = 0xFFFFFFFFu;

  // A fault fires on the nth call of its kind that matches it, counted from
  // when it is armed (1 = the next); a lasting one then acts on every later
  // matching call too.
  struct Fault {
    Kind kind = Kind::kWrite;
    Action action = Action::kFail;
    int nth = 1;
    int error = dos::kWriteFault;
    std::uint32_t keep = 0;
    // Only transfers of exactly this many bytes match (a+b for write2_at).
    std::uint32_t size = kAnySize;
    // Only calls on files whose path ends with this match ("" = every file).
    std::string path = {};
    bool lasting = false;
  };

  struct Counts {
    int create = 0, open = 0, close = 0, read = 0, write = 0, seek = 0;
    int exists = 0, lock = 0, unlock = 0, commit = 0, size = 0;
  };

  explicit FaultFiles(Files& target) : FilesWrapper(target) {}

  // Arms a fault beside those armed already. When several fire on one call,
  // the one armed first acts.
  void arm(Fault fault);
  // The nth call of `kind` transfers nothing and returns `error`; replaces
  // every fault of `kind` armed before.
  void fail(Kind kind, int nth, int error);
  // The nth read or write transfers at most `keep` bytes and returns 0;
  // replaces every fault of `kind` armed before.
  void cut(Kind kind, int nth, std::uint32_t keep);
  void disarm() { faults_.clear(); }
  // Whether a fault of `kind` has not fired yet.
  bool armed(Kind kind) const;

  // The path of the file the last fault fired on ("" when none has fired),
  // and that of the last fault of `kind`.
  const std::string& fired_path() const { return fired_path_; }
  const std::string& fired_path(Kind kind) const { return fired_paths_[static_cast<int>(kind)]; }

  const Counts& counts() const { return counts_; }
  void reset_counts() { counts_ = Counts{}; }

  // Starts (or stops) logging every change of a file's bytes, every commit
  // and every directory commit: what a power failure can lose.
  void keep_power_log(bool on) { logging_ = on; }
  const std::vector<PowerEvent>& power_log() const { return log_; }
  // Every change from now on fails with kWriteFault, as if the machine had
  // stopped: what follows a power failure in the log never reaches a disk.
  void power_off() { powered_off_ = true; }

  int create(std::string_view path, int* handle) override;
  int create_new(std::string_view path, int* handle) override;
  int open(std::string_view path, int mode, int* handle) override;
  int close(int handle) override;
  int read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int seek(int handle, std::int64_t offset, int origin, std::uint32_t* position) override;
  int exists(std::string_view path, bool* found) override;
  int lock(int handle, std::uint32_t offset, std::uint32_t length) override;
  int lock_shared(int handle, std::uint32_t offset, std::uint32_t length) override;
  int unlock(int handle, std::uint32_t offset, std::uint32_t length) override;
  int commit(int handle) override;
  int read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count, const void* b,
                std::uint32_t b_count, std::uint32_t* done) override;
  int size(int handle, std::uint32_t* bytes) override;
  int commit_directory(std::string_view path) override;

 private:
  // A create of either kind, counted, refused after a power failure and logged.
  int make(std::string_view path, int* handle, const std::function<int()>& create);
  struct Armed {
    Fault fault;
    int countdown;
    std::uint32_t room;  // kFill: the bytes still transferred
    bool fired = false;
  };
  // The fault that acts on this call, if any.
  Armed* fires(Kind kind, int handle, std::uint32_t size);
  // The bytes of `count` that the acting fault lets through.
  static std::uint32_t kept(Armed& a, std::uint32_t count);
  int faulted_read(Armed& a, int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done);
  int faulted_write(Armed& a, int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
                    std::uint32_t* done);
  int logged_write(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count, std::uint32_t* done);
  void log(PowerEvent::Type type, int handle, std::uint32_t offset, const void* bytes, std::uint32_t count);
  const std::string& path_of(int handle) const;

  std::vector<Armed> faults_;
  Counts counts_;
  std::map<int, std::string> paths_;
  std::string fired_path_;
  std::string fired_paths_[4];
  bool logging_ = false;
  bool powered_off_ = false;
  std::vector<PowerEvent> log_;
};

}  // namespace dbv::testing
