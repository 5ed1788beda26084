/*
 * Turns the bytes of one block into an item, or keeps them raw with a reason. The type code in the
 * prefix picks the decoding: scalars are checked for their exact length, and arrays go through a
 * cursor that reads one element record after another. A block counts as decoded only when its
 * whole body fits its type. The caller must already have checked that the block lies inside the
 * bytes, since the prefix is read without a bounds check.
 */
#include "tools/common/block_value.h"

#include <bit>
#include <optional>

#include "format/block.h"
#include "format/bytes.h"
#include "format/element.h"

namespace dbv::tools {

namespace {

namespace element = format::element;
namespace type = format::type;

std::uint32_t u16(const std::uint8_t* p) { return format::load_u16(p); }
std::uint32_t u32(const std::uint8_t* p) { return format::load_u32(p); }
double f64(const std::uint8_t* p) { return std::bit_cast<double>(format::load_u64(p)); }

// Eight spaces are the stored form of an empty date, which is accepted without asking IsValidDate.
bool blank_date(std::string_view s) { return s == "        "; }

// The array body's element records, as V_LOADARR reads them; nullopt when the
// body is not exactly its records.
class ArrayBody {
 public:
  explicit ArrayBody(std::span<const std::uint8_t> body) : b_(body) {}

  // The count comes first, then that many records, and the cursor must end exactly at the end of
  // the body. For the bytes 01 00 01 01 01 the count is 1 and its record takes two bytes, so the
  // cursor stops at 4 of 5 and the body is refused for the one byte left over.
  std::optional<Item> read(std::string* problem) {
    if (!has(element::kCountSize)) return fail(problem, "shorter than its element count");
    std::uint32_t count = u16(take(element::kCountSize));
    auto elements = std::make_shared<Array>();
    elements->reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::optional<Item> e = element();
      if (!e) return fail(problem, "element " + std::to_string(i + 1) + " is not a record of a stored array");
      elements->push_back(std::move(*e));
    }
    if (at_ != b_.size()) return fail(problem, std::to_string(b_.size() - at_) + " bytes follow the last element");
    return Item::FromArray(std::move(elements));
  }

 private:
  // Returns nullopt so that a caller can set the reason and leave in one statement; `problem` must
  // not be null.
  static std::optional<Item> fail(std::string* problem, std::string why) {
    *problem = "not an array body: " + std::move(why);
    return std::nullopt;
  }
  // The cursor never passes the end, so this subtraction cannot wrap; adding n to the cursor
  // instead could overflow for a large n.
  bool has(std::size_t n) const { return b_.size() - at_ >= n; }
  // Does no check itself: each call must follow a has() for the same count.
  const std::uint8_t* take(std::size_t n) {
    const std::uint8_t* p = b_.data() + at_;
    at_ += n;
    return p;
  }

  std::optional<Item> element() {
    if (!has(1)) return std::nullopt;
    std::uint8_t code = *take(1);
    // The range check must come before the payload table is indexed, because the code is an
    // unchecked byte from the file.
    if (code >= std::size(element::kPayload) || code == element::kUnused) return std::nullopt;
    if (!has(element::kPayload[code])) return std::nullopt;
    const std::uint8_t* p = take(element::kPayload[code]);
    switch (code) {
      case element::kOther: return Item();
      case element::kByte: return Item::Integer(p[0]);
      // The cast restores the sign: FF becomes -1. The short below works alike, so the bytes 7F FF
      // load as FF7F and become -129.
      case element::kNegativeByte: return Item::Integer(static_cast<std::int8_t>(p[0]));
      case element::kShort: return Item::Integer(static_cast<std::int16_t>(u16(p)));
      case element::kWord: return Item::Integer(u16(p));
      case element::kLong: return Item::Integer(static_cast<std::int32_t>(u32(p)));
      case element::kString: {
        // A string's fixed payload is only its length; the characters follow and need a bounds
        // check of their own. In 07 02 00 61 62 the length is 2 and the text "ab".
        std::uint32_t length = u16(p);
        if (!has(length)) return std::nullopt;
        const std::uint8_t* s = take(length);
        return Item::Character(std::string(reinterpret_cast<const char*>(s), length));
      }
      case element::kSingle: return Item::Number(std::bit_cast<float>(u32(p)));
      case element::kDouble: return Item::Number(f64(p));
      case element::kDate:
        return Item::Date(std::string_view(reinterpret_cast<const char*>(p), element::kPayload[element::kDate]));
      // What is left here is the logical. A code added to the payload table needs its own case
      // above, or it would be read as a logical.
      default: return Item::Logical(p[0] != 0);
    }
  }

  std::span<const std::uint8_t> b_;
  std::size_t at_ = 0;
};

}  // namespace

BlockValue read_block_value(std::span<const std::uint8_t> bytes, std::uint32_t offset) {
  BlockValue v;
  const std::uint8_t* prefix = bytes.data() + offset;
  v.type = prefix[format::block::kType];
  // A negative length is taken as 0; converted to unsigned as it is, it would become a huge count
  // for subspan.
  auto length =
      static_cast<std::uint32_t>(std::max<std::int32_t>(0, format::load_i32(prefix + format::block::kLength)));
  // Only `length` bytes belong to the value. A two-byte logical still occupies six data bytes, and
  // the four of filling stay out of the body.
  std::span<const std::uint8_t> body = bytes.subspan(offset + format::block::kPrefixSize, length);
  std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  // Guards the fixed-size types before their bytes are loaded, since a shorter body would be read
  // past its end.
  auto scalar = [&](std::uint32_t want, const char* what) {
    if (length == want) return true;
    v.problem =
        std::string("a ") + what + " block of " + std::to_string(length) + " bytes, not " + std::to_string(want);
    return false;
  };
  switch (v.type) {
    case type::kCharacter:
    case type::kWhole:
      if (length > kMaxStringLength) {
        v.problem = "a character block of " + std::to_string(length) + " bytes, more than 65535";
        break;
      }
      v.item = Item::Character(std::string(text));
      v.decoded = true;
      break;
    case type::kNumber:
      if (!scalar(8, "number")) break;
      v.item = Item::Number(f64(body.data()));
      v.decoded = true;
      break;
    case type::kDate:
      if (!scalar(8, "date")) break;
      if (!blank_date(text) && !IsValidDate(text)) {
        v.problem = "a date block whose bytes name no date";
        break;
      }
      v.item = Item::Date(text);
      v.decoded = true;
      break;
    case type::kLogical:
      if (!scalar(2, "logical")) break;
      v.item = Item::Logical(u16(body.data()) != 0);
      v.decoded = true;
      break;
    case type::kArray: {
      std::optional<Item> array = ArrayBody(body).read(&v.problem);
      if (!array) break;
      v.item = std::move(*array);
      v.decoded = true;
      break;
    }
    // A type with no decoding here is left raw with an empty problem, which tells it from a
    // damaged block of a known type.
    default: break;
  }
  if (!v.decoded) v.raw.assign(text);
  return v;
}

}  // namespace dbv::tools
