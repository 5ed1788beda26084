// The xBase array helpers.
#include <algorithm>
#include <unordered_map>

#include "script/builtins.h"

namespace dbv::script {

namespace {

const std::shared_ptr<Array>& array_argument(const CallArguments& args) {
  if (args.at(1).type() != ItemType::kArray) args.fail("argument 1 must be an array");
  return args.at(1).array();
}

Item aadd(const CallArguments& args) {
  const std::shared_ptr<Array>& array = array_argument(args);
  if (array->size() >= kMaxArrayLength) args.fail("an array holds at most 4096 elements");
  const Item& element = args.at(2);
  if (args.host.adopt) args.host.adopt(array, element);
  array->push_back(element);
  return element;
}

Item asize(const CallArguments& args) {
  const std::shared_ptr<Array>& array = array_argument(args);
  std::int64_t n = std::max<std::int64_t>(args.whole(2), 0);
  if (n > static_cast<std::int64_t>(kMaxArrayLength)) args.fail("an array holds at most 4096 elements");
  array->resize(static_cast<std::size_t>(n));
  return args.at(1);
}

// A copy of every nested array too, each copied once: an array met again
// (shared, or holding itself) is the same copy again, so the copy has the
// shape of the original, cycles included.
Item deep_copy(const Item& value, std::unordered_map<const Array*, Item>& copies, const CallArguments& args) {
  if (value.type() != ItemType::kArray) return value;
  const Array* source = value.array().get();
  auto known = copies.find(source);
  if (known != copies.end()) return known->second;
  Item copy = Item::NewArray(source->size());
  copies.emplace(source, copy);
  for (std::size_t i = 0; i < source->size(); ++i) {
    Item element = deep_copy((*source)[i], copies, args);
    if (args.host.adopt) args.host.adopt(copy.array(), element);
    (*copy.array())[i] = std::move(element);
  }
  return copy;
}

Item aclone(const CallArguments& args) {
  if (args.at(1).type() != ItemType::kArray) return Item();
  std::unordered_map<const Array*, Item> copies;
  return deep_copy(args.at(1), copies, args);
}

}  // namespace

const std::vector<BuiltinEntry>& array_builtins() {
  static const std::vector<BuiltinEntry> table = {{"AADD", aadd}, {"ASIZE", asize}, {"ACLONE", aclone}};
  return table;
}

}  // namespace dbv::script
