/*
 * Decides under which type code argument 1 is stored and which bytes represent it. A character
 * argument 4 supplies the code by its first letter; otherwise argument 1's own type does. The
 * result goes into the ValueToStore as text, as a scalar encoded in its small buffer, or as the
 * address of a record. Refusals are returned as codes, leaving last_error to the caller.
 */
#include <bit>
#include <cmath>

#include "store/state/bytes.h"
#include "store/values/replace.h"

namespace dbv::store {

namespace {
constexpr std::uint8_t kLetterBase = 64;

// The letter is folded to upper case and reduced by 64, so 'p' and 'P' both give 16, while '@'
// gives the free code 0 and is refused.
int code_of_letter(std::string_view letter, std::uint8_t* code) {
  if (letter.empty()) return err::kBadTypeLetter;
  *code = static_cast<std::uint8_t>(fold_upper(static_cast<std::uint8_t>(letter[0])) - kLetterBase);
  if (!find_type_code(*code) || *code == type::kFree || *code == type::kRefused) {
    return err::kBadTypeLetter;
  }
  return 0;
}

int code_of_host_type(const Frame& frame, std::uint8_t* code) {
  if (frame.is_numeric(1))
    *code = type::kNumber;
  else if (frame.is_character(1))
    *code = type::kCharacter;
  else if (frame.is_date(1))
    *code = type::kDate;
  else if (frame.is_array(1))
    *code = type::kArrayRequest;
  else if (frame.is_logical(1))
    *code = type::kLogical;
  else
    return err::kNoStorableType;
  return 0;
}

// The view points into value->scalar and holds only while that buffer lives unchanged.
std::string_view scalar_bytes(ValueToStore* value, std::size_t n) {
  return std::string_view(reinterpret_cast<const char*>(value->scalar.data()), n);
}
}  // namespace

int choose_value(const Frame& frame, ValueToStore* value) {
  const int refusal =
      frame.is_character(4) ? code_of_letter(frame.text(4), &value->code) : code_of_host_type(frame, &value->code);
  if (refusal != 0) return refusal;
  // The letter chooses only the code; the bytes follow argument 1's own type.
  if (frame.is_character(1)) {
    value->bytes = frame.text(1);
  } else if (frame.is_numeric(1) && value->code == type::kAddressed) {
    value->address = address_argument(frame, 1);
  } else if (value->code == type::kDate) {
    const std::string date = frame.date(1);
    for (std::size_t i = 0; i < value->scalar.size(); ++i) {
      value->scalar[i] = static_cast<std::uint8_t>(date[i]);
    }
    value->bytes = scalar_bytes(value, 8);
  } else if (value->code == type::kNumber) {
    store_u64(value->scalar.data(), std::bit_cast<std::uint64_t>(frame.number(1)));
    value->bytes = scalar_bytes(value, 8);
  } else if (value->code == type::kLogical) {
    store_u16(value->scalar.data(), frame.logical(1) ? 1 : 0);
    value->bytes = scalar_bytes(value, 2);
  }
  return 0;
}

std::uint32_t address_argument(const Frame& frame, int n) {
  const double x = frame.number(n);
  // Written so that NaN fails too; converting a double outside this range would be undefined.
  // Fractions are cut off.
  if (!(x >= 0.0 && x <= 4294967295.0)) return 0;
  return static_cast<std::uint32_t>(x);
}

}  // namespace dbv::store
