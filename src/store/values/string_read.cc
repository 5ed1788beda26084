/*
 * Turns a string's length, start and count into an offset and a size within the value, or an
 * error.
 */
#include "store/values/string_read.h"

#include "store/state/errors.h"

namespace dbv::store {

namespace {
StringRead limited(std::int64_t start, std::int64_t count) {
  if (count > kMaxReadCount) return StringRead{err::kReadTooLong, 0, 0};
  return StringRead{0, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(count)};
}
}  // namespace

StringRead plan_whole_read(std::int32_t length) { return limited(0, length); }

StringRead plan_partial_read(std::int32_t length, std::int32_t first, std::optional<std::int32_t> count) {
  // Wide arithmetic throughout, so that no start or count can wrap round.
  const std::int64_t l = length;
  std::int64_t start = static_cast<std::int64_t>(first) - 1;
  std::int64_t n = count.value_or(length);
  // For length 8, a first of -2 gives -3 and then 6, the last two bytes; a first of 0 gives 8, the
  // end.
  if (start < 0) start = l + start + 1;
  if (start < 0) start = 0;
  // A start exactly at the end is an empty read, no error.
  if (start > l) return StringRead{err::kStartPastEnd, 0, 0};
  if (n < 0) n = 0;
  if (start + n > l) n = l - start;
  return limited(start, n);
}

}  // namespace dbv::store
