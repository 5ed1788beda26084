/*
 * Tests a pointer's text against the prefix of the block it addresses and gives the refusal code,
 * or 0. The span and callback overloads wrap their input in a ByteSource and hand it to the
 * ByteSource overload, which parses the pointer, reads the prefix and judges type, counter and
 * length. A pointer that does not parse, or is blank, returns before the file is touched.
 */
#include "tools/common/pointer_check.h"

#include <algorithm>
#include <string>

#include "format/block.h"
#include "format/bytes.h"
#include "store/state/errors.h"
#include "store/values/pointer.h"
#include "tools/common/byte_source.h"
#include "tools/common/type_codes.h"

namespace dbv::tools {

PointerCheck check_pointer(std::span<const std::uint8_t> file, std::string_view pointer) {
  SpanSource source(file);
  return check_pointer(source, pointer);
}

namespace {

// The six-byte reads of a check, served by a caller that holds no file in memory.
class PrefixSource final : public ByteSource {
 public:
  PrefixSource(std::uint64_t size, const std::function<void(std::uint32_t, std::uint8_t[6])>& read_prefix)
      : size_(size), read_prefix_(read_prefix) {}
  std::uint64_t size() const override { return size_; }
  // Each call overwrites `prefix_`, so a returned span holds only until the next one. A `count`
  // above six is cut to six.
  std::span<const std::uint8_t> bytes(std::uint64_t offset, std::size_t count) override {
    std::fill(std::begin(prefix_), std::end(prefix_), 0);
    read_prefix_(static_cast<std::uint32_t>(offset), prefix_);
    return {prefix_, std::min<std::size_t>(count, sizeof prefix_)};
  }

 private:
  std::uint64_t size_;
  const std::function<void(std::uint32_t, std::uint8_t[6])>& read_prefix_;
  std::uint8_t prefix_[6] = {};
};

}  // namespace

PointerCheck check_pointer(std::string_view pointer, std::uint64_t file_size,
                           const std::function<void(std::uint32_t offset, std::uint8_t prefix[6])>& read_prefix) {
  PrefixSource source(file_size, read_prefix);
  return check_pointer(source, pointer);
}

PointerCheck check_pointer(ByteSource& file, std::string_view pointer) {
  PointerCheck r;
  store::ValuePointer p;
  r.code = store::parse_pointer(pointer, &p);
  if (r.code != 0) return r;
  if (p.state == store::kPointerBlank) {
    r.blank = true;
    return r;
  }
  r.offset = p.offset;
  r.counter = p.counter;
  // Bytes beyond the end of the file read as zero, as a short read leaves them.
  std::uint8_t prefix[format::block::kPrefixSize] = {};
  if (p.offset < file.size()) {
    std::span<const std::uint8_t> there =
        file.bytes(p.offset, std::min<std::uint64_t>(sizeof prefix, file.size() - p.offset));
    std::copy(there.begin(), there.end(), prefix);
  }
  std::int32_t length = format::load_i32(prefix + format::block::kLength);
  std::uint8_t counter = prefix[format::block::kCounter];
  std::uint8_t type = prefix[format::block::kType];
  // The last assignment wins: a free block gives kFreeBlock even when its counter differs too. An
  // offset beyond the file leaves the prefix zero and so ends as kFreeBlock as well.
  if (!recognised_type(type)) r.code = store::err::kUnknownType;
  if (counter != p.counter) r.code = store::err::kCounterMismatch;
  if (type == 0) r.code = store::err::kFreeBlock;
  if (r.code != 0) return r;
  // Summed in 64 bits, since offset and length together can exceed 32. A negative length takes the
  // sum below the offset, which lies inside the file by now, and so reaches the second test.
  if (static_cast<std::int64_t>(p.offset) + length > static_cast<std::int64_t>(file.size())) {
    r.code = store::err::kBlockPastEnd;
  } else if (length < 0) {
    r.code = store::err::kNegativeLength;
  }
  return r;
}

std::string pointer_text(std::uint32_t offset, std::uint8_t counter) {
  return store::encode_pointer(store::ValuePointer{offset, counter, store::kPointerDesignates});
}

}  // namespace dbv::tools
