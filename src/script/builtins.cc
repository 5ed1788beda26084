/*
 * Finds helper functions by name and gives them checked access to their arguments. The typed
 * readers all go through at(), so a missing argument reads as NIL and fails the type check like
 * one of the wrong type. Failures leave as a ScriptError that starts with the helper's name.
 * Lookup walks the family tables in a fixed order, and the first exact match wins.
 */
#include "script/builtins.h"

#include <cmath>

#include "script/script_error.h"

namespace dbv::script {

namespace {
// Lets at() return a reference even when there is no such argument.
const Item kNil;
}  // namespace

const Item& CallArguments::at(std::size_t n) const { return n >= 1 && n <= values.size() ? values[n - 1] : kNil; }

void CallArguments::fail(const std::string& message) const {
  throw ScriptError(std::string(function) + ": " + message);
}

const std::string& CallArguments::text(std::size_t n) const {
  if (at(n).type() != ItemType::kCharacter) fail("argument " + std::to_string(n) + " must be a string");
  return at(n).text();
}

double CallArguments::number(std::size_t n) const {
  if (at(n).type() != ItemType::kNumeric) fail("argument " + std::to_string(n) + " must be a number");
  return at(n).number();
}

std::int64_t CallArguments::whole(std::size_t n) const {
  double v = std::trunc(number(n));
  if (std::isnan(v)) return 0;
  // Converting a double outside the 64-bit range is undefined, so the value is clamped first, a
  // little short of the true limit of about 9.223e18. Infinities end up here too.
  if (v >= 9.2e18) return INT64_C(9200000000000000000);
  if (v <= -9.2e18) return -INT64_C(9200000000000000000);
  return static_cast<std::int64_t>(v);
}

namespace {
const std::vector<const std::vector<BuiltinEntry>*>& tables() {
  static const std::vector<const std::vector<BuiltinEntry>*> all = {
      &text_builtins(), &math_builtins(), &array_builtins(), &binary_builtins(), &host_builtins()};
  return all;
}
}  // namespace

// The comparison is case-sensitive, so the caller must pass the name in upper case.
Builtin find_builtin(std::string_view name) {
  for (const auto* table : tables()) {
    for (const BuiltinEntry& entry : *table) {
      if (entry.name == name) return entry.function;
    }
  }
  return nullptr;
}

std::vector<std::string_view> builtin_names() {
  std::vector<std::string_view> names;
  for (const auto* table : tables()) {
    for (const BuiltinEntry& entry : *table) names.push_back(entry.name);
  }
  return names;
}

}  // namespace dbv::script
