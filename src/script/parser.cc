#include "script/parser.h"

#include <algorithm>
#include <utility>

namespace dbv::script {

namespace {

// Deeper nesting than this is refused rather than risking the stack, both
// here and when the tree is evaluated or freed.
constexpr int kMaxNesting = 200;
constexpr int kMaxTreeDepth = 1000;

struct SyntaxError {
  const Token* at;
  std::string message;
};

bool is_block_end(const Token& t) {
  return t.kind == TokenKind::kIdentifier &&
         (t.text == "NEXT" || t.text == "ELSE" || t.text == "ELSEIF" || t.text == "ENDIF");
}

class Parser {
 public:
  explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {}

  Program program() {
    Program statements = block();
    if (peek().kind != TokenKind::kEnd) fail(peek().text + " without its FOR or IF");
    return statements;
  }

  bool ended_inside() const { return ended_inside_; }

 private:
  const Token& peek(std::size_t ahead = 0) const {
    std::size_t i = pos_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  const Token& next() {
    const Token& t = peek();
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
  }
  bool accept(TokenKind kind) {
    if (peek().kind != kind) return false;
    next();
    return true;
  }
  bool accept_word(std::string_view word) {
    if (peek().kind != TokenKind::kIdentifier || peek().text != word) return false;
    next();
    return true;
  }
  [[noreturn]] void fail(std::string message) {
    if (peek().kind == TokenKind::kEnd && open_blocks_ > 0) ended_inside_ = true;
    throw SyntaxError{&peek(), std::move(message)};
  }
  void expect(TokenKind kind, std::string_view what) {
    if (!accept(kind)) fail("expected " + std::string(what) + found());
  }
  std::string found() const {
    const Token& t = peek();
    if (t.kind == TokenKind::kEnd) return " at the end of the script";
    if (t.kind == TokenKind::kNewline) return " at the end of the line";
    return " before '" + t.text + "'";
  }
  void end_of_statement() {
    if (peek().kind == TokenKind::kEnd) return;
    if (!accept(TokenKind::kNewline)) fail("unexpected '" + peek().text + "'");
  }

  struct Nest {
    explicit Nest(Parser& p, int* blocks = nullptr) : parser(p), open_blocks(blocks) {
      if (open_blocks != nullptr) ++*open_blocks;
      if (++parser.depth_ > kMaxNesting) parser.fail("nested too deeply");
    }
    ~Nest() {
      --parser.depth_;
      if (open_blocks != nullptr) --*open_blocks;
    }
    Parser& parser;
    int* open_blocks;
  };

  // Statements up to the end, or up to a NEXT, ELSE, ELSEIF or ENDIF line.
  Program block() {
    Program statements;
    while (true) {
      while (accept(TokenKind::kNewline)) {
      }
      if (peek().kind == TokenKind::kEnd || is_block_end(peek())) return statements;
      statements.push_back(statement());
    }
  }

  Stmt statement() {
    Stmt s;
    s.line = peek().line;
    if (accept(TokenKind::kQuestion) || accept(TokenKind::kDoubleQuestion)) {
      s.kind = tokens_[pos_ - 1].kind == TokenKind::kQuestion ? StmtKind::kPrint : StmtKind::kPrintInline;
      if (peek().kind != TokenKind::kNewline && peek().kind != TokenKind::kEnd) {
        do s.exprs.push_back(expression());
        while (accept(TokenKind::kComma));
      }
    } else if (accept_word("IF")) {
      return if_statement(s.line);
    } else if (accept_word("FOR")) {
      return for_statement(s.line);
    } else if (accept_word("QUIT")) {
      s.kind = StmtKind::kQuit;
    } else {
      ExprPtr e = expression();
      if (accept(TokenKind::kAssign)) {
        if (e->kind != ExprKind::kVariable && e->kind != ExprKind::kIndex) {
          throw SyntaxError{&tokens_[pos_ - 1], "only a variable or an array element can be assigned"};
        }
        s.kind = StmtKind::kAssign;
        s.exprs.push_back(std::move(e));
        s.exprs.push_back(expression());
      } else {
        s.kind = StmtKind::kEvaluate;
        s.exprs.push_back(std::move(e));
      }
    }
    end_of_statement();
    return s;
  }

  Stmt if_statement(int line) {
    Nest nest(*this, &open_blocks_);
    Stmt s;
    s.kind = StmtKind::kIf;
    s.line = line;
    s.exprs.push_back(expression());
    end_of_statement();
    s.body = block();
    if (accept_word("ELSEIF")) {
      s.otherwise.push_back(if_statement(tokens_[pos_ - 1].line));
      return s;
    }
    if (accept_word("ELSE")) {
      end_of_statement();
      s.otherwise = block();
    }
    if (!accept_word("ENDIF")) fail("expected ENDIF" + found());
    end_of_statement();
    return s;
  }

  Stmt for_statement(int line) {
    Nest nest(*this, &open_blocks_);
    Stmt s;
    s.kind = StmtKind::kFor;
    s.line = line;
    if (peek().kind != TokenKind::kIdentifier) fail("expected the loop variable" + found());
    s.name = next().text;
    expect(TokenKind::kAssign, "':='");
    s.exprs.push_back(expression());
    if (!accept_word("TO")) fail("expected TO" + found());
    s.exprs.push_back(expression());
    if (accept_word("STEP")) s.exprs.push_back(expression());
    end_of_statement();
    s.body = block();
    if (!accept_word("NEXT")) fail("expected NEXT" + found());
    if (peek().kind == TokenKind::kIdentifier && !accept_word(s.name)) {
      fail("NEXT " + peek().text + " closes FOR " + s.name);
    }
    end_of_statement();
    return s;
  }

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
    if (e->depth > kMaxTreeDepth) fail("the expression is too long");
    return e;
  }
  ExprPtr binary(TokenKind op, ExprPtr left, ExprPtr right) {
    ExprPtr e = make(ExprKind::kBinary, left->line);
    e->op = op;
    e->operands.push_back(std::move(left));
    e->operands.push_back(std::move(right));
    return checked(std::move(e));
  }

  ExprPtr expression() {
    Nest nest(*this);
    ExprPtr left = conjunction();
    while (accept(TokenKind::kOr)) left = binary(TokenKind::kOr, std::move(left), conjunction());
    return left;
  }
  ExprPtr conjunction() {
    ExprPtr left = negation();
    while (accept(TokenKind::kAnd)) left = binary(TokenKind::kAnd, std::move(left), negation());
    return left;
  }
  ExprPtr negation() {
    if (peek().kind != TokenKind::kNot) return comparison();
    Nest nest(*this);
    ExprPtr e = make(ExprKind::kUnary, next().line);
    e->op = TokenKind::kNot;
    e->operands.push_back(negation());
    return checked(std::move(e));
  }
  ExprPtr comparison() {
    ExprPtr left = sum();
    while (true) {
      TokenKind k = peek().kind;
      if (k != TokenKind::kEqual && k != TokenKind::kNotEqual && k != TokenKind::kLess &&
          k != TokenKind::kLessEqual && k != TokenKind::kGreater && k != TokenKind::kGreaterEqual) {
        return left;
      }
      next();
      left = binary(k, std::move(left), sum());
    }
  }
  ExprPtr sum() {
    ExprPtr left = product();
    while (peek().kind == TokenKind::kPlus || peek().kind == TokenKind::kMinus) {
      TokenKind k = next().kind;
      left = binary(k, std::move(left), product());
    }
    return left;
  }
  ExprPtr product() {
    ExprPtr left = unary();
    while (peek().kind == TokenKind::kStar || peek().kind == TokenKind::kSlash) {
      TokenKind k = next().kind;
      left = binary(k, std::move(left), unary());
    }
    return left;
  }
  ExprPtr unary() {
    if (peek().kind != TokenKind::kMinus && peek().kind != TokenKind::kPlus) return postfix();
    Nest nest(*this);
    const Token& sign = next();
    ExprPtr operand = unary();
    if (sign.kind == TokenKind::kPlus) return operand;
    ExprPtr e = make(ExprKind::kUnary, sign.line);
    e->op = TokenKind::kMinus;
    e->operands.push_back(std::move(operand));
    return checked(std::move(e));
  }
  ExprPtr postfix() {
    ExprPtr e = primary();
    while (accept(TokenKind::kLeftBracket)) {
      do {
        ExprPtr index = make(ExprKind::kIndex, e->line);
        index->operands.push_back(std::move(e));
        index->operands.push_back(expression());
        e = checked(std::move(index));
      } while (accept(TokenKind::kComma));
      expect(TokenKind::kRightBracket, "']'");
    }
    return e;
  }
  ExprPtr primary() {
    const Token& t = peek();
    switch (t.kind) {
      case TokenKind::kLiteral: {
        next();
        ExprPtr e = make(ExprKind::kLiteral, t.line);
        e->value = t.value;
        return e;
      }
      case TokenKind::kIdentifier: {
        next();
        if (peek().kind == TokenKind::kLeftParen) return call(t);
        ExprPtr e = make(ExprKind::kVariable, t.line);
        e->name = t.text;
        return e;
      }
      case TokenKind::kLeftParen: {
        next();
        ExprPtr e = expression();
        expect(TokenKind::kRightParen, "')'");
        return e;
      }
      case TokenKind::kLeftBrace:
        return array_literal();
      default:
        fail("expected a value" + found());
    }
  }
  ExprPtr call(const Token& name) {
    next();  // (
    ExprPtr e = make(ExprKind::kCall, name.line);
    e->name = name.text;
    if (accept(TokenKind::kRightParen)) return e;
    while (true) {
      if (peek().kind == TokenKind::kComma || peek().kind == TokenKind::kRightParen) {
        e->operands.push_back(nullptr);
      } else if (accept(TokenKind::kAt)) {
        if (peek().kind != TokenKind::kIdentifier) fail("expected a variable after '@'");
        ExprPtr ref = make(ExprKind::kReference, peek().line);
        ref->name = next().text;
        e->operands.push_back(std::move(ref));
      } else {
        e->operands.push_back(expression());
      }
      if (accept(TokenKind::kRightParen)) break;
      expect(TokenKind::kComma, "',' or ')'");
    }
    while (!e->operands.empty() && e->operands.back() == nullptr) e->operands.pop_back();
    return checked(std::move(e));
  }
  ExprPtr array_literal() {
    ExprPtr e = make(ExprKind::kArray, next().line);
    if (accept(TokenKind::kRightBrace)) return e;
    do e->operands.push_back(expression());
    while (accept(TokenKind::kComma));
    expect(TokenKind::kRightBrace, "',' or '}'");
    if (e->operands.size() > kMaxArrayLength) fail("an array holds at most 4096 elements");
    return checked(std::move(e));
  }

  const std::vector<Token>& tokens_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  int open_blocks_ = 0;
  bool ended_inside_ = false;
};

}  // namespace

ParseResult parse(std::string_view source, int first_line) {
  ParseResult result;
  LexResult lexed = tokenize(source, first_line);
  if (!lexed.ok) {
    result.ok = false;
    result.incomplete = lexed.incomplete;
    result.line = lexed.line;
    result.column = lexed.column;
    result.message = "syntax error at column " + std::to_string(lexed.column) + ": " + lexed.message;
    return result;
  }
  Parser parser(lexed.tokens);
  try {
    result.program = parser.program();
  } catch (const SyntaxError& e) {
    result.ok = false;
    result.incomplete = parser.ended_inside();
    result.line = e.at->line;
    result.column = e.at->column;
    result.message = "syntax error at column " + std::to_string(e.at->column) + ": " + e.message;
  }
  return result;
}

}  // namespace dbv::script
