#include "script/expression_parser.h"

#include <algorithm>
#include <utility>

#include "script/operators.h"

namespace dbv::script {

namespace {

// Evaluating and freeing a tree recurses through it, so its depth is bounded
// too, even where no parenthesis nests (a long chain of + builds a deep tree).
constexpr int kMaxTreeDepth = 1000;

class ExpressionParser {
 public:
  explicit ExpressionParser(TokenCursor& cursor) : cursor_(cursor) {}

  ExprPtr expression() {
    // Held until this call returns. Parentheses, indexes, arguments and array elements all come
    // back through here, so their nesting is guarded in one place.
    TokenCursor::Nest nest(cursor_);
    ExprPtr left = conjunction();
    while (cursor_.accept(TokenKind::kOr)) left = binary(TokenKind::kOr, std::move(left), conjunction());
    return left;
  }

 private:
  ExprPtr make(ExprKind kind, int line) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->line = line;
    return e;
  }
  ExprPtr checked(ExprPtr e) {
    for (const ExprPtr& operand : e->operands) {
      if (operand) e->depth = std::max(e->depth, operand->depth + 1);
    }
    if (e->depth > kMaxTreeDepth) cursor_.fail("the expression is too long");
    return e;
  }
  ExprPtr binary(TokenKind op, ExprPtr left, ExprPtr right) {
    // Two numeric constants are folded into one, as the xBase compiler folds
    // them: that decides the form of a quotient or a remainder.
    if (left->kind == ExprKind::kLiteral && right->kind == ExprKind::kLiteral) {
      Item folded = fold_constants(op, left->value, right->value);
      if (!folded.is_nil()) {
        left->value = std::move(folded);
        return left;
      }
    }
    ExprPtr e = make(ExprKind::kBinary, left->line);
    e->op = op;
    e->operands.push_back(std::move(left));
    e->operands.push_back(std::move(right));
    return checked(std::move(e));
  }

  ExprPtr conjunction() {
    ExprPtr left = negation();
    while (cursor_.accept(TokenKind::kAnd)) left = binary(TokenKind::kAnd, std::move(left), negation());
    return left;
  }
  ExprPtr negation() {
    if (cursor_.peek().kind != TokenKind::kNot) return comparison();
    TokenCursor::Nest nest(cursor_);
    ExprPtr e = make(ExprKind::kUnary, cursor_.next().line);
    e->op = TokenKind::kNot;
    e->operands.push_back(negation());
    return checked(std::move(e));
  }
  ExprPtr comparison() {
    ExprPtr left = containment();
    while (true) {
      TokenKind k = cursor_.peek().kind;
      if (k != TokenKind::kEqual && k != TokenKind::kNotEqual && k != TokenKind::kLess && k != TokenKind::kLessEqual &&
          k != TokenKind::kGreater && k != TokenKind::kGreaterEqual) {
        return left;
      }
      cursor_.next();
      left = binary(k, std::move(left), containment());
    }
  }
  ExprPtr containment() {
    ExprPtr left = sum();
    while (cursor_.accept(TokenKind::kDollar)) left = binary(TokenKind::kDollar, std::move(left), sum());
    return left;
  }
  ExprPtr sum() {
    ExprPtr left = product();
    while (cursor_.peek().kind == TokenKind::kPlus || cursor_.peek().kind == TokenKind::kMinus) {
      TokenKind k = cursor_.next().kind;
      left = binary(k, std::move(left), product());
    }
    return left;
  }
  ExprPtr product() {
    ExprPtr left = unary();
    while (cursor_.peek().kind == TokenKind::kStar || cursor_.peek().kind == TokenKind::kSlash ||
           cursor_.peek().kind == TokenKind::kPercent) {
      TokenKind k = cursor_.next().kind;
      left = binary(k, std::move(left), unary());
    }
    return left;
  }
  ExprPtr unary() {
    if (cursor_.peek().kind != TokenKind::kMinus && cursor_.peek().kind != TokenKind::kPlus) return postfix();
    TokenCursor::Nest nest(cursor_);
    const Token& sign = cursor_.next();
    ExprPtr operand = unary();
    if (sign.kind == TokenKind::kPlus) return operand;
    if (operand->kind == ExprKind::kLiteral && operand->value.type() == ItemType::kNumeric) {
      operand->value = negate(operand->value);
      return operand;
    }
    ExprPtr e = make(ExprKind::kUnary, sign.line);
    e->op = TokenKind::kMinus;
    e->operands.push_back(std::move(operand));
    return checked(std::move(e));
  }
  ExprPtr postfix() {
    ExprPtr e = primary();
    while (cursor_.accept(TokenKind::kLeftBracket)) {
      do {
        ExprPtr index = make(ExprKind::kIndex, e->line);
        index->operands.push_back(std::move(e));
        index->operands.push_back(expression());
        e = checked(std::move(index));
      } while (cursor_.accept(TokenKind::kComma));
      cursor_.expect(TokenKind::kRightBracket, "']'");
    }
    return e;
  }
  ExprPtr primary() {
    const Token& t = cursor_.peek();
    switch (t.kind) {
      case TokenKind::kLiteral: {
        cursor_.next();
        ExprPtr e = make(ExprKind::kLiteral, t.line);
        e->value = t.value;
        return e;
      }
      case TokenKind::kIdentifier: {
        cursor_.next();
        if (cursor_.peek().kind == TokenKind::kLeftParen) return call(t);
        ExprPtr e = make(ExprKind::kVariable, t.line);
        e->name = t.text;
        return e;
      }
      case TokenKind::kLeftParen: {
        cursor_.next();
        ExprPtr e = expression();
        cursor_.expect(TokenKind::kRightParen, "')'");
        return e;
      }
      case TokenKind::kLeftBrace: return array_literal();
      default: cursor_.fail("expected a value" + cursor_.found());
    }
  }
  ExprPtr call(const Token& name) {
    cursor_.next();  // (
    ExprPtr e = make(ExprKind::kCall, name.line);
    e->name = name.text;
    if (cursor_.accept(TokenKind::kRightParen)) return e;
    while (true) {
      if (cursor_.peek().kind == TokenKind::kComma || cursor_.peek().kind == TokenKind::kRightParen) {
        e->operands.push_back(nullptr);
      } else if (cursor_.accept(TokenKind::kAt)) {
        if (cursor_.peek().kind != TokenKind::kIdentifier) cursor_.fail("expected a variable after '@'");
        ExprPtr ref = make(ExprKind::kReference, cursor_.peek().line);
        ref->name = cursor_.next().text;
        e->operands.push_back(std::move(ref));
      } else {
        e->operands.push_back(expression());
      }
      if (cursor_.accept(TokenKind::kRightParen)) break;
      cursor_.expect(TokenKind::kComma, "',' or ')'");
    }
    while (!e->operands.empty() && e->operands.back() == nullptr) e->operands.pop_back();
    return checked(std::move(e));
  }
  ExprPtr array_literal() {
    ExprPtr e = make(ExprKind::kArray, cursor_.next().line);
    if (cursor_.accept(TokenKind::kRightBrace)) return e;
    do e->operands.push_back(expression());
    while (cursor_.accept(TokenKind::kComma));
    cursor_.expect(TokenKind::kRightBrace, "',' or '}'");
    if (e->operands.size() > kMaxArrayLength) cursor_.fail("an array holds at most 4096 elements");
    return checked(std::move(e));
  }

  TokenCursor& cursor_;
};

}  // namespace

// Stops at the first token that cannot continue the expression and leaves it for the caller, who
// has to decide whether it may stand there.
ExprPtr parse_expression(TokenCursor& cursor) { return ExpressionParser(cursor).expression(); }

}  // namespace dbv::script
