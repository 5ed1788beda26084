// The value store: DBV files of values of any length, reached through entry
// points that compiled xBase code calls by name with positional arguments.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "dbv/clock.h"
#include "dbv/files.h"
#include "dbv/frame.h"
#include "dbv/memory.h"

namespace dbv {

// Threads: a Store is used by one thread at a time (calls on it are never
// re-entered, and it takes no lock of its own); give each thread its own
// Store, or serialise the calls. Several stores in one process, on one file,
// behave as several handles of it, as several workstations would: each takes
// the file's locks and sees the others' writes only through the file.
class Store {
 public:
  // The host services must outlive the store. The store journals each of its
  // operations through `files` (V_JOURNAL turns that off).
  Store(Files& files, Memory& memory, Clock& clock);
  // Writes everything and closes every file, as V_CLOSEALL does.
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // An entry point resolved once (Store::entry), to be called many times
  // without looking its name up again. The same for every store.
  class Entry {
   public:
    Entry() = default;  // names no entry point
    explicit operator bool() const { return index_ >= 0; }
    std::string_view name() const;

   private:
    friend class Store;
    explicit Entry(int index) : index_(index) {}
    int index_ = -1;
  };
  // The entry point `name` (upper case, as V_REP); empty when none has that name.
  static Entry entry(std::string_view name);

  // Calls the entry point `name` (upper case, as V_REP) with the frame's
  // arguments; its result is left in the frame. False when no entry point has
  // that name. An entry point reports failures only through V_LASTERR: an
  // allocation that fails inside it too (4001, the operation undone whole).
  bool call(std::string_view name, Frame& frame);
  // The same through a resolved entry point; false when `entry` is empty.
  bool call(Entry entry, Frame& frame);
  // The same with arguments passed by value; returns the entry point's result.
  // Throws std::invalid_argument when no entry point has that name.
  Item call(std::string_view name, std::vector<Item> arguments);
  // The code V_LASTERR would return now, without clearing anything.
  int last_error() const;

  static bool has_entry(std::string_view name);
  static std::vector<std::string_view> entry_names();

  // The file services the store was given: helpers that touch its files
  // directly go through them, so that its handles learn what they did.
  Files& files();

  // The store's state: opaque outside the library, whose tools and tests
  // reach it through an internal header.
  class Impl;

 private:
  friend Impl& impl_of(Store& store);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dbv
