#include "dbv/frame.h"

#include <cmath>
#include <limits>

namespace dbv {

namespace {
const Item kNil;

// The run time truncates toward zero; values beyond 32 bits saturate, and the
// 16-bit form keeps the low 16 bits of the 32-bit one.
std::int32_t truncate32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}
}  // namespace

Frame Frame::Of(std::vector<Item> values) {
  std::vector<Argument> arguments;
  arguments.reserve(values.size());
  for (auto& v : values) arguments.push_back(Argument{std::move(v), nullptr});
  return Frame(std::move(arguments));
}

const Item& Frame::argument(int n) const {
  if (n < 1 || n > count()) return kNil;
  const Argument& a = arguments_[static_cast<std::size_t>(n - 1)];
  return a.reference != nullptr ? *a.reference : a.value;
}

int Frame::type(int n) const {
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

bool Frame::is_reference(int n) const {
  return n >= 1 && n <= count() && arguments_[static_cast<std::size_t>(n - 1)].reference != nullptr;
}

std::string_view Frame::text(int n) const { return argument(n).text(); }

std::int16_t Frame::integer(int n) const {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(truncate32(number(n)) & 0xFFFF));
}

std::int32_t Frame::long_value(int n) const { return truncate32(number(n)); }

double Frame::number(int n) const { return argument(n).number(); }

bool Frame::logical(int n) const { return argument(n).logical(); }

std::string Frame::date(int n) const { return argument(n).date(); }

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
  if (!is_reference(n)) return false;
  Item* target = arguments_[static_cast<std::size_t>(n - 1)].reference;
  if (target->type() != ItemType::kArray) {
    *target = std::move(value);
    return true;
  }
  if (i < 1 || i > target->array()->size()) return false;
  (*target->array())[i - 1] = std::move(value);
  return true;
}

}  // namespace dbv
