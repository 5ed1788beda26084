// The xBase numeric helpers, and VAL.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "script/builtins.h"
#include "script/number_text.h"
#include "script/operators.h"
#include "script/value_format.h"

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

Item round_(const CallArguments& args) {
  double value = args.number(1);
  std::int64_t places = std::clamp<std::int64_t>(args.whole(2), -kMaxDecimals, kMaxDecimals);
  double rounded = round_half_away(value, static_cast<int>(places));
  if (rounded == 0) rounded = 0;  // no negative zero
  if (places <= 0) return whole_number(rounded);
  return Item::Number(rounded, static_cast<int>(places));
}

// MIN and MAX take two numbers, dates or logicals and return one of them as
// it is; on a tie, the first.
Item pick(const CallArguments& args, bool greater) {
  const Item& a = args.at(1);
  const Item& b = args.at(2);
  bool comparable = a.type() == b.type() &&
                    (a.type() == ItemType::kNumeric || a.type() == ItemType::kDate || a.type() == ItemType::kLogical);
  if (!comparable) args.fail("arguments must be two numbers, two dates or two logicals");
  bool second = apply_binary(greater ? TokenKind::kGreater : TokenKind::kLess, b, a).logical();
  return second ? b : a;
}
Item min_(const CallArguments& args) { return pick(args, false); }
Item max_(const CallArguments& args) { return pick(args, true); }

// The remainder with the divisor's sign, with two decimals; by zero, the
// dividend as it is.
Item mod_(const CallArguments& args) {
  double x = args.number(1);
  double y = args.number(2);
  if (y == 0) return args.at(1);
  double r = std::fmod(x, y);
  if (r != 0 && (r < 0) != (y < 0)) r += y;
  if (r == 0) r = 0;  // no negative zero
  return Item::Number(r, 2);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leading blanks (space, tab, line feed, carriage return, as xBase skips
// them), a sign, digits, a point and digits; no exponent. The decimal count
// is that of everything after the first point of the text.
Item val(const CallArguments& args) {
  const std::string& s = args.text(1);
  std::size_t i = s.find_first_not_of(kLeadingBlanks);
  if (i == std::string::npos) i = s.size();
  bool negative = i < s.size() && s[i] == '-';
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t start = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  DigitsValue number = digits_value(std::string_view(s).substr(start, i - start), negative);
  double value = number.value == 0 ? 0 : number.value;  // no negative zero
  std::size_t point = s.find('.');
  if (point == std::string::npos || point + 1 == s.size()) return whole_number(value);
  int decimals = static_cast<int>(std::min<std::size_t>(s.size() - point - 1, kMaxDecimals));
  return Item::Number(value, decimals);
}

}  // namespace

const std::vector<BuiltinEntry>& math_builtins() {
  static const std::vector<BuiltinEntry> table = {
      {"INT", int_}, {"ABS", abs_}, {"ROUND", round_}, {"MIN", min_}, {"MAX", max_}, {"MOD", mod_}, {"VAL", val},
  };
  return table;
}

}  // namespace dbv::script
