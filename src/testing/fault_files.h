// File services that fail on request: a decorator over other file services
// that can make the Nth read or write short or failed and the Nth commit fail,
// N counted from when the fault is armed (1 = the next such call), and that
// counts every call. A fault fires once; arming a kind again replaces its fault.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "dbv/files.h"

namespace dbv::testing {

class FaultFiles : public Files {
 public:
  // Reads are read and read_at; writes are write, write_at and write2_at.
  enum class Kind { kRead, kWrite, kCommit };

  struct Counts {
    int create = 0, open = 0, close = 0, read = 0, write = 0, seek = 0;
    int exists = 0, lock = 0, unlock = 0, commit = 0, size = 0;
  };

  explicit FaultFiles(Files& inner) : inner_(inner) {}

  // The nth call of `kind` transfers nothing and returns `error`.
  void fail(Kind kind, int nth, int error);
  // The nth read or write transfers at most `keep` bytes and returns 0, as a
  // read at the end of the file or a write to a full disk does.
  void cut(Kind kind, int nth, std::uint32_t keep);
  void disarm();
  // Whether the armed fault of `kind` has not fired yet.
  bool armed(Kind kind) const { return faults_[static_cast<int>(kind)].countdown != 0; }

  // The path of the file the last fault fired on ("" when none has fired).
  const std::string& fired_path() const { return fired_path_; }

  const Counts& counts() const { return counts_; }
  void reset_counts() { counts_ = Counts{}; }

  int create(std::string_view path, int* handle) override;
  int open(std::string_view path, int mode, int* handle) override;
  int close(int handle) override;
  int read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int seek(int handle, std::int64_t offset, int origin, std::uint32_t* position) override;
  int exists(std::string_view path, bool* found) override;
  int lock(int handle, std::uint32_t offset, std::uint32_t length) override;
  int unlock(int handle, std::uint32_t offset, std::uint32_t length) override;
  int commit(int handle) override;
  int read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count,
              std::uint32_t* done) override;
  int write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
               std::uint32_t* done) override;
  int write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count, const void* b,
                std::uint32_t b_count, std::uint32_t* done) override;
  int size(int handle, std::uint32_t* bytes) override;
  int remove(std::string_view path) override { return inner_.remove(path); }
  int same_file(int handle, int other, bool* same) override { return inner_.same_file(handle, other, same); }
  int changed(int handle) override { return inner_.changed(handle); }

 private:
  struct Fault {
    int countdown = 0;  // 0: not armed
    bool cut = false;
    std::uint32_t keep = 0;
    int error = 0;
  };
  // The fault of `kind` when this call is the one it waits for.
  const Fault* fires(Kind kind, int handle);

  Files& inner_;
  Fault faults_[3];
  Counts counts_;
  std::map<int, std::string> paths_;
  std::string fired_path_;
};

}  // namespace dbv::testing
