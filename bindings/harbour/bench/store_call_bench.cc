// The same calls as rep_retrieve.prg, through Store::call from C++: COUNT
// (default 100000) V_REP of a 100-byte value through one pointer, then as
// many V_RETRIEVE, commit off, in the current directory; once with the
// arguments passed as a vector of items, once in a frame kept from call to
// call (each in a file of its own).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dbv/frame.h"
#include "dbv/store.h"

namespace {

using dbv::Item;
using Clock = std::chrono::steady_clock;

// rep(store, value, pointer) stores the value and updates the pointer;
// retrieve(store, pointer) reads the value back and returns where it lies.
template <typename Rep, typename Retrieve>
bool Run(const char* side, const char* file, long count, Rep rep, Retrieve retrieve) {
  auto files = dbv::NewPosixFiles();
  auto clock = dbv::NewSystemClock();
  dbv::Memory memory;
  dbv::Store store(*files, memory, *clock);
  store.call("V_USE", {Item::Character(file)});
  store.call("V_COMMIT", {Item::Logical(false)});
  const std::string value(100, 'v');
  Item pointer = Item::Character(std::string(6, ' '));
  const auto start = Clock::now();
  for (long i = 0; i < count; ++i) rep(store, value, pointer);
  const auto middle = Clock::now();
  const std::string* back = nullptr;
  for (long i = 0; i < count; ++i) back = &retrieve(store, pointer);
  const auto end = Clock::now();
  if (back == nullptr || *back != value || store.last_error() != 0) {
    std::fprintf(stderr, "%s: the value did not come back, error %d\n", side, store.last_error());
    return false;
  }
  auto us = [count](auto d) {
    return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(count);
  };
  std::printf("%s V_REP %.3f us V_RETRIEVE %.3f us\n", side, us(middle - start), us(end - middle));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long count = argc > 1 ? std::atol(argv[1]) : 100000;
  if (count <= 0) count = 100000;
  // The result of each call is kept as an item, as a caller of this form keeps it.
  Item back;
  const bool by_vector = Run(
      "c++", "BENCH", count,
      [](dbv::Store& s, const std::string& value, Item& pointer) {
        pointer = s.call("V_REP", {Item::Character(value), pointer});
      },
      [&back](dbv::Store& s, const Item& pointer) -> const std::string& {
        back = s.call("V_RETRIEVE", {pointer});
        return back.text();
      });
  // The result is read where the frame holds it.
  dbv::Frame frame;
  const bool by_kept_frame = Run(
      "c++frame", "BENCHF", count,
      [&frame](dbv::Store& s, const std::string& value, Item& pointer) {
        frame.clear();
        frame.push_character(value);
        frame.push_character(pointer.text());
        s.call("V_REP", frame);
        pointer = frame.result();
      },
      [&frame](dbv::Store& s, const Item& pointer) -> const std::string& {
        frame.clear();
        frame.push_character(pointer.text());
        s.call("V_RETRIEVE", frame);
        return frame.result().text();
      });
  return by_vector && by_kept_frame ? 0 : 1;
}
