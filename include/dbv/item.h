// xBase values as the run time hands them to an entry point and receives them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dbv {

class Item;
using Array = std::vector<Item>;

enum class ItemType : std::uint8_t { kNil, kCharacter, kNumeric, kLogical, kDate, kArray };

inline constexpr std::size_t kMaxStringLength = 65535;  // the run time's string limit
inline constexpr std::size_t kMaxArrayLength = 4096;    // the run time's array limit
inline constexpr int kNoDecimals = -1;                  // a float printed in shortest form

// An xBase value. Arrays are shared like the run time's arrays: copying an
// array item copies the reference, and element assignment is seen by every copy.
class Item {
 public:
  Item() = default;  // NIL

  // REQUIRES: bytes.size() <= kMaxStringLength (throws std::length_error otherwise).
  static Item Character(std::string bytes, bool memo = false);
  // The run time's integer form: prints as a plain decimal integer.
  static Item Integer(std::int64_t value);
  // A floating number; `decimals` is its display decimal count, kNoDecimals for none.
  static Item Number(double value, int decimals = kNoDecimals);
  static Item Logical(bool value);
  // `yyyymmdd` is 8 characters; anything that is not a valid calendar date
  // (eight blanks included) gives the empty date.
  static Item Date(std::string_view yyyymmdd);
  static Item EmptyDate();
  // REQUIRES: length <= kMaxArrayLength (throws std::length_error otherwise).
  static Item NewArray(std::size_t length);
  static Item FromArray(std::shared_ptr<Array> array);

  ItemType type() const { return type_; }
  bool is_nil() const { return type_ == ItemType::kNil; }

  // Neutral values when the item is of another type: "", 0, false, the empty date, null.
  const std::string& text() const;
  bool memo() const { return type_ == ItemType::kCharacter && memo_; }
  double number() const { return type_ == ItemType::kNumeric ? number_ : 0.0; }
  bool integer_form() const { return type_ == ItemType::kNumeric && integer_form_; }
  int decimals() const { return type_ == ItemType::kNumeric ? decimals_ : kNoDecimals; }
  bool logical() const { return type_ == ItemType::kLogical && logical_; }
  // Always 8 characters: YYYYMMDD, or eight blanks for the empty date.
  std::string date() const;
  bool empty_date() const { return type_ == ItemType::kDate && text_.empty(); }
  const std::shared_ptr<Array>& array() const { return array_; }

  // Makes this item Character(bytes, memo), reusing the storage its text
  // already holds: a frame that is filled again for every call allocates
  // nothing for strings that fit what it held before.
  // REQUIRES: bytes.size() <= kMaxStringLength (throws std::length_error otherwise).
  void assign_character(std::string_view bytes, bool memo = false);
  // The same, taking the storage of `bytes` instead.
  void take_character(std::string bytes, bool memo = false);
  // Makes this item a character value of `count` zero bytes, in the storage
  // its text already holds, and returns them to be written in place.
  // REQUIRES: count <= kMaxStringLength (throws std::length_error otherwise).
  char* fill_character(std::size_t count, bool memo = false);
  // Makes this item `value`, keeping the storage its text holds where a
  // character value's bytes fit in it.
  void assign(Item value);
  // Makes this item NIL, keeping the storage its text holds.
  void reset();

 private:
  // Every field but the text as Character(..., memo) leaves it.
  void become_character(bool memo);

  ItemType type_ = ItemType::kNil;
  bool memo_ = false;
  bool integer_form_ = false;
  bool logical_ = false;
  int decimals_ = kNoDecimals;
  double number_ = 0.0;
  // The character bytes; for a date YYYYMMDD, empty for the empty date.
  std::string text_;
  std::shared_ptr<Array> array_;
};

// True when `yyyymmdd` is 8 digits naming a real calendar date (years 1 to 9999).
bool IsValidDate(std::string_view yyyymmdd);

}  // namespace dbv
