#include "store/journal/joined_writes.h"

#include <algorithm>
#include <cstring>

namespace dbv::journal {

bool JoinedWrites::apply(Files& files, int handle, const Extents& extents, const OverwrittenBytes* saved) {
  // A write costs the system about as much as reading and writing a few
  // kilobytes more: runs closer than the joined gap go out as one write, with the
  // file's own bytes between them. Those bytes are read before anything is
  // written, while the pages the operation has just read are still kept (a
  // write lets them go). Rewriting them as they are changes nothing, even
  // when cut short.
  began_ = false;
  writes_.clear();
  std::size_t spliced_used = 0;  // the buffer only grows, so that joining fills no bytes it then overwrites
  auto room = [&](std::size_t n) {
    if (spliced_.size() < n) spliced_.resize(std::max(n, 2 * spliced_.size()));
  };
  for (auto it = extents.begin(); it != extents.end();) {
    // A write of nothing would set the file's size: only undo cuts the file.
    if (it->second.empty()) {
      ++it;
      continue;
    }
    const std::string& first = it->second;
    Write w{it->first, static_cast<std::uint32_t>(first.size()), first.data(), SIZE_MAX};
    std::uint32_t end = w.start + w.count;
    for (++it; it != extents.end() && it->first - end <= joined_gap_; ++it) {
      if (it->second.empty()) continue;
      const std::uint32_t gap = it->first - end;
      const std::size_t joined = std::size_t{w.count} + gap + it->second.size();
      if (w.spliced_at == SIZE_MAX) {
        room(spliced_used + joined);
        std::memcpy(spliced_.data() + spliced_used, first.data(), w.count);
        w.spliced_at = spliced_used;
      } else {
        room(w.spliced_at + joined);
      }
      std::uint8_t* at = reinterpret_cast<std::uint8_t*>(spliced_.data()) + w.spliced_at + w.count;
      std::uint32_t got = 0;
      if (gap != 0 && !(saved != nullptr && saved->copy(end, gap, at)) &&
          (files.read_at(handle, end, at, gap, &got) != dos::kOk || got != gap)) {
        break;  // past the end of the file, or unreadable: written apart
      }
      std::memcpy(at + gap, it->second.data(), it->second.size());
      w.count = static_cast<std::uint32_t>(joined);
      end = it->first + static_cast<std::uint32_t>(it->second.size());
    }
    if (w.spliced_at != SIZE_MAX) spliced_used = w.spliced_at + w.count;
    writes_.push_back(w);
  }
  began_ = true;  // from here on the file may be written
  for (const Write& w : writes_) {
    std::uint32_t done = 0;
    const char* out = w.spliced_at == SIZE_MAX ? w.bytes : spliced_.data() + w.spliced_at;
    if (files.write_at(handle, w.start, out, w.count, &done) != 0 || done != w.count) return false;
  }
  return true;
}

void JoinedWrites::shrink() {
  // Kept for the next operation only while it is of a common operation's size.
  constexpr std::size_t kKeptBuffer = 1u << 20;
  if (spliced_.size() > kKeptBuffer) std::string().swap(spliced_);
}

}  // namespace dbv::journal
