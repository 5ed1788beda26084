// The same calls as rep_retrieve.prg, through Store::call from C++: COUNT
// (default 100000) V_REP of a 100-byte value through one pointer, then as
// many V_RETRIEVE, commit off, in the current directory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dbv/store.h"

int main(int argc, char** argv) {
  long count = argc > 1 ? std::atol(argv[1]) : 100000;
  if (count <= 0) count = 100000;
  auto files = dbv::NewPosixFiles();
  auto clock = dbv::NewSystemClock();
  dbv::Memory memory;
  dbv::Store store(*files, memory, *clock);
  using dbv::Item;
  store.call("V_USE", {Item::Character("BENCH")});
  store.call("V_COMMIT", {Item::Logical(false)});
  const std::string value(100, 'v');
  Item pointer = Item::Character(std::string(6, ' '));
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) pointer = store.call("V_REP", {Item::Character(value), pointer});
  auto middle = std::chrono::steady_clock::now();
  Item back;
  for (long i = 0; i < count; ++i) back = store.call("V_RETRIEVE", {pointer});
  auto end = std::chrono::steady_clock::now();
  if (back.text() != value || store.last_error() != 0) {
    std::fprintf(stderr, "the value did not come back, error %d\n", store.last_error());
    return 1;
  }
  auto us = [count](auto d) { return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(count); };
  std::printf("c++ V_REP %.3f us V_RETRIEVE %.3f us\n", us(middle - start), us(end - middle));
  return 0;
}
