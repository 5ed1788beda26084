// The language described by its own tables: every statement, operator,
// helper function and store entry point with one line of meaning and an
// example. The shell's .help and completion use them, and a test keeps the
// reference in docs/cli.md generated from them and their examples running.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dbv::script {

struct LanguageEntry {
  std::string_view name;     // the keyword, symbol or function name
  std::string_view form;     // how it is written
  std::string_view meaning;  // one line
  std::string_view example;  // a script that runs (lines separated by \n)
};

// Statement keywords in the order a reader meets them.
const std::vector<LanguageEntry>& statements();
// Operators, tightest first.
const std::vector<LanguageEntry>& operators();
// Helper functions: exactly the names builtin_names() gives.
const std::vector<LanguageEntry>& functions();

struct EntryPointEntry {
  std::string_view name;
  std::string_view takes;
  std::string_view returns;
  std::string_view errors;  // the last-error codes it can leave
  std::string_view example;
};
// Store entry points: exactly the names Store::entry_names() gives.
const std::vector<EntryPointEntry>& entry_points();

struct ErrorCodeEntry {
  int code;
  std::string_view meaning;
};
// Every error code of the store, in numeric order.
const std::vector<ErrorCodeEntry>& error_codes();

// Every function a script can call: the helpers, then the entry points.
std::vector<std::string> function_names();
// What the shell's tab key completes: functions, statement keywords and the
// given variables.
std::vector<std::string> completion_names(const std::vector<std::string>& variables);

// The reference section of docs/cli.md, in Markdown.
std::string reference_markdown();

}  // namespace dbv::script
