// Values the store hands back, shown as `?` prints them.
#include "script/value_format.h"

#include <gtest/gtest.h>

namespace dbv::script {
namespace {

TEST(ValueFormat, PrintForms) {
  // Array elements print in literal form: the first text holds a double quote, so append_literal
  // wraps it in single quotes, and the empty second one still shows as a pair of double quotes.
  Item nested = Item::NewArray(2);
  (*nested.array())[0] = Item::Character("it's \"quoted\"");
  (*nested.array())[1] = Item::Character("", true);
  // Item::Number takes the value and the decimals to show; without a count the shortest form is
  // printed. 2.675 with 2 decimals is first rounded to 15 digits, 2.67500000000000, and the 5
  // after the kept digits carries it to 2.68. 1.1234567890123456 with 16 decimals would need 17
  // digits, so it is taken to 16, 1.123456789012346, and padded with one zero.
  const std::pair<Item, const char*> cases[] = {
      {Item::Integer(-3), "-3"},
      {Item::Integer(1099511627776), "1099511627776"},
      {Item::Number(1.5, 2), "1.50"},
      {Item::Number(2.0, 0), "2"},
      {Item::Number(-0.125, 1), "-0.1"},
      // Rounded half away from zero after 16 significant digits, as xBase shows them.
      {Item::Number(0.125, 2), "0.13"},
      {Item::Number(-0.125, 2), "-0.13"},
      {Item::Number(2.675, 2), "2.68"},
      {Item::Number(123456789.125, 2), "123456789.13"},
      {Item::Number(0.5, 0), "1"},
      {Item::Number(9.995, 2), "10.00"},
      {Item::Number(-0.001, 2), "0.00"},
      {Item::Number(0.0, 3), "0.000"},
      {Item::Number(123456789012345678.0, 1), "123456789012345700.0"},
      // A form of more significant digits than 15 shows 16 of them, then zeros.
      {Item::Number(0.1234567890123456, 16), "0.1234567890123456"},
      {Item::Number(1.1234567890123456, 16), "1.1234567890123460"},
      {Item::Number(-12345.123456789012, 12), "-12345.123456789010"},
      {Item::Number(0.000001234567890123456789, 24), "0.000001234567890123457000"},
      {Item::Number(9.9999999999999999, 16), "10.0000000000000000"},
      {Item::Number(18014398509481984.0, 0), "18014398509481984"},
      {Item::Number(1.5), "1.5"},
      {Item::Number(26721.0), "26721"},
      {Item::Number(1e300), "1e+300"},
      {Item::Number(0.1 + 0.2), "0.30000000000000004"},
      {Item::Number(1e20, 2), "100000000000000000000.00"},
      {Item::Character("raw \"bytes\"", true), "raw \"bytes\""},
      {Item::Logical(false), ".F."},
      {Item(), "NIL"},
      {Item::Date("20000229"), "0d20000229"},
      {Item::EmptyDate(), "0d00000000"},
      {nested, "{'it's \"quoted\"', \"\"}"},
  };
  // print_form returns a std::string, so this compares text and not pointers.
  for (const auto& [item, expected] : cases) EXPECT_EQ(print_form(item), expected);
}

}  // namespace
}  // namespace dbv::script
