// One DBV file opened through a store of its own, for a binding: the store's
// value operations, and the file as the inspection API reads it.
// Not thread-safe; the binding serialises the calls of one OpenFile.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dbv/clock.h"
#include "dbv/files.h"
#include "dbv/inspect.h"
#include "dbv/item.h"
#include "dbv/memory.h"
#include "dbv/session.h"
#include "dbv/store.h"

namespace dbv::python {

enum class Mode {
  kRead,       // read-only, sharing the file with writers
  kReadWrite,  // read and write, the file to ourselves
  kShared,     // read and write, the header lock around every operation
};

class HandleFiles;

class OpenFile {
 public:
  // Null with `error` set to the store's code when the file cannot be opened.
  // kRead never creates a missing file (5027); the other modes create it, as
  // V_USE does. `lock_wait` is V_LOCKWAIT's seconds, 0 to wait without limit.
  static std::unique_ptr<OpenFile> open(const std::string& path, Mode mode, int lock_wait, int* error);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  StoredValue get(std::string_view pointer);
  // The new pointer; `error` is the store's code, 0 on success.
  std::string put(const Item& value, std::string_view pointer, int* error);
  int remove(std::string_view pointer);
  // Calls `use` with the file read a page at a time as one snapshot, under
  // the header lock until `use` returns, a live journal's writes laid over
  // it; read as the file is, past the share modes and whatever the store's
  // own handle kept of it (which forgets it then).
  void with_pages(const std::function<void(inspect::Snapshot&)>& use);
  // The path the store opened (the default extension added).
  const std::string& path() const { return path_; }
  Mode mode() const { return mode_; }
  // The store's switches (V_COMMIT, V_JOURNAL): whether every operation is
  // committed when it returns, and whether it goes through the journal.
  void set_commit(bool on);
  bool commit_on() const { return commit_; }
  void set_journal(bool on);
  // Commits what the operations since the last commit wrote, the file and its
  // journal, as one operation's commit would: 0, or the store's code.
  int commit();
  // Commits of the file itself so far.
  std::uint64_t file_commits() const;
  // Writes everything, commits it when the operations did not, and closes the
  // file; every later call fails with 7307. The code of a commit that failed
  // (the file is closed all the same), else 0.
  int close();
  bool closed() const { return !store_; }

 private:
  OpenFile() = default;
  int call_error(std::string_view name, std::vector<Item> arguments, Item* result);

  std::string path_;
  Mode mode_ = Mode::kRead;
  bool commit_ = true;
  std::unique_ptr<HandleFiles> files_;
  // Reading only, the store cannot apply a crashed writer's journal: it reads
  // the file as it will be once applied.
  std::unique_ptr<Files> overlay_;
  std::unique_ptr<Clock> clock_;
  Memory memory_;
  std::unique_ptr<Store> store_;  // after the services it uses, so it closes first
};

}  // namespace dbv::python
