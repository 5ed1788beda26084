/*
 * Redraws one percentage line in place by starting each write with a carriage return, and blanks
 * it on destruction if anything was drawn.
 */
#include "tools/common/progress.h"

namespace dbv::tools {

namespace {
constexpr auto kInterval = std::chrono::milliseconds(100);
}

Progress::Progress(std::ostream& out, bool terminal, std::string label, std::uint64_t total)
    : out_(out), active_(terminal && total >= kLargeFile), label_(std::move(label)), total_(total) {}

Progress::~Progress() {
  // A space, three digits and the percent sign take five places after the label; six blanks cover
  // them.
  if (active_ && last_percent_ >= 0) out_ << "\r" << std::string(label_.size() + 6, ' ') << "\r" << std::flush;
}

void Progress::update(std::uint64_t done) {
  if (!active_ || total_ == 0) return;
  int percent = static_cast<int>(std::min<std::uint64_t>(done, total_) * 100 / total_);
  auto now = std::chrono::steady_clock::now();
  // The first call draws at once, as `last_percent_` is still -1.
  if (percent == last_percent_ || (last_percent_ >= 0 && now - last_ < kInterval)) return;
  last_percent_ = percent;
  last_ = now;
  std::string number = std::to_string(percent);
  out_ << "\r" << label_ << " " << std::string(3 - std::min<std::size_t>(3, number.size()), ' ') << number << "%"
       << std::flush;
}

}  // namespace dbv::tools
