// A progress indicator for long walks, on a terminal only: "\rchecking  42%".
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace dbv::tools {

class Progress {
 public:
  // Files smaller than this finish before a person would look.
  static constexpr std::uint64_t kLargeFile = 8u << 20;

  // Shows nothing unless `terminal` and `total` is at least kLargeFile.
  Progress(std::ostream& out, bool terminal, std::string label, std::uint64_t total);
  // Clears the line it drew.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void update(std::uint64_t done);
  bool shown() const { return active_; }

 private:
  std::ostream& out_;
  bool active_;
  std::string label_;
  std::uint64_t total_;
  int last_percent_ = -1;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace dbv::tools
