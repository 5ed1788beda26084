// Values as JSON: numbers as numbers, dates as "YYYY-MM-DD" ("" for the empty
// date), logicals as true and false, arrays as arrays, NIL as null, strings
// transcoded from their code page. A string with no text form becomes
// {"hex": "..."}; a number JSON cannot hold, "Infinity", "-Infinity" or "NaN".
#pragma once

#include <nlohmann/json.hpp>

#include "dbv/item.h"
#include "tools/common/block_value.h"
#include "tools/common/codepage.h"

namespace dbv::tools {

using Json = nlohmann::ordered_json;

Json item_json(const Item& item, const Transcoder& codepage);

// Adds the block's value to `row`: "value" when it has a JSON form, "hex"
// otherwise, and "problem" when a decodable type did not decode.
void add_block_value(Json& row, const BlockValue& value, const Transcoder& codepage);

// "YYYY-MM-DD" from "YYYYMMDD"; "" for the empty date.
std::string iso_date(const std::string& yyyymmdd);

}  // namespace dbv::tools
