// File services that kill the process at a chosen write, as a workstation
// that loses power in the middle of a transfer: that write puts half of its
// bytes, then SIGKILL. Every other call is passed on; writes are counted.
#pragma once

#include <signal.h>

#include <string>

#include "dbv/files.h"

namespace dbv::testing {

class KillingFiles : public Files {
 public:
  // `kill_at` 0 never kills (to count the writes).
  KillingFiles(Files& inner, long kill_at) : inner_(inner), kill_at_(kill_at) {}
  long writes() const { return writes_; }

  int create(std::string_view p, int* h) override { return inner_.create(p, h); }
  int open(std::string_view p, int m, int* h) override { return inner_.open(p, m, h); }
  int close(int h) override { return inner_.close(h); }
  int read(int h, void* b, std::uint32_t n, std::uint32_t* d) override { return inner_.read(h, b, n, d); }
  int write(int h, const void* b, std::uint32_t n, std::uint32_t* d) override {
    std::uint32_t position = 0;
    if (int e = inner_.seek(h, 0, dos::kFromCurrent, &position)) return e;
    return write_at(h, position, b, n, d);
  }
  int seek(int h, std::int64_t o, int w, std::uint32_t* p) override { return inner_.seek(h, o, w, p); }
  int exists(std::string_view p, bool* f) override { return inner_.exists(p, f); }
  int lock(int h, std::uint32_t o, std::uint32_t n) override { return inner_.lock(h, o, n); }
  int unlock(int h, std::uint32_t o, std::uint32_t n) override { return inner_.unlock(h, o, n); }
  int commit(int h) override { return inner_.commit(h); }
  int read_at(int h, std::uint32_t o, void* b, std::uint32_t n, std::uint32_t* d) override {
    return inner_.read_at(h, o, b, n, d);
  }
  int write_at(int h, std::uint32_t o, const void* b, std::uint32_t n, std::uint32_t* d) override {
    if (++writes_ == kill_at_) {
      std::uint32_t half = 0;
      // Whatever part reached the file is what the crash leaves.
      (void)inner_.write_at(h, o, b, n / 2, &half);
      raise(SIGKILL);
    }
    return inner_.write_at(h, o, b, n, d);
  }
  int write2_at(int h, std::uint32_t o, const void* a, std::uint32_t an, const void* b, std::uint32_t bn,
                std::uint32_t* d) override {
    std::string joined(static_cast<const char*>(a), an);
    joined.append(static_cast<const char*>(b), bn);
    return write_at(h, o, joined.data(), static_cast<std::uint32_t>(joined.size()), d);
  }
  int size(int h, std::uint32_t* s) override { return inner_.size(h, s); }

 private:
  Files& inner_;
  long kill_at_;
  long writes_ = 0;
};

}  // namespace dbv::testing
