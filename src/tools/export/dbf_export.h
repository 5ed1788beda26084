// Migration from the application's tables: every record of a dBase table with
// every field, its pointer fields resolved to the values they designate in a
// DBV file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/common/byte_source.h"
#include "tools/common/codepage.h"
#include "tools/common/row_sink.h"
#include "tools/export/dbf_fields.h"
#include "tools/verify/verify.h"

namespace dbv::tools {

struct TableExportOptions {
  // The fields holding pointers, and no other; each must be six characters
  // wide. Empty: every character field six bytes wide whose every value is
  // blank or in the pointer form.
  std::vector<std::string> pointer_fields;
  const Transcoder* codepage = nullptr;  // REQUIRES: set
  // Makes the sink once the table's columns are known; null with the error set.
  std::function<std::unique_ptr<RowSink>(const std::vector<Column>& columns, std::string* error)> make_sink;
  // Each pointer field NAME has a column NAME_ptr beside it: the pointer as
  // written in the table, in hexadecimal, indexed.
  bool pointer_columns = false;
  // Only these fields, in this order (names in any letter case); empty: every field.
  std::vector<std::string> columns;
  bool skip_deleted = false;  // leave out the records marked deleted
  std::string memo_path;      // the memo file, when it is not the one beside the table by its name
  bool no_memo = false;       // read no memo file: memo fields are null
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

// A character field six bytes wide that the choice without named fields
// leaves out although some of its values are in the pointer form: text in a
// pointer field, or a pointer in a field of text. Only the user can tell.
struct UndecidedField {
  std::string name;
  std::size_t pointers = 0;       // records holding a pointer form, blanks not counted
  std::size_t others = 0;         // records holding other text
  std::uint32_t first_other = 0;  // the first of them, from 1
};

// "TABLE: field NAME holds pointers in N records and other text in M (the
// first: record R), so it is not taken for a pointer field"
std::string undecided_text(const std::string& table_path, const UndecidedField& field);

// Why a table's fields could not be taken as asked.
enum class FieldsProblem {
  kNone,
  kTable,  // the table cannot be read
  kNamed,  // a field named is missing or not six characters wide, or a column named is missing
};

struct TableExportCount {
  std::size_t records = 0;
  std::size_t unresolved = 0;    // pointer fields that did not validate
  std::size_t unread_memos = 0;  // memo fields whose text could not be read
  std::vector<UndecidedField> undecided;
  FieldsProblem problem = FieldsProblem::kNone;  // when export_table fails
};

// Each row: "_record" (from 1), "_deleted", one member per field, and
// "_errors" (a list of {field, pointer, code, error}) when a pointer field
// did not validate. False with `error` set when the table cannot be read.
// REQUIRES: `blocks` are the value blocks of the verifier's walk of `dbv`, in file order.
bool export_table(const std::string& table_path, ByteSource& dbv, const std::vector<Region>& blocks,
                  const TableExportOptions& options, TableExportCount* count, std::string* error);

// Where a table's records lie, and its fields, each marked whether it holds
// pointers as `export --table` chooses them.
struct TableLayout {
  std::vector<TableField> fields;
  std::uint32_t header_length = 0;  // the first record's offset in the file
  std::uint32_t record_length = 0;  // its deletion flag included
  std::uint32_t records = 0;
  std::vector<UndecidedField> undecided;         // only without named fields
  FieldsProblem problem = FieldsProblem::kNone;  // when read_table_layout fails
};
bool read_table_layout(const std::string& table_path, const std::vector<std::string>& pointer_fields,
                       TableLayout* layout, std::string* error);

// The code page the table's language-driver byte (offset 29 of its header)
// names, as a name Transcoder::open takes; nullopt when it names none.
std::optional<std::string> table_codepage(const std::string& table_path);

// The table's base name without its extension, as a SQLite table name.
std::string table_name(const std::string& table_path);

}  // namespace dbv::tools
