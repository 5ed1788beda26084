// The call-script parser and interpreter on arbitrary text. The store's files
// live in memory; FILEHEX, FILEPUT and the others reach only a temporary
// directory, under names made of letters and digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "dbv/store.h"
#include "script/interpreter.h"
#include "testing/memory_files.h"

namespace {

const std::string& Sandbox() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "dbv-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return dir;
}

std::string Confined(std::string_view path) {
  std::string name;
  for (char c : path) {
    if (std::isalnum(static_cast<unsigned char>(c)) && name.size() < 12) name.push_back(c);
  }
  return Sandbox() + "/f" + name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dbv::testing::MemoryFiles files;
  files.set_capacity(1u << 22);
  dbv::Memory memory;
  dbv::FakeClock clock;
  dbv::Store store(files, memory, clock);
  dbv::script::Options options;
  options.resolve_path = Confined;
  options.sleep = [](std::int64_t) {};
  options.step_limit = 20000;
  std::ostringstream out, err;
  {
    dbv::script::Interpreter interpreter(store, memory, options);
    interpreter.run({reinterpret_cast<const char*>(data), size}, "fuzz", out, err);
  }
  return 0;
}
