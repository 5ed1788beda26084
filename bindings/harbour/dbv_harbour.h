// The value store inside a Harbour program: one store per process, reached
// through the entry points V_USE, V_REP, V_RETRIEVE ... that the binding
// defines as Harbour functions, and the conversions between Harbour items
// and the store's items that those functions use.
#pragma once

#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "hbapi.h"

#include "dbv/item.h"
#include "dbv/memory.h"
#include "dbv/store.h"

namespace dbv::harbour {

// The process's store, made at its first use and closed (as V_CLOSEALL
// closes) when the Harbour program ends.
Store& store();
// The host memory of the structured records: the store's own, so that the
// addresses MEMALLOC hands out are the ones V_REP and V_RETRIEVE follow.
Memory& memory();

// A Harbour value that no xBase run time could hand over: a string longer than
// 65535 bytes, an array of more than 4096 elements, arrays nested too deep.
class BeyondLimits : public std::length_error {
 public:
  using std::length_error::length_error;
};

// Harbour items -> store items. Strings are bytes as they are; integers keep
// their integer form and floating numbers their decimal count; a date, the
// empty date, a logical, NIL; arrays element by element, an array met twice
// (or holding itself) becoming one shared array. Values of other Harbour
// types (code blocks, hashes, pointers ...) become NIL, which every entry
// point takes as an absent argument.
class Conversion {
 public:
  Conversion() = default;
  // Empties the arrays it made: arrays that hold themselves are never freed
  // by reference counting.
  ~Conversion();
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // Throws BeyondLimits.
  Item operator()(PHB_ITEM item) { return convert(item, 0); }

 private:
  Item convert(PHB_ITEM item, int depth);
  Item convert_array(PHB_ITEM item, int depth);

  std::unordered_map<void*, std::shared_ptr<Array>> arrays_;
};
// Store item -> Harbour item, into `target`.
void put_item(PHB_ITEM target, const Item& value);

// A floating number without a decimal count (as the store reads one back from
// a value block) becomes a Harbour number of SET DECIMALS decimals, as the
// original run time returned it. Call scripts print such a number in its
// shortest form instead; with this on, it also carries the display width
// kWidthWithoutDecimals, which a Conversion takes back as "no decimal count".
// Harbour's arithmetic gives its results a width of their own, so they are
// numbers of SET DECIMALS decimals, as in xBase.
inline constexpr int kWidthWithoutDecimals = 254;
void keep_numbers_without_decimals(bool on);

// The adapter behind every entry point's Harbour function: the Harbour frame
// of the current call -> the store's frame -> Store::call -> the result, and
// the by-reference assignments back into the caller's variables. Each
// function resolves its entry point once.
void call_entry(const Store::Entry& entry);

}  // namespace dbv::harbour
