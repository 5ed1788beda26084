// A position in a script's tokens, shared by the statement and the expression
// parsers, with the guard against nesting deeper than the stack allows.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "script/lexer.h"

namespace dbv::script {

struct SyntaxError {
  const Token* at;
  std::string message;
};

class TokenCursor {
 public:
  // Deeper nesting than this is refused rather than risking the stack.
  static constexpr int kMaxNesting = 200;

  // REQUIRES: tokens end with a kEnd token.
  explicit TokenCursor(const std::vector<Token>& tokens) : tokens_(tokens) {}

  const Token& peek() const { return tokens_[pos_]; }
  // The token `ahead` places after the next one, or the last (kEnd).
  const Token& peek_at(std::size_t ahead) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
  const Token& previous() const { return tokens_[pos_ == 0 ? 0 : pos_ - 1]; }
  const Token& next() {
    const Token& t = tokens_[pos_];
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
  // Where the parser stands, for a message: " before 'x'", " at the end of the line".
  std::string found() const {
    const Token& t = peek();
    if (t.kind == TokenKind::kEnd) return " at the end of the script";
    if (t.kind == TokenKind::kNewline) return " at the end of the line";
    return " before '" + t.text + "'";
  }

  // True when parsing failed at the end of the input inside a FOR or IF.
  bool ended_inside() const { return ended_inside_; }

  // Held while one level of nesting is parsed; `block` for FOR and IF.
  class Nest {
   public:
    explicit Nest(TokenCursor& cursor, bool block = false) : cursor_(cursor), block_(block) {
      if (block_) ++cursor_.open_blocks_;
      if (++cursor_.depth_ > kMaxNesting) cursor_.fail("nested too deeply");
    }
    ~Nest() {
      --cursor_.depth_;
      if (block_) --cursor_.open_blocks_;
    }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    TokenCursor& cursor_;
    bool block_;
  };

 private:
  const std::vector<Token>& tokens_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  int open_blocks_ = 0;
  bool ended_inside_ = false;
};

}  // namespace dbv::script
