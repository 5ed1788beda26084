// V_READELEM reads elements of a layout of its own (16-bit length, element
// code, bytes) one after the other, continuing at the file position where the
// previous call stopped. It takes no lock and leaves last_error alone.
#include <bit>
#include <string>

#include "store/entries.h"
#include "store/state/bytes.h"
#include "store/values/pointer.h"

namespace dbv::store {

namespace {
constexpr char kNoElement[] = "fadc*aafd";
constexpr std::uint32_t kElementHead = 3;
// Behind the block prefix, the element list starts with a 16-bit count.
constexpr std::int64_t kFirstElement = kPrefixSize + 2;

namespace element {
constexpr std::uint8_t kString = 1;
constexpr std::uint8_t kNumber = 2;
constexpr std::uint8_t kLogical = 4;
constexpr std::uint8_t kDate = 8;
}  // namespace element

// Exactly `count` bytes from the handle's position, or false.
bool read_exactly(Core& core, int handle, std::string* bytes, std::uint32_t count) {
  bytes->assign(count, '\0');
  std::uint32_t done = 0;
  if (count == 0) return true;
  return core.files.read(handle, bytes->data(), count, &done) == 0 && done == count;
}

bool read_element(Core& core, Frame& frame, int handle) {
  std::string head;
  if (!read_exactly(core, handle, &head, kElementHead)) return false;
  const auto* h = reinterpret_cast<const std::uint8_t*>(head.data());
  const std::uint16_t n = load_u16(h);
  std::string bytes;
  switch (h[2]) {
    case element::kString:
      if (!read_exactly(core, handle, &bytes, n)) return false;
      frame.return_text(std::move(bytes));
      return true;
    case element::kNumber: {
      if (!read_exactly(core, handle, &bytes, 8)) return false;
      const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
      frame.return_number(std::bit_cast<double>(load_u64(p)));
      return true;
    }
    case element::kLogical:
      if (!read_exactly(core, handle, &bytes, 1)) return false;
      frame.return_logical(bytes[0] != 0);
      return true;
    case element::kDate:
      if (!read_exactly(core, handle, &bytes, 8)) return false;
      frame.return_date(bytes);
      return true;
    default: return false;
  }
}
}  // namespace

void v_readelem(Core& core, Frame& frame) {
  frame.return_text(kNoElement);
  if (!core.area_open(core.st.current_area)) return;
  const int handle = core.current().handle();
  if (frame.is_character(1)) {
    // A blank pointer decodes too (drawing its counter) and stands at offset 0.
    // This entry leaves the last error alone, whatever decoding says.
    ValuePointer pointer;
    const std::int16_t last_error = core.st.last_error;
    const bool decoded = decode_pointer(core, frame.text(1), &pointer);
    core.st.last_error = last_error;
    if (!decoded) return;
    std::uint32_t position = 0;
    if (core.files.seek(handle, pointer.offset + kFirstElement, dos::kFromStart, &position) != 0) {
      return;
    }
  }
  if (!read_element(core, frame, handle)) frame.return_text(kNoElement);
}

}  // namespace dbv::store
