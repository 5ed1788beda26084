/*
 * Exports a dBase table as rows with its pointer and memo fields resolved, or reports the table's
 * layout. Both go through choose_fields, so they agree on which fields hold pointers. When the
 * caller names no pointer fields, the whole table is read once to test the candidates before the
 * export reads it again for its rows. Each record travels from shapelib's buffer through the
 * FieldReader into a JSON row and on to the sink. Opening uses file-level statics, so two tables
 * must not be opened at the same moment.
 */
#include "tools/export/dbf_export.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>

#ifdef DBV_HAVE_SHAPELIB
#include <shapefil.h>
#endif

#include "store/values/pointer.h"
#include "tools/export/dbf_fields.h"

namespace dbv::tools {

namespace {

// The first bytes of a table's header: its version at 0, its language driver at 29.
constexpr std::size_t kVersionByte = 0;
constexpr std::size_t kLanguageDriverByte = 29;
// Taken from the store, so the width tests here follow the size of its pointers.
constexpr std::size_t kPointerWidth = store::kPointerSize;

// Returns at most 32 bytes: fewer from a short file, none when the file cannot be opened. Callers
// must check the size before they index into it.
std::string table_head(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string head(32, '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, file.gcount())));
  return head;
}

// Language-driver bytes and the code pages they name.
constexpr std::pair<std::uint8_t, int> kLanguageDrivers[] = {
    {0x01, 437},  {0x02, 850},  {0x03, 1252}, {0x08, 865},  {0x09, 437},  {0x0A, 850},  {0x0B, 437},  {0x0D, 437},
    {0x0E, 850},  {0x0F, 437},  {0x10, 850},  {0x11, 437},  {0x12, 850},  {0x13, 932},  {0x14, 850},  {0x15, 437},
    {0x16, 850},  {0x17, 865},  {0x18, 437},  {0x19, 437},  {0x1A, 850},  {0x1B, 437},  {0x1C, 863},  {0x1D, 850},
    {0x1F, 852},  {0x22, 852},  {0x23, 852},  {0x24, 860},  {0x25, 850},  {0x26, 866},  {0x37, 850},  {0x40, 852},
    {0x4D, 936},  {0x4E, 949},  {0x4F, 950},  {0x50, 874},  {0x57, 1252}, {0x58, 1252}, {0x59, 1252}, {0x64, 852},
    {0x65, 866},  {0x66, 865},  {0x67, 861},  {0x6A, 737},  {0x6B, 857},  {0x6C, 863},  {0x78, 950},  {0x79, 949},
    {0x7A, 936},  {0x7B, 932},  {0x7C, 874},  {0x7D, 1255}, {0x7E, 1256}, {0x86, 737},  {0x87, 852},  {0x88, 857},
    {0xC8, 1250}, {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253}, {0xCC, 1257},
};

}  // namespace

std::optional<std::string> table_codepage(const std::string& table_path) {
  std::string head = table_head(table_path);
  if (head.size() <= kLanguageDriverByte) return std::nullopt;
  auto driver = static_cast<std::uint8_t>(head[kLanguageDriverByte]);
  // A byte that is not in the list, 0 included, names no code page. Byte 0x03 gives "1252" and
  // byte 0x26 gives "CP866"; three pages go without the prefix.
  for (auto [byte, page] : kLanguageDrivers) {
    if (byte == driver)
      return page == 437 || page == 850 || page == 1252 ? std::to_string(page) : "CP" + std::to_string(page);
  }
  return std::nullopt;
}

// Gives both counts and the first record with other text, so that the user can look there and
// decide whether to name the field.
std::string undecided_text(const std::string& table_path, const UndecidedField& f) {
  auto records = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); };
  return table_path + ": field " + f.name + " holds pointers in " + records(f.pointers) + " and other text in " +
         records(f.others) + " (the first: record " + std::to_string(f.first_other) +
         "), so it is not taken for a pointer field";
}

std::string table_name(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = base.find_last_of('.');
  // "data/a.b.dbf" gives "a.b"; a name that only starts with a dot keeps it.
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

#ifdef DBV_HAVE_SHAPELIB

namespace {

// Owns the handle through a unique_ptr, so the many early returns below need no close of their
// own.
struct Closer {
  void operator()(DBFInfo* h) const { DBFClose(h); }
};

// Shapelib opens NAME.dbf or NAME.DBF whatever the name it is given; the hook
// hands it the table's own path instead, so that any name can be read. The
// hooks carry no context of their own, hence the two statics, set only while
// one table is being opened.
SAFile (*default_open)(const char*, const char*) = nullptr;
const std::string* opening = nullptr;

// The library's own messages name neither the file nor the record: the
// callers say what failed instead.
void quiet(const char*) {}

SAFile open_table(const char* name, const char* access) {
  std::string_view n(name);
  bool table = n.size() >= 4 && (n.substr(n.size() - 4) == ".dbf" || n.substr(n.size() - 4) == ".DBF");
  // Only the table's own name is replaced; companion files that shapelib looks for, such as a .cpg
  // file, are opened under the name it asks for.
  return default_open(table && opening ? opening->c_str() : name, access);
}

DBFHandle open_any_name(const std::string& path) {
  SAHooks hooks;
  SASetupDefaultHooks(&hooks);
  // open_table needs the original function for the real open, so it is saved before the hook takes
  // its place.
  default_open = hooks.FOpen;
  hooks.FOpen = open_table;
  hooks.Error = quiet;
  opening = &path;
  DBFHandle h = DBFOpenLL(path.c_str(), "rb", &hooks);
  // Cleared at once, whether the open worked or not, because the string belongs to the caller.
  opening = nullptr;
  return h;
}

std::string upper(std::string s) {
  // toupper is undefined for negative values, and bytes above 0x7F are negative where char is
  // signed, hence the inner cast.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The declared type of a field that is no pointer field, from its letter,
// width and decimals, as PostgreSQL and SQLite both take it.
std::string declared_type(const TableField& f) {
  // An N field of width 10 with 2 decimals gives "NUMERIC(10,2)". Letters without a case of their
  // own, the memo letter M among them, become TEXT.
  switch (f.type) {
    case 'C': return "CHAR(" + std::to_string(f.width) + ")";
    case 'N':
    case 'F': return "NUMERIC(" + std::to_string(f.width) + "," + std::to_string(f.decimals) + ")";
    case 'D': return "DATE";
    case 'L': return "BOOLEAN";
    default: return "TEXT";
  }
}

// A value a pointer field can hold: blank, or six characters in the pointer form.
bool pointer_like(std::string_view six) {
  store::ValuePointer p;
  // The parsed pointer is dropped: the answer is about the form of the six characters alone, not
  // about whether a block lies there.
  return store::parse_pointer(six, &p) == 0;
}

bool read_fields(DBFHandle h, const std::vector<std::string>& pointer_fields, std::vector<TableField>* fields,
                 std::string* error, FieldsProblem* problem) {
  int n = DBFGetFieldCount(h);
  std::size_t offset = 1;  // behind the record's deletion flag
  for (int i = 0; i < n; ++i) {
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    int width = 0;
    int decimals = 0;
    DBFGetFieldInfo(h, i, name, &width, &decimals);
    TableField f{name, DBFGetNativeFieldType(h, i), offset, static_cast<std::size_t>(width), decimals, false};
    // shapelib's field information has no offset, so it is summed from the widths: 10 and 6 give
    // offsets 1 and 11.
    offset += f.width;
    fields->push_back(f);
  }
  // Field names match as dBase matches them, whatever their letter case.
  std::set<std::string> wanted;
  // A name given twice, or in two letter cases, counts once.
  for (const std::string& name : pointer_fields) wanted.insert(upper(name));
  // Settled before the loop, because the loop empties the set as it finds the names. Testing the
  // set itself would switch the remaining fields to the width rule once the last name was found.
  const bool named = !wanted.empty();
  for (TableField& f : *fields) {
    // The erase both looks the name up and strikes it off, so that names still in the set
    // afterwards match no field.
    f.pointer = named ? wanted.erase(upper(f.name)) != 0 : f.type == 'C' && f.width == kPointerWidth;
    // Only a named field can fail here, since the rule for unnamed ones already asks for this
    // width.
    if (f.pointer && f.width != kPointerWidth) {
      // Six bytes read or written there would reach into the next field.
      *error = "the field " + f.name + " is " + std::to_string(f.width) +
               " characters wide; a pointer field is six characters wide";
      *problem = FieldsProblem::kNamed;
      return false;
    }
  }
  // Names are left over; the message gives the first in sorted order, in upper case.
  if (!wanted.empty()) {
    *error = "the table has no field " + *wanted.begin();
    *problem = FieldsProblem::kNamed;
    return false;
  }
  return true;
}

// Without named fields, a six-byte character field is taken for a pointer
// field only when every value it holds could be a pointer: a code such as
// "ABC123" in such a field is text, and must come out as text. A field left
// out that holds pointer forms all the same is undecided.
bool keep_pointer_like_fields(DBFHandle h, const std::string& path, std::size_t record_size,
                              std::vector<TableField>* fields, std::vector<UndecidedField>* undecided,
                              std::string* error) {
  // Counts for each field, at the same index as in `fields`.
  std::vector<UndecidedField> seen(fields->size());
  int records = DBFGetRecordCount(h);
  // Deleted records are tested too, so one of them can be enough to make a field text.
  for (int i = 0; i < records; ++i) {
    const char* tuple = DBFReadTuple(h, i);
    if (tuple == nullptr) {
      *error = path + ": record " + std::to_string(i + 1) + " cannot be read";
      return false;
    }
    std::string_view record(tuple, record_size);
    for (std::size_t k = 0; k < fields->size(); ++k) {
      TableField& f = (*fields)[k];
      // The test is on type and width, not on the pointer mark, so that counting goes on after a
      // field has lost its mark. Otherwise pointers after the first other text would be missed.
      if (f.type != 'C' || f.width != kPointerWidth) continue;
      std::string_view six = record.substr(f.offset, f.width);
      if (!pointer_like(six)) {
        // The old count is 0 just once, so the first such record is kept, numbered from 1.
        if (seen[k].others++ == 0) seen[k].first_other = static_cast<std::uint32_t>(i) + 1;
        f.pointer = false;
      } else if (six.find_first_not_of(' ') != std::string_view::npos) {
        // A blank value counts for neither side, since it fits both a pointer field and a text
        // field.
        ++seen[k].pointers;
      }
    }
  }
  for (std::size_t k = 0; k < fields->size(); ++k) {
    // Pointers in records 1 and 2 and "ABC123" in record 3 give 2 pointers, 1 other and first
    // other 3: the field is text, and the caller is told. A field with only other text and blanks
    // is plain text and goes unmentioned.
    if (seen[k].pointers != 0 && seen[k].others != 0) {
      seen[k].name = (*fields)[k].name;
      undecided->push_back(seen[k]);
    }
  }
  return true;
}

// The fields of the table and which of them hold pointers; the table stays open at `h`.
bool choose_fields(DBFHandle h, const std::string& path, const std::vector<std::string>& pointer_fields,
                   std::vector<TableField>* fields, std::vector<UndecidedField>* undecided, std::string* error,
                   FieldsProblem* problem) {
  // The message gets the table's path in front here; the kind of problem has already been set by
  // read_fields.
  if (!read_fields(h, pointer_fields, fields, error, problem)) {
    *error = path + ": " + *error;
    return false;
  }
  // The last field ends the record's used part: offset 11 and width 6 give 17 bytes. Without
  // fields the flag byte remains.
  std::size_t record_size = fields->empty() ? 1 : fields->back().offset + fields->back().width;
  // The fields are read from the record that shapelib hands back, never beyond it.
  if (record_size > static_cast<std::size_t>(std::max(h->nRecordLength, 0))) {
    *error = path + ": its fields are wider than its records";
    *problem = FieldsProblem::kTable;
    return false;
  }
  // Fields the caller named are taken at their word, without a look at their values. The scan has
  // to follow the width check above, as it reads each record up to record_size.
  if (pointer_fields.empty() && !keep_pointer_like_fields(h, path, record_size, fields, undecided, error)) {
    *problem = FieldsProblem::kTable;
    return false;
  }
  return true;
}

}  // namespace

bool export_table(const std::string& table_path, ByteSource& dbv, const std::vector<Region>& blocks,
                  const TableExportOptions& options, TableExportCount* count, std::string* error) {
  std::unique_ptr<DBFInfo, Closer> h(open_any_name(table_path));
  if (!h) {
    *error = table_path + ": cannot be read as a dBase table";
    return false;
  }
  std::vector<TableField> fields;
  // The undecided fields reach the caller through `count` even when the export goes on, so they
  // can be reported beside a result.
  if (!choose_fields(h.get(), table_path, options.pointer_fields, &fields, &count->undecided, error, &count->problem)) {
    return false;
  }
  std::vector<TableField> shown;
  // Columns come out in the order asked for, not in the table's order. The pointer fields were
  // chosen before this step, so leaving one out does not change how the others are read.
  for (const std::string& name : options.columns) {
    auto f =
        std::find_if(fields.begin(), fields.end(), [&](const TableField& t) { return upper(t.name) == upper(name); });
    if (f == fields.end()) {
      *error = table_path + ": the table has no field " + upper(name);
      count->problem = FieldsProblem::kNamed;
      return false;
    }
    shown.push_back(*f);
  }
  if (options.columns.empty()) shown = fields;
  std::unique_ptr<MemoFile> memos;
  // The memo file is opened only when a memo field will be shown, so a table whose memo file is
  // missing can still be exported without those fields.
  if (!options.no_memo && std::any_of(shown.begin(), shown.end(), [](const TableField& f) { return f.type == 'M'; })) {
    std::string head = table_head(table_path);
    memos = open_memo_file(table_path, head.empty() ? 0 : static_cast<std::uint8_t>(head[kVersionByte]), error,
                           options.memo_path);
    if (!memos) return false;
  }
  FieldReader reader(dbv, blocks, *options.codepage, memos.get());
  int records = DBFGetRecordCount(h.get());
  // Measured over all the fields, not just the shown ones, because offsets count from the start of
  // the full record.
  std::size_t record_size = fields.empty() ? 1 : fields.back().offset + fields.back().width;
  std::vector<Column> columns{{"_record", "INTEGER", true}, {"_deleted", "BOOLEAN"}};
  for (const TableField& f : shown) {
    // A pointer field gets no declared type, because the values it designates need not share one.
    columns.push_back(Column{f.name, f.pointer ? "" : declared_type(f)});
    if (f.pointer && options.pointer_columns) columns.push_back(Column{f.name + "_ptr", "TEXT", false, true});
  }
  columns.push_back(Column{"_errors", "TEXT"});
  // Made after the checks on fields, columns and memo file, so a refusal there leaves no output
  // begun.
  std::unique_ptr<RowSink> sink = options.make_sink(columns, error);
  if (!sink) return false;
  for (int i = 0; i < records; ++i) {
    const char* tuple = DBFReadTuple(h.get(), i);
    if (tuple == nullptr) {
      *error = table_path + ": record " + std::to_string(i + 1) + " cannot be read";
      return false;
    }
    std::string_view record(tuple, record_size);
    const bool deleted = DBFIsRecordDeleted(h.get(), i) != 0;
    // Comes before the test for deleted records, so progress reaches the total even when some are
    // skipped.
    if (options.progress) options.progress(static_cast<std::uint64_t>(i) + 1, static_cast<std::uint64_t>(records));
    if (deleted && options.skip_deleted) continue;
    // The number is the record's place in the table, so skipped records leave gaps: with record 2
    // deleted, the rows are 1 and 3.
    Json row{{"_record", i + 1}, {"_deleted", deleted}};
    Json errors = Json::array();
    for (const TableField& f : shown) {
      // With no_memo no memo file was opened, so the field is null and the reader is not asked.
      row[f.name] = f.type == 'M' && options.no_memo ? Json(nullptr) : reader.read(f, record, errors);
      std::string_view six = record.substr(f.offset, std::min<std::size_t>(f.width, 6));
      // A blank pointer leaves this member out of the row instead of writing the hexadecimal of
      // six blanks.
      if (f.pointer && options.pointer_columns && six.find_first_not_of(' ') != std::string_view::npos) {
        row[f.name + "_ptr"] = hex(six);
      }
    }
    if (!errors.empty()) {
      // An error with a "memo" member is a memo that could not be read; the others count as
      // unresolved pointers. One row can add to both.
      for (const Json& e : errors) ++(e.contains("memo") ? count->unread_memos : count->unresolved);
      row["_errors"] = std::move(errors);
    }
    sink->write(row);
    // Counts rows handed to the sink, so skipped records are not in it.
    ++count->records;
  }
  // Success depends on this last step as well; the early returns above leave the sink unfinished.
  return sink->finish(error);
}

bool read_table_layout(const std::string& table_path, const std::vector<std::string>& pointer_fields,
                       TableLayout* layout, std::string* error) {
  std::unique_ptr<DBFInfo, Closer> h(open_any_name(table_path));
  if (!h) {
    *error = table_path + ": cannot be read as a dBase table";
    // A table that cannot be opened is marked as a problem of the table, not of a field name.
    layout->problem = FieldsProblem::kTable;
    return false;
  }
  if (!choose_fields(h.get(), table_path, pointer_fields, &layout->fields, &layout->undecided, error,
                     &layout->problem)) {
    return false;
  }
  // The lengths are signed in shapelib; negative ones become 0 before the conversion, where they
  // would otherwise turn into huge offsets.
  layout->header_length = static_cast<std::uint32_t>(std::max(h->nHeaderLength, 0));
  layout->record_length = static_cast<std::uint32_t>(std::max(h->nRecordLength, 0));
  layout->records = static_cast<std::uint32_t>(std::max(DBFGetRecordCount(h.get()), 0));
  return true;
}

#else

// A build without shapelib keeps both functions, so callers need no conditions of their own and
// find out from the error text.
bool read_table_layout(const std::string&, const std::vector<std::string>&, TableLayout*, std::string* error) {
  *error = "this dbv was built without dBase table support (shapelib)";
  return false;
}

bool export_table(const std::string&, ByteSource&, const std::vector<Region>&, const TableExportOptions&,
                  TableExportCount*, std::string* error) {
  *error = "this dbv was built without dBase table support (shapelib)";
  return false;
}

#endif

}  // namespace dbv::tools
