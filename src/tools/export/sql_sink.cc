// SQL text that PostgreSQL and SQLite both run as it stands: identifiers in
// double quotes, strings in single quotes with the quote doubled (never a
// backslash escape), TRUE and FALSE, and one transaction around it all.
#include "tools/common/row_sink.h"

namespace dbv::tools {

namespace {

std::string quoted(const std::string& text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    if (c == quote) out += quote;
    out += c;
  }
  return out + quote;
}

// "YYYY-MM-DD", as the export gives a date; a table's date field may hold other text.
bool iso_date_text(const Json& v) {
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A value in its column: a number column takes only numbers, a logical
// column only logicals, a date column only dates; any other column (text,
// and the values of pointer fields, whatever their type) takes the value's
// text, or its JSON form.
std::string literal(const Json& v, const std::string& type) {
  if (v.is_null()) return "NULL";
  if (starts_with(type, "NUMERIC") || type == "INTEGER" || type == "REAL") {
    return v.is_number() ? json_text(v) : v.is_boolean() ? (v.get<bool>() ? "1" : "0") : "NULL";
  }
  if (type == "BOOLEAN") return v.is_boolean() ? (v.get<bool>() ? "TRUE" : "FALSE") : "NULL";
  if (type == "DATE") return iso_date_text(v) ? quoted(v.get<std::string>(), '\'') : "NULL";
  return quoted(v.is_string() ? v.get<std::string>() : json_text(v), '\'');
}

class Sql : public RowSink {
 public:
  Sql(std::ostream& out, const std::string& table, std::vector<Column> columns)
      : out_(out), table_(quoted(table, '"')), columns_(std::move(columns)) {
    out_ << "BEGIN;\nCREATE TABLE " << table_ << " (";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const Column& c = columns_[i];
      out_ << (i ? ", " : "") << quoted(c.name, '"') << " " << (c.type.empty() ? "TEXT" : c.type)
           << (c.primary_key ? " PRIMARY KEY" : "");
    }
    out_ << ");\n";
    for (const Column& c : columns_) {
      if (c.indexed) {
        out_ << "CREATE INDEX " << quoted(table + "_" + c.name, '"') << " ON " << table_ << " (" << quoted(c.name, '"')
             << ");\n";
      }
    }
  }
  void write(const Json& row) override {
    out_ << "INSERT INTO " << table_ << " VALUES (";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      auto it = row.find(columns_[i].name);
      out_ << (i ? ", " : "") << (it == row.end() ? "NULL" : literal(*it, columns_[i].type));
    }
    out_ << ");\n";
  }
  bool finish(std::string* error) override {
    out_ << "COMMIT;\n";
    out_.flush();
    if (out_) return true;
    *error = kOutputNotWritten;
    return false;
  }

 private:
  std::ostream& out_;
  std::string table_;
  std::vector<Column> columns_;
};

}  // namespace

std::unique_ptr<RowSink> sql_sink(std::ostream& out, const std::string& table, std::vector<Column> columns) {
  return std::make_unique<Sql>(out, table, std::move(columns));
}

}  // namespace dbv::tools
