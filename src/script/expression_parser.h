// Parses one expression at the cursor, loosest operator first:
// .OR., .AND., .NOT., comparisons, + and -, * and /, unary -, then indexing,
// calls and literals.
#pragma once

#include "script/ast.h"
#include "script/token_cursor.h"

namespace dbv::script {

// Throws SyntaxError.
ExprPtr parse_expression(TokenCursor& cursor);

}  // namespace dbv::script
