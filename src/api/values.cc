/*
 * Turns calls on a typed file handle into calls of the store's V_ entry points. An operation
 * clears the handle's frame, pushes the arguments in the order the entry takes them, calls the
 * entry, then picks up the result from the frame and the code from the store. The frame is reused
 * from call to call, so a result must be taken out before the next clear. A handle without a store
 * is closed, and its reads and writes answer err::kNoFile without calling anything.
 */
#include "dbv/values.h"

#include <algorithm>

namespace dbv {

namespace {

// Entry points looked up by name, so that an operation need not search for them again.
struct Entries {
  Store::Entry use = Store::entry("V_USE");
  Store::Entry close = Store::entry("V_CLOSE");
  Store::Entry select = Store::entry("V_SELECT");
  Store::Entry rep = Store::entry("V_REP");
  Store::Entry retrieve = Store::entry("V_RETRIEVE");
  Store::Entry remove = Store::entry("V_DELETE");
  Store::Entry arrstart = Store::entry("V_ARRSTART");
  Store::Entry loadarr = Store::entry("V_LOADARR");
  Store::Entry flock = Store::entry("V_FLOCK");
  Store::Entry funlock = Store::entry("V_FUNLOCK");
  Store::Entry lasterr = Store::entry("V_LASTERR");
  Store::Entry journal = Store::entry("V_JOURNAL");
  Store::Entry commit = Store::entry("V_COMMIT");
  Store::Entry jcommit = Store::entry("V_JCOMMIT");
};

// The lookups run on the first call; the language makes the initialisation of a local static safe
// between threads.
const Entries& entries() {
  static const Entries resolved;
  return resolved;
}

// An empty optional leaves the store's switch as it stands, which is how open() changes just what
// its caller named.
void set_switch(Store& store, Frame& frame, const Store::Entry& entry, const std::optional<bool>& on) {
  if (!on) return;
  frame.clear();
  frame.push(Item::Logical(*on));
  store.call(entry, frame);
}

// Exclusive leaves the switch for the final return, so a value outside the enumeration is opened
// exclusively too.
Item mode_argument(OpenMode mode) {
  switch (mode) {
    case OpenMode::kShared: return Item::Logical(false);
    case OpenMode::kReadOnly: return Item::Character("R");
    case OpenMode::kExclusive: break;
  }
  return Item::Logical(true);
}

}  // namespace

// The switches belong to the store and are set before V_USE, so they hold for its other files as
// well and stay set if the open then fails.
Result<ValueFile> ValueFile::open(Store& store, std::string_view name, const OpenOptions& options) {
  const Entries& e = entries();
  Result<ValueFile> opened;
  Frame& frame = opened.value.frame_;
  set_switch(store, frame, e.journal, options.journal);
  set_switch(store, frame, e.commit, options.commit);
  set_switch(store, frame, e.jcommit, options.journal_commit);
  frame.clear();
  frame.push_character(name.substr(0, kMaxStringLength));
  frame.push(Item());  // the alias the store derives from the name
  frame.push_character("NEW");
  frame.push(mode_argument(options.mode));
  store.call(e.use, frame);
  // An area number above zero means the file is open; anything else is a failure, whatever the
  // code says.
  const int area = static_cast<int>(frame.result().number());
  opened.code = store.last_error();
  if (area <= 0) {
    if (opened.ok()) opened.code = err::kNoFreeArea;  // the store names none: it found no area
    return opened;
  }
  // The handle gets its store last, so a failed open returns one whose close() does nothing.
  opened.value.store_ = &store;
  opened.value.area_ = area;
  opened.value.shared_ = options.mode == OpenMode::kShared;
  return opened;
}

// The file held so far is closed before its area number is overwritten, or nothing could close it
// afterwards. The source is left without a store, so its destructor does not close the area that
// moved here.
ValueFile& ValueFile::operator=(ValueFile&& other) noexcept {
  if (this != &other) {
    (void)close();
    store_ = std::exchange(other.store_, nullptr);
    area_ = std::exchange(other.area_, 0);
    shared_ = other.shared_;
    frame_ = std::move(other.frame_);
  }
  return *this;
}

ValueFile::~ValueFile() { (void)close(); }

// Needs an open handle and a filled frame; callers test store_ first.
int ValueFile::call(const Store::Entry& entry) {
  store_->call(entry, frame_);
  return store_->last_error();
}

// On failure the entry's result may be no pointer at all, so it is turned into one only when the
// code is ok.
Result<Pointer> ValueFile::replace(const Pointer& old, const Item& value) {
  Result<Pointer> stored;
  if (store_ == nullptr) {
    stored.code = err::kNoFile;
    return stored;
  }
  frame_.clear();
  frame_.push(value);
  frame_.push_character(old.text());
  frame_.push(Item::Integer(area_));
  stored.code = call(entries().rep);
  if (stored.ok()) stored.value = Pointer::From(frame_.result().text());
  return stored;
}

Result<Item> ValueFile::get(const Pointer& pointer) {
  Result<Item> read;
  if (store_ == nullptr) {
    read.code = err::kNoFile;
    return read;
  }
  frame_.clear();
  frame_.push_character(pointer.text());
  frame_.push(Item::Integer(area_));
  read.code = call(entries().retrieve);
  if (read.ok()) read.value = frame_.take_result();
  return read;
}

Status ValueFile::remove(const Pointer& pointer) {
  if (store_ == nullptr) return {err::kNoFile};
  frame_.clear();
  frame_.push_character(pointer.text());
  frame_.push(Item::Integer(area_));
  return {call(entries().remove)};
}

// V_ARRSTART and V_LOADARR read through the current area: the file's area is
// made current for them, and the one that was goes back after. On a shared
// file the whole-file lock keeps other writers out between the two, which
// each take the header lock alone.
Result<Array> ValueFile::get_array(const Pointer& pointer) {
  Result<Array> read;
  if (store_ == nullptr) {
    read.code = err::kNoFile;
    return read;
  }
  const Entries& e = entries();
  frame_.clear();
  frame_.push(Item::Integer(area_));
  (void)call(e.select);
  // A copy, because the calls below overwrite the frame's result.
  const Item previous = frame_.result();
  if (shared_) {
    frame_.clear();
    frame_.push(Item::Integer(area_));
    (void)call(e.flock);
    // A refused lock skips the read, but the steps after it still run, so the earlier area is
    // selected again.
    if (!frame_.result().logical()) read.code = store_->last_error();
  }
  if (read.ok()) {
    frame_.clear();
    frame_.push_character(pointer.text());
    read.code = call(e.arrstart);
    // Clamped because converting a negative double to an unsigned type is undefined.
    const auto count = static_cast<std::size_t>(std::max(0.0, frame_.result().number()));
    // An array is loaded in runs the run time's arrays can hold, each going on
    // where the last stopped.
    for (std::size_t first = 0; read.ok() && first < count; first += kMaxArrayLength) {
      // The last run is cut to what remains: a count of kMaxArrayLength + 5 loads one full run,
      // then one of 5.
      Item run = Item::NewArray(std::min(count - first, kMaxArrayLength));
      frame_.clear();
      frame_.push_reference(&run);
      read.code = call(e.loadarr);
      const Array& elements = *run.array();
      read.value.insert(read.value.end(), elements.begin(), elements.end());
    }
  }
  if (shared_) {
    frame_.clear();
    frame_.push(Item::Integer(area_));
    (void)call(e.funlock);
  }
  // Zero means no area was current before, so there is none to go back to.
  if (previous.number() > 0) {
    frame_.clear();
    frame_.push(previous);
    (void)call(e.select);
  }
  // The code stays for V_LASTERR as the read left it, whatever selecting back did.
  frame_.clear();
  frame_.push(Item::Integer(read.code));
  (void)call(e.lasterr);
  // A later run can fail after earlier ones were appended; callers get the whole array or an empty
  // one.
  if (!read.ok()) read.value.clear();
  return read;
}

// The handle is given up even when V_CLOSE reports an error, so a second close() returns an ok
// status and does not touch the store.
Status ValueFile::close() {
  if (store_ == nullptr) return {};
  frame_.clear();
  frame_.push(Item::Integer(area_));
  const int code = call(entries().close);
  store_ = nullptr;
  area_ = 0;
  return {code};
}

}  // namespace dbv
