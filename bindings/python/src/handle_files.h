// The file services under an OpenFile's store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dbv/files_wrapper.h"

namespace dbv::python {

// The file services, forwarded, that know which handle the store holds on its
// file. A reader of the file's bytes looks past the store: a file the store
// keeps to itself (deny-all) refuses every other open, and the store's own
// handle keeps pages and a size that another program, heedless of the share
// lock, may have made stale.
class HandleFiles : public FilesWrapper {
 public:
  HandleFiles(std::unique_ptr<Files> inner, std::string path)
      : FilesWrapper(*inner), inner_(std::move(inner)), path_(std::move(path)) {}

  // While looking, an open of the store's file passes the share modes on a
  // handle of its own, which reads the file as it is; at its close the
  // services make the store's handle forget what it kept (dos::kBypassShare),
  // so that the store too goes on from the file as it is.
  void look(bool on) { looking_ = on; }

  int create(std::string_view path, int* handle) override { return watch(path, inner_->create(path, handle), handle); }
  int open(std::string_view path, int mode, int* handle) override {
    if (looking_ && path == path_) return inner_->open(path, mode | dos::kBypassShare, handle);
    return watch(path, inner_->open(path, mode, handle), handle);
  }
  int close(int handle) override {
    if (handle == handle_) handle_ = 0;
    return inner_->close(handle);
  }
  int commit(int handle) override {
    if (handle == handle_) ++file_commits_;
    return inner_->commit(handle);
  }
  std::uint64_t file_commits() const { return file_commits_; }

 private:
  int watch(std::string_view path, int error, const int* handle) {
    if (error == dos::kOk && path == path_) handle_ = *handle;
    return error;
  }

  std::unique_ptr<Files> inner_;
  std::string path_;
  int handle_ = 0;  // the store's
  bool looking_ = false;
  std::uint64_t file_commits_ = 0;
};

}  // namespace dbv::python
