// The file services under an OpenFile's store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dbv/files_wrapper.h"

namespace dbv::python {

// The file services, forwarded, that know which handle the store holds on its
// file and can lend it to a reader of the file's bytes: a file the store keeps
// to itself (deny-all) refuses every other open, ours included.
class HandleFiles : public FilesWrapper {
 public:
  HandleFiles(std::unique_ptr<Files> inner, std::string path)
      : FilesWrapper(*inner), inner_(std::move(inner)), path_(std::move(path)) {}

  // While lending, an open of the store's file hands out the store's handle
  // and its close gives it back untouched, its position as it was.
  void lend(bool on) {
    // Seeks on the store's open handle fail only once it is closed, and then
    // no position is left to keep.
    if (on && handle_ != 0) (void)inner_->seek(handle_, 0, dos::kFromCurrent, &position_);
    if (!on && lending_ && handle_ != 0) (void)inner_->seek(handle_, position_, dos::kFromStart, &position_);
    lending_ = on && handle_ != 0;
  }

  int create(std::string_view path, int* handle) override { return watch(path, inner_->create(path, handle), handle); }
  int open(std::string_view path, int mode, int* handle) override {
    if (lending_ && path == path_) {
      *handle = handle_;
      return dos::kOk;
    }
    return watch(path, inner_->open(path, mode, handle), handle);
  }
  int commit(int handle) override {
    if (handle == handle_) ++file_commits_;
    return inner_->commit(handle);
  }
  std::uint64_t file_commits() const { return file_commits_; }
  int close(int handle) override {
    if (handle == handle_) {
      if (lending_) return dos::kOk;
      handle_ = 0;
    }
    return inner_->close(handle);
  }

 private:
  int watch(std::string_view path, int error, const int* handle) {
    if (error == dos::kOk && path == path_) handle_ = *handle;
    return error;
  }

  std::unique_ptr<Files> inner_;
  std::string path_;
  int handle_ = 0;
  bool lending_ = false;
  std::uint32_t position_ = 0;
  std::uint64_t file_commits_ = 0;
};

}  // namespace dbv::python
