#include "open_file.h"

#include "handle_files.h"

#include "store/areas/areas.h"
#include "store/areas/header.h"
#include "store/areas/locking.h"
#include "store/store_access.h"
#include "store/state/errors.h"

namespace dbv::python {

namespace {
constexpr char kAlias[] = "DBVPY";
constexpr char kBlank[] = "      ";
}  // namespace

std::unique_ptr<OpenFile> OpenFile::open(const std::string& path, Mode mode, int lock_wait, int* error) {
  std::unique_ptr<OpenFile> f(new OpenFile());
  f->path_ = store::default_extension(path);
  f->mode_ = mode;
  f->files_ = std::make_unique<HandleFiles>(NewPosixFiles(), f->path_);
  f->clock_ = NewSystemClock();
  Files* files = f->files_.get();
  if (mode == Mode::kRead) files = (f->overlay_ = std::make_unique<tools::JournalOverlayFiles>(*files)).get();
  f->store_ = std::make_unique<Store>(*files, f->memory_, *f->clock_);
  f->store_->call("V_LOCKWAIT", {Item::Integer(lock_wait)});
  bool opened = false;
  if (mode == Mode::kRead) {
    // V_USE would create a missing file even for reading, and reads shared only
    // with a whole-file share mode of its own choosing.
    bool found = false;
    f->files_->exists(f->path_, &found);
    if (!found) {
      *error = store::err::kOpen + 10 * dos::kFileNotFound;
      return nullptr;
    }
    opened = store::open_area(store::core_of(*f->store_), f->path_, kAlias, -1, store::hdr::kShareShared, dos::kReadOnly);
  } else {
    Item used = f->store_->call(
        "V_USE", {Item::Character(f->path_), Item::Character(kAlias), Item(), Item::Logical(mode == Mode::kReadWrite)});
    opened = used.number() > 0;
  }
  if (!opened) {
    *error = f->store_->last_error();
    return nullptr;
  }
  *error = 0;
  return f;
}

OpenFile::~OpenFile() = default;

void OpenFile::set_commit(bool on) {
  if (store_) store_->call("V_COMMIT", {Item::Logical(on)});
  commit_ = on;
}

void OpenFile::set_journal(bool on) {
  if (store_) store_->call("V_JOURNAL", {Item::Logical(on)});
}

int OpenFile::commit() {
  if (!store_) return store::err::kNoFile;
  if (mode_ == Mode::kRead) return 0;
  // Between two operations nothing is dirty: the flush writes nothing and
  // only commits, through the journal's layer, which knows what to commit.
  store::Core& core = store::core_of(*store_);
  std::uint16_t was = core.st.commit_switch;
  core.st.commit_switch = 1;
  core.structure_write_failed = false;
  store::flush_store(core);
  core.st.commit_switch = was;
  return core.structure_write_failed ? store::err::kStructureWrite : 0;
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
  if (!store_) return store::err::kNoFile;
  Item r = store_->call(name, std::move(arguments));
  if (result) *result = std::move(r);
  return store_->last_error();
}

tools::StoreValue OpenFile::get(std::string_view pointer) {
  if (!store_) return tools::StoreValue{store::err::kNoFile, Item(), false, {}};
  return tools::read_store_value(*store_, memory_, kAlias, pointer);
}

std::string OpenFile::put(const Item& value, std::string_view pointer, int* error) {
  Item result;
  *error = call_error("V_REP", {value, Item::Character(std::string(pointer.empty() ? kBlank : pointer)),
                                Item::Character(kAlias)},
                      &result);
  return result.text();
}

int OpenFile::remove(std::string_view pointer) {
  Item result;
  int error = call_error("V_DELETE", {Item::Character(std::string(pointer)), Item::Character(kAlias)}, &result);
  // V_DELETE refuses a block of type 21 with false and no code; V_REP's code says why.
  if (error == 0 && result.type() == ItemType::kLogical) error = store::err::kReplaceType21;
  return error;
}

void OpenFile::with_pages(const std::function<void(tools::OpenedFile&)>& use) {
  files_->look(true);
  {
    tools::OpenedFile opened = tools::open_paged_file(*files_, path_);
    use(opened);
  }  // the pages go, and with them the lock and the handle they were read through
  files_->look(false);
}

}  // namespace dbv::python
