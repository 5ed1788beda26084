// The store through its entry points, each resolved once as a binding
// resolves them, over the POSIX file layer with a syscall table of its own,
// so that its calls can be counted.
#include <filesystem>

#include "dbv/clock.h"
#include "dbv/files.h"
#include "dbv/frame.h"
#include "dbv/memory.h"
#include "dbv/store.h"
#include "engine.h"
#include "host/posix_files.h"
#include "host/syscalls.h"
#include "network_model.h"

namespace dbv::bench {

namespace {

// Given in place of a pointer, it asks the store for a new value; returned by a store call, it
// counts as a failure.
const std::string kBlank(6, ' ');

class DbvEngine : public Engine {
 public:
  // Members are built in the order of their declaration, not of this list, so sys_, the file
  // layers, the clock and memory_ exist before store_ is given them.
  DbvEngine(const std::string& dir, bool journal, bool journal_only, bool shared, std::uint32_t delay_micros)
      : files_(host::NewPosixFiles(sys_)),
        delayed_(delay_micros != 0 ? NewDelayedFiles(*files_, delay_micros) : nullptr),
        clock_(NewSystemClock()),
        store_(delayed_ ? *delayed_ : *files_, memory_, *clock_),
        dir_(dir) {
    call("V_JCOMMIT", {Item::Logical(journal_only)});
    call("V_USE", {Item::Character(dir + "/BENCH.DBV"), Item::Character("bench"), Item(), Item::Logical(!shared)});
    // Taken straight after V_USE, so that it tells whether the file opened; set_durable and
    // file_bytes answer from it.
    ok_ = last_error() == 0;
    call("V_JOURNAL", {Item::Logical(journal)});
  }

  bool set_durable(bool durable) override {
    durable_ = durable;
    call("V_COMMIT", {Item::Logical(durable)});
    return ok_;
  }
  bool insert(std::string_view value, Key* key) override { return put(value, kBlank, key); }
  bool replace(Key* key, std::string_view value) override { return put(value, *key, key); }
  bool read(const Key& key, std::string* value) override {
    frame_.clear();
    frame_.push_character(key);
    store_.call(retrieve_, frame_);
    if (frame_.result().type() != ItemType::kCharacter) return false;
    *value = frame_.result().text();
    return true;
  }
  // The blank pointer makes the second call store afresh instead of replacing. When the delete
  // gives no character result, nothing is stored and the key stays as it was.
  bool renew(Key* key, std::string_view value) override {
    frame_.clear();
    frame_.push_character(*key);
    store_.call(delete_, frame_);
    return frame_.result().type() == ItemType::kCharacter && put(value, kBlank, key);
  }
  // A read under the commit switch commits the file written so far.
  bool settle() override {
    // Commit is switched on for the one read only; durable_ then brings back the setting the
    // caller last chose.
    call("V_COMMIT", {Item::Logical(true)});
    std::string value;
    // With nothing stored yet there is no key to read, and that counts as success.
    bool ok = last_key_.empty() || read(last_key_, &value);
    call("V_COMMIT", {Item::Logical(durable_)});
    return ok;
  }
  // Nothing here opens the file again after the close, so this belongs after the last operation.
  std::uint64_t file_bytes() override {
    call("V_CLOSEALL", {});  // everything written out before the files are measured
    return ok_ ? DirectoryBytes(dir_) : 0;
  }
  std::int64_t syscalls() override { return static_cast<std::int64_t>(sys_.total); }
  std::int64_t data_syncs() override { return static_cast<std::int64_t>(sys_.counts[host::Syscalls::kFdatasync]); }

 private:
  Item call(std::string_view name, std::vector<Item> args) { return store_.call(name, std::move(args)); }
  int last_error() const { return store_.last_error(); }
  bool put(std::string_view value, const std::string& pointer, Key* key) {
    frame_.clear();
    frame_.push_character(value);
    frame_.push_character(pointer);
    store_.call(rep_, frame_);
    const Item& got = frame_.result();
    // A pointer is exactly six characters and not blank; any other result leaves the caller's key
    // and last_key_ unchanged.
    if (got.type() != ItemType::kCharacter || got.text().size() != 6 || got.text() == kBlank) return false;
    *key = got.text();
    last_key_ = *key;
    return true;
  }

  host::Syscalls sys_;
  std::unique_ptr<Files> files_;
  // Null without a delay. It refers to *files_, so it is declared after it and destroyed before
  // it.
  std::unique_ptr<Files> delayed_;
  std::unique_ptr<Clock> clock_;
  Memory memory_;
  Store store_;
  // Kept from call to call, as a caller making many calls keeps them.
  Frame frame_;
  const Store::Entry rep_ = Store::entry("V_REP");
  const Store::Entry retrieve_ = Store::entry("V_RETRIEVE");
  const Store::Entry delete_ = Store::entry("V_DELETE");
  std::string dir_;
  bool ok_ = false;
  bool durable_ = false;
  // The key of the latest successful put, which settle reads back.
  std::string last_key_;
};

}  // namespace

std::unique_ptr<Engine> NewDbvEngine(const std::string& dir, bool journal, bool journal_only, bool shared,
                                     std::uint32_t delay_micros) {
  return std::make_unique<DbvEngine>(dir, journal, journal_only, shared, delay_micros);
}

// Subdirectories are not entered, so only files lying directly in the directory count.
std::uint64_t DirectoryBytes(const std::string& dir) {
  std::uint64_t total = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

}  // namespace dbv::bench
