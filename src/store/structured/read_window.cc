#include "store/structured/read_window.h"

#include <cstring>

namespace dbv::store {

ReadWindow::~ReadWindow() { release(); }

void ReadWindow::release() {
  if (address_ != 0) core_.memory.release(address_);
  address_ = 0;
  bytes_ = nullptr;
  size_ = 0;
}

bool ReadWindow::obtain(std::size_t size) {
  release();
  std::uint32_t address = core_.memory.allocate(size);
  std::uint8_t* bytes = core_.memory.resolve(address, size);
  if (bytes == nullptr) {
    if (address != 0) core_.memory.release(address);
    return false;
  }
  address_ = address;
  bytes_ = bytes;
  size_ = size;
  return true;
}

void ReadWindow::fill(std::uint32_t start) {
  start_ = start;
  std::uint32_t done = 0;
  // The zeros that stand for a failed read decode as nothing the file holds:
  // the call reports it.
  if (int e = core_.files.read_at(handle_, start, bytes_, static_cast<std::uint32_t>(size_), &done)) {
    core_.set_error(err::kValueRead + 10 * e);
    done = 0;
  }
  if (done > size_) done = 0;
  std::memset(bytes_ + done, 0, size_ - done);
}

}  // namespace dbv::store
