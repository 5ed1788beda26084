/*
 * Computes the script's operators on `Item` values. `apply_binary` settles comparisons first,
 * through `order` and `values_equal`, and then picks `arithmetic`, `date_arithmetic` or
 * `text_operation` by the operand types; pairs that fit none of them end in `mismatch`, which
 * throws. `fold_constants` treats integer division and remainder its own way and hands other
 * constant arithmetic to `apply_binary`. Nothing here keeps state between calls.
 */
#include "script/operators.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "script/calendar.h"
#include "script/script_error.h"

namespace dbv::script {

namespace {

constexpr double kExactLimit = 9007199254740992.0;  // 2^53

// Only for the text of error messages. The default answers `>=`, so a new operator needs its own
// case here.
const char* symbol(TokenKind op) {
  switch (op) {
    case TokenKind::kPlus: return "+";
    case TokenKind::kMinus: return "-";
    case TokenKind::kStar: return "*";
    case TokenKind::kSlash: return "/";
    case TokenKind::kPercent: return "%";
    case TokenKind::kDollar: return "$";
    case TokenKind::kEqual: return "==";
    case TokenKind::kNotEqual: return "!=";
    case TokenKind::kLess: return "<";
    case TokenKind::kLessEqual: return "<=";
    case TokenKind::kGreater: return ">";
    default: return ">=";
  }
}

[[noreturn]] void mismatch(TokenKind op) { throw ScriptError(std::string("type mismatch in ") + symbol(op)); }

// Caps the count that multiplication adds up: 60 and 60 decimals give 100, not 120.
Item float_result(double value, int decimals) { return Item::Number(value, std::min(decimals, kMaxDecimals)); }

// The range test also guards the cast, which is undefined for a double outside 64 bits.
Item integer_or_float(double exact, int decimals) {
  if (std::fabs(exact) <= kExactLimit) return Item::Integer(static_cast<std::int64_t>(exact));
  return Item::Number(exact, decimals);
}

Item arithmetic(TokenKind op, const Item& a, const Item& b) {
  double x = a.number();
  double y = b.number();
  bool integers = a.integer_form() && b.integer_form();
  int da = arithmetic_decimals(a);
  int db = arithmetic_decimals(b);
  switch (op) {
    case TokenKind::kPlus:
    case TokenKind::kMinus: {
      // A float result takes the larger count, so 1.25 + 2.5 has two decimals.
      double r = op == TokenKind::kPlus ? x + y : x - y;
      if (integers) return integer_or_float(r, 0);
      return float_result(r, std::max(da, db));
    }
    case TokenKind::kStar: {
      double r = x * y;
      if (integers) return integer_or_float(r, 0);
      // The counts add up: 1.5 * 2.25 is 3.375 with three decimals.
      return float_result(r, da + db);
    }
    case TokenKind::kPercent: {
      // Remainder with the dividend's sign.
      if (y == 0) throw ScriptError("division by zero");
      double r = std::fmod(x, y);
      // `std::fmod(-4, 2)` is negative zero; the comparison turns it into plain zero.
      return Item::Number(r == 0 ? 0.0 : r, kSetDecimals);
    }
    default:
      if (y == 0) throw ScriptError("division by zero");
      // Division arrives through the default case. Even 6 / 3 gets two decimals here, unlike in
      // `fold_constants`.
      return Item::Number(x / y, kSetDecimals);
  }
}

std::string joined(const std::string& a, const std::string& b) {
  if (a.size() + b.size() > kMaxStringLength) throw ScriptError("string longer than 65535 bytes");
  return a + b;
}

Item text_operation(TokenKind op, const Item& a, const Item& b) {
  // `find` would locate an empty string at position 0, so the emptiness test is what makes `"" $
  // x` false.
  if (op == TokenKind::kDollar) return Item::Logical(!a.text().empty() && b.text().find(a.text()) != std::string::npos);
  if (op == TokenKind::kPlus) return Item::Character(joined(a.text(), b.text()));
  if (op != TokenKind::kMinus) mismatch(op);
  const std::string& first = a.text();
  // "ab  " - "cd" keeps 2 characters, sets 2 blanks aside and gives "abcd  ". A first string of
  // blanks alone keeps nothing, and all its blanks move behind the second.
  std::size_t kept = first.find_last_not_of(' ');
  kept = kept == std::string::npos ? 0 : kept + 1;
  std::string blanks(first.size() - kept, ' ');
  return Item::Character(joined(first.substr(0, kept), joined(b.text(), blanks)));
}

// Every comparison of strings but == stops where the right string ends, as
// xBase compares with SET EXACT OFF: "abc" equals "ab", "" equals nothing but
// itself on the left and everything on the right. Bytes compare as unsigned.
int compare_to_right_length(const std::string& left, const std::string& right) {
  std::size_t shorter = std::min(left.size(), right.size());
  int c = left.compare(0, shorter, right, 0, shorter);  // std::string compares bytes as unsigned
  if (c != 0) return c;
  // Reached when the common part is equal. "ab" against "abc" is less, while "abc" against "ab" is
  // equal, so swapping the operands can change the answer.
  return left.size() < right.size() ? -1 : 0;
}

// A number of days is taken whole, toward zero. The empty date stays empty.
Item date_arithmetic(TokenKind op, const Item& a, const Item& b) {
  auto days = [](const Item& n) {
    double whole = std::trunc(n.number());
    // Written as a negation so that NaN fails too. The bound also keeps the cast to an integer
    // within range.
    if (!(std::fabs(whole) < 1e7)) throw ScriptError("date out of range");
    return static_cast<std::int64_t>(whole);
  };
  bool plus = op == TokenKind::kPlus;
  if ((plus || op == TokenKind::kMinus) && a.type() == ItemType::kDate && b.type() == ItemType::kNumeric) {
    // Returns before `days` runs, so with an empty date even an out-of-range number raises no
    // error.
    if (a.empty_date()) return a;
    return date_of_day(day_number(a) + (plus ? days(b) : -days(b)));
  }
  // Only addition may have the number on the left; a number minus a date falls through to the
  // mismatch.
  if (plus && a.type() == ItemType::kNumeric && b.type() == ItemType::kDate) {
    if (b.empty_date()) return b;
    return date_of_day(day_number(b) + days(a));
  }
  if (op == TokenKind::kMinus && a.type() == ItemType::kDate && b.type() == ItemType::kDate) {
    return Item::Integer(day_number(a) - day_number(b));
  }
  mismatch(op);
}

// Negative, zero or positive; for ordered comparison only.
int order(TokenKind op, const Item& a, const Item& b) {
  if (a.type() != b.type()) mismatch(op);
  switch (a.type()) {
    case ItemType::kCharacter:
      return op == TokenKind::kEqual ? a.text().compare(b.text()) : compare_to_right_length(a.text(), b.text());
    // Decimal counts and the integer form play no part: 2 equals 2.00.
    case ItemType::kNumeric: return a.number() < b.number() ? -1 : (a.number() > b.number() ? 1 : 0);
    case ItemType::kLogical: return static_cast<int>(a.logical()) - static_cast<int>(b.logical());
    case ItemType::kDate:
      // The empty date's eight blanks sort before every real date.
      return a.date().compare(b.date());
    // NIL and arrays have no order, so `<` between two arrays is an error.
    default: mismatch(op);
  }
}

}  // namespace

int arithmetic_decimals(const Item& number) {
  if (number.integer_form()) return 0;
  return number.decimals() == kNoDecimals ? kSetDecimals : number.decimals();
}

bool values_equal(const Item& a, const Item& b) {
  // Has to come before the type check, which would otherwise throw when NIL is compared with a
  // value of another type.
  if (a.is_nil() || b.is_nil()) return a.is_nil() && b.is_nil();
  if (a.type() != b.type()) mismatch(TokenKind::kEqual);
  if (a.type() == ItemType::kArray) return a.array() == b.array();
  return order(TokenKind::kEqual, a, b) == 0;
}

Item apply_binary(TokenKind op, const Item& a, const Item& b) {
  switch (op) {
    case TokenKind::kEqual: return Item::Logical(values_equal(a, b));
    case TokenKind::kNotEqual:
      // Strings go through `order` with the `!=` operator to get the right-length rule. So "abc"
      // != "ab" is false although "abc" == "ab" is false as well.
      if (a.type() == ItemType::kCharacter && b.type() == ItemType::kCharacter) {
        return Item::Logical(order(op, a, b) != 0);
      }
      return Item::Logical(!values_equal(a, b));
    case TokenKind::kLess: return Item::Logical(order(op, a, b) < 0);
    case TokenKind::kLessEqual: return Item::Logical(order(op, a, b) <= 0);
    case TokenKind::kGreater: return Item::Logical(order(op, a, b) > 0);
    case TokenKind::kGreaterEqual: return Item::Logical(order(op, a, b) >= 0);
    default: break;
  }
  // Without this check `1 $ 2` would reach `arithmetic` and be divided by its default case.
  if (op == TokenKind::kDollar && (a.type() != ItemType::kCharacter || b.type() != ItemType::kCharacter)) mismatch(op);
  if (a.type() == ItemType::kNumeric && b.type() == ItemType::kNumeric) return arithmetic(op, a, b);
  if (a.type() == ItemType::kDate || b.type() == ItemType::kDate) return date_arithmetic(op, a, b);
  if (a.type() == ItemType::kCharacter && b.type() == ItemType::kCharacter) return text_operation(op, a, b);
  mismatch(op);
}

Item fold_constants(TokenKind op, const Item& a, const Item& b) {
  bool arithmetic_op = op == TokenKind::kPlus || op == TokenKind::kMinus || op == TokenKind::kStar ||
                       op == TokenKind::kSlash || op == TokenKind::kPercent;
  if (!arithmetic_op || a.type() != ItemType::kNumeric || b.type() != ItemType::kNumeric) return Item();
  bool division = op == TokenKind::kSlash || op == TokenKind::kPercent;
  // NIL leaves the division to the run time, so the error appears only if the expression is
  // evaluated.
  if (division && b.number() == 0) return Item();
  if (division && a.integer_form() && b.integer_form()) {
    // Folding 7 % 4 gives the integer 3 and 6 / 3 the integer 2. 7 / 2 leaves a remainder and goes
    // on to `apply_binary`, which gives 3.5 with two decimals.
    double r = std::fmod(a.number(), b.number());
    if (op == TokenKind::kPercent) return Item::Integer(static_cast<std::int64_t>(r));
    if (r == 0) return integer_or_float(a.number() / b.number(), 0);
  }
  return apply_binary(op, a, b);
}

Item negate(const Item& value) {
  if (value.type() != ItemType::kNumeric) throw ScriptError("type mismatch in unary -");
  // Negating as an integer keeps 0 from becoming negative zero.
  if (value.integer_form()) return Item::Integer(-static_cast<std::int64_t>(value.number()));
  return Item::Number(-value.number(), arithmetic_decimals(value));
}

}  // namespace dbv::script
