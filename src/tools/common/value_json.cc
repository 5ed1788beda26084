/*
 * Converts a store item to JSON by its type, going into arrays element by element, and chooses the
 * row members that carry a block's value. Strings pass through the code page first and fall back
 * to their bytes in hexadecimal when that fails.
 */
#include "tools/common/value_json.h"

#include <cmath>

namespace dbv::tools {

std::string iso_date(const std::string& d) {
  // Only the length and the blank form are tested, not the digits: "19870415" gives "1987-04-15",
  // and a text of another length gives "".
  if (d.size() != 8 || d == "        ") return "";
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}

namespace {

// Whole numbers up to 2^53 hold exactly in both forms; they come out as
// integers (1987, not 1987.0), whatever form the store kept them in.
constexpr double kExactWhole = 9007199254740992.0;

Json number_json(const Item& item) {
  if (item.integer_form()) return static_cast<std::int64_t>(item.number());
  double v = item.number();
  // Negative zero is kept out because an integer would lose its sign. NaN and the infinities fail
  // the range test, so they reach the lines below.
  if (std::abs(v) <= kExactWhole && v == std::floor(v) && !(v == 0 && std::signbit(v))) {
    return static_cast<std::int64_t>(v);
  }
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return v;
}

Json text_json(const std::string& bytes, const Transcoder& codepage) {
  if (std::optional<std::string> text = codepage.to_utf8(bytes)) return *text;
  return Json{{"hex", hex(bytes)}};
}

}  // namespace

Json item_json(const Item& item, const Transcoder& codepage) {
  switch (item.type()) {
    case ItemType::kNil: return nullptr;
    case ItemType::kCharacter: return text_json(item.text(), codepage);
    case ItemType::kNumeric: return number_json(item);
    case ItemType::kLogical: return item.logical();
    case ItemType::kDate: return iso_date(item.date());
    case ItemType::kArray: {
      Json a = Json::array();
      for (const Item& e : *item.array()) a.push_back(item_json(e, codepage));
      return a;
    }
  }
  return nullptr;
}

void add_block_value(Json& row, const BlockValue& value, const Transcoder& codepage) {
  if (!value.decoded) {
    row["hex"] = hex(value.raw);
  } else if (value.item.type() == ItemType::kCharacter) {
    Json text = text_json(value.item.text(), codepage);
    if (text.is_string()) {
      row["value"] = std::move(text);
    } else {
      // The bytes are lifted out of the inner object, so "hex" sits in the row itself, just as for
      // a block that was not decoded.
      row["hex"] = text["hex"];
    }
  } else {
    // Strings inside an array keep their own {"hex": ...} object; only a string that is the whole
    // value is flattened.
    row["value"] = item_json(value.item, codepage);
  }
  if (!value.problem.empty()) row["problem"] = value.problem;
}

}  // namespace dbv::tools
