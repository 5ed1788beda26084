// The helper functions of the script language (those that are not entry
// points of the store), found by their upper-case name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbv/files.h"
#include "dbv/item.h"
#include "dbv/memory.h"

namespace dbv::script {

// The characters xBase skips as leading blanks (LTRIM, ALLTRIM, VAL) and
// EMPTY takes for blanks: not the vertical tab or the form feed.
inline constexpr std::string_view kLeadingBlanks = " \t\n\r";

struct HostAccess {
  Memory* memory = nullptr;
  // The store's file services, through which the file helpers work.
  Files* files = nullptr;
  // Maps a path written in a script to the file the helpers touch.
  std::function<std::string(std::string_view)> resolve_path;
  std::function<void(std::int64_t milliseconds)> sleep;
  // Today's date as YYYYMMDD.
  std::function<std::string()> today;
  // Called before a helper puts `element` into `array`: refuses nesting too
  // deep (by throwing ScriptError) and keeps track of arrays that may come to
  // hold themselves.
  std::function<void(const std::shared_ptr<Array>& array, const Item& element)> adopt;
};

struct CallArguments {
  std::string_view function;
  const std::vector<Item>& values;
  HostAccess& host;

  std::size_t count() const { return values.size(); }
  const Item& at(std::size_t n) const;  // argument n from 1; NIL beyond the last
  bool given(std::size_t n) const { return !at(n).is_nil(); }
  // These throw ScriptError when argument n has another type.
  const std::string& text(std::size_t n) const;
  double number(std::size_t n) const;
  // The number truncated toward zero, clamped to the 64-bit range.
  std::int64_t whole(std::size_t n) const;
  [[noreturn]] void fail(const std::string& message) const;
};

using Builtin = Item (*)(const CallArguments&);

// Null when `name` is no helper function.
Builtin find_builtin(std::string_view name);

// Tables of the helper families, each in its own file.
struct BuiltinEntry {
  std::string_view name;
  Builtin function;
};
const std::vector<BuiltinEntry>& text_builtins();
const std::vector<BuiltinEntry>& binary_builtins();
const std::vector<BuiltinEntry>& host_builtins();
const std::vector<BuiltinEntry>& math_builtins();
const std::vector<BuiltinEntry>& array_builtins();
// Every helper's name, in the order of the tables.
std::vector<std::string_view> builtin_names();

}  // namespace dbv::script
