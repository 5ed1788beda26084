/*
 * Turns a fuzzer's bytes into calls on a store whose files are kept in memory. One entry point
 * cuts its input into flags, pointers and a file image and drives the store directly; the other
 * hands the whole input to the script interpreter. No answer is compared with an expected one, so
 * calls that are refused are as good as calls that succeed.
 */
#include "testing/fuzz_inputs.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "dbv/store.h"
#include "script/interpreter.h"
#include "testing/fake_clock.h"
#include "testing/memory_files.h"
#include "testing/temp_store.h"

namespace dbv::testing {

namespace {

void Call(Store& store, const char* name, std::vector<Item> args) {
  std::vector<Argument> arguments;
  for (Item& a : args) arguments.push_back(Argument{std::move(a), nullptr});
  Frame frame(std::move(arguments));
  store.call(name, frame);
}

void LoadArray(Store& store, const std::string& pointer) {
  Frame start({Argument{C(pointer), nullptr}});
  store.call("V_ARRSTART", start);
  const double count = start.result().number();
  if (count <= 0) return;
  // The count comes from the file under test and may be huge, so the array made for it stops at 64
  // elements.
  Item array = Item::NewArray(static_cast<std::size_t>(std::min(count, 64.0)));
  Frame load({Argument{Item(), &array}});
  store.call("V_LOADARR", load);
}

}  // namespace

void RunValueInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  const std::uint8_t flags = data[0];
  // Pointers are taken only as far as the input holds them whole: with 20 bytes and a second byte
  // of 13, 13 % 8 asks for 5, but 18 / 6 leaves 3, and the file that follows is empty.
  const std::size_t count = std::min<std::size_t>(data[1] % 8, (size - 2) / 6);
  std::vector<std::string> pointers;
  for (std::size_t i = 0; i < count; ++i) pointers.emplace_back(reinterpret_cast<const char*>(data + 2 + 6 * i), 6);
  const std::size_t file_at = 2 + 6 * count;

  MemoryFiles files;
  files.set_capacity(1u << 22);  // a damaged tree may hand out far offsets: a full disk stops them
  files.bytes("F.DBV").assign(data + file_at, data + size);
  Memory memory;
  FakeClock clock;
  {
    Store store(files, memory, clock);
    if (flags & 1) Call(store, "V_JOURNAL", {L(false)});
    Call(store, "V_LOCKWAIT", {N(1)});
    Call(store, "V_USE", {C("F.DBV"), C("f"), Item(), L((flags & 2) == 0)});
    for (const std::string& p : pointers) {
      Call(store, "V_RETRIEVE", {C(p)});
      // Start and count come from the two halves of the flags, 0 to 15 each, so zero is tried too.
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
}

void RunScriptInput(const std::uint8_t* data, std::size_t size) {
  MemoryFiles files;
  files.set_capacity(1u << 22);
  Memory memory;
  FakeClock clock;
  Store store(files, memory, clock);
  script::Options options;
  options.sleep = [](std::int64_t) {};
  options.step_limit = 20000;
  std::ostringstream out, err;
  {
    script::Interpreter interpreter(store, memory, options);
    interpreter.run({reinterpret_cast<const char*>(data), size}, "fuzz", out, err);
  }
}

}  // namespace dbv::testing
