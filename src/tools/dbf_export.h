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

#include "tools/byte_source.h"
#include "tools/codepage.h"
#include "tools/dbf_fields.h"
#include "tools/row_sink.h"
#include "tools/verify.h"

namespace dbv::tools {

struct TableExportOptions {
  // Fields holding pointers; empty means every character field six bytes wide.
  std::vector<std::string> pointer_fields;
  const Transcoder* codepage = nullptr;  // REQUIRES: set
  // Makes the sink once the table's columns are known; null with the error set.
  std::function<std::unique_ptr<RowSink>(const std::vector<Column>& columns, std::string* error)> make_sink;
  // Each pointer field NAME has a column NAME_ptr beside it: the pointer as
  // written in the table, in hexadecimal, indexed.
  bool pointer_columns = false;
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

struct TableExportCount {
  std::size_t records = 0;
  std::size_t unresolved = 0;  // pointer fields that did not validate
  std::size_t unread_memos = 0;  // memo fields whose text could not be read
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
};
bool read_table_layout(const std::string& table_path, const std::vector<std::string>& pointer_fields,
                       TableLayout* layout, std::string* error);

// The code page the table's language-driver byte (offset 29 of its header)
// names, as a name Transcoder::open takes; nullopt when it names none.
std::optional<std::string> table_codepage(const std::string& table_path);

// The table's base name without its extension, as a SQLite table name.
std::string table_name(const std::string& table_path);

}  // namespace dbv::tools
