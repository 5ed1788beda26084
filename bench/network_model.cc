/*
 * Makes local files as slow as distant ones by spending a fixed time before a call is passed on.
 * The wrapper adds no file state of its own, only the length of the wait; results and handles come
 * from the files beneath. The wait is a busy loop on the calling thread, so it uses processor time
 * as well as wall time.
 */
#include "network_model.h"

#include <chrono>

namespace dbv::bench {

// Zero returns before the clock is read. The steady clock keeps the wait right even if the system
// time is set meanwhile.
void RoundTrip(std::uint32_t micros) {
  if (micros == 0) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
  while (std::chrono::steady_clock::now() < until) {
  }
}

namespace {

// A method without an override here gets no wait, so a new file operation that should cost a trip
// needs one.
class DelayedFiles : public FilesWrapper {
 public:
  DelayedFiles(Files& inner, std::uint32_t micros) : FilesWrapper(inner), micros_(micros) {}

  // The comma finishes the wait first and then yields the wrapped call's result, so a failing call
  // pays for its trip too.
  int create(std::string_view path, int* handle) override { return wait(), FilesWrapper::create(path, handle); }
  int open(std::string_view path, int mode, int* handle) override {
    return wait(), FilesWrapper::open(path, mode, handle);
  }
  int close(int handle) override { return wait(), FilesWrapper::close(handle); }
  int read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) override {
    return wait(), FilesWrapper::read(handle, buffer, count, done);
  }
  int write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) override {
    return wait(), FilesWrapper::write(handle, buffer, count, done);
  }
  int exists(std::string_view path, bool* found) override { return wait(), FilesWrapper::exists(path, found); }
  int lock(int handle, std::uint32_t offset, std::uint32_t length) override {
    return wait(), FilesWrapper::lock(handle, offset, length);
  }
  int lock_shared(int handle, std::uint32_t offset, std::uint32_t length) override {
    return wait(), FilesWrapper::lock_shared(handle, offset, length);
  }
  // The wait comes before the release, so the lock is still held through the trip and keeps others
  // out for that much longer.
  int unlock(int handle, std::uint32_t offset, std::uint32_t length) override {
    return wait(), FilesWrapper::unlock(handle, offset, length);
  }
  int commit(int handle) override { return wait(), FilesWrapper::commit(handle); }
  int read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) override {
    return wait(), FilesWrapper::read_at(handle, offset, buffer, count, done);
  }
  int write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
               std::uint32_t* done) override {
    return wait(), FilesWrapper::write_at(handle, offset, buffer, count, done);
  }
  // Two buffers in one call cost one trip, where two write_at calls would cost two.
  int write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count, const void* b,
                std::uint32_t b_count, std::uint32_t* done) override {
    return wait(), FilesWrapper::write2_at(handle, offset, a, a_count, b, b_count, done);
  }
  int size(int handle, std::uint32_t* bytes) override { return wait(), FilesWrapper::size(handle, bytes); }
  int commit_directory(std::string_view path) override { return wait(), FilesWrapper::commit_directory(path); }
  int remove(std::string_view path) override { return wait(), FilesWrapper::remove(path); }
  int same_file(int handle, int other, bool* same) override {
    return wait(), FilesWrapper::same_file(handle, other, same);
  }

 private:
  void wait() const { RoundTrip(micros_); }
  std::uint32_t micros_;
};

}  // namespace

std::unique_ptr<Files> NewDelayedFiles(Files& inner, std::uint32_t micros) {
  return std::make_unique<DelayedFiles>(inner, micros);
}

}  // namespace dbv::bench
