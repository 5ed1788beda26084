// The value entry points on arbitrary file bytes. Input: one byte of flags,
// one byte n, n six-byte pointers, then the bytes of the DBV file. The file is
// opened (shared or exclusive, journal on or off) and every pointer is read,
// read in part, walked with V_READELEM, read as an array, replaced and released.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbv/store.h"
#include "testing/memory_files.h"
#include "testing/temp_store.h"

namespace {

using dbv::Item;
using dbv::testing::C;
using dbv::testing::L;
using dbv::testing::N;

void Call(dbv::Store& store, const char* name, std::vector<Item> args) {
  std::vector<dbv::Argument> arguments;
  for (Item& a : args) arguments.push_back(dbv::Argument{std::move(a), nullptr});
  dbv::Frame frame(std::move(arguments));
  store.call(name, frame);
}

void LoadArray(dbv::Store& store, const std::string& pointer) {
  dbv::Frame start({dbv::Argument{C(pointer), nullptr}});
  store.call("V_ARRSTART", start);
  const double count = start.result().number();
  if (count <= 0) return;
  Item array = Item::NewArray(static_cast<std::size_t>(std::min(count, 64.0)));
  dbv::Frame load({dbv::Argument{Item(), &array}});
  store.call("V_LOADARR", load);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  const std::size_t count = std::min<std::size_t>(data[1] % 8, (size - 2) / 6);
  std::vector<std::string> pointers;
  for (std::size_t i = 0; i < count; ++i) pointers.emplace_back(reinterpret_cast<const char*>(data + 2 + 6 * i), 6);
  const std::size_t file_at = 2 + 6 * count;

  dbv::testing::MemoryFiles files;
  files.set_capacity(1u << 22);  // a damaged tree may hand out far offsets: a full disk stops them
  files.bytes("F.DBV").assign(data + file_at, data + size);
  dbv::Memory memory;
  dbv::FakeClock clock;
  {
    dbv::Store store(files, memory, clock);
    if (flags & 1) Call(store, "V_JOURNAL", {L(false)});
    Call(store, "V_LOCKWAIT", {N(1)});
    Call(store, "V_USE", {C("F.DBV"), C("f"), Item(), L((flags & 2) == 0)});
    for (const std::string& p : pointers) {
      Call(store, "V_RETRIEVE", {C(p)});
      Call(store, "V_RETRIEVE", {C(p), N(flags >> 4), N(flags & 0x0F)});
      Call(store, "V_RETRIEVE", {C(p), Item(), N(0)});
      Call(store, "V_READELEM", {C(p)});
      for (int i = 0; i < 4; ++i) Call(store, "V_READELEM", {});
      LoadArray(store, p);
    }
    for (const std::string& p : pointers) {
      Call(store, (flags & 4) ? "V_DELETE" : "V_REP", {C(std::string(1 + (flags >> 3), 'v')), C(p)});
    }
    Call(store, "V_REP", {C("new value"), C(std::string(6, ' '))});
    Call(store, "V_CLOSEALL", {});
  }
  return 0;
}
