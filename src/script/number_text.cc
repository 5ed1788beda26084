/*
 * Converts decimal digits in one pass, keeping a 64-bit integer until the next digit would
 * overflow it and a double from there on. The sign and the scale come last: "12.5" gathers 125
 * with one decimal, then divides by 10.
 */
#include "script/number_text.h"

#include <cmath>
#include <limits>

namespace dbv::script {

namespace {

double power_of_ten(int n) {
  static constexpr double kSmall[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  return n < 16 ? kSmall[n] : std::pow(10.0, n);
}

}  // namespace

DigitsValue digits_value(std::string_view digits, bool negative) {
  // Testing against a tenth of the maximum and its last digit foresees the overflow, which would
  // be undefined for a signed integer.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 10;
  constexpr int kLastDigit = static_cast<int>(std::numeric_limits<std::int64_t>::max() % 10);
  std::int64_t whole = 0;
  double value = 0;
  bool in_double = false;
  bool point = false;
  int decimals = 0;
  for (char c : digits) {
    if (c == '.') {
      point = true;
      continue;
    }
    int digit = c - '0';
    if (in_double) {
      value = value * 10.0 + digit;
    } else if (whole < kLimit || (whole == kLimit && digit <= kLastDigit)) {
      whole = whole * 10 + digit;
    } else {
      // The digit that no longer fits is the first to go into the double.
      value = static_cast<double>(whole) * 10.0 + digit;
      in_double = true;
    }
    if (point) ++decimals;
  }
  DigitsValue result;
  if (negative) {
    whole = -whole;
    value = -value;
  }
  // A point rules out the integer form even with no digits after it: "5." gives a plain value of
  // 5.
  if (!in_double && !point) {
    result.integer = true;
    result.whole = whole;
    result.value = static_cast<double>(whole);
    return result;
  }
  if (!in_double) value = static_cast<double>(whole);
  if (decimals > 0) value /= power_of_ten(decimals);
  result.value = value;
  return result;
}

}  // namespace dbv::script
