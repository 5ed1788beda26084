// DOS-style file services over files kept in memory, for fast tests: names,
// open modes, share modes, region locks, positions and errors behave as the
// POSIX services do (files_contract_test.cc holds the two together), and a
// test can look at and change every file's bytes directly. There are no
// directories: a path is a name of its own, and a file is never missing its
// directory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbv/files.h"
#include "host/cached_files.h"

namespace dbv::testing {

// It tells the cache layer (host/cached_files.h) which handles keep every
// other writer out: those opened deny-all without bypassing the share modes.
// None is mapped, and no program outside changes a file behind a handle's back.
class MemoryFiles : public Files, public host::HandleFacts {
 public:
  using Bytes = std::vector<std::uint8_t>;

  int create(std::string_view path, int* handle) override;
  int create_new(std::string_view path, int* handle) override;
  int open(std::string_view path, int mode, int* handle) override;
  int close(int handle) override;
  int read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int seek(int handle, std::int64_t offset, int origin, std::uint32_t* position) override;
  int exists(std::string_view path, bool* found) override;
  int lock(int handle, std::uint32_t offset, std::uint32_t length) override;
  int unlock(int handle, std::uint32_t offset, std::uint32_t length) override;
  int commit(int handle) override;
  int read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int remove(std::string_view path) override;
  int same_file(int handle, int other, bool* same) override;

  bool sole(int handle) override;
  bool mapped(int) override { return false; }
  std::uint32_t changes_found(int) override { return 0; }

  // The bytes of the file that `path` names, created empty when missing.
  Bytes& bytes(std::string_view path);
  // The bytes of the file open under `handle`. REQUIRES: the handle is open.
  Bytes& bytes_of(int handle);
  // The position of `handle`. REQUIRES: the handle is open.
  std::uint32_t position_of(int handle) const { return handles_.at(handle).position; }
  bool has(std::string_view path) const { return find_file(path) != files_.end(); }
  // A full disk: no file grows beyond `bytes` (0 = no limit); writes come up short.
  void set_capacity(std::uint32_t bytes) { capacity_ = bytes; }
  // Every write from now on fails with kWriteFault while set.
  void fail_writes(bool on) { fail_writes_ = on; }
  int open_handles() const { return static_cast<int>(handles_.size()); }
  std::uint64_t writes() const { return writes_; }

 private:
  struct Open {
    std::shared_ptr<Bytes> file;
    std::uint32_t position = 0;
    int mode = 0;
  };
  struct Lock {
    const Bytes* file;
    int handle;
    std::uint32_t offset;
    std::uint32_t length;
  };
  using Names = std::map<std::string, std::shared_ptr<Bytes>, std::less<>>;
  Open* find(int handle);
  int new_handle(std::shared_ptr<Bytes> file, int mode);
  // The file a DOS path names: the name as given, else one that differs in
  // letter case only (the first byte by byte).
  Names::const_iterator find_file(std::string_view path) const;

  Names files_;
  std::map<int, Open> handles_;
  std::vector<Lock> locks_;
  std::uint32_t capacity_ = 0;
  bool fail_writes_ = false;
  std::uint64_t writes_ = 0;
};

}  // namespace dbv::testing
