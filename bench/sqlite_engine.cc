// SQLite as the peer: one table of blobs keyed by row id, prepared statements,
// WAL (or the rollback journal, journal_mode=DELETE), synchronous FULL while
// durable and OFF otherwise.
#include <sqlite3.h>

#include <cstring>

#include "engine.h"

namespace dbv::bench {

namespace {

Key KeyOf(sqlite3_int64 id) {
  Key key(sizeof id, '\0');
  std::memcpy(key.data(), &id, sizeof id);
  return key;
}

sqlite3_int64 IdOf(const Key& key) {
  sqlite3_int64 id = 0;
  std::memcpy(&id, key.data(), sizeof id);
  return id;
}

class SqliteEngine : public Engine {
 public:
  SqliteEngine(const std::string& dir, bool wal) : dir_(dir), wal_(wal) {
    ok_ = sqlite3_open((dir + "/bench.sqlite").c_str(), &db_) == SQLITE_OK &&
          exec(wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE") && exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB)") &&
          prepare("INSERT INTO t (v) VALUES (?)", &insert_) && prepare("UPDATE t SET v = ? WHERE id = ?", &update_) &&
          prepare("SELECT v FROM t WHERE id = ?", &select_) && prepare("DELETE FROM t WHERE id = ?", &delete_);
  }
  ~SqliteEngine() override {
    for (sqlite3_stmt* s : {insert_, update_, select_, delete_}) sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  bool set_durable(bool durable) override {
    return ok_ && exec(durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  }
  bool insert(std::string_view value, Key* key) override {
    if (!put(insert_, value)) return false;
    *key = KeyOf(sqlite3_last_insert_rowid(db_));
    return true;
  }
  bool replace(Key* key, std::string_view value) override {
    sqlite3_bind_int64(update_, 2, IdOf(*key));
    return put(update_, value) && sqlite3_changes(db_) == 1;
  }
  bool read(const Key& key, std::string* value) override {
    sqlite3_bind_int64(select_, 1, IdOf(key));
    bool found = sqlite3_step(select_) == SQLITE_ROW;
    if (found) {
      const void* bytes = sqlite3_column_blob(select_, 0);
      value->assign(static_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(select_, 0)));
    }
    sqlite3_reset(select_);
    return found;
  }
  bool renew(Key* key, std::string_view value) override {
    sqlite3_bind_int64(delete_, 1, IdOf(*key));
    return run(delete_) && sqlite3_changes(db_) == 1 && insert(value, key);
  }
  bool settle() override {
    return exec("PRAGMA synchronous=FULL") && (!wal_ || exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  // The WAL is folded back into the database first, as a long-running
  // program's checkpoints would.
  std::uint64_t file_bytes() override {
    if (wal_) exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return DirectoryBytes(dir_);
  }

 private:
  bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  bool prepare(const char* sql, sqlite3_stmt** statement) {
    return sqlite3_prepare_v2(db_, sql, -1, statement, nullptr) == SQLITE_OK;
  }
  bool run(sqlite3_stmt* statement) {
    bool done = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_reset(statement);
    return done;
  }
  bool put(sqlite3_stmt* statement, std::string_view value) {
    sqlite3_bind_blob(statement, 1, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    return run(statement);
  }

  std::string dir_;
  bool wal_ = true;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  bool ok_ = false;
};

}  // namespace

std::unique_ptr<Engine> NewSqliteEngine(const std::string& dir, bool wal) {
  return std::make_unique<SqliteEngine>(dir, wal);
}

}  // namespace dbv::bench
