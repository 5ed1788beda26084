// How a script shows values: `?` prints the print form; array elements appear
// in literal form, so that a printed array reads back as the same literal.
#pragma once

#include <string>

#include "dbv/item.h"

namespace dbv::script {

std::string print_form(const Item& value);
std::string literal_form(const Item& value);
// The number as `?` prints it.
std::string number_form(const Item& number);
// The number rounded to `places` decimals (negative: to tens, hundreds...),
// half away from zero, on its shortest decimal form.
double round_half_away(double value, int places);

}  // namespace dbv::script
