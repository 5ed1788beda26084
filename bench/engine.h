// What a workload asks of a store: the same few operations over the store and
// its peers, each one a transaction of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace dbv::bench {

// A value's key as the engine hands it out: the store's six-character pointer,
// a peer's row id in eight bytes.
using Key = std::string;

class Engine {
 public:
  virtual ~Engine() = default;

  // Each operation commits durably while `durable` (the commit switch, or the
  // peer's full synchronous mode). False on any failure.
  virtual bool set_durable(bool durable) = 0;
  virtual bool insert(std::string_view value, Key* key) = 0;
  // Replaces the value; `key` may change (the store's pointers do).
  virtual bool replace(Key* key, std::string_view value) = 0;
  virtual bool read(const Key& key, std::string* value) = 0;
  // Releases the value and stores a new one: two operations, each its own
  // transaction, as the store takes two calls for it.
  virtual bool renew(Key* key, std::string_view value) = 0;
  // Makes everything written so far durable, untimed, so that the first timed
  // durable operation does not pay for the load before it.
  virtual bool settle() = 0;

  // Bytes of every file the engine keeps (journal, log or WAL included).
  virtual std::uint64_t file_bytes() = 0;
  // System calls made so far, when the engine counts them; -1 otherwise.
  virtual std::int64_t syscalls() { return -1; }
  // Data syncs so far, -1 when not counted.
  virtual std::int64_t data_syncs() { return -1; }
};

// REQUIRES: `dir` is an empty directory that outlives the engine, or (shared)
// one where an engine of the same kind left its file.
// `journal_only`: the commit that makes only the journal durable (V_JCOMMIT).
// `shared`: the file opened shared, as several processes open it.
// `delay_micros`: every file call waits that long (network_model.h).
std::unique_ptr<Engine> NewDbvEngine(const std::string& dir, bool journal, bool journal_only = false,
                                     bool shared = false, std::uint32_t delay_micros = 0);
// `wal`: the write-ahead log; otherwise the rollback journal (journal_mode=DELETE),
// with which the database file itself holds every committed transaction.
// `concurrent`: several processes on one file: the others' locks are waited
// for in pauses of 1 ms (as the store waits for the header lock), and each
// write transaction takes its write lock at its start (BEGIN IMMEDIATE), so
// that two writers never wait for each other's read lock.
std::unique_ptr<Engine> NewSqliteEngine(const std::string& dir, bool wal = true, bool concurrent = false,
                                        std::uint32_t delay_micros = 0);
std::unique_ptr<Engine> NewLmdbEngine(const std::string& dir, std::uint64_t map_bytes);

// The sum of the sizes of the regular files in `dir`.
std::uint64_t DirectoryBytes(const std::string& dir);

}  // namespace dbv::bench
