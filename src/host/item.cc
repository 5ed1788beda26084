/*
 * Makes, reads and refills values that carry a type tag. The factories start from a fresh Item and
 * set the fields their type needs, while the in-place setters go through become_character, which
 * resets the other types' fields but leaves text_ alone so its storage can be reused. Characters
 * and dates share text_, so the readers check the tag before handing it out.
 */
#include "dbv/item.h"

#include <stdexcept>

namespace dbv {

namespace {
const std::string kEmptyText;
const std::string kBlankDate(8, ' ');
}  // namespace

bool IsValidDate(std::string_view s) {
  if (s.size() != 8) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  // The digit check above keeps std::stoi from throwing here.
  int year = std::stoi(std::string(s.substr(0, 4)));
  int month = std::stoi(std::string(s.substr(4, 2)));
  int day = std::stoi(std::string(s.substr(6, 2)));
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years need division by 400: 19000229 is refused, 20000229 accepted.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int limit = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= limit;
}

namespace {
void check_string_length(std::size_t size) {
  if (size > kMaxStringLength) throw std::length_error("string longer than 65535 bytes");
}
}  // namespace

Item Item::Character(std::string bytes, bool memo) {
  check_string_length(bytes.size());
  Item item;
  item.type_ = ItemType::kCharacter;
  item.text_ = std::move(bytes);
  item.memo_ = memo;
  return item;
}

Item Item::Integer(std::int64_t value) {
  Item item;
  item.type_ = ItemType::kNumeric;
  item.number_ = static_cast<double>(value);
  item.integer_form_ = true;
  item.decimals_ = 0;
  return item;
}

Item Item::Number(double value, int decimals) {
  Item item;
  item.type_ = ItemType::kNumeric;
  item.number_ = value;
  item.decimals_ = decimals;
  return item;
}

Item Item::Logical(bool value) {
  Item item;
  item.type_ = ItemType::kLogical;
  item.logical_ = value;
  return item;
}

Item Item::Date(std::string_view yyyymmdd) {
  Item item;
  item.type_ = ItemType::kDate;
  // An invalid date leaves the text empty, which date() returns as eight blanks.
  if (IsValidDate(yyyymmdd)) item.text_ = std::string(yyyymmdd);
  return item;
}

Item Item::EmptyDate() { return Date(""); }

Item Item::NewArray(std::size_t length) {
  if (length > kMaxArrayLength) throw std::length_error("array longer than 4096 elements");
  return FromArray(std::make_shared<Array>(length));
}

Item Item::FromArray(std::shared_ptr<Array> array) {
  Item item;
  item.type_ = ItemType::kArray;
  // The array is shared, not copied: other holders of the pointer see the same elements.
  item.array_ = std::move(array);
  return item;
}

const std::string& Item::text() const { return type_ == ItemType::kCharacter ? text_ : kEmptyText; }

std::string Item::date() const { return type_ == ItemType::kDate && !text_.empty() ? text_ : kBlankDate; }

void Item::assign_character(std::string_view bytes, bool memo) {
  // Checked before anything changes, so a string that is too long leaves the item as it was.
  check_string_length(bytes.size());
  become_character(memo);
  text_.assign(bytes);
}

void Item::take_character(std::string bytes, bool memo) {
  check_string_length(bytes.size());
  become_character(memo);
  text_ = std::move(bytes);
}

char* Item::fill_character(std::size_t count, bool memo) {
  check_string_length(count);
  become_character(memo);
  text_.assign(count, '\0');
  // The caller writes at most count bytes here, before the text is next changed.
  return text_.data();
}

void Item::assign(Item value) {
  // Text that fits is copied into the storage already held; anything else is moved in whole.
  if (value.type_ == ItemType::kCharacter && value.text_.size() <= text_.capacity()) {
    become_character(value.memo_);
    text_.assign(value.text_);
    return;
  }
  *this = std::move(value);
}

void Item::reset() {
  become_character(false);
  // Must follow become_character, which sets the tag to kCharacter.
  type_ = ItemType::kNil;
  text_.clear();
}

void Item::become_character(bool memo) {
  type_ = ItemType::kCharacter;
  memo_ = memo;
  integer_form_ = false;
  logical_ = false;
  decimals_ = kNoDecimals;
  number_ = 0.0;
  array_.reset();
}

}  // namespace dbv
