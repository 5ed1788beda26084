#include "script/value_format.h"

#include <charconv>
#include <cmath>
#include <string>
#include <cmath>
#include <vector>

namespace dbv::script {

namespace {

// Arrays can hold themselves and can nest deeper than a stack is safe to
// follow; both are shown as {...} instead of being walked.
constexpr std::size_t kMaxShownDepth = 256;

std::string fixed(double value, int decimals) {
  // A double has at most 309 integer digits; the buffer has room for them all.
  std::string buffer(static_cast<std::size_t>(decimals) + 330, '\0');
  // Rounded as written, as xBase shows numbers: 1.125 shows as 1.13.
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), round_half_away(value, decimals),
                                 std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "*";
  buffer.resize(static_cast<std::size_t>(end - buffer.data()));
  return buffer;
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
    case ItemType::kArray:
      append_array(value, open, out);
      return;
    default:
      out += print_form(value);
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
    case ItemType::kNil:
      return "NIL";
    case ItemType::kCharacter:
      return value.text();
    case ItemType::kNumeric:
      return number_form(value);
    case ItemType::kLogical:
      return value.logical() ? ".T." : ".F.";
    case ItemType::kDate:
      return value.empty_date() ? "0d00000000" : "0d" + value.date();
    case ItemType::kArray:
      return literal_form(value);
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
