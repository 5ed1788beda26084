// The host services and the store that a command runs a script against.
#pragma once

#include <iosfwd>
#include <memory>

#include "dbv/clock.h"
#include "dbv/files.h"
#include "dbv/memory.h"
#include "dbv/store.h"
#include "script/interpreter.h"

namespace dbv::cli {

class StoreSession {
 public:
  // Null, with a message on `err`, when the host offers no file services.
  static std::unique_ptr<StoreSession> open(std::ostream& err, script::Options options = {});

  script::Interpreter& interpreter() { return *interpreter_; }

 private:
  StoreSession() = default;

  std::unique_ptr<Files> files_;
  std::unique_ptr<Clock> clock_;
  Memory memory_;
  std::unique_ptr<Store> store_;  // after the services it uses, so it closes first
  std::unique_ptr<script::Interpreter> interpreter_;
};

}  // namespace dbv::cli
