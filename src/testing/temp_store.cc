/*
 * Builds and compares item values, and gives a test a store together with a temporary directory of
 * its own. A TempStore works over the files and clock it is handed and makes its own for whichever
 * is null; the store keeps using them, so handed-in ones must outlive it. Entry points are then
 * called by name, with a list of values or with a frame the caller keeps.
 */
#include "testing/temp_store.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace dbv::testing {

Item ArrayOf(std::vector<Item> items) {
  Item a = Item::NewArray(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) (*a.array())[i] = std::move(items[i]);
  return a;
}

// Types must match before any value is looked at. Arrays are compared by size and then
// recursively, so nested arrays count as the same when their contents are, even if they are
// separate objects.
bool SameValue(const Item& a, const Item& b) {
  if (a.type() != b.type()) return false;
  if (a.type() != ItemType::kArray) {
    return a.text() == b.text() && a.number() == b.number() && a.logical() == b.logical() && a.date() == b.date();
  }
  if (a.array()->size() != b.array()->size()) return false;
  for (std::size_t i = 0; i < a.array()->size(); ++i) {
    if (!SameValue((*a.array())[i], (*b.array())[i])) return false;
  }
  return true;
}

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& parent) {
  // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string;
  // afterwards it holds the real path.
  std::string pattern = (std::filesystem::path(parent) / "dbv-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload with an error code does not report a failed removal by throwing, which would end
  // the program from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::read(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TempStore::TempStore(Files* files, Clock* clock) : files_(files), clock_(clock) {
  if (files_ == nullptr) {
    own_files_ = NewPosixFiles();
    files_ = own_files_.get();
  }
  if (clock_ == nullptr) {
    own_clock_ = NewSystemClock();
    clock_ = own_clock_.get();
  }
  store_ = std::make_unique<Store>(*files_, memory_, *clock_);
}

// The store goes first, while the files, clock, memory and directory it may still use exist.
TempStore::~TempStore() { store_.reset(); }

Item TempStore::call(std::string_view name, std::vector<Item> args) { return store_->call(name, std::move(args)); }

// An unknown name throws, so a misspelt entry point is not taken for an empty result.
Item TempStore::call(std::string_view name, Frame& frame) {
  if (!store_->call(name, frame)) throw std::invalid_argument("no entry point " + std::string(name));
  return frame.result();
}

}  // namespace dbv::testing
