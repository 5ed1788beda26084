// Shorthands for the value tests: a store with one DBV file open in area 1.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "store/values/pointer.h"

#include "testing/temp_store.h"

namespace dbv::testing {

inline const std::string kBlank(6, ' ');
inline constexpr std::size_t kNewFileSize = 1108;

inline std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(digits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

inline std::string Unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Passes every call on to the real file layer, counting lock requests, and
// cuts short any one transfer of exactly `short_write_of` bytes when asked.
class TestFiles : public Files {
 public:
  TestFiles() : inner_(NewPosixFiles()) {}
  int locks = 0;
  std::uint32_t short_write_of = 0;
  std::uint32_t written_instead = 0;

  int create(std::string_view p, int* h) override { return inner_->create(p, h); }
  int open(std::string_view p, int m, int* h) override { return inner_->open(p, m, h); }
  int close(int h) override { return inner_->close(h); }
  int read(int h, void* b, std::uint32_t n, std::uint32_t* d) override { return inner_->read(h, b, n, d); }
  int write(int h, const void* b, std::uint32_t n, std::uint32_t* d) override {
    return inner_->write(h, b, cut(n), d);
  }
  int seek(int h, std::int64_t o, int w, std::uint32_t* p) override { return inner_->seek(h, o, w, p); }
  int exists(std::string_view p, bool* f) override { return inner_->exists(p, f); }
  int lock(int h, std::uint32_t o, std::uint32_t n) override {
    ++locks;
    return inner_->lock(h, o, n);
  }
  int unlock(int h, std::uint32_t o, std::uint32_t n) override { return inner_->unlock(h, o, n); }
  int commit(int h) override { return inner_->commit(h); }
  int read_at(int h, std::uint32_t o, void* b, std::uint32_t n, std::uint32_t* d) override {
    return inner_->read_at(h, o, b, n, d);
  }
  int write_at(int h, std::uint32_t o, const void* b, std::uint32_t n, std::uint32_t* d) override {
    return inner_->write_at(h, o, b, cut(n), d);
  }
  int write2_at(int h, std::uint32_t o, const void* a, std::uint32_t an, const void* b, std::uint32_t bn,
                std::uint32_t* d) override {
    if (an + bn != short_write_of) return inner_->write2_at(h, o, a, an, b, bn, d);
    const std::uint32_t n = cut(an + bn);
    if (n <= an) return inner_->write_at(h, o, a, n, d);
    return inner_->write2_at(h, o, a, an, b, n - an, d);
  }
  int size(int h, std::uint32_t* bytes) override { return inner_->size(h, bytes); }

 private:
  std::uint32_t cut(std::uint32_t n) const { return n == short_write_of ? written_instead : n; }
  std::unique_ptr<Files> inner_;
};

// A store whose area 1 holds the file "V.DBV" of its temporary directory.
class ValueFile {
 public:
  explicit ValueFile(Files* files = nullptr, Clock* clock = nullptr, bool exclusive = true)
      : s(files, clock) {
    s.call("V_USE", {C(path()), C("v"), Nil(), L(exclusive)});
  }
  std::string path() const { return s.file("V.DBV"); }
  std::string bytes() const { return s.dir().read("V.DBV"); }

  // V_REP; trailing NILs stand for absent arguments.
  Item rep(Item value, const std::string& pointer, Item area = Nil(), Item letter = Nil()) {
    return s.call("V_REP", {std::move(value), C(pointer), std::move(area), std::move(letter)});
  }
  // The pointer V_REP returns, or "" when it returned something else.
  std::string put(Item value, const std::string& pointer = kBlank, Item letter = Nil()) {
    Item r = rep(std::move(value), pointer, Nil(), std::move(letter));
    return r.type() == ItemType::kCharacter ? r.text() : std::string();
  }
  Item get(const std::string& pointer, std::vector<Item> more = {}) {
    std::vector<Item> args = {C(pointer)};
    for (Item& m : more) args.push_back(std::move(m));
    return s.call("V_RETRIEVE", std::move(args));
  }
  Item del(const std::string& pointer) { return s.call("V_DELETE", {C(pointer)}); }
  int error() { return s.last_error(); }

  // Puts bytes at the end of the file behind the store's back (a foreign or
  // damaged block); the pointer to them with `counter`.
  std::string append(std::string_view raw, std::uint8_t counter) {
    const std::size_t at = bytes().size();
    std::fstream f(path(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0, std::ios::end);
    f.write(raw.data(), static_cast<std::streamsize>(raw.size()));
    return store::encode_pointer({static_cast<std::uint32_t>(at), counter, store::kPointerDesignates});
  }

  TempStore s;
};

}  // namespace dbv::testing
