// LMDB as the peer: one database keyed by integer ids, one write transaction
// per operation, MDB_NOSYNC while not durable; reads reuse one reset read
// transaction.
#include <lmdb.h>

#include <cstring>

#include "engine.h"

namespace dbv::bench {

namespace {

class LmdbEngine : public Engine {
 public:
  // Each step runs only if those before it succeeded. The first transaction is committed because
  // only then does the database handle opened in it stay usable by later ones.
  LmdbEngine(const std::string& dir, std::uint64_t map_bytes) : dir_(dir) {
    MDB_txn* txn = nullptr;
    ok_ = mdb_env_create(&env_) == 0 && mdb_env_set_mapsize(env_, map_bytes) == 0 &&
          mdb_env_open(env_, dir.c_str(), 0, 0644) == 0 && mdb_txn_begin(env_, nullptr, 0, &txn) == 0 &&
          mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi_) == 0 && mdb_txn_commit(txn) == 0 &&
          mdb_txn_begin(env_, nullptr, MDB_RDONLY, &reader_) == 0;
    // A reset reader keeps its handle for mdb_txn_renew but gives up its snapshot, which would
    // otherwise keep writers from reusing freed pages.
    if (reader_ != nullptr) mdb_txn_reset(reader_);
  }
  ~LmdbEngine() override {
    if (reader_ != nullptr) mdb_txn_abort(reader_);
    mdb_env_close(env_);
  }

  bool set_durable(bool durable) override { return ok_ && mdb_env_set_flags(env_, MDB_NOSYNC, durable ? 0 : 1) == 0; }
  // Ids start at 1, and one is used up even when the write fails.
  bool insert(std::string_view value, Key* key) override {
    *key = KeyOf(++last_id_);
    return write([&](MDB_txn* txn) { return put(txn, *key, value); });
  }
  bool replace(Key* key, std::string_view value) override {
    return write([&](MDB_txn* txn) { return put(txn, *key, value); });
  }
  bool read(const Key& key, std::string* value) override {
    // Takes the newest snapshot, so the read sees every write committed before it.
    if (mdb_txn_renew(reader_) != 0) return false;
    MDB_val k = ValOf(key), v{};
    bool found = mdb_get(reader_, dbi_, &k, &v) == 0;
    // The data points into the memory map and is valid only while the transaction lasts, hence the
    // copy before the reset.
    if (found) value->assign(static_cast<const char*>(v.mv_data), v.mv_size);
    mdb_txn_reset(reader_);
    return found;
  }
  bool renew(Key* key, std::string_view value) override {
    bool removed = write([&](MDB_txn* txn) {
      MDB_val k = ValOf(*key);
      return mdb_del(txn, dbi_, &k, nullptr) == 0;
    });
    return removed && insert(value, key);
  }
  // The 1 forces the flush, which MDB_NOSYNC would otherwise suppress.
  bool settle() override { return mdb_env_sync(env_, 1) == 0; }
  std::uint64_t file_bytes() override { return DirectoryBytes(dir_); }

 private:
  // MDB_INTEGERKEY compares keys as native integers, so the id is copied in machine byte order: on
  // a little-endian machine, id 1 is a byte 1 and then seven zeros.
  static Key KeyOf(std::uint64_t id) {
    Key key(sizeof id, '\0');
    std::memcpy(key.data(), &id, sizeof id);
    return key;
  }
  static MDB_val ValOf(const Key& key) { return MDB_val{key.size(), const_cast<char*>(key.data())}; }
  bool put(MDB_txn* txn, const Key& key, std::string_view value) {
    MDB_val k = ValOf(key), v{value.size(), const_cast<char*>(value.data())};
    return mdb_put(txn, dbi_, &k, &v, 0) == 0;
  }
  template <typename Body>
  bool write(Body body) {
    MDB_txn* txn = nullptr;
    if (mdb_txn_begin(env_, nullptr, 0, &txn) != 0) return false;
    if (!body(txn)) {
      mdb_txn_abort(txn);
      return false;
    }
    // A commit frees the transaction even when it fails, so no abort follows.
    return mdb_txn_commit(txn) == 0;
  }

  std::string dir_;
  MDB_env* env_ = nullptr;
  MDB_txn* reader_ = nullptr;
  MDB_dbi dbi_ = 0;
  std::uint64_t last_id_ = 0;
  bool ok_ = false;
};

}  // namespace

std::unique_ptr<Engine> NewLmdbEngine(const std::string& dir, std::uint64_t map_bytes) {
  return std::make_unique<LmdbEngine>(dir, map_bytes);
}

}  // namespace dbv::bench
