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

// A frame may be kept and filled again for every call (clear(), then push()
// the arguments): it keeps the storage of its arguments and of its result, so
// that a caller making many calls allocates little per call.
class Frame {
 public:
  Frame() = default;
  explicit Frame(std::vector<Argument> arguments);
  // Arguments passed by value, argument 1 first; the items are moved, not copied.
  static Frame Of(std::vector<Item> values);

  // No arguments and a NIL result, the storage kept for the next call.
  void clear();
  // Appends argument count() + 1, passed by value.
  void push(Item value);
  // Appends a character argument, its bytes copied into storage the frame kept.
  // REQUIRES: bytes.size() <= kMaxStringLength (throws std::length_error otherwise).
  void push_character(std::string_view bytes, bool memo = false);
  // Appends a by-reference argument: the caller's variable, which must outlive
  // the call and which the entry point may assign.
  void push_reference(Item* variable);

  int count() const { return count_; }
  // Argument n (1-based) as passed; NIL when n is out of range.
  const Item& argument(int n) const {
    if (n < 1 || n > count_) return nil_;
    const auto i = static_cast<std::size_t>(n - 1);
    return i < references_.size() && references_[i] != nullptr ? *references_[i] : values_[i];
  }
  int type(int n) const {
    const Item& item = argument(n);
    switch (item.type()) {
      case ItemType::kCharacter: return item.memo() ? kTypeMemo : kTypeCharacter;
      case ItemType::kNumeric: return kTypeNumeric;
      case ItemType::kLogical: return kTypeLogical;
      case ItemType::kDate: return kTypeDate;
      case ItemType::kArray: return kTypeArray;
      case ItemType::kNil: break;
    }
    return kTypeAbsent;
  }
  bool is_character(int n) const { return (type(n) & kTypeCharacter) != 0; }
  bool is_numeric(int n) const { return type(n) == kTypeNumeric; }
  bool is_logical(int n) const { return type(n) == kTypeLogical; }
  bool is_date(int n) const { return type(n) == kTypeDate; }
  bool is_array(int n) const { return type(n) == kTypeArray; }
  bool is_reference(int n) const { return reference(n) != nullptr; }

  // Typed getters. Reading an argument as a type it is not yields the neutral
  // value: "", 0, false, eight blanks (the empty date).
  std::string_view text(int n) const { return argument(n).text(); }
  std::int16_t integer(int n) const;     // the number truncated, taken as 16 bits
  std::int32_t long_value(int n) const;  // the number truncated, taken as 32 bits
  double number(int n) const { return argument(n).number(); }
  bool logical(int n) const { return argument(n).logical(); }
  std::string date(int n) const { return argument(n).date(); }  // 8 characters YYYYMMDD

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
  void return_text(std::string bytes) { result_.take_character(std::move(bytes)); }
  void return_date(std::string_view yyyymmdd) { result_ = Item::Date(yyyymmdd); }
  void return_nothing() { result_ = Item(); }
  void return_item(Item value) { result_.assign(std::move(value)); }
  // Makes the result a character value of `count` zero bytes, in the storage
  // the frame kept from earlier results, and returns them to be written in place.
  // REQUIRES: count <= kMaxStringLength (throws std::length_error otherwise).
  char* text_result(std::size_t count) { return result_.fill_character(count); }
  const Item& result() const { return result_; }
  // The result, moved out; the frame's result is NIL after.
  Item take_result();

 private:
  // Item* of by-reference argument n, or null.
  Item* reference(int n) const {
    const auto i = static_cast<std::size_t>(n - 1);
    return n >= 1 && n <= count_ && i < references_.size() ? references_[i] : nullptr;
  }
  // The slot of argument count() + 1, whatever it held before.
  Item& free_slot();

  static const Item nil_;
  // values_[0 .. count_) are the arguments; the slots past count_ are kept
  // from earlier calls for their storage. references_[i] is the variable of
  // argument i + 1 or null; it ends at the last by-reference argument, and is
  // empty while there is none.
  std::vector<Item> values_;
  std::vector<Item*> references_;
  int count_ = 0;
  Item result_;
};

}  // namespace dbv
