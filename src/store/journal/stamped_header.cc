/*
 * Fingerprints a file's header before and after an operation by laying its runs over a kept copy,
 * read from the file only when not known.
 */
#include "store/journal/stamped_header.h"

#include <algorithm>
#include <cstring>

namespace dbv::journal {

bool StampedHeader::stamp(Files& files, int handle, const Extents& runs, std::uint32_t size_before,
                          std::uint32_t size_after, Stamp* stamp) {
  if (!known_) {
    // A file shorter than the header is fingerprinted with zeros after its end.
    bytes_.fill(0);
    std::uint32_t got = 0;
    if (size_before != 0 && files.read_at(handle, 0, bytes_.data(), kStampedHeader, &got) != dos::kOk) return false;
    if (got < std::min(size_before, kStampedHeader)) return false;
    known_ = true;
    sum_ = header_fingerprint(bytes_.data(), kStampedHeader);
  }
  std::array<std::uint8_t, kStampedHeader> after = bytes_;
  bool header_written = false;
  for (const auto& [offset, bytes] : runs) {
    // Stopping here relies on runs in ascending offset.
    if (offset >= kStampedHeader) break;
    // Of 10 bytes at offset 80, only 6 fall in the 86-byte header.
    std::size_t n = std::min<std::size_t>(bytes.size(), kStampedHeader - offset);
    std::memcpy(after.data() + offset, bytes.data(), n);
    header_written = true;
  }
  stamp->size_before = size_before;
  stamp->size_after = size_after;
  stamp->header_before = sum_;
  stamp->header_after = header_written ? header_fingerprint(after.data(), kStampedHeader) : sum_;
  // The next stamp's header_before is thus this header_after, unless forget() intervenes.
  bytes_ = after;
  sum_ = stamp->header_after;
  return true;
}

}  // namespace dbv::journal
