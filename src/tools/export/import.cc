/*
 * Builds a new value file from rows of JSON, one object to a line, and can rewrite a dBase table
 * so that its pointer fields designate the new blocks. Importer::run drives it: it opens the
 * table, stores each row's value through NewStore, settles the pointer fields the rows left open,
 * checks the new file, writes a copy of the table and only then moves the results into place. Rows
 * of values fill a map from old pointer to new, while rows of records fill the table's slots
 * directly. Until the commit the output goes to work files, which a failed run discards.
 */
#include "tools/export/import.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

#include "dbv/clock.h"
#include "dbv/memory.h"
#include "dbv/store.h"
#include "format/block.h"
#include "store/values/pointer.h"
#include "tools/common/error_text.h"
#include "tools/common/value_json.h"
#include "tools/export/dbf_export.h"
#include "tools/repair/repair_files.h"
#include "tools/repair/repair_reader.h"

namespace dbv::tools {

namespace {

// Caps the list of lost pointers only; the count beside it goes on past this number.
constexpr std::size_t kListed = 100;
constexpr std::uint32_t kPointer = store::kPointerSize;
constexpr char kAlias[] = "DBVIMPORT";
// A type code travels to V_REP as a letter, the code plus 64: 4 becomes "D", 12 "L" and 14 "N".
constexpr std::uint8_t kLetterBase = 64;
const std::string kBlank(kPointer, ' ');

// The new file, written only through the store's entry points. It is a work
// file until it is checked and renamed: a crash throws it away, so neither
// the journal nor a commit a value is wanted.
class NewStore {
 public:
  explicit NewStore(Files& files) : clock_(NewSystemClock()), store_(files, memory_, *clock_) {
    store_.call("V_JOURNAL", {Item::Logical(false)});
    store_.call("V_COMMIT", {Item::Logical(false)});
  }

  // V_USE runs only when V_NEWFILE returned 0; otherwise the -1 leads to the same failure branch,
  // where the store's last error gives the reason.
  bool open(const std::string& path, std::string* problem) {
    Item made = store_.call("V_NEWFILE", {Item::Character(path)});
    Item area =
        made.number() == 0
            ? store_.call("V_USE", {Item::Character(path), Item::Character(kAlias), Item(), Item::Logical(true)})
            : Item::Integer(-1);
    if (area.number() <= 0) {
      *problem = path + ": cannot be made (" + std::to_string(store_.last_error()) + ": " +
                 store_error_text(store_.last_error()) + ")";
      return false;
    }
    return true;
  }

  // The six characters of the stored value; nullopt with `why` set when the store refused it.
  std::optional<std::string> put(const Item& value, std::optional<std::uint8_t> code, std::string* why) {
    // The frame is reused from value to value, so what the last call left must go first. The order
    // of the arguments counts: the value, a blank pointer, and, when a code is given, an empty
    // item that holds the third place so that the letter comes fourth.
    frame_.clear();
    frame_.push(value);
    frame_.push_character(kBlank);
    if (code) {
      frame_.push(Item());
      frame_.push_character(std::string(1, static_cast<char>(*code + kLetterBase)));
    }
    store_.call("V_REP", frame_);
    const Item& r = frame_.result();
    // A result counts only if there is no error and it is a text of exactly six characters;
    // callers copy it into the table's six-byte fields as it is.
    if (store_.last_error() != 0 || r.type() != ItemType::kCharacter || r.text().size() != kPointer) {
      *why = "the store refused it (" + std::to_string(store_.last_error()) + ": " +
             store_error_text(store_.last_error()) + ")";
      return std::nullopt;
    }
    return r.text();
  }

  bool close() {
    store_.call("V_CLOSEALL", {});
    return store_.last_error() == 0;
  }

 private:
  // store_ is constructed from memory_ and *clock_, so both must stay declared before it.
  Memory memory_;
  std::unique_ptr<Clock> clock_;
  Store store_;
  Frame frame_;
};

// A value from its JSON form, as the export writes it, without a type to say
// more: strings are character values, whole numbers and others numbers,
// {"hex": ...} the bytes it spells.
bool json_item(const Json& j, const Transcoder& codepage, Item* out, std::string* why) {
  // The order of the branches matters. An unsigned number beyond the signed 64-bit range has to be
  // caught before the general integer branch, where 18446744073709551615 would turn into -1; it
  // becomes a floating-point number instead.
  if (j.is_null()) {
    *out = Item();
  } else if (j.is_boolean()) {
    *out = Item::Logical(j.get<bool>());
  } else if (j.is_number_integer() && j.is_number_unsigned() &&
             j.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
    *out = Item::Number(j.get<double>());
  } else if (j.is_number_integer()) {
    *out = Item::Integer(j.get<std::int64_t>());
  } else if (j.is_number()) {
    *out = Item::Number(j.get<double>());
  } else if (j.is_string()) {
    std::optional<std::string> bytes = codepage.from_utf8(j.get_ref<const std::string&>());
    if (!bytes) {
      *why = "the text holds a character the code page lacks";
      return false;
    }
    // The limit applies to the bytes after conversion to the code page, not to the UTF-8 text,
    // which may be longer.
    if (bytes->size() > kMaxStringLength) {
      *why = "the text is longer than the 65535 bytes a value holds";
      return false;
    }
    *out = Item::Character(std::move(*bytes));
  } else if (j.is_object() && j.contains("hex") && j["hex"].is_string()) {
    std::optional<std::string> bytes = unhex(j["hex"].get_ref<const std::string&>());
    if (!bytes || bytes->size() > kMaxStringLength) {
      *why = bytes ? "the bytes are more than the 65535 a value holds" : "\"hex\" holds no hexadecimal bytes";
      return false;
    }
    *out = Item::Character(std::move(*bytes));
  } else if (j.is_array()) {
    if (j.size() > kMaxArrayLength) {
      *why = "the array has more than the 4096 elements an array holds";
      return false;
    }
    auto elements = std::make_shared<Array>();
    // Elements are converted by the same rules, so arrays may nest. One element that fails makes
    // the whole array fail, and *out is then left as it was.
    for (const Json& e : j) {
      Item item;
      if (!json_item(e, codepage, &item, why)) return false;
      elements->push_back(std::move(item));
    }
    *out = Item::FromArray(std::move(elements));
  } else {
    *why = "the value is no value the store holds";
    return false;
  }
  return true;
}

// The number a "value" of type 14 stands for: a number, or the words the
// export gives those JSON lacks.
std::optional<double> number_of(const Json& j) {
  if (j.is_number()) return j.get<double>();
  if (!j.is_string()) return std::nullopt;
  const std::string& s = j.get_ref<const std::string&>();
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (s == "Infinity") return std::numeric_limits<double>::infinity();
  if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

// A date "YYYY-MM-DD" (or "" for the empty date) as the store takes it.
std::optional<Item> date_of(const Json& j) {
  if (!j.is_string()) return std::nullopt;
  const std::string& s = j.get_ref<const std::string&>();
  if (s.empty()) return Item::EmptyDate();
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  // Drops the hyphens, so "2024-03-09" becomes "20240309"; the next line refuses anything but
  // digits in the eight places.
  std::string digits = s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return Item::Date(digits);
}

// V_REP stores a string for type 6 that begins with "S" as a slot table
// (type 19): such a value cannot come back as it was.
bool whole_not_slot_table(const Item& item, std::uint8_t code, std::string* why) {
  if (code != format::type::kWhole || item.text().empty() || item.text()[0] != 'S') return true;
  *why = "a value of type 6 that begins with S would be stored as a slot table (type 19), so it is not imported";
  return false;
}

// V_REP takes an addressed record from host memory and stores the addresses it holds.
bool not_addressed(std::uint8_t code, std::string* why) {
  if (code != format::type::kAddressed) return true;
  *why = "an addressed record (type 16) is stored from host memory, not from its bytes, so it is not imported";
  return false;
}

// What to hand V_REP for a row of `dbv export`: the value and the type code
// the store is to give its block.
bool value_row_item(const Json& row, const Transcoder& codepage, Item* item, std::optional<std::uint8_t>* code,
                    std::string* why) {
  if (row.contains("type")) {
    // Negative and fractional numbers are refused along with those above 255, so the cast to one
    // byte loses nothing.
    if (!row["type"].is_number_unsigned() || row["type"].get<std::uint64_t>() > 255) {
      *why = "\"type\" is no type code";
      return false;
    }
    *code = static_cast<std::uint8_t>(row["type"].get<std::uint64_t>());
  }
  if (code->has_value() && !not_addressed(**code, why)) return false;
  // "hex" is looked at before "value", so a row that has both is stored from its bytes. Without a
  // "type" the bytes become a character value.
  if (row.contains("hex")) {
    // The bytes as the block held them, under its own code.
    if (!json_item(Json{{"hex", row["hex"]}}, codepage, item, why)) return false;
    if (!*code) *code = format::type::kCharacter;
    return whole_not_slot_table(*item, **code, why);
  }
  if (!row.contains("value")) {
    *why = "the row holds neither \"value\" nor \"hex\"";
    return false;
  }
  const Json& v = row["value"];
  // With no type code the JSON form alone decides: "2024-03-09" is stored as text here, and as a
  // date only when the row says type 4.
  if (!*code) return json_item(v, codepage, item, why);
  switch (**code) {
    case format::type::kNumber:
      if (std::optional<double> n = number_of(v)) {
        *item = Item::Number(*n);
        return true;
      }
      *why = "a value of type 14 is a number";
      return false;
    case format::type::kDate:
      if (std::optional<Item> d = date_of(v)) {
        *item = *d;
        return true;
      }
      *why = "a value of type 4 is a date \"YYYY-MM-DD\" or \"\"";
      return false;
    case format::type::kLogical:
      if (v.is_boolean()) {
        *item = Item::Logical(v.get<bool>());
        return true;
      }
      *why = "a value of type 12 is true or false";
      return false;
    case format::type::kArray:
      if (!v.is_array()) {
        *why = "a value of type 7 is an array";
        return false;
      }
      code->reset();  // an array goes to the store's array writer
      return json_item(v, codepage, item, why);
    // The remaining codes accept text only. The code stays set, so that put passes its letter on
    // and the block gets that type rather than the plain character one.
    default:
      if (!v.is_string()) {
        *why = "a value of type " + std::to_string(**code) + " is text";
        return false;
      }
      return json_item(v, codepage, item, why) && whole_not_slot_table(*item, **code, why);
  }
}

// What is known of the table being rewritten. The reader works on the handle that held owns, so
// held is declared first and is destroyed after it.
struct Table {
  TableLayout layout;
  std::vector<std::size_t> pointer_fields;  // indexes into layout.fields
  std::unique_ptr<HeldFile> held;
  std::unique_ptr<FileReader> reader;
  std::string target;  // where the rewritten table goes
  std::string work;
};

// One import from start to end. The methods share the members below and depend on the order in
// run: open_table sizes the slots, read_rows fills them or the map, resolve_old_pointers fills the
// rest, and write_table reads them. A null table_ means that no table was asked for. Methods that
// fail put the reason in result_.problem and return false.
class Importer {
 public:
  Importer(Files& files, std::istream& rows, const std::string& dbv, const ImportOptions& options, ImportResult& result)
      : files_(files), rows_(rows), dbv_(dbv), options_(options), result_(result) {}

  bool run();
  void discard_work();

 private:
  bool fail(std::string problem) {
    result_.problem = std::move(problem);
    return false;
  }
  bool line_fail(std::size_t line, const std::string& why) {
    return fail(options_.input_name + ":" + std::to_string(line) + ": " + why);
  }
  bool open_table();
  bool read_rows();
  bool value_row(std::size_t line, const Json& row);
  bool table_row(std::size_t line, const Json& row);
  bool old_pointer(std::uint32_t record, std::size_t k, std::string* six);
  bool resolve_old_pointers();
  void lose(std::uint32_t record, std::size_t k, std::string why);
  bool write_table();
  bool commit();

  Files& files_;
  std::istream& rows_;
  const std::string& dbv_;
  const ImportOptions& options_;
  ImportResult& result_;
  std::unique_ptr<NewStore> store_;
  std::string work_;
  std::unique_ptr<Table> table_;
  // The rows of export: each old pointer and the new one of its value.
  std::unordered_map<std::string, std::string> moved_;
  // The rows of export --table: each record's pointer fields, once a row gave them.
  std::vector<std::optional<std::string>> fresh_;
  // Tells a record that had no row from one whose row left a field out, and catches a record given
  // twice.
  std::vector<bool> seen_;
  // Set just before the first file is put in place. From then on discard_work deletes nothing,
  // because the table's work file may hold the only pointers that match a value file already in
  // place.
  bool committing_ = false;
};

bool Importer::open_table() {
  if (options_.table.empty()) return true;
  table_ = std::make_unique<Table>();
  std::string error;
  if (!read_table_layout(options_.table, options_.pointer_fields, &table_->layout, &error)) {
    // Only a wrongly named field counts as a usage error; a table that cannot be read does not.
    result_.usage = table_->layout.problem == FieldsProblem::kNamed;
    return fail(error);
  }
  // A field that may or may not hold pointers stops the import before the new file is made: taken
  // for text, it would carry its old pointers over unchanged.
  if (!table_->layout.undecided.empty()) {
    const UndecidedField& f = table_->layout.undecided.front();
    return fail(undecided_text(options_.table, f) + ", and would keep pointers into another file; name the pointer "
                                                    "fields with --field");
  }
  for (std::size_t k = 0; k < table_->layout.fields.size(); ++k) {
    if (!table_->layout.fields[k].pointer) continue;
    table_->pointer_fields.push_back(k);
    result_.pointer_fields.push_back(table_->layout.fields[k].name);
  }
  result_.records = table_->layout.records;
  table_->held = std::make_unique<HeldFile>(files_, options_.table);
  if (!table_->held->ok()) return fail(options_.table + ": " + table_->held->problem());
  table_->reader = std::make_unique<FileReader>(files_, table_->held->handle());
  const TableLayout& l = table_->layout;
  // The product is taken in 64 bits: 3,000,000 records of 2,000 bytes come to 6,000,000,000, more
  // than 32 bits hold.
  if (static_cast<std::uint64_t>(l.header_length) + static_cast<std::uint64_t>(l.records) * l.record_length >
      table_->reader->size()) {
    return fail(options_.table + ": the table is shorter than its header says");
  }
  table_->target = options_.table_output.empty() ? options_.table : options_.table_output;
  // fresh_ is one flat list, with the fields of a record side by side at record * n + k. With
  // three pointer fields, the second field (k = 1) of the third record (index 2) is slot 7. An
  // unset slot means that no row has given the field a value yet.
  std::size_t slots = static_cast<std::size_t>(l.records) * table_->pointer_fields.size();
  fresh_.assign(slots, std::nullopt);
  seen_.assign(l.records, false);
  return true;
}

void Importer::lose(std::uint32_t record, std::size_t k, std::string why) {
  ++result_.lost_count;
  if (result_.lost.size() < kListed) {
    result_.lost.push_back(
        LostPointer{record + 1, table_->layout.fields[table_->pointer_fields[k]].name, std::move(why)});
  }
}

// Reads the pointer a record holds now, from the original table. With a header of 129 bytes,
// records of 40 and a field at offset 11, the third record's pointer lies at 129 + 2 * 40 + 11 =
// 220. The field's offset already counts the deletion flag.
bool Importer::old_pointer(std::uint32_t record, std::size_t k, std::string* six) {
  const TableLayout& l = table_->layout;
  std::uint64_t at = l.header_length + static_cast<std::uint64_t>(record) * l.record_length +
                     l.fields[table_->pointer_fields[k]].offset;
  six->resize(kPointer);
  if (table_->reader->read(at, six->data(), kPointer) != kPointer) {
    return fail(options_.table + ": record " + std::to_string(record + 1) + " cannot be read");
  }
  return true;
}

bool Importer::value_row(std::size_t line, const Json& row) {
  Item item;
  std::optional<std::uint8_t> code;
  std::string why;
  if (!value_row_item(row, *options_.codepage, &item, &code, &why)) return line_fail(line, why);
  std::optional<std::string> six = store_->put(item, code, &why);
  if (!six) return line_fail(line, why);
  // A blank pointer means that the value took no block, so it is not counted; run later compares
  // this count with the value blocks found in the new file.
  result_.values += *six != kBlank ? 1 : 0;
  // The pointer is optional: a value without one is stored all the same, but no table field can be
  // led to it. A repeated pointer is refused, since a field holding it could follow only one of
  // the two values.
  if (row.contains("pointer")) {
    std::optional<std::string> old =
        row["pointer"].is_string() ? unhex(row["pointer"].get_ref<const std::string&>()) : std::nullopt;
    if (!old || old->size() != kPointer) return line_fail(line, "\"pointer\" is not 12 hexadecimal digits");
    if (!moved_.emplace(*old, *six).second) return line_fail(line, "the pointer " + hex(*old) + " comes twice");
  }
  return true;
}

bool Importer::table_row(std::size_t line, const Json& row) {
  const Json& r = row["_record"];
  // Record numbers start at 1 in the rows and at 0 in the slots, so 0 must be refused before the
  // subtraction below. read_rows lets a record's row through only when a table is open.
  if (!r.is_number_unsigned() || r.get<std::uint64_t>() == 0 || r.get<std::uint64_t>() > result_.records) {
    return line_fail(
        line, "\"_record\" is no record of " + options_.table + " (1 to " + std::to_string(result_.records) + ")");
  }
  auto record = static_cast<std::uint32_t>(r.get<std::uint64_t>() - 1);
  if (seen_[record]) return line_fail(line, "record " + std::to_string(record + 1) + " comes twice");
  seen_[record] = true;
  const std::size_t n = table_->pointer_fields.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::string& name = table_->layout.fields[table_->pointer_fields[k]].name;
    std::optional<std::string>& slot = fresh_[static_cast<std::size_t>(record) * n + k];
    auto it = row.find(name);
    if (it == row.end()) continue;  // lost, or blank in the table: told apart below
    if (it->is_null()) {
      // Null is a blank pointer, unless the export could not read what it designated.
      bool unread = false;
      // A null that "_errors" names is no blank pointer but a value the export failed to read. Its
      // slot stays unset, so that resolve_old_pointers looks at the old pointer and counts it as
      // lost unless it is blank.
      if (row.contains("_errors") && row["_errors"].is_array()) {
        for (const Json& e : row["_errors"]) unread = unread || (e.is_object() && e.value("field", "") == name);
      }
      if (!unread) slot = kBlank;
      continue;
    }
    Item item;
    std::string why;
    std::optional<std::uint8_t> code;
    if (it->is_object() && it->contains("type") && (*it)["type"].is_number_unsigned()) {
      // A value of a raw type: its bytes under its own code.
      if ((*it)["type"].get<std::uint64_t>() > 255) return line_fail(line, name + ": \"type\" is no type code");
      code = static_cast<std::uint8_t>((*it)["type"].get<std::uint64_t>());
    }
    // The tests run in this order because each needs the one before it: the code is judged first,
    // then the item is made, and only then can its first byte be examined.
    if ((code && !not_addressed(*code, &why)) ||
        !json_item(code ? Json{{"hex", (*it)["hex"]}} : *it, *options_.codepage, &item, &why) ||
        (code && !whole_not_slot_table(item, *code, &why))) {
      return line_fail(line, name + ": " + why);
    }
    std::optional<std::string> six = store_->put(item, code, &why);
    if (!six) return line_fail(line, name + ": " + why);
    result_.values += *six != kBlank ? 1 : 0;
    slot = *six;
  }
  return true;
}

bool Importer::read_rows() {
  std::string text;
  std::size_t line = 0;
  bool decided = false;
  while (std::getline(rows_, text)) {
    ++line;
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    // With exceptions turned off, a syntax error gives a discarded value, which is reported with
    // its line number. Blank lines are skipped above but still counted, so the number matches the
    // input.
    Json row = Json::parse(text, nullptr, false);
    if (row.is_discarded() || !row.is_object()) return line_fail(line, "not a JSON object");
    bool table_form = row.contains("_record");
    // The first row settles which form the input has, and each later row must have the same one,
    // since the two forms fill different structures and resolve_old_pointers chooses its rule by
    // this flag.
    if (!decided) {
      decided = true;
      result_.table_rows = table_form;
      if (table_form && !table_) {
        result_.usage = true;
        return line_fail(line, "the rows of export --table name their records: give the table with --table");
      }
    } else if (table_form != result_.table_rows) {
      return line_fail(line, result_.table_rows ? "a value's row among the rows of a table"
                                                : "a record's row among the rows of values");
    }
    ++result_.rows;
    if (!(table_form ? table_row(line, row) : value_row(line, row))) return false;
  }
  // getline stops at the end of the input and on a read error alike; without this test a broken
  // input would pass for a short one.
  if (rows_.bad()) return fail(options_.input_name + ": cannot be read");
  return true;
}

// Every pointer field the rows did not give a value gets one from the old
// pointer it holds: blank stays blank, a value the rows moved follows it, and
// anything else would designate bytes of another file.
bool Importer::resolve_old_pointers() {
  if (!table_) return true;
  const std::size_t n = table_->pointer_fields.size();
  std::string six;
  for (std::uint32_t i = 0; i < result_.records; ++i) {
    for (std::size_t k = 0; k < n; ++k) {
      std::optional<std::string>& slot = fresh_[static_cast<std::size_t>(i) * n + k];
      // A slot the rows have filled is final; the old pointer is read only for the others.
      if (slot) continue;
      if (!old_pointer(i, k, &six)) return false;
      store::ValuePointer p;
      if (store::parse_pointer(six, &p) == 0 && p.state == store::kPointerBlank) {
        slot = kBlank;
        continue;
      }
      // Rows of records carry no old pointers to follow, so a field still open here that is not
      // blank is lost. With rows of values, the map gives the new pointer of the block the old one
      // designated.
      if (result_.table_rows) {
        lose(i, k,
             !seen_[i] ? "no row holds the record"
                       : "its row holds no value for it (" + hex(six) + " did not validate, or was left out)");
      } else if (auto it = moved_.find(six); it != moved_.end()) {
        slot = it->second;
        continue;
      } else {
        lose(i, k, "no row holds the value of " + hex(six));
      }
      // A lost field is made blank as well, so each slot is set when the loops end. The count
      // below and write_table both dereference the slots without asking.
      slot = kBlank;
    }
  }
  for (const std::optional<std::string>& s : fresh_) result_.pointers += *s != kBlank ? 1 : 0;
  // Losses stop the import here, before the table's copy is begun, unless force is set; the count
  // covers the whole table, not just the first loss.
  if (result_.lost_count != 0 && !options_.force) {
    return fail(std::to_string(result_.lost_count) +
                " pointer fields would lose their value; --force makes them blank");
  }
  return true;
}

// A copy of the table with only the six bytes of each pointer field changed.
bool Importer::write_table() {
  if (!table_) return true;
  // The work path is recorded before the copy is made, so that discard_work can find the file if a
  // later step fails.
  table_->work = work_path(table_->target, "import");
  if (!copy_to_new_file(files_, table_->held->handle(), table_->work, &result_.problem)) return false;
  int out = 0;
  if (int e = files_.open(table_->work, dos::kReadWrite | dos::kDenyAll, &out)) {
    return fail(table_->work + ": " + open_problem(e, table_->work));
  }
  const TableLayout& l = table_->layout;
  const std::size_t n = table_->pointer_fields.size();
  bool ok = true;
  // The slots are walked in the same record and field order in which they were laid out. A failed
  // or short write ends both loops.
  for (std::uint32_t i = 0; i < l.records && ok; ++i) {
    for (std::size_t k = 0; k < n && ok; ++k) {
      const std::string& six = *fresh_[static_cast<std::size_t>(i) * n + k];
      std::uint64_t at = l.header_length + static_cast<std::uint64_t>(i) * l.record_length +
                         l.fields[table_->pointer_fields[k]].offset;
      std::uint32_t put = 0;
      ok = files_.write_at(out, static_cast<std::uint32_t>(at), six.data(), kPointer, &put) == dos::kOk &&
           put == kPointer;
    }
  }
  // The call stands to the left of && so that the commit and the close still run after a failed
  // write, and the handle does not stay open.
  ok = files_.commit(out) == dos::kOk && ok;
  ok = files_.close(out) == dos::kOk && ok;
  if (!ok) return fail(table_->work + ": cannot be written");
  return true;
}

bool Importer::commit() {
  // A backup is needed only when the table is to be replaced under its own name, and it is made
  // before either file is moved, so a failure here leaves the originals in place.
  if (table_ && options_.table_output.empty() && !keep_backup(options_.table, &result_.backup, &result_.problem)) {
    return false;
  }
  committing_ = true;
  // The value file goes first, so that the rewritten table does not appear before the blocks its
  // pointers designate. If this step fails, the table is not touched.
  if (!put_in_place(files_, work_, dbv_, &result_.problem)) return false;
  if (!table_) return true;
  if (!put_in_place(files_, table_->work, table_->target, &result_.problem)) return false;
  result_.table_written = table_->target;
  // A table under a new name needs its memo files beside it; one replaced in place already has
  // them.
  return options_.table_output.empty() ||
         copy_memo_files(files_, memo_copies(options_.table, options_.table_output), &result_.problem);
}

void Importer::discard_work() {
  // The store is let go before the work file it was writing is deleted.
  store_.reset();
  if (committing_) return;
  if (!work_.empty()) discard(work_);
  if (table_ && !table_->work.empty()) discard(table_->work);
}

bool Importer::run() {
  std::error_code e;
  // exists follows a symbolic link and is false when the target is missing, so the link itself is
  // tested too.
  if (std::filesystem::exists(dbv_, e) || std::filesystem::is_symlink(dbv_, e)) {
    return fail(dbv_ + ": exists; import makes a new file");
  }
  if (!options_.table_output.empty() &&
      (std::filesystem::exists(options_.table_output, e) || std::filesystem::is_symlink(options_.table_output, e))) {
    return fail(options_.table_output + ": exists; import writes the table to a new file");
  }
  if (!options_.table_output.empty()) {
    // Looked at before any work starts, so that an existing memo file is found now rather than
    // after the new value file is in place.
    for (const MemoCopy& c : memo_copies(options_.table, options_.table_output)) {
      if (std::filesystem::exists(c.to, e))
        return fail(c.to + ": exists; the new table's memo file would be written there");
    }
  }
  if (!open_table()) return false;
  work_ = work_path(dbv_, "import");
  store_ = std::make_unique<NewStore>(files_);
  if (!store_->open(work_, &result_.problem)) return false;
  if (!read_rows()) return false;
  if (!store_->close()) return fail(work_ + ": cannot be written");
  // The store is closed and destroyed before check_file reads the work file back from disk.
  store_.reset();
  if (!resolve_old_pointers()) return false;
  Report report;
  std::string problem;
  if (!check_file(files_, work_, &report, &result_.bytes, &problem)) return fail(problem);
  // Soundness alone is not enough: the file must also hold exactly as many value blocks as put
  // returned pointers that were not blank. A surplus or a missing block ends the import before the
  // table is copied.
  if (!report.sound() || report.value_blocks != result_.values) {
    return fail(work_ + ": the new file is not sound" +
                (report.sound() ? std::string()
                                : ": " + std::to_string(report.findings.front().offset) + ": " +
                                      report.findings.front().sentence));
  }
  if (!write_table()) return false;
  return commit();
}

}  // namespace

// The importer writes into result through a reference, so after a failure the caller still gets
// the counts, the lost pointers and the problem gathered up to then.
ImportResult import_rows(Files& files, std::istream& rows, const std::string& dbv_path, const ImportOptions& options) {
  ImportResult result;
  Importer importer(files, rows, dbv_path, options, result);
  result.imported = importer.run();
  if (!result.imported) importer.discard_work();
  return result;
}

}  // namespace dbv::tools
