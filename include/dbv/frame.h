// The argument frame of one entry-point call: what the run time's extension
// interface offers an entry point, and the one value it hands back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbv/item.h"

namespace dbv {

// Type bits of an argument, as the extension interface reports them.
inline constexpr int kTypeAbsent = 0;
inline constexpr int kTypeCharacter = 1;
inline constexpr int kTypeNumeric = 2;
inline constexpr int kTypeLogical = 4;
inline constexpr int kTypeDate = 8;
inline constexpr int kTypeMemo = 65;  // the character bit together with 64
inline constexpr int kTypeArray = 512;

struct Argument {
  Item value;
  // Non-null when the argument was passed by reference (@name): the caller's
  // variable, which the entry point may assign. `value` is then unused.
  Item* reference = nullptr;
};

class Frame {
 public:
  Frame() = default;
  explicit Frame(std::vector<Argument> arguments) : arguments_(std::move(arguments)) {}
  // Arguments passed by value, argument 1 first.
  static Frame Of(std::vector<Item> values);

  int count() const { return static_cast<int>(arguments_.size()); }
  // Argument n (1-based) as passed; NIL when n is out of range.
  const Item& argument(int n) const;
  int type(int n) const;
  bool is_character(int n) const { return (type(n) & kTypeCharacter) != 0; }
  bool is_numeric(int n) const { return type(n) == kTypeNumeric; }
  bool is_logical(int n) const { return type(n) == kTypeLogical; }
  bool is_date(int n) const { return type(n) == kTypeDate; }
  bool is_array(int n) const { return type(n) == kTypeArray; }
  bool is_reference(int n) const;

  // Typed getters. Reading an argument as a type it is not yields the neutral
  // value: "", 0, false, eight blanks (the empty date).
  std::string_view text(int n) const;
  std::int16_t integer(int n) const;      // the number truncated, taken as 16 bits
  std::int32_t long_value(int n) const;   // the number truncated, taken as 32 bits
  double number(int n) const;
  bool logical(int n) const;
  std::string date(int n) const;          // 8 characters YYYYMMDD

  // Arrays. Elements are numbered from 1; element() is null outside 1..length.
  std::size_t array_length(int n) const;
  const Item* element(int n, std::size_t i) const;
  // Assigns element i of the array that by-reference argument n refers to; when
  // the referenced variable is not an array, the variable itself is assigned.
  // False (nothing assigned) when n is not a reference or i lies beyond the array.
  bool assign_element(int n, std::size_t i, Item value);

  void return_integer(std::int32_t value) { result_ = Item::Integer(value); }
  void return_number(double value) { result_ = Item::Number(value); }
  void return_logical(bool value) { result_ = Item::Logical(value); }
  void return_text(std::string bytes) { result_ = Item::Character(std::move(bytes)); }
  void return_date(std::string_view yyyymmdd) { result_ = Item::Date(yyyymmdd); }
  void return_nothing() { result_ = Item(); }
  void return_item(Item value) { result_ = std::move(value); }
  const Item& result() const { return result_; }

 private:
  std::vector<Argument> arguments_;
  Item result_;
};

}  // namespace dbv
