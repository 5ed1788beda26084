#include "script/interpreter.h"

#include <chrono>
#include <thread>

#include "script/evaluator.h"
#include "script/parser.h"
#include "script/script_error.h"

namespace dbv::script {

Interpreter::Interpreter(Store& store, Memory& memory, Options options)
    : store_(store), step_limit_(options.step_limit), entry_hook_(std::move(options.entry_hook)) {
  host_.memory = &memory;
  host_.files = &store.files();
  host_.resolve_path = std::move(options.resolve_path);
  host_.sleep = options.sleep ? std::move(options.sleep) : [](std::int64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };
}

Interpreter::~Interpreter() { links_.break_all(); }

int Interpreter::run(std::string_view source, std::string_view name, std::ostream& out, std::ostream& err,
                     int first_line) {
  Outcome outcome = execute(source, name, false, first_line, out, err);
  return outcome == Outcome::kFinished || outcome == Outcome::kQuit ? 0 : 2;
}

Outcome Interpreter::feed(std::string_view source, std::string_view name, std::ostream& out,
                          std::ostream& err, int first_line) {
  return execute(source, name, true, first_line, out, err);
}

Item Interpreter::variable(std::string_view name) const {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  auto it = variables_.find(key);
  return it == variables_.end() ? Item() : it->second;
}

Outcome Interpreter::execute(std::string_view source, std::string_view name, bool partial,
                             int first_line, std::ostream& out, std::ostream& err) {
  ParseResult parsed = parse(source, first_line);
  if (!parsed.ok) {
    if (partial && parsed.incomplete) return Outcome::kIncomplete;
    err << name << ':' << parsed.line << ": " << parsed.message << '\n';
    return Outcome::kError;
  }
  Evaluator evaluator(store_, entry_hook_, host_, variables_, links_, out, err, step_limit_);
  Outcome outcome = Outcome::kFinished;
  try {
    evaluator.run(parsed.program);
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
