#include "script/interpreter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "script/evaluator.h"
#include "script/parser.h"
#include "script/script_error.h"

namespace dbv::script {

namespace {

std::string local_date() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, so 124, 1 and 5 print as 20240205.
  std::snprintf(text, sizeof text, "%04d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
  return text;
}

}  // namespace

Interpreter::Interpreter(Store& store, Memory& memory, Options options)
    : store_(store),
      step_limit_(options.step_limit),
      interrupt_(options.interrupt),
      encode_literal_(std::move(options.encode_literal)),
      entry_hook_(std::move(options.entry_hook)) {
  host_.memory = &memory;
  host_.files = &store.files();
  host_.resolve_path = std::move(options.resolve_path);
  host_.sleep = options.sleep ? std::move(options.sleep)
                              : [](std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  host_.today = options.today ? std::move(options.today) : local_date;
  host_.adopt = [this](const std::shared_ptr<Array>& array, const Item& element) {
    check_nesting(element);
    if (element.type() == ItemType::kArray) links_.add(array);
  };
  Item argv = Item::NewArray(0);
  for (std::string& argument : options.arguments) {
    if (argv.array()->size() == kMaxArrayLength) break;
    argument.resize(std::min(argument.size(), kMaxStringLength));
    argv.array()->push_back(Item::Character(std::move(argument)));
  }
  variables_["ARGV"] = std::move(argv);
}

Interpreter::~Interpreter() { links_.break_all(); }

int Interpreter::run(std::string_view source, std::string_view name, std::ostream& out, std::ostream& err,
                     int first_line) {
  Outcome outcome = execute(source, name, false, first_line, out, err);
  return outcome == Outcome::kFinished || outcome == Outcome::kQuit ? 0 : 2;
}

Outcome Interpreter::feed(std::string_view source, std::string_view name, std::ostream& out, std::ostream& err,
                          int first_line) {
  return execute(source, name, true, first_line, out, err);
}

Item Interpreter::variable(std::string_view name) const {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  auto it = variables_.find(key);
  return it == variables_.end() ? Item() : it->second;
}

std::vector<std::string> Interpreter::variable_names() const {
  std::vector<std::string> names;
  for (const auto& [name, value] : variables_) names.push_back(name);
  return names;
}

Outcome Interpreter::execute(std::string_view source, std::string_view name, bool partial, int first_line,
                             std::ostream& out, std::ostream& err) {
  ParseResult parsed = parse(source, first_line, &encode_literal_);
  if (!parsed.ok) {
    if (partial && parsed.incomplete) return Outcome::kIncomplete;
    err << name << ':' << parsed.line << ": " << parsed.message << '\n';
    return Outcome::kError;
  }
  Evaluator evaluator(store_, entry_hook_, host_, variables_, links_, out, err, step_limit_, interrupt_);
  Outcome outcome = Outcome::kFinished;
  try {
    evaluator.run(parsed.program, partial);
  } catch (const QuitRequest&) {
    outcome = Outcome::kQuit;
  } catch (const ScriptError& e) {
    out.flush();
    err << name << ':' << e.line() << ": " << e.what() << '\n';
    outcome = Outcome::kError;
  }
  out.flush();
  return outcome;
}

}  // namespace dbv::script
