// File services in memory for the structured values' tests: every write is
// recorded, and writes can be made to stop short.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbv/files.h"

namespace dbv::store::test {

// Keeps whole files as strings by path and hands out numbered handles, each with its own position
// over bytes that handles on the same file share. Reads and writes move that position, while the
// public counters and the write list let a test see what was asked for. A write limit makes writes
// stop short without an error code. Locking, unlocking and committing succeed and do nothing.
class TestFiles : public Files {
 public:
  struct Write {
    std::uint32_t offset;
    std::uint32_t count;
  };

  int create(std::string_view path, int* handle) override {
    // A new string replaces the old one, so handles already open on this path go on with the
    // former bytes.
    files_[std::string(path)] = std::make_shared<std::string>();
    return open(path, dos::kReadWrite, handle);
  }
  int open(std::string_view path, int, int* handle) override {
    auto it = files_.find(std::string(path));
    if (it == files_.end()) return dos::kFileNotFound;
    *handle = next_handle_++;
    open_[*handle] = Open{it->second, 0};
    return dos::kOk;
  }
  int close(int handle) override { return open_.erase(handle) != 0 ? dos::kOk : dos::kInvalidHandle; }
  int read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) override {
    *done = 0;
    auto it = open_.find(handle);
    if (it == open_.end()) return dos::kInvalidHandle;
    Open& o = it->second;
    ++reads;
    // At or past the end a read succeeds with no bytes; the test also keeps the subtraction below
    // from wrapping.
    if (o.position < o.data->size()) {
      *done = static_cast<std::uint32_t>(std::min<std::size_t>(count, o.data->size() - o.position));
      std::memcpy(buffer, o.data->data() + o.position, *done);
    }
    o.position += *done;
    return dos::kOk;
  }
  int write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) override {
    *done = 0;
    auto it = open_.find(handle);
    if (it == open_.end()) return dos::kInvalidHandle;
    Open& o = it->second;
    // Records the count asked for, before the limit shortens it.
    writes.push_back(Write{static_cast<std::uint32_t>(o.position), count});
    std::uint32_t n = count;
    if (write_budget >= 0) {
      // With a budget of 100, two writes of 60 put down 60 and 40 bytes, and later ones none.
      n = static_cast<std::uint32_t>(std::min<long>(count, write_budget));
      write_budget -= n;
    }
    // Writing past the end fills the gap with zeros, and the file grows to the position even when
    // n is 0.
    if (o.data->size() < o.position + n) o.data->resize(o.position + n);
    if (n != 0) std::memcpy(o.data->data() + o.position, buffer, n);
    o.position += n;
    *done = n;
    // A short write is still kOk; the caller has to compare *done with the count.
    return dos::kOk;
  }
  int seek(int handle, std::int64_t offset, int origin, std::uint32_t* position) override {
    auto it = open_.find(handle);
    if (it == open_.end()) return dos::kInvalidHandle;
    Open& o = it->second;
    std::int64_t base = origin == dos::kFromStart ? 0
                        : origin == dos::kFromCurrent ? static_cast<std::int64_t>(o.position)
                                                      : static_cast<std::int64_t>(o.data->size());
    // A position before the start is refused and the old one stays; one past the end is allowed.
    if (base + offset < 0) return dos::kInvalidFunction;
    o.position = static_cast<std::size_t>(base + offset);
    *position = static_cast<std::uint32_t>(o.position);
    return dos::kOk;
  }
  int exists(std::string_view path, bool* found) override {
    *found = files_.count(std::string(path)) != 0;
    return dos::kOk;
  }
  int lock(int, std::uint32_t, std::uint32_t) override { return dos::kOk; }
  int unlock(int, std::uint32_t, std::uint32_t) override { return dos::kOk; }
  int commit(int) override { return dos::kOk; }

  // The path must have been created, as at() throws for an unknown one.
  std::string& bytes(std::string_view path) { return *files_.at(std::string(path)); }
  std::size_t position(int handle) const { return open_.at(handle).position; }

  std::vector<Write> writes;
  int reads = 0;
  long write_budget = -1;  // bytes still written in full; -1 = no limit

 private:
  struct Open {
    // Shared with files_, so the bytes last as long as a handle is open on them.
    std::shared_ptr<std::string> data;
    std::size_t position;
  };
  std::map<std::string, std::shared_ptr<std::string>> files_;
  std::map<int, Open> open_;
  int next_handle_ = 5;
};

}  // namespace dbv::store::test
