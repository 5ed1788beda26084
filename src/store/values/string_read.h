// Which bytes of a stored string a read hands back: the whole value, or a part
// chosen by a 1-based start (zero or negative counting from the end) and a count.
#pragma once

#include <cstdint>
#include <optional>

namespace dbv::store {

// The most the host can take in one string.
inline constexpr std::int64_t kMaxReadCount = 65535;

struct StringRead {
  int error = 0;            // 0, 7702 (start behind the end) or 6501 (too long for the host)
  std::uint32_t start = 0;  // 0-based, within the value
  std::uint32_t count = 0;  // start + count never passes the value's end
};

// REQUIRES: length >= 0.
StringRead plan_whole_read(std::int32_t length);
// REQUIRES: length >= 0. A negative count reads nothing; a start before the
// first byte is taken as the first byte.
StringRead plan_partial_read(std::int32_t length, std::int32_t first, std::optional<std::int32_t> count);

}  // namespace dbv::store
