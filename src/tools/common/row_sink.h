// Where exported rows go: JSON Lines, CSV or a SQLite table. A row is a JSON
// object; CSV and SQLite take its members by column name.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tools/common/value_json.h"

namespace dbv::tools {

// A column of the rows, with what a SQLite table declares for it.
struct Column {
  std::string name;
  // INTEGER, REAL, TEXT, BLOB, or a table field's CHAR(n), NUMERIC(w,d),
  // DATE, BOOLEAN; "" for values of any type
  std::string type;
  bool primary_key = false;
  bool indexed = false;
};
std::vector<std::string> column_names(const std::vector<Column>& columns);

class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void write(const Json& row) = 0;
  // False with `error` set when the rows could not all be written.
  virtual bool finish(std::string* error) = 0;
};

// The error of a text sink whose stream failed.
inline constexpr char kOutputNotWritten[] = "output could not be written";

// One JSON object a line.
std::unique_ptr<RowSink> jsonl_sink(std::ostream& out);
// A header line of the column names, then one line a row (RFC 4180 quoting).
// Strings go as they are, null as an empty cell, anything else in JSON form.
std::unique_ptr<RowSink> csv_sink(std::ostream& out, std::vector<std::string> columns);
// A table `table` in the database `path`, replaced when it exists, with the
// columns' declared types, primary key and indexes. Strings are TEXT, numbers
// INTEGER or REAL, logicals 0 and 1, null NULL, raw bytes ({"hex": ...}, with
// perhaps "type" and "problem") BLOBs, other arrays and objects JSON text.
// Null with `error` set when the database cannot be written or SQLite is not
// built in.
std::unique_ptr<RowSink> sqlite_sink(const std::string& path, const std::string& table, std::vector<Column> columns,
                                     std::string* error);

// SQL that PostgreSQL and SQLite both run: one transaction of CREATE TABLE
// `table` with the columns' declared types ("" is TEXT) and indexes, then an
// INSERT a row. A value goes into a column of another type as NULL: a number
// column holds numbers, a BOOLEAN column logicals, a DATE column dates; a
// text column takes any value, other than strings in their JSON form.
std::unique_ptr<RowSink> sql_sink(std::ostream& out, const std::string& table, std::vector<Column> columns);

// The JSON form of a row member, made to survive bytes that are not UTF-8.
std::string json_text(const Json& value);

}  // namespace dbv::tools
