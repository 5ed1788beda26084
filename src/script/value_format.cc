#include "script/value_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace dbv::script {

namespace {

// Arrays can hold themselves and can nest deeper than a stack is safe to
// follow; both are shown as {...} instead of being walked.
constexpr std::size_t kMaxShownDepth = 256;

// A double's decimal expansion beyond 15 significant digits is noise of its
// binary form; xBase rounds a number to fewer digits from those 15, half away
// from zero (0.125 -> 0.13, 2.675 -> 2.68, 9.995 -> 10.00). A form that shows
// more (a whole part of more digits, or many decimals) shows 16 of them and
// zeros, unless the number has no decimals: then it is an integer beyond the
// exact range, shown whole.
constexpr int kShownDigits = 15;
constexpr int kShownWholeDigits = 16;

// The power of ten of scientific text as to_chars writes it (not terminated).
int exponent_of(const char* text, const char* end) {
  const char* e = std::find(text, end, 'e');
  if (e != end && e + 1 != end && e[1] == '+') ++e;
  int exponent = 0;
  if (e != end) std::from_chars(e + 1, end, exponent);
  return exponent;
}

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return "*";
  // d.ddd...de+XX: the digits and the power of ten of the first.
  char scientific[400];
  auto [end, ec] = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value),
                                 std::chars_format::scientific, kShownDigits - 1);
  if (ec != std::errc()) return "*";
  int whole_digits = exponent_of(scientific, end) + 1;
  if (whole_digits > kShownDigits || whole_digits + decimals > kShownDigits) {
    int shown = decimals == 0 ? whole_digits : kShownWholeDigits;
    auto wide = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value),
                              std::chars_format::scientific, shown - 1);
    if (wide.ec != std::errc()) return "*";
    end = wide.ptr;
  }
  std::string digits(1, scientific[0]);
  const char* e = std::find(scientific, end, 'e');
  digits.append(scientific + 2, static_cast<std::size_t>(e - (scientific + 2)));
  int point = exponent_of(scientific, end) + 1;  // digits before the decimal point
  if (point < 1) {
    digits.insert(0, static_cast<std::size_t>(1 - point), '0');
    point = 1;
  }
  digits.insert(0, 1, '0');  // room for a carry out of the first digit
  ++point;
  std::size_t keep = static_cast<std::size_t>(point + decimals);
  if (keep < digits.size()) {
    bool up = digits[keep] >= '5';
    digits.resize(keep);
    for (std::size_t i = keep; up && i-- > 0;) {
      up = digits[i] == '9';
      digits[i] = up ? '0' : static_cast<char>(digits[i] + 1);
    }
  }
  digits.resize(keep, '0');
  std::string whole = digits.substr(0, static_cast<std::size_t>(point));
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  std::string out = whole;
  if (decimals > 0) out += '.' + digits.substr(static_cast<std::size_t>(point));
  bool zero = digits.find_first_not_of('0') == std::string::npos;
  return value < 0 && !zero ? "-" + out : out;
}

std::string shortest(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "*";
  return std::string(buffer, end);
}

void append_literal(const Item& value, std::vector<const Array*>& open, std::string& out);

void append_array(const Item& value, std::vector<const Array*>& open, std::string& out) {
  const Array* array = value.array().get();
  bool cycle = false;
  for (const Array* outer : open) cycle = cycle || outer == array;
  if (cycle || open.size() >= kMaxShownDepth) {
    out += "{...}";
    return;
  }
  open.push_back(array);
  out += '{';
  for (std::size_t i = 0; i < array->size(); ++i) {
    if (i > 0) out += ", ";
    append_literal((*array)[i], open, out);
  }
  out += '}';
  open.pop_back();
}

void append_literal(const Item& value, std::vector<const Array*>& open, std::string& out) {
  switch (value.type()) {
    case ItemType::kCharacter: {
      char quote = value.text().find('"') == std::string::npos ? '"' : '\'';
      out += quote;
      out += value.text();
      out += quote;
      return;
    }
    case ItemType::kArray: append_array(value, open, out); return;
    default: out += print_form(value);
  }
}

}  // namespace

// Rounds the shortest decimal form of the number, half away from zero, so
// that 1.005 rounds to 1.01 as written rather than as its binary neighbour.
double round_half_away(double value, int places) {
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
  std::string all = whole + fraction;                    // the digits, the point after `whole.size()` of them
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

std::string number_form(const Item& number) {
  double value = number.number();
  if (number.integer_form()) {
    if (std::fabs(value) < 9.2e18) return std::to_string(static_cast<long long>(value));
    return fixed(value, 0);
  }
  if (number.decimals() == kNoDecimals || !std::isfinite(value)) return shortest(value);
  return fixed(value, number.decimals());
}

std::string print_form(const Item& value) {
  switch (value.type()) {
    case ItemType::kNil: return "NIL";
    case ItemType::kCharacter: return value.text();
    case ItemType::kNumeric: return number_form(value);
    case ItemType::kLogical: return value.logical() ? ".T." : ".F.";
    case ItemType::kDate: return value.empty_date() ? "0d00000000" : "0d" + value.date();
    case ItemType::kArray: return literal_form(value);
  }
  return "";
}

std::string literal_form(const Item& value) {
  std::vector<const Array*> open;
  std::string out;
  append_literal(value, open, out);
  return out;
}

}  // namespace dbv::script
