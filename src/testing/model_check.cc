/*
 * Runs random sequences of value operations against two stores that share files in memory, and
 * keeps for each file a shadow of what it must hold. The operations are made from a seed and
 * applied one at a time in a fresh run. After each one, the verifier goes over the file it worked
 * on, then the shadow's values are read back and the pointers lately released are tried. The first
 * difference ends the run. The random choices follow from the seeds in the operations, so a
 * failing sequence can be rerun with parts taken out until little is left.
 */
#include "testing/model_check.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <unordered_set>

#include "dbv/clock.h"
#include "dbv/memory.h"
#include "dbv/store.h"
#include "format/bytes.h"
#include "format/header.h"
#include "host/cached_files.h"
#include "store/store_access.h"
#include "store/values/pointer.h"
#include "testing/fake_clock.h"
#include "testing/memory_files.h"
#include "tools/verify/verify.h"

namespace dbv::testing::model {
namespace {

using format::load_u16;
using format::store_i32;
using format::store_u16;
using format::store_u32;

// Six spaces stand for no value: the old pointer of a slot that holds nothing, and what V_REP must
// answer for an empty text.
const std::string kBlank(6, ' ');
// Handle 0 is A in store 0, handle 1 is B in store 0, and handle 2 is B in store 1, so two of the
// three see the same file.
constexpr int kHandles = 3;
// Slots below this are the ones single operations store into and pick from; the values of a fill
// take numbers from 1000 up, so the two stay apart.
constexpr std::uint16_t kSlots = 24;
constexpr std::size_t kReleasedKept = 48;
const char* const kFileNames[2] = {"A.DBV", "B.DBV"};

int file_of(int handle) { return handle == 0 ? 0 : 1; }

// ---------------------------------------------------------------- values

// Bytes that look like the file's own structures where a release or the
// verifier might take them for one: free tags, block prefixes, node entries
// and headers, the freed-block marker and the header's signature.
std::string structured_bytes(std::mt19937_64& rng, std::size_t length) {
  static const std::int32_t kSizes[] = {6, 12, 18, 30, 44, 100, 1022, 0x7FFFFFFF};
  static const std::uint8_t kTypes[] = {1, 3, 6, 7, 14, 16, 19, 21};
  std::string out;
  auto i32 = [&](std::int32_t v) {
    char b[4];
    store_i32(reinterpret_cast<std::uint8_t*>(b), v);
    out.append(b, 4);
  };
  auto near_offset = [&]() { return static_cast<std::int32_t>(86 + rng() % 60000); };
  while (out.size() < length) {
    switch (rng() % 8) {
      case 0:  // a free tag
        i32(kSizes[rng() % 8]);
        out += '\xFF';
        out += '\0';
        break;
      case 1:  // a block prefix
        i32(kSizes[rng() % 7]);
        out += static_cast<char>(rng() % 128);
        out += static_cast<char>(kTypes[rng() % 8]);
        break;
      case 2: {  // a node entry
        std::int32_t at = near_offset();
        i32(kSizes[rng() % 8]);
        i32(at);
        i32(at);
        break;
      }
      case 3:  // a node header
        i32(0);
        out += '\x01';
        out += static_cast<char>(rng() % 2 == 0 ? 11 : 10);
        i32(near_offset());
        out += static_cast<char>(rng() % 85);
        out += '\0';
        out += static_cast<char>(rng() % 4);
        out += '\0';
        break;
      case 4: out.append(reinterpret_cast<const char*>(format::hdr::kSignatureBytes), 4); break;
      case 5: out += "xxxxxx"; break;
      default:
        for (int k = static_cast<int>(rng() % 16); k >= 0; --k) out += static_cast<char>(rng());
    }
  }
  out.resize(length);
  return out;
}

// Mixes fixed lengths, several ranges and the steps 6, 18, 30 up to 90. Zero comes only from the
// first entry of the table, and about one draw in 300 gives 20000 bytes or more.
std::size_t text_length(std::mt19937_64& rng) {
  static const std::size_t kLengths[] = {0, 1, 5, 6, 7, 12, 18, 24, 30, 44, 56};
  switch (rng() % 6) {
    case 0: return kLengths[rng() % 11];
    case 1: return 1 + rng() % 64;
    case 2: return 64 + rng() % 600;
    case 3: return 600 + rng() % 4000;
    case 4: return rng() % 50 == 0 ? 20000 + rng() % 40000 : 1 + rng() % 200;
    default: return 6 + 12 * (rng() % 8);
  }
}

std::string text_value(std::mt19937_64& rng) {
  std::size_t n = text_length(rng);
  if (rng() % 3 == 0) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  }
  return structured_bytes(rng, n);
}

enum class Type { kText, kNumber, kDate, kLogical, kArray, kRecord, kSlots };

// A value as handed to V_REP, and what it must read back as.
struct Value {
  Type type = Type::kText;
  Item item;                       // the argument (for records: the record's bytes)
  std::string attached;            // a record's attached buffer
  std::vector<std::string> items;  // a slot table's items, "\x01" marking an empty slot
  // Only a text of no length counts as empty: V_REP must then answer a blank pointer, and the
  // shadow keeps no entry. An array without elements must still get a pointer.
  bool empty() const { return type == Type::kText && item.text().empty(); }
};

// A generated item may itself be this one byte. It is then treated as an empty slot both when
// stored and when checked, so the two still agree.
const std::string kNoItem = "\x01";

// Lays out 64 fixed bytes and up to 299 more, and writes the lengths of the two variable parts
// into them. The address of the attached buffer stays zero here; rep() fills it in once the buffer
// is in the store's memory.
std::string record_bytes(std::mt19937_64& rng, std::uint16_t attached_length) {
  std::size_t variable = rng() % 4 == 0 ? 0 : rng() % 300;
  std::string r = structured_bytes(rng, 64 + variable);
  auto* b = reinterpret_cast<std::uint8_t*>(r.data());
  b[0] = 0xC3;
  b[1] = 0x6B;
  store_u16(b + 20, static_cast<std::uint16_t>(variable));
  store_u32(b + 43, 0);
  store_u16(b + 47, attached_length);
  return r;
}

// Builds the value from the seed alone, so an operation carries only that number, and a rerun or a
// shrunk sequence gets the same value again. Out of 100 draws about 62 are text, 6 numbers, 4
// dates, 3 logicals, 15 arrays, 5 records and 5 slot tables.
Value make_value(std::uint32_t seed) {
  std::mt19937_64 rng(seed);
  Value v;
  const unsigned pick = static_cast<unsigned>(rng() % 100);
  if (pick < 62) {
    v.item = Item::Character(text_value(rng));
  } else if (pick < 68) {
    v.type = Type::kNumber;
    // Fractions are quarters, which a double holds exactly, so same_scalar() can compare with ==
    // and no tolerance.
    v.item = rng() % 2 == 0 ? Item::Integer(static_cast<std::int64_t>(rng() % 2000001) - 1000000)
                            : Item::Number(static_cast<double>(static_cast<std::int64_t>(rng() % 400001) - 200000) / 4);
  } else if (pick < 72) {
    v.type = Type::kDate;
    char d[9];
    std::snprintf(d, sizeof d, "%04u%02u%02u", static_cast<unsigned>(1900 + rng() % 200),
                  static_cast<unsigned>(1 + rng() % 12), static_cast<unsigned>(1 + rng() % 28));
    v.item = Item::Date(d);
  } else if (pick < 75) {
    v.type = Type::kLogical;
    v.item = Item::Logical(rng() % 2 == 0);
  } else if (pick < 90) {
    v.type = Type::kArray;
    std::size_t n = rng() % 5 == 0 ? rng() % 400 : rng() % 12;
    v.item = Item::NewArray(n);
    for (Item& e : *v.item.array()) {
      switch (rng() % 7) {
        case 0: e = Item::Integer(static_cast<std::int64_t>(rng() % 200001) - 100000); break;
        case 1: e = Item::Number(static_cast<double>(rng() % 4001) / 4); break;
        case 2: e = Item::Logical(rng() % 2 == 0); break;
        case 3: e = Item::Date("20270103"); break;
        case 4: e = Item(); break;
        default: e = Item::Character(structured_bytes(rng, rng() % 8 == 0 ? rng() % 3000 : rng() % 40));
      }
    }
  } else if (pick < 95) {
    v.type = Type::kRecord;
    v.attached = rng() % 3 == 0 ? "" : structured_bytes(rng, 1 + rng() % 200);
    v.item = Item::Character(record_bytes(rng, static_cast<std::uint16_t>(v.attached.size())));
  } else {
    v.type = Type::kSlots;
    std::size_t n = rng() % 12;
    for (std::size_t j = 0; j < n; ++j) {
      v.items.push_back(rng() % 3 == 0 ? kNoItem : structured_bytes(rng, rng() % 100));
    }
    // A header of 54 bytes, then a four-byte address for each slot, zero until rep() fills it. For
    // 3 slots the table has 66 bytes and the length at 50 is 12.
    std::string t(54 + 4 * n, '\0');
    t[0] = 'S';
    store_u16(reinterpret_cast<std::uint8_t*>(t.data()) + 50, static_cast<std::uint16_t>(4 * n));
    t[53] = 2;
    v.item = Item::Character(t);
  }
  return v;
}

// ---------------------------------------------------------------- the run

struct Held {
  std::string pointer;
  Value value;
};

// What one file must hold, whichever handle wrote it. Between operations `pointers` mirrors
// `live`, and no pointer is in both `live` and `released`: forget() moves it over, and put() takes
// it back when the store hands it out again.
struct Shadow {
  std::map<std::uint32_t, Held> live;        // slot (fills above kSlots) -> value
  std::unordered_set<std::string> pointers;  // those of `live`
  std::vector<std::string> released;         // the last pointers given back
  std::uint32_t next_fill = 1000;
  std::vector<std::uint32_t> filled;  // slots of the fills not yet released
};

std::string hex(std::string_view bytes, std::size_t limit = 24) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    out += "0123456789ABCDEF"[static_cast<unsigned char>(bytes[i]) >> 4];
    out += "0123456789ABCDEF"[static_cast<unsigned char>(bytes[i]) & 15];
  }
  if (bytes.size() > limit) out += "...";
  return out;
}

bool same_scalar(const Item& want, const Item& got) {
  if (want.type() != got.type()) return false;
  switch (want.type()) {
    case ItemType::kCharacter: return want.text() == got.text();
    case ItemType::kNumeric: return want.number() == got.number();
    case ItemType::kLogical: return want.logical() == got.logical();
    case ItemType::kDate: return want.date() == got.date();
    default: return true;
  }
}

// One run over fresh files: two stores on the same file services, each with its own memory, and a
// shadow for each file. It serves for one go(), which opens the files itself.
class Run {
 public:
  // With `cached`, both stores go through one cache layer over files_. check() still looks at the
  // bytes in files_ itself, so a change must have come through the layer by the end of each
  // operation.
  explicit Run(const Options& options) : options_(options) {
    Files& files = options.cached ? static_cast<Files&>(cached_) : files_;
    for (int s = 0; s < 2; ++s) stores_[s] = std::make_unique<Store>(files, memory_[s], clock_);
  }

  // Stops at the first failure, because the shadow can no longer be relied on to match the file
  // after one. The index goes into `at`, which shrink() uses to cut off the rest.
  Outcome go(const std::vector<Op>& ops) {
    Outcome out;
    std::string setup = open_all();
    if (!setup.empty()) {
      out.failed = true;
      out.what = "setup: " + setup;
      return out;
    }
    for (std::size_t i = 0; i < ops.size(); ++i) {
      std::string f = step(ops[i]);
      if (f.empty()) f = check(file_of(ops[i].handle));
      if (!f.empty()) {
        out.failed = true;
        out.at = i;
        out.what = f;
        break;
      }
    }
    out.max_height = max_height_;
    out.checks = checks_;
    return out;
  }

 private:
  // The store and the area of each handle.
  Store& store_of(int handle) { return *stores_[handle == 2 ? 1 : 0]; }
  Memory& memory_of(int handle) { return memory_[handle == 2 ? 1 : 0]; }
  // Store 0 has A in area 1 and B in area 2; store 1 has B in area 1. These numbers must match
  // what V_USE answers, which is why open_all() compares each answer.
  int area_of(int handle) { return handle == 1 ? 2 : 1; }

  // Keeps the code of the last call, which fails() puts into its sentence. The sentence must be
  // built before the next call replaces it.
  Item call(Store& s, std::string_view name, std::vector<Item> args) {
    Item r = s.call(name, std::move(args));
    last_error_ = s.last_error();
    return r;
  }
  std::string fails(std::string_view what) { return std::string(what) + " failed with " + std::to_string(last_error_); }

  std::string open_exclusive() {
    // Into area 1: V_USE without "NEW" takes the current area.
    call(*stores_[0], "V_SELECT", {Item::Integer(1)});
    Item r = call(*stores_[0], "V_USE", {Item::Character(kFileNames[0]), Item(), Item(), Item::Logical(true)});
    if (r.number() != 1) return fails("V_USE of A");
    return "";
  }

  std::string open_all() {
    for (auto& s : stores_) {
      call(*s, "V_COMMIT", {Item::Logical(false)});
      call(*s, "V_JOURNAL", {Item::Logical(options_.journal)});
    }
    if (std::string f = open_exclusive(); !f.empty()) return f;
    Item r = call(*stores_[0], "V_USE",
                  {Item::Character(kFileNames[1]), Item(), Item::Character("NEW"), Item::Logical(false)});
    if (r.number() != 2) return fails("V_USE of B");
    r = call(*stores_[1], "V_USE", {Item::Character(kFileNames[1]), Item(), Item(), Item::Logical(false)});
    if (r.number() != 1) return fails("V_USE of B by the second store");
    return "";
  }

  // V_REP of `value` through `handle`: the new pointer, or "" with last_error_.
  std::string rep(int handle, const Value& value, const std::string& old) {
    Store& s = store_of(handle);
    Memory& m = memory_of(handle);
    Item area = Item::Integer(area_of(handle));
    // Memory blocks lent to the call. They are released below whether or not it succeeded, so a
    // run of many values does not fill the store's memory.
    std::vector<std::uint32_t> blocks;
    Item r;
    if (value.type == Type::kRecord) {
      std::string record = value.item.text();
      if (!value.attached.empty()) {
        std::uint32_t b = m.allocate(value.attached.size());
        std::copy(value.attached.begin(), value.attached.end(), m.resolve(b, value.attached.size()));
        store_u32(reinterpret_cast<std::uint8_t*>(record.data()) + 43, b);
        blocks.push_back(b);
      }
      r = call(s, "V_REP", {Item::Character(record), Item::Character(old), area, Item::Character("P")});
    } else if (value.type == Type::kSlots) {
      std::string table = value.item.text();
      for (std::size_t j = 0; j < value.items.size(); ++j) {
        if (value.items[j] == kNoItem) continue;
        const std::string& bytes = value.items[j];
        std::uint32_t b = m.allocate(bytes.size() + 2);
        std::uint8_t* p = m.resolve(b, bytes.size() + 2);
        store_u16(p, static_cast<std::uint16_t>(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), p + 2);
        store_u32(reinterpret_cast<std::uint8_t*>(table.data()) + 54 + 4 * j, b);
        blocks.push_back(b);
      }
      r = call(s, "V_REP", {Item::Character(table), Item::Character(old), area, Item::Character("F")});
    } else {
      r = call(s, "V_REP", {value.item, Item::Character(old), area});
    }
    for (std::uint32_t b : blocks) m.release(b);
    // The empty string can stand for failure because a good answer has six characters, a blank
    // pointer included.
    if (last_error_ != 0 || r.type() != ItemType::kCharacter || r.text().size() != 6) return "";
    return r.text();
  }

  // A blank pointer names no block, so there is nothing to refuse later. Beyond 48 the oldest
  // pointer is dropped, which bounds the reads that each check adds.
  void forget(Shadow& sh, const std::string& pointer) {
    if (pointer == kBlank) return;
    sh.pointers.erase(pointer);
    sh.released.push_back(pointer);
    if (sh.released.size() > kReleasedKept) sh.released.erase(sh.released.begin());
  }

  // Stores `value` into `slot` through `handle`, as the shadow then expects.
  std::string put(int handle, std::uint32_t slot, const Value& value) {
    Shadow& sh = shadow_[file_of(handle)];
    auto it = sh.live.find(slot);
    const std::string old = it == sh.live.end() ? kBlank : it->second.pointer;
    std::string got = rep(handle, value, old);
    if (got.empty()) return fails("V_REP of " + describe_value(value) + " over " + hex(old));
    if (value.empty() != (got == kBlank)) return "V_REP of " + describe_value(value) + " gave " + hex(got);
    // The old pointer leaves the shadow before the new one is entered. Should V_REP answer the
    // very pointer it was given, the other order would report it as one that another value holds.
    if (it != sh.live.end()) {
      forget(sh, old);
      sh.live.erase(it);
    }
    if (got != kBlank) {
      if (!sh.pointers.insert(got).second) return "V_REP handed out " + hex(got) + ", which another value holds";
      sh.live[slot] = Held{got, value};
      std::erase(sh.released, got);
    }
    return "";
  }

  // A slot without a value is no failure, so a batch may name any slot.
  std::string release(int handle, std::uint32_t slot) {
    Shadow& sh = shadow_[file_of(handle)];
    auto it = sh.live.find(slot);
    if (it == sh.live.end()) return "";
    Item r = call(store_of(handle), "V_DELETE", {Item::Character(it->second.pointer), Item::Integer(area_of(handle))});
    if (last_error_ != 0 || r.type() != ItemType::kCharacter) return fails("V_DELETE of " + hex(it->second.pointer));
    // forget() gets a reference into the entry, so it must run before the erase.
    forget(sh, it->second.pointer);
    sh.live.erase(it);
    return "";
  }

  // Picks among the slots below kSlots that hold a value, in slot order, so the same state and
  // seed give the same slot: with 3, 9 and 17 held, seed 10 gives 10 % 3 = 1, slot 9. The values
  // of fills are passed over.
  std::uint32_t held_slot(int handle, std::uint32_t seed, bool* found) {
    Shadow& sh = shadow_[file_of(handle)];
    std::vector<std::uint32_t> slots;
    for (const auto& [s, h] : sh.live) {
      if (s < kSlots) slots.push_back(s);
    }
    *found = !slots.empty();
    return slots.empty() ? 0 : slots[seed % slots.size()];
  }

  // Carries out one operation and returns what went wrong, or an empty string. One that finds no
  // held value to change does nothing and succeeds, so shrink() may take out the operation that
  // stored it.
  std::string step(const Op& op) {
    const int h = op.handle;
    Shadow& sh = shadow_[file_of(h)];
    // A different stream from make_value()'s, which starts from the bare seed; otherwise the
    // choices here would repeat the draws that shaped the value.
    std::mt19937_64 rng(op.seed ^ 0x9E3779B97F4A7C15ull);
    switch (op.kind) {
      case Kind::kStore: return put(h, op.slot % kSlots, make_value(op.seed));
      case Kind::kReplace: {
        bool found = false;
        std::uint32_t slot = held_slot(h, op.seed, &found);
        return found ? put(h, slot, make_value(op.seed)) : "";
      }
      case Kind::kDelete: {
        bool found = false;
        std::uint32_t slot = held_slot(h, op.seed, &found);
        return found ? release(h, slot) : "";
      }
      case Kind::kReadPart: {
        bool found = false;
        std::uint32_t slot = held_slot(h, op.seed, &found);
        if (!found || sh.live[slot].value.type != Type::kText) return "";
        const Held& held = sh.live[slot];
        const std::string& text = held.value.item.text();
        // A held text is never empty, so the remainder is defined. In a text of 10 bytes, start 8
        // leaves a count of 1 to 3, and the part expected is substr(7, count).
        std::size_t start = 1 + rng() % text.size();
        std::size_t count = 1 + rng() % (text.size() - start + 1);
        Item got =
            call(store_of(h), "V_RETRIEVE",
                 {Item::Character(held.pointer), Item::Integer(area_of(h)),
                  Item::Integer(static_cast<std::int64_t>(start)), Item::Integer(static_cast<std::int64_t>(count))});
        if (last_error_ != 0) return fails("V_RETRIEVE of part of " + hex(held.pointer));
        if (got.text() != text.substr(start - 1, count)) {
          return "V_RETRIEVE from " + std::to_string(start) + " for " + std::to_string(count) + " gave " +
                 hex(got.text());
        }
        return "";
      }
      case Kind::kNextCount: {
        bool found = false;
        std::uint32_t slot = held_slot(h, op.seed, &found);
        if (!found) return "";
        Value v = make_value(op.seed);
        // An empty value would remove the slot's entry and leave no counter to compare.
        if (v.empty()) return "";
        Store& s = store_of(h);
        // V_NEXTCNT works on the current area.
        call(s, "V_SELECT", {Item::Integer(area_of(h))});
        // Asked before the replacement, with the pointer about to be replaced; the new pointer is
        // then decoded to see which counter was used.
        Item next = call(s, "V_NEXTCNT", {Item::Character(sh.live[slot].pointer)});
        if (std::string f = put(h, slot, v); !f.empty()) return f;
        store::ValuePointer p;
        store::decode_pointer(store::core_of(s), sh.live[slot].pointer, &p);
        // The counter is answered as a signed byte.
        if (static_cast<int>(next.number()) != static_cast<std::int8_t>(p.counter)) {
          return "V_NEXTCNT said " + std::to_string(static_cast<int>(next.number())) + ", the store used " +
                 std::to_string(p.counter);
        }
        return "";
      }
      case Kind::kBatch: {
        Store& s = store_of(h);
        Item area = Item::Integer(area_of(h));
        if (!call(s, "V_FLOCK", {area}).logical()) return fails("V_FLOCK");
        for (int k = static_cast<int>(1 + rng() % 5); k > 0; --k) {
          std::uint32_t pick = static_cast<std::uint32_t>(rng());
          std::string f = pick % 3 == 0 ? release(h, pick % kSlots) : put(h, pick % kSlots, make_value(pick));
          if (!f.empty()) return "in a V_FLOCK batch: " + f;
          // Checked through the handle that holds the lock, after each step: the verifier must
          // find the file sound even in the middle of a batch.
          if (f = check(file_of(h), h); !f.empty()) return "in a V_FLOCK batch: " + f;
        }
        if (!call(s, "V_FUNLOCK", {area}).logical()) return fails("V_FUNLOCK");
        return "";
      }
      case Kind::kFill: {
        // Both ends are included, so max_fill must not be below min_fill. The file is checked once
        // after the whole fill, not after each value.
        std::uint32_t n =
            options_.min_fill + static_cast<std::uint32_t>(rng() % (options_.max_fill - options_.min_fill + 1));
        // One length for the whole fill: its extents, released in offset
        // order, then go into the rightmost leaf, and every split leaves half
        // full nodes behind (the most levels for the fewest extents).
        const std::size_t length = 1 + rng() % 20;
        for (std::uint32_t k = 0; k < n; ++k) {
          Value small;
          small.item = Item::Character(structured_bytes(rng, length));
          std::uint32_t slot = sh.next_fill++;
          if (std::string f = put(h, slot, small); !f.empty()) return "filling: " + f;
          // Every other value is marked for kThin: of 5 values, the first, third and fifth go and
          // the second and fourth stay.
          if (k % 2 == 0) sh.filled.push_back(slot);
        }
        return "";
      }
      case Kind::kThin: {
        // The fill's keepers stand between them: each release is an extent of its own.
        for (std::uint32_t slot : sh.filled) {
          if (std::string f = release(h, slot); !f.empty()) return "thinning: " + f;
        }
        sh.filled.clear();
        return "";
      }
      case Kind::kDrain: {
        // The slots are gathered first because release() erases from the map being walked. They
        // are then shuffled, so the releases do not follow the order of storing.
        std::vector<std::uint32_t> all;
        for (const auto& [s, held] : sh.live) {
          if (s >= kSlots) all.push_back(s);
        }
        std::shuffle(all.begin(), all.end(), rng);
        for (std::uint32_t s : all) {
          if (std::string f = release(h, s); !f.empty()) return "draining: " + f;
        }
        sh.filled.clear();
        return "";
      }
      case Kind::kReopen: {
        if (!call(*stores_[0], "V_CLOSE", {Item::Integer(1)}).logical()) return fails("V_CLOSE of A");
        return open_exclusive();
      }
      case Kind::kReadOnlyVisit: return visit_read_only();
      case Kind::kReadElement: {
        bool found = false;
        std::uint32_t slot = held_slot(h, op.seed, &found);
        Store& s = store_of(h);
        call(s, "V_SELECT", {Item::Integer(area_of(h))});
        call(s, "V_READELEM", {Item::Character(found ? sh.live[slot].pointer : kBlank)});
        return "";
      }
    }
    return "";
  }

  // A: closed, opened read-only by the second store, read through and
  // written to (every write refused, nothing changed), then exclusive again.
  std::string visit_read_only() {
    if (!call(*stores_[0], "V_CLOSE", {Item::Integer(1)}).logical()) return fails("V_CLOSE of A");
    // A copy, not a reference: it is compared with the file's bytes once the read-only handle is
    // closed.
    const MemoryFiles::Bytes before = files_.bytes(kFileNames[0]);
    Store& s = *stores_[1];
    Item area =
        call(s, "V_USE", {Item::Character(kFileNames[0]), Item(), Item::Character("NEW"), Item::Character("R")});
    if (area.number() != 2) return fails("V_USE of A read-only");
    std::string f = check_values(0, s, memory_[1], 2);
    Shadow& sh = shadow_[0];
    if (f.empty() && !sh.live.empty()) {
      const Held& held = sh.live.begin()->second;
      Item r = call(s, "V_REP", {Item::Character("refused"), Item::Character(held.pointer), area});
      if (last_error_ == 0) f = "V_REP through a read-only handle was not refused";
      r = call(s, "V_DELETE", {Item::Character(held.pointer), area});
      if (f.empty() && last_error_ == 0) f = "V_DELETE through a read-only handle was not refused";
      r = call(s, "V_REP", {Item::Character("new"), Item::Character(kBlank), area});
      if (f.empty() && last_error_ == 0) f = "a new value through a read-only handle was not refused";
      if (f.empty()) f = check_values(0, s, memory_[1], 2);
    }
    call(s, "V_CLOSE", {area});
    if (f.empty() && files_.bytes(kFileNames[0]) != before) f = "a read-only handle changed the file";
    if (!f.empty()) return "read-only: " + f;
    return open_exclusive();
  }

  // Reads one value back through the given store and compares it with the shadow in the way its
  // type needs: arrays element by element, records at an address, slot tables through their
  // blocks. Memory that a read hands out is released here, since these checks repeat over a whole
  // file after each operation.
  std::string check_value(Store& s, Memory& m, int area, const Held& held) {
    ++checks_;
    const Value& v = held.value;
    const Item pointer = Item::Character(held.pointer);
    const std::string where =
        v.type == Type::kText ? std::string() : "value " + hex(held.pointer) + " (" + describe_value(v) + ")";
    if (v.type == Type::kArray) {
      call(s, "V_SELECT", {Item::Integer(area)});
      Item count = call(s, "V_ARRSTART", {pointer});
      if (last_error_ != 0 || count.number() != static_cast<double>(v.item.array()->size())) {
        return "V_ARRSTART of " + where + " gave " + std::to_string(count.number()) + ", code " +
               std::to_string(last_error_);
      }
      Item back = Item::NewArray(v.item.array()->size());
      // The array is passed by reference, so V_LOADARR fills `back` in place. This goes around
      // call(), which takes plain values, and so the code is read from the store.
      Frame frame({Argument{Item(), &back}});
      s.call("V_LOADARR", frame);
      if (s.last_error() != 0) return "V_LOADARR of " + where + " failed with " + std::to_string(s.last_error());
      for (std::size_t i = 0; i < v.item.array()->size(); ++i) {
        if (!same_scalar((*v.item.array())[i], (*back.array())[i])) {
          return "element " + std::to_string(i + 1) + " of " + where + " changed";
        }
      }
      return "";
    }
    if (v.type == Type::kRecord) {
      const std::string& want = v.item.text();
      std::uint32_t d = m.allocate(want.size());
      std::fill_n(m.resolve(d, want.size()), want.size(), 0x5A);
      call(s, "V_RETRIEVE", {pointer, Item::Integer(area), Item::Integer(d)});
      std::string f;
      if (last_error_ != 0) f = fails("V_RETRIEVE of " + where);
      const std::uint8_t* got = m.resolve(d, want.size());
      for (std::size_t i = 0; f.empty() && i < want.size(); ++i) {
        // These ten bytes must still hold the pattern after the read, so they are compared with
        // 0x5A and not with the record.
        bool kept = (i >= 6 && i < 14) || i == 24 || i == 25;
        bool address = i >= 43 && i < 47;
        std::uint8_t w = kept ? 0x5A : static_cast<std::uint8_t>(want[i]);
        // Bit 0x20 must come back clear: a stored 0x61 is expected as 0x41.
        if (i == 2) w &= 0xDF;
        if (!address && got[i] != w) f = "byte " + std::to_string(i) + " of " + where + " changed";
      }
      std::uint32_t attached = format::load_u32(got + 43);
      if (f.empty() && !v.attached.empty()) {
        std::string w = v.attached;
        // The last byte of the attached buffer is expected as zero: "abc" comes back as "ab" and a
        // zero byte.
        w.back() = '\0';
        const std::uint8_t* a = m.resolve(attached, w.size());
        if (a == nullptr || std::string(reinterpret_cast<const char*>(a), w.size()) != w) {
          f = "the attached buffer of " + where + " changed";
        }
      }
      if (attached != 0) m.release(attached);
      m.release(d);
      return f;
    }
    // One frame for every plain read: a fill holds hundreds of thousands.
    read_frame_.clear();
    read_frame_.push_character(held.pointer);
    read_frame_.push(Item::Integer(area));
    s.call("V_RETRIEVE", read_frame_);
    last_error_ = s.last_error();
    const Item& got = read_frame_.result();
    if (last_error_ != 0 && v.type != Type::kText) return fails("V_RETRIEVE of " + where);
    if (v.type == Type::kSlots) {
      const std::string& want = v.item.text();
      const std::string& t = got.text();
      std::string f;
      if (t.size() != want.size() || t.compare(0, 54, want, 0, 54) != 0) f = "the header of " + where + " changed";
      // With another size the addresses could lie outside the answer, so the loop then reads none.
      for (std::size_t j = 0; j < v.items.size() && t.size() == want.size(); ++j) {
        std::uint32_t address = format::load_u32(reinterpret_cast<const std::uint8_t*>(t.data()) + 54 + 4 * j);
        if (v.items[j] == kNoItem) {
          if (address != 0 && f.empty()) f = "an empty slot of " + where + " came back filled";
          continue;
        }
        const std::string& w = v.items[j];
        const std::uint8_t* p = m.resolve(address, w.size() + 2);
        if (f.empty() && (p == nullptr || load_u16(p) != w.size() ||
                          std::string(reinterpret_cast<const char*>(p + 2), w.size()) != w)) {
          f = "slot " + std::to_string(j) + " of " + where + " changed";
        }
        m.release(address);
      }
      return f;
    }
    if (!same_scalar(v.item, got) || last_error_ != 0) {
      return "value " + hex(held.pointer) + " (" + describe_value(v) + ") reads back as " + hex(got.text()) + " " +
             std::to_string(got.number()) + ", code " + std::to_string(last_error_);
    }
    return "";
  }

  std::string check_values(int file, Store& s, Memory& m, int area) {
    Shadow& sh = shadow_[file];
    for (const auto& [slot, held] : sh.live) {
      if (std::string f = check_value(s, m, area, held); !f.empty()) return f;
    }
    // A released pointer is refused unless the bytes at its offset carry its
    // counter in a block's place (another block's data may), which the
    // store cannot tell from a live block without walking the tree.
    const MemoryFiles::Bytes& bytes = files_.bytes(kFileNames[file]);
    for (const std::string& pointer : sh.released) {
      store::ValuePointer p;
      if (!store::decode_pointer(store::core_of(s), pointer, &p)) continue;
      // A pointer at the start of a node or a free extent must be refused whatever its fifth byte
      // holds, so such offsets do not count as live.
      const bool looks_live =
          p.offset + 6 <= bytes.size() && bytes[p.offset + 4] == p.counter && starts_[file].count(p.offset) == 0;
      if (looks_live) continue;
      ++checks_;
      call(s, "V_RETRIEVE", {Item::Character(pointer), Item::Integer(area)});
      if (last_error_ == 0) return "the released pointer " + hex(pointer) + " was not refused";
    }
    return "";
  }

  // Reads through `via` when given (the holder of a whole-file lock), else
  // through the handle that did not read last, when the file has two.
  std::string check(int file, int via = -1) {
    const MemoryFiles::Bytes& bytes = files_.bytes(kFileNames[file]);
    tools::Report report = tools::verify_dbv(bytes);
    if (!report.sound()) {
      std::string out = "the file is not sound:";
      for (std::size_t i = 0; i < report.findings.size() && i < 4; ++i) {
        out += " " + std::to_string(report.findings[i].offset) + ": " + report.findings[i].sentence + ";";
      }
      return out;
    }
    // One block for each held value: more means that a release or replacement left a block behind,
    // fewer that a live one is gone.
    if (report.value_blocks != shadow_[file].live.size()) {
      return "the file holds " + std::to_string(report.value_blocks) + " value blocks, the shadow " +
             std::to_string(shadow_[file].live.size());
    }
    max_height_ = std::max(max_height_, report.height);
    starts_[file].clear();
    for (const tools::Region& r : report.regions) {
      if (r.kind != tools::RegionKind::kBlock) starts_[file].insert(r.offset);
    }
    if (file == 0) return check_values(0, *stores_[0], memory_[0], 1);
    // B is read by the two stores in turn, so each has to see what the other wrote. A lock holder
    // overrides the turn: `via` 2 sets flip_ to false and store 1 reads, and the next check
    // without a lock goes to store 0.
    flip_ = !flip_;
    if (via > 0) flip_ = via == 1;
    return flip_ ? check_values(1, *stores_[0], memory_[0], 2) : check_values(1, *stores_[1], memory_[1], 1);
  }

  static std::string describe_value(const Value& v) {
    switch (v.type) {
      case Type::kText: return std::to_string(v.item.text().size()) + " bytes " + hex(v.item.text());
      case Type::kNumber: return "number";
      case Type::kDate: return "date";
      case Type::kLogical: return "logical";
      case Type::kArray: return "array of " + std::to_string(v.item.array()->size());
      case Type::kRecord: return "addressed record";
      case Type::kSlots: return "slot table";
    }
    return "";
  }

  Options options_;
  MemoryFiles files_;
  host::CachedFiles cached_{files_, files_};
  FakeClock clock_;
  Memory memory_[2];
  // Declared after the files, clock and memory they were given, so they are destroyed first.
  std::unique_ptr<Store> stores_[2];
  Shadow shadow_[2];
  // Where each file's nodes and free extents began at its last check.
  std::set<std::uint32_t> starts_[2];
  int last_error_ = 0;
  int max_height_ = 0;
  std::size_t checks_ = 0;
  bool flip_ = false;
  Frame read_frame_;
};

}  // namespace

// Gives the same operations for the same seed, count and options. Out of 1000 draws about 280 are
// stores, 280 replacements and 200 deletes; the rarer kinds share the rest, down to 10 drains.
std::vector<Op> generate(std::uint64_t seed, std::size_t count, const Options& options) {
  std::mt19937_64 rng(seed);
  std::vector<Op> ops;
  while (ops.size() < count) {
    Op op;
    op.handle = static_cast<std::uint8_t>(rng() % kHandles);
    op.slot = static_cast<std::uint16_t>(rng() % kSlots);
    op.seed = static_cast<std::uint32_t>(rng());
    const unsigned pick = static_cast<unsigned>(rng() % 1000);
    if (pick < 280)
      op.kind = Kind::kStore;
    else if (pick < 560)
      op.kind = Kind::kReplace;
    else if (pick < 760)
      op.kind = Kind::kDelete;
    else if (pick < 800)
      op.kind = Kind::kReadPart;
    else if (pick < 820)
      op.kind = Kind::kReadElement;
    else if (pick < 870)
      op.kind = Kind::kNextCount;
    else if (pick < 920)
      op.kind = Kind::kBatch;
    else if (pick < 945)
      op.kind = Kind::kFill;
    else if (pick < 965)
      op.kind = Kind::kThin;
    else if (pick < 975)
      op.kind = Kind::kDrain;
    else if (pick < 988)
      op.kind = Kind::kReopen;
    else
      op.kind = Kind::kReadOnlyVisit;
    // Both kinds work on A whatever the handle says; handle 0 makes go() check A afterwards.
    if (op.kind == Kind::kReopen || op.kind == Kind::kReadOnlyVisit) op.handle = 0;
    ops.push_back(op);
  }
  // A sequence of large fills grows its tree early, reuses its extents, and
  // lets it collapse two thirds of the way through.
  if (options.min_fill > 1 && count >= 6) {
    const std::uint8_t handle = ops[1].handle;
    ops[1].kind = Kind::kFill;
    ops[2].kind = Kind::kThin;
    // For 30 operations this is number 20. All three get one handle, so that the thinning and the
    // drain meet the values of the fill.
    ops[count * 2 / 3].kind = Kind::kDrain;
    for (std::size_t i : {std::size_t{1}, std::size_t{2}, count * 2 / 3}) ops[i].handle = handle;
  }
  return ops;
}

Outcome run(const std::vector<Op>& ops, const Options& options) { return Run(options).go(ops); }

// Returns the shortest failing sequence it reaches, or `ops` unchanged when it does not fail at
// all. Any failure counts, even one unlike the first. `give_up` is asked before each attempt, and
// what has been reached by then is returned.
std::vector<Op> shrink(std::vector<Op> ops, const Options& options, const std::function<bool()>& give_up) {
  Outcome first = run(ops, options);
  if (!first.failed) return ops;
  ops.resize(first.at + 1);
  // Removals of chunks, halving their size, as long as the sequence still fails.
  for (std::size_t chunk = std::max<std::size_t>(ops.size() / 2, 1); !give_up();) {
    bool removed = false;
    for (std::size_t start = 0; start < ops.size() && !give_up();) {
      std::vector<Op> tried(ops.begin(), ops.begin() + static_cast<long>(start));
      tried.insert(tried.end(), ops.begin() + static_cast<long>(std::min(start + chunk, ops.size())), ops.end());
      // An empty sequence is taken as passing without a run, so the result keeps at least one
      // operation.
      Outcome o = tried.empty() ? Outcome{} : run(tried, options);
      if (o.failed) {
        tried.resize(o.at + 1);
        ops = std::move(tried);
        removed = true;
      } else {
        // `start` moves on only when the chunk could not go. After a removal the next operations
        // have moved up to it.
        start += chunk;
      }
    }
    // Ends when single operations were tried all through and none could go. A pass that removed
    // something is repeated at the same size; if none does, 12 operations go through chunks of 6,
    // 3 and 1.
    if (chunk == 1 && !removed) break;
    if (!removed) chunk = std::max<std::size_t>(chunk / 2, 1);
  }
  return ops;
}

std::string describe(const std::vector<Op>& ops) {
  // Indexed by the value of Kind, so the order here must follow the enum's.
  static const char* const kKinds[] = {
      "store", "replace", "delete", "read part", "next counter",         "batch",
      "fill",  "thin",    "drain",  "reopen A",  "read-only visit of A", "read element"};
  static const char* const kHandleNames[] = {"A exclusive", "B shared (store 1)", "B shared (store 2)"};
  std::ostringstream out;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    // The slot matters to kStore alone: the kinds that need a held value choose it by the seed.
    out << i << ": " << kKinds[static_cast<int>(op.kind)] << " on " << kHandleNames[op.handle] << ", slot "
        << op.slot % kSlots << ", seed " << op.seed << '\n';
  }
  return out.str();
}

}  // namespace dbv::testing::model
