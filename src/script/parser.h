// A recursive-descent parser of call scripts.
#pragma once

#include <string>
#include <string_view>

#include "script/ast.h"

namespace dbv::script {

struct ParseResult {
  Program program;
  bool ok = true;
  // The source ended inside a construct that more lines could finish: an open
  // FOR or IF, or a continued line. The shell reads on; a script fails.
  bool incomplete = false;
  int line = 0;
  int column = 0;
  std::string message;  // names the column: "syntax error at column 7: ..."
};

ParseResult parse(std::string_view source, int first_line = 1, const LiteralEncoder* encoder = nullptr);

}  // namespace dbv::script
