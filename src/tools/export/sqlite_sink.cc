#include "tools/common/row_sink.h"

#include <optional>

#ifdef DBV_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace dbv::tools {

#ifdef DBV_HAVE_SQLITE
namespace {

// Doubling a quote inside keeps the name one identifier: n"ame becomes "n""ame".
std::string sql_name(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The bytes of a raw value: {"hex": ...} with perhaps its "type" and "problem".
std::optional<std::string> raw_bytes(const Json& v) {
  if (!v.is_object() || !v.contains("hex") || !v["hex"].is_string()) return std::nullopt;
  // An object with a further member is not a raw value; returning nothing lets `bind` store it as
  // JSON text, with no member lost.
  for (const auto& [key, member] : v.items()) {
    if (key != "hex" && key != "type" && key != "problem") return std::nullopt;
  }
  const std::string& h = v["hex"].get_ref<const std::string&>();
  std::string bytes;
  // Two digits make a byte, so "FF41" gives FF and 41; the bound `i + 1` keeps `substr` on whole
  // pairs.
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) bytes += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return bytes;
}

class Sqlite : public RowSink {
 public:
  Sqlite(sqlite3* db, sqlite3_stmt* insert, std::vector<Column> columns)
      : db_(db), insert_(insert), columns_(std::move(columns)) {}
  ~Sqlite() override {
    // The statement goes first, because sqlite3_close refuses a connection that still has one.
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }

  void write(const Json& row) override {
    if (!error_.empty()) return;
    sqlite3_reset(insert_);
    // A reset keeps the old bindings; without this, a column missing from the row would repeat the
    // previous row's value instead of being NULL.
    sqlite3_clear_bindings(insert_);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      auto it = row.find(columns_[i].name);
      // SQLite numbers its parameters from 1, the columns here count from 0.
      if (it != row.end()) bind(static_cast<int>(i) + 1, *it);
    }
    if (sqlite3_step(insert_) != SQLITE_DONE) error_ = sqlite3_errmsg(db_);
  }

  bool finish(std::string* error) override {
    // After a failed write nothing is committed, and the first error is the one reported.
    if (error_.empty() && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      error_ = sqlite3_errmsg(db_);
    }
    if (error_.empty()) return true;
    *error = error_;
    return false;
  }

 private:
  void bind(int n, const Json& v) {
    if (v.is_string()) {
      const std::string& s = v.get_ref<const std::string&>();
      sqlite3_bind_text(insert_, n, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    } else if (v.is_boolean()) {
      sqlite3_bind_int(insert_, n, v.get<bool>() ? 1 : 0);
    } else if (v.is_number_integer()) {
      sqlite3_bind_int64(insert_, n, v.get<std::int64_t>());
    } else if (v.is_number_float()) {
      sqlite3_bind_double(insert_, n, v.get<double>());
    } else if (std::optional<std::string> bytes = raw_bytes(v)) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes now; `bytes` is gone before the statement is
      // stepped.
      sqlite3_bind_blob64(insert_, n, bytes->data(), bytes->size(), SQLITE_TRANSIENT);
    } else if (!v.is_null()) {
      std::string s = json_text(v);
      sqlite3_bind_text(insert_, n, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
  }

  sqlite3* db_;
  sqlite3_stmt* insert_;
  std::vector<Column> columns_;
  std::string error_;
};

}  // namespace

std::unique_ptr<RowSink> sqlite_sink(const std::string& path, const std::string& table, std::vector<Column> columns,
                                     std::string* error) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    *error = path + ": " + (db ? sqlite3_errmsg(db) : "cannot open the database");
    // SQLite mostly hands back a handle even when opening fails, and it has to be closed; closing
    // null does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  std::string create = "CREATE TABLE " + sql_name(table) + " (";
  std::string insert = "INSERT INTO " + sql_name(table) + " VALUES (";
  std::string indexes;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    // A column without a type has no affinity, so the integer 7 and the text "7" are stored as
    // they were bound.
    create += (i ? ", " : "") + sql_name(c.name) + (c.type.empty() ? "" : " " + c.type) +
              (c.primary_key ? " PRIMARY KEY" : "");
    insert += i ? ", ?" : "?";
    if (c.indexed) {
      indexes +=
          " CREATE INDEX " + sql_name(table + "_" + c.name) + " ON " + sql_name(table) + " (" + sql_name(c.name) + ");";
    }
  }
  // BEGIN stays open until `finish`, so an older table of this name disappears together with the
  // arrival of the new rows, or not at all.
  std::string script = "BEGIN; DROP TABLE IF EXISTS " + sql_name(table) + "; " + create + ");" + indexes;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    *error = path + ": " + sqlite3_errmsg(db);
    sqlite3_close(db);
    return nullptr;
  }
  return std::make_unique<Sqlite>(db, stmt, std::move(columns));
}

#else

std::unique_ptr<RowSink> sqlite_sink(const std::string&, const std::string&, std::vector<Column>, std::string* error) {
  *error = "this dbv was built without SQLite";
  return nullptr;
}

#endif

}  // namespace dbv::tools
