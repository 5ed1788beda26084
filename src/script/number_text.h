// Digits to a number the way xBase converts them, for numeric literals and
// VAL alike: the digits build a 64-bit integer while it holds them, each
// further digit is multiplied into a double, and the digits after the point
// are divided out at the end. So a number of more digits than a double
// holds can differ in its last bit from the nearest double, as it does in
// xBase.
#pragma once

#include <cstdint>
#include <string_view>

namespace dbv::script {

struct DigitsValue {
  bool integer = false;  // no point and within 64 bits: `whole` holds it exactly
  std::int64_t whole = 0;
  double value = 0;
};

// REQUIRES: `digits` is decimal digits with at most one point among them.
DigitsValue digits_value(std::string_view digits, bool negative);

}  // namespace dbv::script
