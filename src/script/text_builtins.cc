// The xBase string, array, type and date helpers.
#include <algorithm>

#include "script/builtins.h"
#include "script/operators.h"
#include "script/value_format.h"

namespace dbv::script {

namespace {

// Implements the script functions for strings, arrays, type names and dates, and publishes them
// through text_builtins, which pairs each script name with a function here. A bound function reads
// its arguments by position, counted from 1, and hands back a new Item, so the caller's strings
// stay as they were. Lengths and positions are in bytes. Results that can outgrow their inputs are
// measured against kMaxStringLength, through check_length or, in replicate, by a division. The
// code after an args.fail call relies on that call not returning.
void check_length(const CallArguments& args, std::int64_t length) {
  if (length > static_cast<std::int64_t>(kMaxStringLength)) args.fail("the result would pass 65535 bytes");
}

Item space(const CallArguments& args) {
  std::int64_t n = std::max<std::int64_t>(args.whole(1), 0);
  check_length(args, n);
  return Item::Character(std::string(static_cast<std::size_t>(n), ' '));
}

Item replicate(const CallArguments& args) {
  // The empty text has to leave before the limit is worked out, since the limit divides by its
  // size.
  const std::string& s = args.text(1);
  std::int64_t n = std::max<std::int64_t>(args.whole(2), 0);
  if (s.empty() || n == 0) return Item::Character("");
  // Dividing the limit avoids the product s.size() * n, which could overflow for a huge n. With 10
  // bytes, 65535 / 10 allows 6553 copies (65530 bytes) and refuses 6554.
  if (n > static_cast<std::int64_t>(kMaxStringLength / s.size())) args.fail("the result would pass 65535 bytes");
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) out += s;
  return Item::Character(std::move(out));
}

Item chr(const CallArguments& args) {
  // In C++ the remainder of a negative number is negative, hence the second step: -1 gives -1,
  // then 255, and 300 gives 44.
  std::int64_t n = ((args.whole(1) % 256) + 256) % 256;
  return Item::Character(std::string(1, static_cast<char>(n)));
}

Item asc(const CallArguments& args) {
  const std::string& s = args.text(1);
  // Without the unsigned cast a byte above 127 could come out negative where char is signed.
  return Item::Integer(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
}

Item len(const CallArguments& args) {
  const Item& x = args.at(1);
  if (x.type() == ItemType::kArray) return Item::Integer(static_cast<std::int64_t>(x.array()->size()));
  if (x.type() != ItemType::kCharacter) args.fail("argument 1 must be a string or an array");
  return Item::Integer(static_cast<std::int64_t>(x.text().size()));
}

// A 1-based start counts from the front, a negative one from the back (-1 is
// the last byte), and 0 is the first byte.
Item substr(const CallArguments& args) {
  const std::string& s = args.text(1);
  auto size = static_cast<std::int64_t>(s.size());
  std::int64_t start = args.whole(2);
  if (start < 0) {
    // For "abcdef", -2 becomes offset 4 and yields "ef"; -9 would fall before the text and is held
    // at 0.
    start = std::max<std::int64_t>(size + start, 0);
  } else if (start > 0) {
    --start;
  }
  // Also catches the empty string, and keeps size - start positive below.
  if (start >= size) return Item::Character("");
  std::int64_t count = args.given(3) ? args.whole(3) : size - start;
  if (count <= 0) return Item::Character("");
  // Limiting count to what remains, rather than comparing start + count with size, cannot overflow
  // for a huge count.
  count = std::min(count, size - start);
  return Item::Character(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count)));
}

Item left(const CallArguments& args) {
  const std::string& s = args.text(1);
  std::int64_t n = std::clamp<std::int64_t>(args.whole(2), 0, static_cast<std::int64_t>(s.size()));
  return Item::Character(s.substr(0, static_cast<std::size_t>(n)));
}

Item right(const CallArguments& args) {
  const std::string& s = args.text(1);
  // The clamp keeps the unsigned subtraction below from wrapping when more bytes are asked for
  // than the text has.
  std::int64_t n = std::clamp<std::int64_t>(args.whole(2), 0, static_cast<std::int64_t>(s.size()));
  return Item::Character(s.substr(s.size() - static_cast<std::size_t>(n)));
}

Item str(const CallArguments& args) {
  // The returned number is dropped: number_form needs the Item itself, whose integer form and
  // decimals a bare double would lose.
  args.number(1);
  return Item::Character(number_form(args.at(1)));
}

Item array(const CallArguments& args) {
  std::int64_t n = args.whole(1);
  // Must precede the cast to size_t, which would turn a negative count into a huge one.
  if (n < 0 || n > static_cast<std::int64_t>(kMaxArrayLength)) args.fail("an array holds 0 to 4096 elements");
  return Item::NewArray(static_cast<std::size_t>(n));
}

Item valtype(const CallArguments& args) {
  const Item& x = args.at(1);
  switch (x.type()) {
    case ItemType::kCharacter: return Item::Character(x.memo() ? "M" : "C");
    case ItemType::kNumeric: return Item::Character("N");
    case ItemType::kLogical: return Item::Character("L");
    case ItemType::kDate: return Item::Character("D");
    case ItemType::kArray: return Item::Character("A");
    case ItemType::kNil: break;
  }
  // Reached by NIL, whose case leaves the switch.
  return Item::Character("U");
}

Item dtos(const CallArguments& args) {
  if (args.at(1).type() != ItemType::kDate) args.fail("argument 1 must be a date");
  return Item::Character(args.at(1).date());
}

// A longer text (a date field with blanks after it, a time stamp) gives the
// date of its first eight bytes, as in xBase.
Item stod(const CallArguments& args) { return Item::Date(std::string_view(args.text(1)).substr(0, 8)); }

Item date_(const CallArguments& args) { return Item::Date(args.host.today()); }

// The case functions change ASCII letters only: the other bytes belong to
// the application's code page.
Item change_case(const CallArguments& args, bool up) {
  std::string s = args.text(1);
  for (char& c : s) {
    if (up && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!up && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return Item::Character(std::move(s));
}
Item upper(const CallArguments& args) { return change_case(args, true); }
Item lower(const CallArguments& args) { return change_case(args, false); }

// As in xBase: trailing trimming takes blanks only, leading trimming takes
// tabs, line feeds and carriage returns as well.
std::string without_trailing(const std::string& s) {
  std::size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? "" : s.substr(0, end + 1);
}
std::string without_leading(const std::string& s) {
  std::size_t start = s.find_first_not_of(kLeadingBlanks);
  // The test is needed: substr throws when its start lies past the end, as npos does for an empty
  // or all-blank text.
  return start == std::string::npos ? "" : s.substr(start);
}
Item rtrim(const CallArguments& args) { return Item::Character(without_trailing(args.text(1))); }
Item ltrim(const CallArguments& args) { return Item::Character(without_leading(args.text(1))); }
// The two ends differ: a tab before the text goes, while one after it stays, along with any blanks
// in front of that tab.
Item alltrim(const CallArguments& args) { return Item::Character(without_trailing(without_leading(args.text(1)))); }

Item at(const CallArguments& args) {
  const std::string& needle = args.text(1);
  const std::string& s = args.text(2);
  // find reports an empty needle at offset 0, which would read as position 1; here it counts as
  // not found and gives 0.
  std::size_t found = needle.empty() ? std::string::npos : s.find(needle);
  return Item::Integer(found == std::string::npos ? 0 : static_cast<std::int64_t>(found) + 1);
}

Item strtran(const CallArguments& args) {
  const std::string& s = args.text(1);
  const std::string& from = args.text(2);
  std::string to = args.given(3) ? args.text(3) : "";
  // An empty search text matches at every position without moving pos on, so the loop below would
  // not advance.
  if (from.empty()) return Item::Character(s);
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t found = s.find(from, pos);
    if (found == std::string::npos) break;
    out.append(s, pos, found - pos);
    out += to;
    // Checked after each replacement, so an oversized result stops early instead of being built
    // whole.
    check_length(args, static_cast<std::int64_t>(out.size()));
    // The search resumes in the source after the match, so inserted text is not searched again:
    // "a" to "aa" turns "aa" into "aaaa", and "aa" to "b" turns "aaa" into "ba".
    pos = found + from.size();
  }
  out.append(s, pos);
  // The tail after the last match can itself pass the limit.
  check_length(args, static_cast<std::int64_t>(out.size()));
  return Item::Character(std::move(out));
}

// The text xBase pads: a number in the form ? prints it, but one read back
// from a value block with the default decimals that xBase gives it; a date
// in the SET DATE form (MM/DD/YY).
std::string pad_text(const Item& x) {
  switch (x.type()) {
    case ItemType::kCharacter: return x.text();
    case ItemType::kNumeric:
      return x.integer_form() ? number_form(x) : number_form(Item::Number(x.number(), arithmetic_decimals(x)));
    case ItemType::kDate: {
      if (x.empty_date()) return "  /  /  ";
      const std::string& d = x.date();
      // The date text is laid out YYYYMMDD: "20270103" becomes "01/03/27".
      return d.substr(4, 2) + "/" + d.substr(6, 2) + "/" + d.substr(2, 2);
    }
    default: return "";
  }
}

// Any other value gives "", unpadded. An empty fill pads with zero bytes, as
// xBase pads with the end of an empty string.
Item pad(const CallArguments& args, bool on_right) {
  const Item& x = args.at(1);
  // Tested before pad_text, whose "" for other types would otherwise be filled to the full width.
  if (x.type() != ItemType::kCharacter && x.type() != ItemType::kNumeric && x.type() != ItemType::kDate) {
    return Item::Character("");
  }
  std::string s = pad_text(x);
  std::int64_t n = std::max<std::int64_t>(args.whole(2), 0);
  check_length(args, n);
  // A longer fill counts by its first byte.
  char fill = args.given(3) ? (args.text(3).empty() ? '\0' : args.text(3)[0]) : ' ';
  auto width = static_cast<std::size_t>(n);
  if (s.size() >= width) return Item::Character(s.substr(0, width));  // both keep the front
  // The return above guarantees s.size() < width, so the subtraction cannot wrap. "ab" to width 5
  // with "-" gives "ab---" or "---ab".
  std::string padding(width - s.size(), fill);
  return Item::Character(on_right ? s + padding : padding + s);
}
Item padr(const CallArguments& args) { return pad(args, true); }
Item padl(const CallArguments& args) { return pad(args, false); }

Item empty(const CallArguments& args) {
  const Item& x = args.at(1);
  switch (x.type()) {
    case ItemType::kNil: return Item::Logical(true);
    // Uses the same blank set as LTRIM, so a text of tabs and line ends is empty too.
    case ItemType::kCharacter: return Item::Logical(x.text().find_first_not_of(kLeadingBlanks) == std::string::npos);
    case ItemType::kNumeric: return Item::Logical(x.number() == 0);
    case ItemType::kLogical: return Item::Logical(!x.logical());
    case ItemType::kDate: return Item::Logical(x.empty_date());
    // Judged by length: an array of NIL elements is not empty.
    case ItemType::kArray: return Item::Logical(x.array()->empty());
  }
  return Item::Logical(false);
}

}  // namespace

const std::vector<BuiltinEntry>& text_builtins() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. TRIM and RTRIM share one function.
  static const std::vector<BuiltinEntry> table = {
      {"SPACE", space},     {"REPLICATE", replicate}, {"CHR", chr},     {"ASC", asc},     {"LEN", len},
      {"SUBSTR", substr},   {"LEFT", left},           {"RIGHT", right}, {"STR", str},     {"ARRAY", array},
      {"VALTYPE", valtype}, {"DTOS", dtos},           {"STOD", stod},   {"DATE", date_},  {"UPPER", upper},
      {"LOWER", lower},     {"TRIM", rtrim},          {"RTRIM", rtrim}, {"LTRIM", ltrim}, {"ALLTRIM", alltrim},
      {"AT", at},           {"STRTRAN", strtran},     {"PADR", padr},   {"PADL", padl},   {"EMPTY", empty},
  };
  return table;
}

}  // namespace dbv::script
