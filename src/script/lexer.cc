/*
 * Turns script text into tokens in one left-to-right pass. `tokenize` builds a `Lexer` for a
 * single use, and `run` calls `step` until the text ends or `fail` clears `result_.ok`; a step
 * either moves `pos_` forward or fails. Tokens go through `emit`, which also updates the two flags
 * that tell a statement's start and a pending `;` apart. Those flags decide whether `*` opens a
 * comment, whether `++` is one token and whether a line end yields a newline token. The lexer
 * holds the source and the encoder without owning them, so both must outlive the call.
 */
#include "script/lexer.h"

#include <cctype>
#include <charconv>
#include <cstdint>

#include "script/number_text.h"

namespace dbv::script {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The cast matters: `std::isalpha` is undefined for a negative `char`, which bytes from 0x80 up
// can be.
bool is_word_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_word(char c) { return is_word_start(c) || is_digit(c); }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Integers up to 2^53 stay exact in a double, so they keep the integer form.
constexpr std::int64_t kExactLimit = std::int64_t{1} << 53;

// The decimal count is the number of characters after the point: "2.50" gives 2.5 with 4 - 1 - 1 =
// 2 decimals. Whole numbers above 2^53 become floats with no decimals.
Item number_literal(std::string_view text) {
  std::size_t point = text.find('.');
  DigitsValue number = digits_value(text, false);
  if (point != std::string_view::npos) {
    return Item::Number(number.value, static_cast<int>(text.size() - point - 1));
  }
  if (number.integer && number.whole <= kExactLimit) return Item::Integer(number.whole);
  return Item::Number(number.value, 0);
}

class Lexer {
 public:
  Lexer(std::string_view source, int first_line, const LiteralEncoder* encoder)
      : src_(source), line_(first_line), encoder_(encoder) {}

  LexResult run() {
    while (pos_ < src_.size() && result_.ok) step();
    // A member is not moved implicitly on return, hence `std::move`. It leaves `result_` spent, so
    // `run` can be called only once.
    if (!result_.ok) return std::move(result_);
    // Still set only when no token and no further line end came after the `;`. `incomplete` tells
    // the caller that this failure can be cured by more input.
    if (continued_) {
      result_.incomplete = true;
      fail(line_, column(), "the last line continues with ';' but nothing follows");
      return std::move(result_);
    }
    // A last line without a line feed still gets its newline token, so a statement is closed
    // before `kEnd` in either case.
    if (!at_statement_start_) emit(TokenKind::kNewline, "", line_, column());
    emit(TokenKind::kEnd, "", line_, column());
    return std::move(result_);
  }

 private:
  // Counted from 1 in bytes, so a tab is one column and a multi-byte character several.
  int column() const { return static_cast<int>(pos_ - line_start_) + 1; }
  // Past the end this gives '\0', which matches none of the character tests, so callers can look
  // ahead without checking bounds.
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0'; }

  void fail(int line, int col, std::string message) {
    if (!result_.ok) return;
    result_.ok = false;
    result_.line = line;
    result_.column = col;
    result_.message = std::move(message);
  }

  // Callers pass the position because `pos_` may already be past the token. Code that tests
  // `at_statement_start_` must do so before calling this, since any token but a newline clears it.
  void emit(TokenKind kind, std::string text, int line, int col, Item value = Item()) {
    result_.tokens.push_back(Token{kind, std::move(text), std::move(value), line, col});
    at_statement_start_ = kind == TokenKind::kNewline;
    continued_ = false;
  }

  // Blank and comment-only lines yield no token: "a", an empty line and "b" give one newline
  // between the names. The column has to be read before `pos_` moves on.
  void end_line() {
    if (!at_statement_start_) emit(TokenKind::kNewline, "", line_, column());
    ++pos_;
    ++line_;
    line_start_ = pos_;
    continued_ = false;
  }

  // Stops on the line feed without consuming it, so that the caller still counts the line.
  void skip_to_line_end() {
    while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
  }

  // The order of the tests carries meaning: comments come before the `/` symbol, `0d` before plain
  // numbers, and a point before a digit before a dotted operator. `symbol` takes what is left.
  void step() {
    char c = peek();
    if (c == '\n') return end_line();
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
      ++pos_;
      return;
    }
    // Blanks leave `at_statement_start_` alone, so an indented `*` opens a comment too. After a
    // `;` the same sign is a multiplication.
    if (c == '*' && at_statement_start_ && !continued_) return skip_to_line_end();
    if ((c == '/' && peek(1) == '/') || (c == '&' && peek(1) == '&')) return skip_to_line_end();
    if (c == ';') return continuation();
    if (c == '"' || c == '\'') return string_literal(c);
    if (c == '0' && (peek(1) == 'd' || peek(1) == 'D')) return date_literal();
    if (is_digit(c) || (c == '.' && is_digit(peek(1)))) return number();
    if (c == '.') return dotted_word();
    // `--x` at a statement's start and `x--` at its end become one token; in `y := --x` neither
    // condition holds and two minus tokens come out.
    if ((c == '+' || c == '-') && peek(1) == c && (at_statement_start_ || only_comment_follows(pos_ + 2))) {
      emit(c == '+' ? TokenKind::kIncrement : TokenKind::kDecrement, std::string(2, c), line_, column());
      pos_ += 2;
      return;
    }
    if (is_word_start(c)) return word();
    symbol();
  }

  // `++` and `--` elsewhere stay two signs, so `1--2` still subtracts.
  bool only_comment_follows(std::size_t from) const {
    while (from < src_.size() && (src_[from] == ' ' || src_[from] == '\t' || src_[from] == '\r')) ++from;
    if (from >= src_.size() || src_[from] == '\n') return true;
    return from + 1 < src_.size() &&
           ((src_[from] == '/' && src_[from + 1] == '/') || (src_[from] == '&' && src_[from + 1] == '&'));
  }

  // Accepts `;` only when blanks, a comment or nothing follow on the line. It consumes the line
  // feed itself, because `end_line` would emit a newline token and cut the statement in two.
  void continuation() {
    int col = column();
    std::size_t rest = pos_ + 1;
    while (rest < src_.size() && (src_[rest] == ' ' || src_[rest] == '\t' || src_[rest] == '\r')) {
      ++rest;
    }
    bool comment = rest + 1 < src_.size() &&
                   ((src_[rest] == '/' && src_[rest + 1] == '/') || (src_[rest] == '&' && src_[rest + 1] == '&'));
    if (rest < src_.size() && src_[rest] != '\n' && !comment) {
      return fail(line_, col, "';' continues a line only at its end");
    }
    pos_ = rest;
    if (comment) skip_to_line_end();
    if (pos_ < src_.size()) {  // the line end: the statement goes on
      ++pos_;
      ++line_;
      line_start_ = pos_;
    }
    // Stays set until the next token or line end; if the source stops first, `run` reports it as
    // incomplete.
    continued_ = true;
  }

  void string_literal(char quote) {
    int col = column();
    std::size_t close = src_.find(quote, pos_ + 1);
    std::size_t newline = src_.find('\n', pos_ + 1);
    // `npos` is the largest value, so on a last line without a line feed `close > newline` is
    // false and needs no case of its own.
    if (close == std::string_view::npos || close > newline) {
      return fail(line_, col, "the string is not closed on its line");
    }
    // There are no escapes: a string ends at the next quote of its own kind and may hold the other
    // kind freely.
    std::string bytes(src_.substr(pos_ + 1, close - pos_ - 1));
    if (encoder_ != nullptr && *encoder_) {
      std::optional<std::string> encoded = (*encoder_)(bytes);
      if (!encoded) return fail(line_, col, "the string holds a character that the code page lacks");
      bytes = std::move(*encoded);
    }
    // Measured after encoding, which can change the length. The token's text keeps the quotes and
    // the bytes as written, while its value has the encoded ones.
    if (bytes.size() > kMaxStringLength) return fail(line_, col, "string longer than 65535 bytes");
    std::string text(src_.substr(pos_, close - pos_ + 1));
    pos_ = close + 1;
    emit(TokenKind::kLiteral, std::move(text), line_, col, Item::Character(std::move(bytes)));
  }

  void date_literal() {
    int col = column();
    std::string_view digits = src_.substr(pos_ + 2, 8);
    // The character after the eighth digit must not continue a word, so `0d202401011` is rejected
    // instead of splitting into a date and a number. The end of the source counts as a blank.
    bool eight = digits.size() == 8 && !is_word(pos_ + 10 < src_.size() ? src_[pos_ + 10] : ' ');
    for (char d : digits) eight = eight && is_digit(d);
    if (!eight) return fail(line_, col, "a date is written 0dYYYYMMDD");
    Item date = digits == "00000000" ? Item::EmptyDate() : Item::Date(digits);
    // Eight zeros stand for the empty date and skip the calendar check.
    if (digits != "00000000" && !IsValidDate(digits)) {
      return fail(line_, col, "0d" + std::string(digits) + " is not a calendar date");
    }
    emit(TokenKind::kLiteral, std::string(src_.substr(pos_, 10)), line_, col, std::move(date));
    pos_ += 10;
  }

  void number() {
    int col = column();
    std::size_t start = pos_;
    while (is_digit(peek())) ++pos_;
    // A point is taken only with a digit behind it, so `1.AND.` leaves `.AND.` to `dotted_word`.
    if (peek() == '.' && is_digit(peek(1))) {
      ++pos_;
      while (is_digit(peek())) ++pos_;
    }
    // Rejects `2x`, and `1e5` as well, since literals have no exponent.
    if (is_word_start(peek())) return fail(line_, col, "a number runs into a name");
    std::string_view text = src_.substr(start, pos_ - start);
    emit(TokenKind::kLiteral, std::string(text), line_, col, number_literal(text));
  }

  void dotted_word() {
    int col = column();
    std::size_t end = pos_ + 1;
    while (end < src_.size() && std::isalpha(static_cast<unsigned char>(src_[end]))) ++end;
    // Without a closing point the word stays empty, matches nothing and fails below. `pos_` may
    // then lie one past the source, which does no harm because `run` stops at once.
    std::string word = end < src_.size() && src_[end] == '.' ? upper(src_.substr(pos_, end - pos_ + 1)) : "";
    pos_ = end + 1;
    if (word == ".T." || word == ".Y.") return emit(TokenKind::kLiteral, word, line_, col, Item::Logical(true));
    if (word == ".F." || word == ".N.") return emit(TokenKind::kLiteral, word, line_, col, Item::Logical(false));
    if (word == ".NOT.") return emit(TokenKind::kNot, word, line_, col);
    if (word == ".AND.") return emit(TokenKind::kAnd, word, line_, col);
    if (word == ".OR.") return emit(TokenKind::kOr, word, line_, col);
    fail(line_, col, "unknown operator starting with '.'");
  }

  void word() {
    int col = column();
    std::size_t start = pos_;
    while (is_word(peek())) ++pos_;
    // Upper-casing here makes names case-blind for the parser. Keywords are not singled out; apart
    // from NIL, each word leaves as an identifier.
    std::string name = upper(src_.substr(start, pos_ - start));
    if (name == "NIL") return emit(TokenKind::kLiteral, name, line_, col, Item());
    emit(TokenKind::kIdentifier, std::move(name), line_, col);
  }

  void symbol() {
    int col = column();
    for (const Symbol& s : symbols()) {
      if (src_.substr(pos_, s.text.size()) == s.text) {
        pos_ += s.text.size();
        return emit(s.kind, std::string(s.text), line_, col);
      }
    }
    // `==` and `:=` have matched by now, so this is a lone `=`.
    if (peek() == '=') return fail(line_, col, "'=' is not an operator: assign with := and compare with ==");
    // Unsigned, so that `byte >> 4` stays within 0 to 15 as an index; the byte 0xE9 is shown as
    // \xE9.
    auto byte = static_cast<unsigned char>(peek());
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown = byte >= 0x20 && byte < 0x7F ? std::string(1, static_cast<char>(byte))
                                                    : std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0xF];
    fail(line_, col, "unexpected character '" + shown + "'");
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  int line_;
  const LiteralEncoder* encoder_;
  std::size_t line_start_ = 0;
  bool at_statement_start_ = true;
  bool continued_ = false;
  LexResult result_;
};

}  // namespace

LexResult tokenize(std::string_view source, int first_line, const LiteralEncoder* encoder) {
  return Lexer(source, first_line, encoder).run();
}

// The first match wins, so a symbol must stand before any shorter one that begins it, as `<=` does
// before `<`. `++` and `--` are absent because `step` decides on them by position.
const std::vector<Symbol>& symbols() {
  static const std::vector<Symbol> table = {
      {":=", TokenKind::kAssign},       {"==", TokenKind::kEqual},
      {"!=", TokenKind::kNotEqual},     {"<=", TokenKind::kLessEqual},
      {">=", TokenKind::kGreaterEqual}, {"??", TokenKind::kDoubleQuestion},
      {"+=", TokenKind::kPlusAssign},   {"-=", TokenKind::kMinusAssign},
      {"*=", TokenKind::kStarAssign},   {"/=", TokenKind::kSlashAssign},
      {"<", TokenKind::kLess},          {">", TokenKind::kGreater},
      {"+", TokenKind::kPlus},          {"-", TokenKind::kMinus},
      {"*", TokenKind::kStar},          {"/", TokenKind::kSlash},
      {"%", TokenKind::kPercent},       {"$", TokenKind::kDollar},
      {"(", TokenKind::kLeftParen},     {")", TokenKind::kRightParen},
      {"[", TokenKind::kLeftBracket},   {"]", TokenKind::kRightBracket},
      {"{", TokenKind::kLeftBrace},     {"}", TokenKind::kRightBrace},
      {",", TokenKind::kComma},         {"@", TokenKind::kAt},
      {"?", TokenKind::kQuestion},
  };
  return table;
}

}  // namespace dbv::script
