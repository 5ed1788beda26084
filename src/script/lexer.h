// Splits a call script into tokens. Statements end at a line end, unless the
// line ends in `;`; comments and continuation marks never reach the parser.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbv/item.h"

namespace dbv::script {

enum class TokenKind {
  kEnd,
  kNewline,
  kIdentifier,  // text upper-cased
  kLiteral,     // number, string, date or logical: see `value`
  kAssign,      // :=
  kEqual,
  kNotEqual,
  kLess,
  kLessEqual,
  kGreater,
  kGreaterEqual,
  kPlus,
  kMinus,
  kStar,
  kSlash,
  kPercent,
  kDollar,
  kPlusAssign,   // +=
  kMinusAssign,  // -=
  kStarAssign,   // *=
  kSlashAssign,  // /=
  kIncrement,    // ++, only before or after a statement's variable
  kDecrement,    // --, likewise
  kNot,
  kAnd,
  kOr,
  kLeftParen,
  kRightParen,
  kLeftBracket,
  kRightBracket,
  kLeftBrace,
  kRightBrace,
  kComma,
  kAt,
  kQuestion,        // ?
  kDoubleQuestion,  // ??
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;  // as written; upper-cased for identifiers
  Item value;
  int line = 0;
  int column = 0;
};

struct LexResult {
  std::vector<Token> tokens;  // ends with kEnd when ok
  bool ok = true;
  // The input ended in the middle of something that more lines could finish
  // (a continued line).
  bool incomplete = false;
  std::string message;
  int line = 0;
  int column = 0;
};

// The bytes a string literal stands for, given the bytes written between its
// quotes; nothing when they cannot be stored (a character the code page lacks).
using LiteralEncoder = std::function<std::optional<std::string>(std::string_view written)>;

// Lines are numbered from `first_line`. Without an encoder a literal is the
// bytes as written.
LexResult tokenize(std::string_view source, int first_line = 1, const LiteralEncoder* encoder = nullptr);

// The operator and punctuation symbols, longest first, as the lexer matches them.
struct Symbol {
  std::string_view text;
  TokenKind kind;
};
const std::vector<Symbol>& symbols();

}  // namespace dbv::script
