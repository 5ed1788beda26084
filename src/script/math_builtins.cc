// The xBase numeric helpers, and VAL.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "script/builtins.h"
#include "script/operators.h"

namespace dbv::script {

namespace {

constexpr double kExactLimit = 9007199254740992.0;  // 2^53

Item whole_number(double value) {
  if (std::fabs(value) <= kExactLimit) return Item::Integer(static_cast<std::int64_t>(value));
  return Item::Number(value, 0);
}

Item int_(const CallArguments& args) { return whole_number(std::trunc(args.number(1))); }

Item abs_(const CallArguments& args) {
  const Item& n = args.at(1);
  args.number(1);
  if (n.integer_form()) return whole_number(std::fabs(n.number()));
  return Item::Number(std::fabs(n.number()), arithmetic_decimals(n));
}

// Rounds the shortest decimal form of the number, half away from zero, so
// that 1.005 rounds to 1.01 as written rather than as its binary neighbour.
double round_decimal(double value, int places) {
  if (!std::isfinite(value)) return value;
  char digits[400];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::fixed);
  if (ec != std::errc()) return value;
  std::string text(digits, end);
  std::size_t point = text.find('.');
  if (point == std::string::npos) {
    point = text.size();
    text += '.';
  }
  std::string whole = text.substr(0, point);
  std::string fraction = text.substr(point + 1);
  std::string all = whole + fraction;  // the digits, the point after `whole.size()` of them
  long keep = static_cast<long>(whole.size()) + places;  // digits kept from the front
  if (keep < 0) return 0.0;
  if (static_cast<std::size_t>(keep) >= all.size()) return value;
  bool up = all[static_cast<std::size_t>(keep)] >= '5';
  std::string kept = "0" + all.substr(0, static_cast<std::size_t>(keep));
  if (up) {
    std::size_t i = kept.size();
    while (i-- > 0) {
      if (kept[i] == '9') {
        kept[i] = '0';
      } else {
        ++kept[i];
        break;
      }
    }
  }
  // kept now holds the rounded digits with one leading carry digit.
  double result = 0;
  std::string number = kept + "e" + std::to_string(-places);
  std::from_chars(number.data(), number.data() + number.size(), result);
  return std::copysign(result, value);
}

Item round_(const CallArguments& args) {
  double value = args.number(1);
  std::int64_t places = std::clamp<std::int64_t>(args.whole(2), -kMaxDecimals, kMaxDecimals);
  double rounded = round_decimal(value, static_cast<int>(places));
  if (rounded == 0) rounded = 0;  // no negative zero
  if (places <= 0) return whole_number(rounded);
  return Item::Number(rounded, static_cast<int>(places));
}

// MIN and MAX take two numbers, dates or logicals and return one of them as
// it is; on a tie, the first.
Item pick(const CallArguments& args, bool greater) {
  const Item& a = args.at(1);
  const Item& b = args.at(2);
  bool comparable = a.type() == b.type() && (a.type() == ItemType::kNumeric || a.type() == ItemType::kDate ||
                                             a.type() == ItemType::kLogical);
  if (!comparable) args.fail("arguments must be two numbers, two dates or two logicals");
  bool second = apply_binary(greater ? TokenKind::kGreater : TokenKind::kLess, b, a).logical();
  return second ? b : a;
}
Item min_(const CallArguments& args) { return pick(args, false); }
Item max_(const CallArguments& args) { return pick(args, true); }

// The remainder with the divisor's sign, always with two decimals; by zero,
// the dividend as it is.
Item mod_(const CallArguments& args) {
  double x = args.number(1);
  double y = args.number(2);
  if (y == 0) return args.at(1);
  double r = std::fmod(x, y);
  if (r != 0 && (r < 0) != (y < 0)) r += y;
  if (r == 0) r = 0;  // no negative zero
  return Item::Number(r, 2);
}

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leading blanks, a sign, digits, a point and digits; no exponent. The
// decimal count is that of everything after the first point of the text.
Item val(const CallArguments& args) {
  const std::string& s = args.text(1);
  std::size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  bool negative = i < s.size() && s[i] == '-';
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t start = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  std::string number = s.substr(start, i - start);
  if (number.empty() || number[0] == '.') number = "0" + number;
  double value = 0;
  std::from_chars(number.data(), number.data() + number.size(), value);
  if (negative) value = -value;
  if (value == 0) value = 0;  // no negative zero
  std::size_t point = s.find('.');
  if (point == std::string::npos || point + 1 == s.size()) return whole_number(value);
  int decimals = static_cast<int>(std::min<std::size_t>(s.size() - point - 1, kMaxDecimals));
  return Item::Number(value, decimals);
}

}  // namespace

const std::vector<BuiltinEntry>& math_builtins() {
  static const std::vector<BuiltinEntry> table = {
      {"INT", int_}, {"ABS", abs_}, {"ROUND", round_}, {"MIN", min_},
      {"MAX", max_}, {"MOD", mod_}, {"VAL", val},
  };
  return table;
}

}  // namespace dbv::script
