/*
 * Turns a script's source into a tree of statements by recursive descent. parse() tokenizes the
 * whole source first, then runs a StatementParser over one TokenCursor that the expression parser
 * shares, so each routine goes on at the token where the last one stopped. Compound statements
 * call block() again for their bodies and consume their closing words themselves. A syntax error
 * travels as a thrown SyntaxError up to parse(), which turns it into a failed ParseResult.
 */
#include "script/parser.h"

#include <utility>

#include "script/expression_parser.h"
#include "script/token_cursor.h"

namespace dbv::script {

namespace {

// These words stop block() without being consumed, so that the statement which opened the block
// can check for its own closer. The test looks at one token only: NEXT at the start of a statement
// is a closer even in NEXT := 1.
bool is_block_end(const Token& t) {
  return t.kind == TokenKind::kIdentifier &&
         (t.text == "NEXT" || t.text == "ELSE" || t.text == "ELSEIF" || t.text == "ENDIF" || t.text == "ENDDO");
}

// kEnd stands for "not a compound assignment"; statement() tests for it before it consumes the
// operator.
TokenKind compound_operation(TokenKind assignment) {
  switch (assignment) {
    case TokenKind::kPlusAssign: return TokenKind::kPlus;
    case TokenKind::kMinusAssign: return TokenKind::kMinus;
    case TokenKind::kStarAssign: return TokenKind::kStar;
    case TokenKind::kSlashAssign: return TokenKind::kSlash;
    default: return TokenKind::kEnd;
  }
}

ExprPtr literal_one(int line) {
  auto e = std::make_unique<Expr>();
  e->line = line;
  e->value = Item::Integer(1);
  return e;
}

class StatementParser {
 public:
  explicit StatementParser(TokenCursor& cursor) : cursor_(cursor) {}

  // block() also stops at a closing word, and at the outermost level nobody is left to consume it.
  // A token other than kEnd here is therefore a closer without an opener.
  Program program() {
    Program statements = block();
    if (cursor_.peek().kind != TokenKind::kEnd) {
      const std::string& word = cursor_.peek().text;
      cursor_.fail(word + (word == "ENDDO" ? " without its DO WHILE" : " without its FOR or IF"));
    }
    return statements;
  }

 private:
  ExprPtr expression() { return parse_expression(cursor_); }

  // The end of the source closes a statement as a newline does, but it is not consumed, so
  // enclosing blocks still see it.
  void end_of_statement() {
    if (cursor_.peek().kind == TokenKind::kEnd) return;
    if (!cursor_.accept(TokenKind::kNewline)) cursor_.fail("unexpected '" + cursor_.peek().text + "'");
  }

  // Statements up to the end, or up to a NEXT, ELSE, ELSEIF or ENDIF line.
  Program block() {
    Program statements;
    while (true) {
      while (cursor_.accept(TokenKind::kNewline)) {
      }
      if (cursor_.peek().kind == TokenKind::kEnd || is_block_end(cursor_.peek())) return statements;
      statements.push_back(statement());
    }
  }

  Stmt statement() {
    Stmt s;
    // Taken before any token is consumed, so a statement that spans lines carries the line it
    // starts on.
    s.line = cursor_.peek().line;
    if (cursor_.accept(TokenKind::kQuestion) || cursor_.accept(TokenKind::kDoubleQuestion)) {
      s.kind = cursor_.previous().kind == TokenKind::kQuestion ? StmtKind::kPrint : StmtKind::kPrintInline;
      if (cursor_.peek().kind != TokenKind::kNewline && cursor_.peek().kind != TokenKind::kEnd) {
        do s.exprs.push_back(expression());
        while (cursor_.accept(TokenKind::kComma));
      }
    } else if (cursor_.accept_word("IF")) {
      // The compound statements return directly because they have already consumed the newline
      // after their closing word. Going on to end_of_statement() below would reject the first
      // token of the next statement.
      return if_statement(s.line);
    } else if (cursor_.accept_word("FOR")) {
      return for_statement(s.line);
    } else if (cursor_.peek().text == "DO" && cursor_.peek_at(1).text == "WHILE" &&
               cursor_.peek_at(1).kind == TokenKind::kIdentifier) {
      // The test only peeked, so both words are consumed here. DO without WHILE after it falls
      // through to the later branches.
      cursor_.next();
      cursor_.next();
      return while_statement(s.line);
    } else if (cursor_.accept_word("EXIT") || cursor_.accept_word("LOOP")) {
      // The word is already consumed, so the error points at previous().
      if (loops_ == 0) throw SyntaxError{&cursor_.previous(), cursor_.previous().text + " outside a loop"};
      s.kind = cursor_.previous().text == "EXIT" ? StmtKind::kExit : StmtKind::kLoop;
    } else if (cursor_.accept_word("QUIT")) {
      s.kind = StmtKind::kQuit;
    } else if (cursor_.accept(TokenKind::kIncrement) || cursor_.accept(TokenKind::kDecrement)) {
      // Saved before expression() runs, since afterwards previous() is the last token of the
      // target and no longer the operator.
      TokenKind step = cursor_.previous().kind;
      ExprPtr target = expression();
      assignable(*target, cursor_.previous());
      stepped(s, std::move(target), step);
    } else {
      ExprPtr e = expression();
      // Worked out while the operator is still the next token; for ++ and -- it is kEnd, and the
      // branch below handles them.
      TokenKind compound = compound_operation(cursor_.peek().kind);
      if (cursor_.accept(TokenKind::kIncrement) || cursor_.accept(TokenKind::kDecrement)) {
        assignable(*e, cursor_.previous());
        stepped(s, std::move(e), cursor_.previous().kind);
      } else if (compound != TokenKind::kEnd) {
        cursor_.next();
        assignable(*e, cursor_.previous());
        s.kind = StmtKind::kCompound;
        s.op = compound;
        s.exprs.push_back(std::move(e));
        s.exprs.push_back(expression());
      } else if (cursor_.accept(TokenKind::kAssign)) {
        assignable(*e, cursor_.previous());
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

  static void assignable(const Expr& target, const Token& at) {
    if (target.kind != ExprKind::kVariable && target.kind != ExprKind::kIndex) {
      throw SyntaxError{&at, "only a variable or an array element can be assigned"};
    }
  }

  // Rewrites a step as a compound assignment: x++ and ++x both become x += 1, x-- becomes x -= 1.
  // The two forms can share this because a step is a whole statement here and its value is not
  // used.
  static void stepped(Stmt& s, ExprPtr target, TokenKind step) {
    s.kind = StmtKind::kCompound;
    s.op = step == TokenKind::kIncrement ? TokenKind::kPlus : TokenKind::kMinus;
    // Read before the move below, which leaves target null.
    int line = target->line;
    s.exprs.push_back(std::move(target));
    s.exprs.push_back(literal_one(line));
  }

  // A loop's body, where EXIT and LOOP may stand.
  Program loop_body() {
    // An IF inside the loop calls block() directly and leaves the count alone, so EXIT is accepted
    // there too. A throw skips the decrement, which does not matter because parse() then drops the
    // whole StatementParser.
    ++loops_;
    Program body = block();
    --loops_;
    return body;
  }

  Stmt while_statement(int line) {
    TokenCursor::Nest nest(cursor_, true);
    Stmt s;
    s.kind = StmtKind::kWhile;
    s.line = line;
    s.exprs.push_back(expression());
    end_of_statement();
    s.body = loop_body();
    if (!cursor_.accept_word("ENDDO")) cursor_.fail("expected ENDDO" + cursor_.found());
    end_of_statement();
    return s;
  }

  Stmt if_statement(int line) {
    TokenCursor::Nest nest(cursor_, true);
    Stmt s;
    s.kind = StmtKind::kIf;
    s.line = line;
    s.exprs.push_back(expression());
    end_of_statement();
    s.body = block();
    if (cursor_.accept_word("ELSEIF")) {
      // An ELSEIF becomes a nested IF as the only statement of the otherwise branch. The innermost
      // call consumes the single ENDIF and its newline, so the outer ones must return without
      // looking for another.
      s.otherwise.push_back(if_statement(cursor_.previous().line));
      return s;
    }
    if (cursor_.accept_word("ELSE")) {
      end_of_statement();
      s.otherwise = block();
    }
    if (!cursor_.accept_word("ENDIF")) cursor_.fail("expected ENDIF" + cursor_.found());
    end_of_statement();
    return s;
  }

  Stmt for_statement(int line) {
    TokenCursor::Nest nest(cursor_, true);
    Stmt s;
    s.kind = StmtKind::kFor;
    s.line = line;
    if (cursor_.peek().kind != TokenKind::kIdentifier) cursor_.fail("expected the loop variable" + cursor_.found());
    s.name = cursor_.next().text;
    cursor_.expect(TokenKind::kAssign, "':='");
    s.exprs.push_back(expression());
    if (!cursor_.accept_word("TO")) cursor_.fail("expected TO" + cursor_.found());
    s.exprs.push_back(expression());
    // exprs holds the start, the limit and, only when STEP is written, the step; a reader has to
    // check the size before using the third.
    if (cursor_.accept_word("STEP")) s.exprs.push_back(expression());
    end_of_statement();
    s.body = loop_body();
    if (!cursor_.accept_word("NEXT")) cursor_.fail("expected NEXT" + cursor_.found());
    // The name after NEXT is optional, but if present it must be the loop's own: NEXT j does not
    // close FOR i.
    if (cursor_.peek().kind == TokenKind::kIdentifier && !cursor_.accept_word(s.name)) {
      cursor_.fail("NEXT " + cursor_.peek().text + " closes FOR " + s.name);
    }
    end_of_statement();
    return s;
  }

  TokenCursor& cursor_;
  int loops_ = 0;
};

std::string syntax_message(int column, const std::string& message) {
  return "syntax error at column " + std::to_string(column) + ": " + message;
}

}  // namespace

ParseResult parse(std::string_view source, int first_line, const LiteralEncoder* encoder) {
  ParseResult result;
  LexResult lexed = tokenize(source, first_line, encoder);
  if (!lexed.ok) {
    result.ok = false;
    result.incomplete = lexed.incomplete;
    result.line = lexed.line;
    result.column = lexed.column;
    result.message = syntax_message(lexed.column, lexed.message);
    return result;
  }
  // The cursor and the tokens live outside the try block because the handler still asks the cursor
  // how the source ended and reads the position through e.at.
  TokenCursor cursor(lexed.tokens);
  try {
    // Assigned only when the whole source parses, so a failed result carries an empty program.
    result.program = StatementParser(cursor).program();
  } catch (const SyntaxError& e) {
    result.ok = false;
    result.incomplete = cursor.ended_inside();
    result.line = e.at->line;
    result.column = e.at->column;
    result.message = syntax_message(e.at->column, e.message);
  }
  return result;
}

}  // namespace dbv::script
