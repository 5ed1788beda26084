// SQLite as the peer: one table of blobs keyed by row id, prepared statements,
// WAL (or the rollback journal, journal_mode=DELETE), synchronous FULL while
// durable and OFF otherwise.
#include <sqlite3.h>

#include <cstring>

#include "engine.h"
#include "network_model.h"

namespace dbv::bench {

namespace {

// Runs the operations as prepared statements on one SQLite connection. Inserts and updates go
// through put, which binds the value as the first parameter, and then run, which steps the
// statement and resets it for its next use. Each is a transaction of its own except in renew,
// which puts its delete and insert between BEGIN and COMMIT. Row ids travel as eight raw bytes,
// made by KeyOf and read back by IdOf.
Key KeyOf(sqlite3_int64 id) {
  Key key(sizeof id, '\0');
  std::memcpy(key.data(), &id, sizeof id);
  return key;
}

// The key must hold at least eight bytes, as those from KeyOf do.
sqlite3_int64 IdOf(const Key& key) {
  sqlite3_int64 id = 0;
  std::memcpy(&id, key.data(), sizeof id);
  return id;
}

class SqliteEngine : public Engine {
 public:
  SqliteEngine(const std::string& dir, bool wal, bool concurrent, std::uint32_t delay_micros)
      : dir_(dir), wal_(wal), concurrent_(concurrent) {
    const char* vfs = delay_micros != 0 ? DelayedSqliteVfs(delay_micros) : nullptr;
    ok_ = (delay_micros == 0 || vfs != nullptr) &&
          sqlite3_open_v2((dir + "/bench.sqlite").c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs) ==
              SQLITE_OK;
    if (ok_ && concurrent) sqlite3_busy_handler(db_, WaitForLock, nullptr);
    ok_ = ok_ && exec(wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE") &&
          exec("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, v BLOB)") &&
          prepare("INSERT INTO t (v) VALUES (?)", &insert_) && prepare("UPDATE t SET v = ? WHERE id = ?", &update_) &&
          prepare("SELECT v FROM t WHERE id = ?", &select_) && prepare("DELETE FROM t WHERE id = ?", &delete_) &&
          prepare(concurrent ? "BEGIN IMMEDIATE" : "BEGIN", &begin_) && prepare("COMMIT", &commit_);
  }
  ~SqliteEngine() override {
    for (sqlite3_stmt* s : {insert_, update_, select_, delete_, begin_, commit_}) sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  bool set_durable(bool durable) override {
    return ok_ && exec(durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  }
  bool insert(std::string_view value, Key* key) override {
    if (!write_begun() || !put(insert_, value)) return false;
    *key = KeyOf(sqlite3_last_insert_rowid(db_));
    return write_done();
  }
  bool replace(Key* key, std::string_view value) override {
    sqlite3_bind_int64(update_, 2, IdOf(*key));
    return write_begun() && put(update_, value) && sqlite3_changes(db_) == 1 && write_done();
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
    // Two transactions, as the store makes two calls: the delete, then the store anew.
    return write_begun() && run(delete_) && sqlite3_changes(db_) == 1 && write_done() && insert(value, key);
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
  // The store waits for the header lock in pauses of 1 ms: so does SQLite here.
  static int WaitForLock(void*, int) {
    sqlite3_sleep(1);
    return 1;
  }
  // A write of several processes on one file is a transaction of its own
  // that holds the write lock from its start.
  bool write_begun() { return !concurrent_ || run(begin_); }
  bool write_done() { return !concurrent_ || run(commit_); }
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
  bool concurrent_ = false;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  bool ok_ = false;
};

}  // namespace

std::unique_ptr<Engine> NewSqliteEngine(const std::string& dir, bool wal, bool concurrent, std::uint32_t delay_micros) {
  return std::make_unique<SqliteEngine>(dir, wal, concurrent, delay_micros);
}

}  // namespace dbv::bench
