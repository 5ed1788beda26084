#include "open_file.h"

#include "store/areas/areas.h"
#include "store/areas/header.h"
#include "store/store_access.h"
#include "store/state/errors.h"

namespace dbv::python {

namespace {
constexpr char kAlias[] = "DBVPY";
constexpr char kBlank[] = "      ";
}  // namespace

// The file services, forwarded, that know which handle the store holds on its
// file and can lend it to a reader of the file's bytes: a file the store keeps
// to itself (deny-all) refuses every other open, ours included.
class HandleFiles : public Files {
 public:
  HandleFiles(std::unique_ptr<Files> inner, std::string path) : inner_(std::move(inner)), path_(std::move(path)) {}

  // While lending, an open of the store's file hands out the store's handle
  // and its close gives it back untouched, its position as it was.
  void lend(bool on) {
    // Seeks on the store's open handle fail only once it is closed, and then
    // no position is left to keep.
    if (on && handle_ != 0) (void)inner_->seek(handle_, 0, dos::kFromCurrent, &position_);
    if (!on && lending_ && handle_ != 0) (void)inner_->seek(handle_, position_, dos::kFromStart, &position_);
    lending_ = on && handle_ != 0;
  }

  int create(std::string_view path, int* handle) override { return watch(path, inner_->create(path, handle), handle); }
  int open(std::string_view path, int mode, int* handle) override {
    if (lending_ && path == path_) {
      *handle = handle_;
      return dos::kOk;
    }
    return watch(path, inner_->open(path, mode, handle), handle);
  }
  int close(int handle) override {
    if (handle == handle_) {
      if (lending_) return dos::kOk;
      handle_ = 0;
    }
    return inner_->close(handle);
  }
  int read(int h, void* b, std::uint32_t n, std::uint32_t* done) override { return inner_->read(h, b, n, done); }
  int write(int h, const void* b, std::uint32_t n, std::uint32_t* done) override { return inner_->write(h, b, n, done); }
  int seek(int h, std::int64_t o, int origin, std::uint32_t* p) override { return inner_->seek(h, o, origin, p); }
  int exists(std::string_view path, bool* found) override { return inner_->exists(path, found); }
  int lock(int h, std::uint32_t o, std::uint32_t n) override { return inner_->lock(h, o, n); }
  int unlock(int h, std::uint32_t o, std::uint32_t n) override { return inner_->unlock(h, o, n); }
  int commit(int h) override { return inner_->commit(h); }
  int read_at(int h, std::uint32_t o, void* b, std::uint32_t n, std::uint32_t* done) override {
    return inner_->read_at(h, o, b, n, done);
  }
  int write_at(int h, std::uint32_t o, const void* b, std::uint32_t n, std::uint32_t* done) override {
    return inner_->write_at(h, o, b, n, done);
  }
  int write2_at(int h, std::uint32_t o, const void* a, std::uint32_t an, const void* b, std::uint32_t bn,
                std::uint32_t* done) override {
    return inner_->write2_at(h, o, a, an, b, bn, done);
  }
  int size(int h, std::uint32_t* bytes) override { return inner_->size(h, bytes); }

 private:
  int watch(std::string_view path, int error, const int* handle) {
    if (error == dos::kOk && path == path_) handle_ = *handle;
    return error;
  }

  std::unique_ptr<Files> inner_;
  std::string path_;
  int handle_ = 0;
  bool lending_ = false;
  std::uint32_t position_ = 0;
};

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

void OpenFile::close() {
  if (!store_) return;
  store_->call("V_CLOSEALL", {});
  store_.reset();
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
  files_->lend(mode_ == Mode::kReadWrite && store_);
  {
    tools::OpenedFile opened = tools::open_paged_file(*files_, path_);
    use(opened);
  }  // the pages go, and with them the lock, while the handle is still lent
  files_->lend(false);
}

}  // namespace dbv::python
