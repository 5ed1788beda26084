// File services that pass every call on to other file services. A layer over
// files (the journal, the doubles of the tests) derives from it and overrides
// only the calls it changes, so a call added to Files reaches the target
// through every layer at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "dbv/files.h"

namespace dbv {

class FilesWrapper : public Files {
 public:
  // REQUIRES: `target` outlives the wrapper.
  explicit FilesWrapper(Files& target) : target_(&target) {}
  // A wrapper over another layer calls that layer: without this, building one
  // over a wrapper would copy the inner one's target and skip the layer.
  explicit FilesWrapper(FilesWrapper& target) : target_(&target) {}
  FilesWrapper(const FilesWrapper&) = delete;
  FilesWrapper& operator=(const FilesWrapper&) = delete;

  Files& target() const { return *target_; }

  int create(std::string_view path, int* handle) override { return target_->create(path, handle); }
  int create_new(std::string_view path, int* handle) override { return target_->create_new(path, handle); }
  int open(std::string_view path, int mode, int* handle) override { return target_->open(path, mode, handle); }
  int close(int handle) override { return target_->close(handle); }
  int read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) override {
    return target_->read(handle, buffer, count, done);
  }
  int write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) override {
    return target_->write(handle, buffer, count, done);
  }
  int seek(int handle, std::int64_t offset, int origin, std::uint32_t* position) override {
    return target_->seek(handle, offset, origin, position);
  }
  int exists(std::string_view path, bool* found) override { return target_->exists(path, found); }
  int lock(int handle, std::uint32_t offset, std::uint32_t length) override {
    return target_->lock(handle, offset, length);
  }
  int lock_shared(int handle, std::uint32_t offset, std::uint32_t length) override {
    return target_->lock_shared(handle, offset, length);
  }
  int unlock(int handle, std::uint32_t offset, std::uint32_t length) override {
    return target_->unlock(handle, offset, length);
  }
  int commit(int handle) override { return target_->commit(handle); }
  int read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) override {
    return target_->read_at(handle, offset, buffer, count, done);
  }
  int write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
               std::uint32_t* done) override {
    return target_->write_at(handle, offset, buffer, count, done);
  }
  int write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count, const void* b,
                std::uint32_t b_count, std::uint32_t* done) override {
    return target_->write2_at(handle, offset, a, a_count, b, b_count, done);
  }
  int size(int handle, std::uint32_t* bytes) override { return target_->size(handle, bytes); }
  int commit_directory(std::string_view path) override { return target_->commit_directory(path); }
  int remove(std::string_view path) override { return target_->remove(path); }
  int same_file(int handle, int other, bool* same) override { return target_->same_file(handle, other, same); }

 private:
  Files* target_;
};

}  // namespace dbv
