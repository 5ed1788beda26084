// The parsed form of a call script.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dbv/item.h"
#include "script/lexer.h"

namespace dbv::script {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

enum class ExprKind {
  kLiteral,    // `value`
  kVariable,   // `name`
  kReference,  // @name, only as a call argument
  kIndex,      // operands: the indexed value, the index
  kCall,       // `name`; operands: the arguments, null for an empty position
  kArray,      // operands: the elements
  kUnary,      // `op` kMinus or kNot; operands: the operand
  kBinary,     // `op`; operands: left, right
};

struct Expr {
  ExprKind kind = ExprKind::kLiteral;
  int line = 0;
  Item value;
  std::string name;  // upper case
  TokenKind op = TokenKind::kEnd;
  std::vector<ExprPtr> operands;
  int depth = 1;  // of the tree below and including this node
};

enum class StmtKind {
  kPrint,        // ? exprs
  kPrintInline,  // ?? exprs
  kAssign,       // exprs: target (a variable or an index), value
  kEvaluate,     // exprs: the expression
  kFor,          // name; exprs: start, limit and, when given, step; body
  kIf,           // exprs: condition; body, otherwise
  kWhile,        // exprs: condition; body
  kCompound,     // `op` the arithmetic of +=, -=, *=, /=, ++, --; exprs: target, operand
  kExit,         // leaves the innermost loop
  kLoop,         // starts the innermost loop's next pass
  kQuit,
};

struct Stmt {
  StmtKind kind = StmtKind::kEvaluate;
  int line = 0;
  std::string name;
  TokenKind op = TokenKind::kEnd;
  std::vector<ExprPtr> exprs;
  std::vector<Stmt> body;
  std::vector<Stmt> otherwise;
};

using Program = std::vector<Stmt>;

}  // namespace dbv::script
