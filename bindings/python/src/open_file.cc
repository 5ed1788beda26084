/*
 * Opens one DBV file through a store of its own and turns the value operations into store calls
 * under one fixed alias. open() stacks the file services, builds the store on top and then opens
 * the file; later operations use that store until close() drops it. Inspection goes past the
 * store, straight to the file services beneath it.
 */
#include "open_file.h"

#include "dbv/errors.h"
#include "handle_files.h"

namespace dbv::python {

namespace {
constexpr char kAlias[] = "DBVPY";
constexpr char kBlank[] = "      ";
}  // namespace

std::unique_ptr<OpenFile> OpenFile::open(const std::string& path, Mode mode, int lock_wait, int* error) {
  std::unique_ptr<OpenFile> f(new OpenFile());
  f->path_ = with_default_extension(path);
  f->mode_ = mode;
  // HandleFiles compares paths as plain strings, so it gets the path with its extension added, the
  // same text that V_USE and the snapshot are given.
  f->files_ = std::make_unique<HandleFiles>(NewPosixFiles(), f->path_);
  f->clock_ = NewSystemClock();
  Files* files = f->files_.get();
  // Only the store sees the overlay; files_ stays the layer beneath, which with_pages and
  // file_commits use in every mode.
  if (mode == Mode::kRead) files = (f->overlay_ = NewJournalOverlayFiles(*files)).get();
  f->store_ = std::make_unique<Store>(*files, f->memory_, *f->clock_);
  f->store_->call("V_LOCKWAIT", {Item::Integer(lock_wait)});
  if (mode == Mode::kRead) {
    *error = open_for_reading(*f->store_, f->path_, kAlias);
  } else {
    Item used = f->store_->call(
        "V_USE", {Item::Character(f->path_), Item::Character(kAlias), Item(), Item::Logical(mode == Mode::kReadWrite)});
    *error = used.number() > 0 ? 0 : f->store_->last_error();
  }
  if (*error != 0) return nullptr;
  return f;
}

// Defined here because deleting files_ needs HandleFiles as a complete type.
OpenFile::~OpenFile() = default;

void OpenFile::set_commit(bool on) {
  if (store_) store_->call("V_COMMIT", {Item::Logical(on)});
  // Kept here too, since close() decides by it whether a last commit is due.
  commit_ = on;
}

void OpenFile::set_journal(bool on) {
  if (store_) store_->call("V_JOURNAL", {Item::Logical(on)});
}

int OpenFile::commit() {
  if (!store_) return err::kNoFile;
  if (mode_ == Mode::kRead) return 0;
  return commit_written(*store_);
}

std::uint64_t OpenFile::file_commits() const { return files_->file_commits(); }

int OpenFile::close() {
  if (!store_) return 0;
  // A file closed is on the disk, whatever the switch said about each operation.
  int error = commit_ ? 0 : commit();
  store_->call("V_CLOSEALL", {});
  store_.reset();
  return error;
}

int OpenFile::call_error(std::string_view name, std::vector<Item> arguments, Item* result) {
  if (!store_) return err::kNoFile;
  Item r = store_->call(name, std::move(arguments));
  if (result) *result = std::move(r);
  return store_->last_error();
}

StoredValue OpenFile::get(std::string_view pointer) {
  if (!store_) return StoredValue{err::kNoFile, Item(), false, {}};
  return read_value(*store_, memory_, kAlias, pointer);
}

std::string OpenFile::put(const Item& value, std::string_view pointer, int* error) {
  Item result;
  *error = call_error(
      "V_REP", {value, Item::Character(std::string(pointer.empty() ? kBlank : pointer)), Item::Character(kAlias)},
      &result);
  return result.text();
}

int OpenFile::remove(std::string_view pointer) {
  Item result;
  int error = call_error("V_DELETE", {Item::Character(std::string(pointer)), Item::Character(kAlias)}, &result);
  // V_DELETE refuses a block of type 21 with false and no code; V_REP's code says why.
  if (error == 0 && result.type() == ItemType::kLogical) error = err::kReplaceType21;
  return error;
}

void OpenFile::with_pages(const std::function<void(inspect::Snapshot&)>& use) {
  // Must be on before the snapshot opens the file: otherwise HandleFiles would take the snapshot's
  // handle for the store's, forget it at the snapshot's close, and stop counting the store's
  // commits.
  files_->look(true);
  {
    inspect::Snapshot snapshot = inspect::Snapshot::open(*files_, path_);
    use(snapshot);
  }  // the pages go, and with them the lock and the handle they were read through
  files_->look(false);
}

}  // namespace dbv::python
