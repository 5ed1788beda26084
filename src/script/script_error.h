// The one failure a script can meet: it stops the script with a message.
#pragma once

#include <stdexcept>
#include <string>

namespace dbv::script {

class ScriptError : public std::runtime_error {
 public:
  // `line` 0 means "not known here": the caller that knows the line fills it in.
  explicit ScriptError(const std::string& message, int line = 0) : std::runtime_error(message), line_(line) {}
  int line() const { return line_; }
  void set_line(int line) {
    if (line_ == 0) line_ = line;
  }

 private:
  int line_;
};

}  // namespace dbv::script
