// Typed calls on the store for programs that are not xBase: a DBV file opened
// in an area of a Store, its values put, read, replaced and removed through
// the store's own entry points, each result carrying the code the store left
// (dbv/errors.h) instead of throwing.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dbv/errors.h"
#include "dbv/frame.h"
#include "dbv/item.h"
#include "dbv/store.h"

namespace dbv {

// What a call left: the store's code, 0 when it succeeded.
struct Status {
  int code = err::kNone;
  bool ok() const { return code == err::kNone; }
  explicit operator bool() const { return ok(); }
  // The code's sentence; "no error" when there is none.
  std::string text() const { return ok() ? "no error" : error_text(code); }
};

// A value, or the code of the failure (the value is then T's neutral one).
template <class T>
struct Result : Status {
  T value{};
};

// The six characters that designate a stored value, as a program keeps them
// in its own records; six blanks designate no value.
class Pointer {
 public:
  Pointer() { bytes_.fill(' '); }
  // The first six characters of `text`, blanks after a shorter one.
  static Pointer From(std::string_view text) {
    Pointer p;
    for (std::size_t i = 0; i < p.bytes_.size() && i < text.size(); ++i) p.bytes_[i] = text[i];
    return p;
  }
  std::string_view text() const { return {bytes_.data(), bytes_.size()}; }
  bool blank() const { return text() == "      "; }
  friend bool operator==(const Pointer&, const Pointer&) = default;

 private:
  std::array<char, 6> bytes_;
};

// How a file is opened. An exclusive file is this store's alone until it is
// closed; on a shared one every operation takes the file's header lock, so
// that other programs may work on it too; a read-only file is opened
// exclusively and never written.
enum class OpenMode { kExclusive, kShared, kReadOnly };

struct OpenOptions {
  OpenMode mode = OpenMode::kExclusive;
  // The store's durability switches, set when the file is opened; they hold
  // for every file of the store until changed (unset: left as they are).
  // journal: operations go through the journal beside the file (V_JOURNAL).
  std::optional<bool> journal = std::nullopt;
  // commit: every operation ends with a commit of the files (V_COMMIT).
  std::optional<bool> commit = std::nullopt;
  // journal_commit: a durable operation commits its journal alone, the file
  // when the journal's chain ends (V_JCOMMIT).
  std::optional<bool> journal_commit = std::nullopt;
};

// One DBV file open in an area of a Store, created empty when missing, in
// every mode, as V_USE creates it (a name without an extension gets .DBV). Values of every kind the store keeps:
// strings (Item::Character, at most 65535 bytes), numbers (Item::Number,
// Item::Integer), dates (Item::Date), logicals (Item::Logical) and arrays of
// those (Item::NewArray, at most 4096 elements; a nested array is not kept).
// The file is closed when the object goes. Calls on it are calls on its
// store: one thread at a time, as for the Store.
class ValueFile {
 public:
  // The store (and its host services) must outlive the file.
  static Result<ValueFile> open(Store& store, std::string_view name, const OpenOptions& options = {});

  ValueFile() = default;  // no file
  ValueFile(ValueFile&& other) noexcept { *this = std::move(other); }
  ValueFile& operator=(ValueFile&& other) noexcept;
  ~ValueFile();

  bool is_open() const { return store_ != nullptr; }
  // The area (from 1) the file is open in.
  int area() const { return area_; }

  // Stores `value` in a new block; the pointer designates it (blank for an
  // empty string, which needs no block).
  Result<Pointer> put(const Item& value) { return replace(Pointer(), value); }
  // Stores `value` in place of the one `old` designates, which is released:
  // the new pointer designates it, and `old` is no longer valid.
  Result<Pointer> replace(const Pointer& old, const Item& value);
  // The value `pointer` designates: a string, number, date or logical (an
  // empty string for a blank pointer). An array is read with get_array.
  Result<Item> get(const Pointer& pointer);
  // The elements of the array `pointer` designates (none for a blank pointer).
  Result<Array> get_array(const Pointer& pointer);
  // Releases the value `pointer` designates (nothing for a blank pointer).
  Status remove(const Pointer& pointer);

  // Writes what the file holds and closes it.
  Status close();

 private:
  // Calls `entry` with the frame's arguments; the store's code.
  int call(const Store::Entry& entry);

  Store* store_ = nullptr;
  int area_ = 0;
  bool shared_ = false;
  Frame frame_;  // kept from call to call
};

}  // namespace dbv
