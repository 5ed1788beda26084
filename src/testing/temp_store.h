// A store over the real file layer in a fresh temporary directory, for tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbv/store.h"
#include "testing/failing_memory.h"
// Tests that hand a TempStore a FakeClock find it here.
#include "testing/fake_clock.h"

namespace dbv::testing {

// Shorthands for entry-point arguments.
inline Item C(std::string s) { return Item::Character(std::move(s)); }
inline Item N(double v) { return Item::Integer(static_cast<std::int64_t>(v)); }
inline Item F(double v) { return Item::Number(v); }
inline Item L(bool v) { return Item::Logical(v); }
inline Item D(std::string_view yyyymmdd) { return Item::Date(yyyymmdd); }
inline Item Nil() { return Item(); }
// An array of the given elements.
Item ArrayOf(std::vector<Item> items);
// Whether two values are the same, arrays element by element.
bool SameValue(const Item& a, const Item& b);

// A fresh temporary directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  // In `parent` instead of the system's temporary directory.
  explicit TempDir(const std::string& parent);
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  std::string read(std::string_view name) const;  // "" when missing
  void write(std::string_view name, std::string_view bytes) const;

 private:
  std::string path_;
};

class TempStore {
 public:
  // `files` and `clock` default to the POSIX files and the system clock.
  explicit TempStore(Files* files = nullptr, Clock* clock = nullptr);
  ~TempStore();

  // Calls an entry point with arguments passed by value; the result.
  Item call(std::string_view name, std::vector<Item> args = {});
  // Calls with a ready frame (for by-reference arguments).
  Item call(std::string_view name, Frame& frame);
  int last_error() { return store_->last_error(); }

  const TempDir& dir() const { return dir_; }
  std::string file(std::string_view name) const { return dir_.file(name); }
  Store& store() { return *store_; }
  FailingMemory& memory() { return memory_; }
  Files& files() { return *files_; }

 private:
  TempDir dir_;
  std::unique_ptr<Files> own_files_;
  std::unique_ptr<Clock> own_clock_;
  Files* files_;
  Clock* clock_;
  FailingMemory memory_;
  std::unique_ptr<Store> store_;
};

}  // namespace dbv::testing
