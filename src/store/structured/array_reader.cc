// V_LOADARR: a streaming decoder of ElementRecords from the current position
// of the current area's file into the elements of the caller's array. Records
// are decoded in place from a window of the file; the window moves once fewer
// than 20 bytes are left in it, so a code byte and its fixed payload always
// lie inside, and a string that does not lie inside is read by moving the
// window to its first byte.
#include <bit>
#include <string>

#include "store/entries.h"
#include "store/state/bytes.h"
#include "store/structured/element_record.h"
#include "store/structured/read_window.h"

namespace dbv::store {

namespace {
constexpr std::size_t kWindowReserve = 20;
constexpr long kStringReserve = 12;

Item decode_fixed(std::uint8_t code, const std::uint8_t* p, std::size_t* payload) {
  switch (code) {
    case element::kByte: *payload = 1; return Item::Integer(p[0]);
    case element::kNegativeByte: *payload = 1; return Item::Integer(static_cast<std::int8_t>(p[0]));
    case element::kShort: *payload = 2; return Item::Integer(load_i16(p));
    case element::kWord: *payload = 2; return Item::Integer(load_u16(p));
    case element::kLong: *payload = 4; return Item::Integer(load_i32(p));
    case element::kSingle: *payload = 4; return Item::Number(std::bit_cast<float>(load_u32(p)), 2);
    case element::kDouble: {
      *payload = 8;
      return Item::Number(std::bit_cast<double>(load_u64(p)), 2);
    }
    case element::kDate: *payload = 8; return Item::Date(std::string_view(reinterpret_cast<const char*>(p), 8));
    case element::kLogical: *payload = 1; return Item::Logical(p[0] != 0);
    default: *payload = 0; return Item();
  }
}

bool has_fixed_payload(std::uint8_t code) {
  return (code >= element::kByte && code <= element::kLong) || (code >= element::kSingle && code <= element::kLogical);
}

class Decoder {
 public:
  Decoder(Core& core, Frame& frame, ReadWindow& window) : core_(core), frame_(frame), w_(window) {}

  std::uint32_t position() const { return w_.start() + static_cast<std::uint32_t>(k_); }

  // Decodes the record at the window's offset k into element i. False when
  // the buffer for a long string cannot be obtained (4001).
  bool decode(std::size_t i) {
    std::uint8_t code = w_.bytes()[k_];
    if (code == element::kString) {
      if (!decode_string(i)) return false;
    } else if (has_fixed_payload(code)) {
      std::size_t payload = 0;
      Item value = decode_fixed(code, w_.bytes() + k_ + 1, &payload);
      frame_.assign_element(1, i, std::move(value));
      k_ += 1 + payload;
    } else {
      k_ += 1;
    }
    if (k_ > w_.size() - kWindowReserve) {
      w_.fill(position());
      k_ = 0;
    }
    return true;
  }

 private:
  bool decode_string(std::size_t i) {
    k_ += 1;
    std::uint16_t length = load_u16(w_.bytes() + k_);
    long room = static_cast<long>(w_.size()) - static_cast<long>(k_) - kStringReserve;
    if (room > length) {
      k_ += 2;
      assign_string(i, w_.bytes() + k_, length);
      k_ += length;
      return true;
    }
    std::uint32_t first_byte = position() + 2;
    if (length > w_.size() && !w_.obtain(length)) {
      core_.set_error(err::kArrayReadMemory);
      return false;
    }
    w_.fill(first_byte);
    assign_string(i, w_.bytes(), length);
    k_ = length;
    return true;
  }

  void assign_string(std::size_t i, const std::uint8_t* bytes, std::size_t length) {
    frame_.assign_element(1, i, Item::Character(std::string(reinterpret_cast<const char*>(bytes), length)));
  }

  Core& core_;
  Frame& frame_;
  ReadWindow& w_;
  std::size_t k_ = 0;
};
}  // namespace

void v_loadarr(Core& core, Frame& frame) {
  frame.return_nothing();
  if (!core.area_open(core.st.current_area) || !frame.is_array(1)) return;
  std::int16_t handle = core.current().handle();
  std::uint32_t start = 0;
  if (core.files.seek(handle, 0, dos::kFromCurrent, &start) != dos::kOk) return;
  ReadWindow window(core, handle);
  if (!window.obtain(kWindowSize)) {
    core.set_error(err::kArrayReadMemory);
    return;
  }
  window.fill(start);
  Decoder decoder(core, frame, window);
  std::size_t n = frame.array_length(1);
  for (std::size_t i = 1; i <= n; ++i) {
    // After a failure the file stays at the record that could not be
    // decoded, just past the last one that was.
    std::uint32_t record = decoder.position();
    if (!decoder.decode(i)) {
      // A seek from the start to a 32-bit position fails only on a closed handle.
      (void)core.files.seek(handle, record, dos::kFromStart, &start);
      return;
    }
  }
  (void)core.files.seek(handle, decoder.position(), dos::kFromStart, &start);  // as above
}

}  // namespace dbv::store
