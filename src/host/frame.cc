#include "dbv/frame.h"

#include <cmath>
#include <limits>

namespace dbv {

namespace {

// The run time truncates toward zero; values beyond 32 bits saturate, and the
// 16-bit form keeps the low 16 bits of the 32-bit one.
std::int32_t truncate32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}
}  // namespace

const Item Frame::nil_;

Frame::Frame(std::vector<Argument> arguments) {
  values_.reserve(arguments.size());
  for (auto& a : arguments) {
    if (a.reference != nullptr) {
      references_.resize(values_.size() + 1, nullptr);
      references_.back() = a.reference;
    }
    values_.push_back(std::move(a.value));
  }
  count_ = static_cast<int>(values_.size());
}

Frame Frame::Of(std::vector<Item> values) {
  Frame frame;
  frame.values_ = std::move(values);
  frame.count_ = static_cast<int>(frame.values_.size());
  return frame;
}

void Frame::clear() {
  // Arrays are let go at once: the caller may expect its arrays freed (or
  // emptied) once the call is over. Strings keep their storage.
  for (int n = 0; n < count_; ++n) {
    Item& slot = values_[static_cast<std::size_t>(n)];
    if (slot.type() == ItemType::kArray) slot = Item();
  }
  references_.clear();
  count_ = 0;
  result_.reset();
}

Item& Frame::free_slot() {
  const auto i = static_cast<std::size_t>(count_);
  if (i == values_.size()) values_.emplace_back();
  return values_[i];
}

void Frame::push(Item value) {
  free_slot() = std::move(value);
  ++count_;
}

void Frame::push_character(std::string_view bytes, bool memo) {
  free_slot().assign_character(bytes, memo);  // throws before the argument counts
  ++count_;
}

void Frame::push_reference(Item* variable) {
  free_slot() = Item();
  ++count_;
  references_.resize(static_cast<std::size_t>(count_), nullptr);
  references_.back() = variable;
}

Item Frame::take_result() {
  Item result = std::move(result_);
  result_ = Item();
  return result;
}

std::int16_t Frame::integer(int n) const {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(truncate32(number(n)) & 0xFFFF));
}

std::int32_t Frame::long_value(int n) const { return truncate32(number(n)); }

std::size_t Frame::array_length(int n) const {
  const Item& item = argument(n);
  return item.type() == ItemType::kArray ? item.array()->size() : 0;
}

const Item* Frame::element(int n, std::size_t i) const {
  const Item& item = argument(n);
  if (item.type() != ItemType::kArray || i < 1 || i > item.array()->size()) return nullptr;
  return &(*item.array())[i - 1];
}

bool Frame::assign_element(int n, std::size_t i, Item value) {
  Item* target = reference(n);
  if (target == nullptr) return false;
  if (target->type() != ItemType::kArray) {
    *target = std::move(value);
    return true;
  }
  if (i < 1 || i > target->array()->size()) return false;
  (*target->array())[i - 1] = std::move(value);
  return true;
}

}  // namespace dbv
