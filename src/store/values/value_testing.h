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

// A store whose area 1 holds the file "V.DBV" of its temporary directory.
class ValueFile {
 public:
  explicit ValueFile(Files* files = nullptr, Clock* clock = nullptr, bool exclusive = true) : s(files, clock) {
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
