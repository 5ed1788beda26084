/*
 * Reads a dBase table through shapelib and hands each record to a sink as one JSON row, its
 * pointer fields resolved by a FieldReader over the DBV bytes. Both the export and the layout
 * reader open the table by its exact path, work out where each field lies in the record, and
 * refuse a table whose fields would reach past the record's end. Rows go out one at a time, and
 * the sink's finish decides the final result. Opening uses file-level statics, so two tables must
 * not be opened at the same moment.
 */
#include "tools/dbf_export.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#ifdef DBV_HAVE_SHAPELIB
#include <shapefil.h>
#endif

#include "tools/dbf_fields.h"

namespace dbv::tools {

std::string table_name(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = base.find_last_of('.');
  // Only the last extension goes: "data/a.b.dbf" gives "a.b". A name whose only dot comes first,
  // such as ".dbf", is kept whole.
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

#ifdef DBV_HAVE_SHAPELIB

namespace {

// Lets a unique_ptr own the handle, so that each early return closes the table.
struct Closer {
  void operator()(DBFInfo* h) const { DBFClose(h); }
};

// Shapelib opens NAME.dbf or NAME.DBF whatever the name it is given; the hook
// hands it the table's own path instead, so that any name can be read. The
// hooks carry no context of their own, hence the two statics, set only while
// one table is being opened.
SAFile (*default_open)(const char*, const char*) = nullptr;
const std::string* opening = nullptr;

SAFile open_table(const char* name, const char* access) {
  std::string_view n(name);
  bool table = n.size() >= 4 && (n.substr(n.size() - 4) == ".dbf" || n.substr(n.size() - 4) == ".DBF");
  // Names with another ending pass unchanged, because shapelib also looks for companion files,
  // such as the .cpg file that names a code page.
  return default_open(table && opening ? opening->c_str() : name, access);
}

DBFHandle open_any_name(const std::string& path) {
  SAHooks hooks;
  SASetupDefaultHooks(&hooks);
  // Saved before it is replaced, since open_table calls it for the real open.
  default_open = hooks.FOpen;
  hooks.FOpen = open_table;
  opening = &path;
  DBFHandle h = DBFOpenLL(path.c_str(), "rb", &hooks);
  // The pointer refers to the caller's string, so it must not outlive this call.
  opening = nullptr;
  return h;
}

bool read_fields(DBFHandle h, const std::vector<std::string>& pointer_fields, std::vector<TableField>* fields,
                 std::string* error) {
  int n = DBFGetFieldCount(h);
  std::size_t offset = 1;  // behind the record's deletion flag
  for (int i = 0; i < n; ++i) {
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    int width = 0;
    int decimals = 0;
    DBFGetFieldInfo(h, i, name, &width, &decimals);
    TableField f{name, DBFGetNativeFieldType(h, i), offset, static_cast<std::size_t>(width), decimals, false};
    // Fields lie back to back behind the flag byte: widths 10 and 6 give offsets 1 and 11.
    offset += f.width;
    fields->push_back(f);
  }
  std::set<std::string> wanted(pointer_fields.begin(), pointer_fields.end());
  for (TableField& f : *fields) {
    f.pointer = wanted.empty() ? f.type == 'C' && f.width == 6 : wanted.erase(f.name) != 0;
  }
  if (!wanted.empty()) {
    *error = "the table has no field " + *wanted.begin();
    return false;
  }
  return true;
}

}  // namespace

bool export_table(const std::string& table_path, std::span<const std::uint8_t> dbv, const Report& report,
                  const TableExportOptions& options, TableExportCount* count, std::string* error) {
  std::unique_ptr<DBFInfo, Closer> h(open_any_name(table_path));
  if (!h) {
    *error = table_path + ": cannot be read as a dBase table";
    return false;
  }
  std::vector<TableField> fields;
  if (!read_fields(h.get(), options.pointer_fields, &fields, error)) return false;
  std::vector<std::string> columns{"_record", "_deleted"};
  for (const TableField& f : fields) columns.push_back(f.name);
  columns.push_back("_errors");
  // The sink is made only after the table has been accepted, so a refused table never starts an
  // output.
  std::unique_ptr<RowSink> sink = options.make_sink(columns, error);
  if (!sink) return false;
  FieldReader reader(dbv, report, *options.codepage);
  int records = DBFGetRecordCount(h.get());
  // The end of the last field: offset 11 and width 6 give 17 bytes. A table without fields still
  // has its one flag byte.
  std::size_t record_size = fields.empty() ? 1 : fields.back().offset + fields.back().width;
  // The fields are read from the record that shapelib hands back, never beyond it.
  if (record_size > static_cast<std::size_t>(std::max(h->nRecordLength, 0))) {
    *error = table_path + ": its fields are wider than its records";
    return false;
  }
  for (int i = 0; i < records; ++i) {
    const char* tuple = DBFReadTuple(h.get(), i);
    if (tuple == nullptr) {
      *error = table_path + ": record " + std::to_string(i + 1) + " cannot be read";
      return false;
    }
    // A view into shapelib's own record buffer, which the next record read overwrites, so nothing
    // may hold on to it beyond this turn of the loop.
    std::string_view record(tuple, record_size);
    Json row{{"_record", i + 1}, {"_deleted", DBFIsRecordDeleted(h.get(), i) != 0}};
    Json errors = Json::array();
    for (const TableField& f : fields) row[f.name] = reader.read(f, record, errors);
    // The column is declared for the whole table, but a row has the member only when one of its
    // fields reported an error.
    if (!errors.empty()) {
      count->unresolved += errors.size();
      row["_errors"] = std::move(errors);
    }
    sink->write(row);
    ++count->records;
    if (options.progress) options.progress(static_cast<std::uint64_t>(i) + 1, static_cast<std::uint64_t>(records));
  }
  // Reached only after the last record; a record that cannot be read returns earlier, without
  // finishing the sink.
  return sink->finish(error);
}

bool read_table_layout(const std::string& table_path, const std::vector<std::string>& pointer_fields,
                       TableLayout* layout, std::string* error) {
  std::unique_ptr<DBFInfo, Closer> h(open_any_name(table_path));
  if (!h) {
    *error = table_path + ": cannot be read as a dBase table";
    return false;
  }
  if (!read_fields(h.get(), pointer_fields, &layout->fields, error)) return false;
  // shapelib keeps these as signed integers; a negative one becomes 0 here instead of a huge
  // unsigned number.
  layout->header_length = static_cast<std::uint32_t>(std::max(h->nHeaderLength, 0));
  layout->record_length = static_cast<std::uint32_t>(std::max(h->nRecordLength, 0));
  layout->records = static_cast<std::uint32_t>(std::max(DBFGetRecordCount(h.get()), 0));
  std::size_t record_size = layout->fields.empty() ? 1 : layout->fields.back().offset + layout->fields.back().width;
  if (record_size > layout->record_length) {
    *error = table_path + ": its fields are wider than its records";
    return false;
  }
  return true;
}

#else

// Without shapelib the same two functions still exist, so callers link unchanged and get the
// reason as an error at run time.
bool read_table_layout(const std::string&, const std::vector<std::string>&, TableLayout*, std::string* error) {
  *error = "this dbv was built without dBase table support (shapelib)";
  return false;
}

bool export_table(const std::string&, std::span<const std::uint8_t>, const Report&, const TableExportOptions&,
                  TableExportCount*, std::string* error) {
  *error = "this dbv was built without dBase table support (shapelib)";
  return false;
}

#endif

}  // namespace dbv::tools
