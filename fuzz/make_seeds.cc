// Writes the fuzz targets' seed corpora: real DBV files that the store makes
// (new, filled, with free space, with a grown tree) and call scripts.
// Usage: fuzz_seeds OUTDIR [SCRIPT...]; writes OUTDIR/{verify,values,script}/.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "dbv/store.h"
#include "testing/fake_clock.h"
#include "testing/memory_files.h"
#include "testing/temp_store.h"

namespace {

using dbv::Item;
using dbv::testing::C;
using dbv::testing::F;
using dbv::testing::L;
using dbv::testing::N;

// A finished file's bytes with the pointers of the values still stored in it; released values
// leave no pointer here.
struct Made {
  std::string file;
  std::vector<std::string> pointers;
};

// The arguments are taken by value so that each can be moved into the frame; the call leaves its
// result in that same frame.
Item Call(dbv::Store& store, const char* name, std::vector<Item> args) {
  std::vector<dbv::Argument> arguments;
  for (Item& a : args) arguments.push_back(dbv::Argument{std::move(a), nullptr});
  dbv::Frame frame(std::move(arguments));
  store.call(name, frame);
  return frame.result();
}

// A file holding `values` values of growing size, every `release`-th released.
Made MakeFile(int values, int release) {
  dbv::testing::MemoryFiles files;
  dbv::Memory memory;
  dbv::FakeClock clock;
  Made made;
  {
    dbv::Store store(files, memory, clock);
    Call(store, "V_USE", {C("F.DBV")});
    for (int i = 0; i < values; ++i) {
      // The kind follows i % 5, with 0 and 4 both giving strings. Their lengths run from 1 to 900:
      // i = 0 gives one "a", i = 5 gives 1 + 185 = 186 times "f".
      Item value = i % 5 == 1   ? F(i / 3.0)
                   : i % 5 == 2 ? L(i % 2 == 0)
                   : i % 5 == 3 ? Item::Date("20261222")
                                : C(std::string(1 + (i * 37) % 900, static_cast<char>('a' + i % 26)));
      // Replaces the value chosen above with a three-element array, at i = 4, 11, 18 and so on.
      if (i % 7 == 4) {
        value = Item::NewArray(3);
        (*value.array())[0] = N(i);
        (*value.array())[1] = C("element");
        (*value.array())[2] = L(true);
      }
      std::string p = Call(store, "V_REP", {value, C(std::string(6, ' '))}).text();
      // Zero means release nothing, and is tested first because i % 0 is undefined. With 3, the
      // values at i = 0, 3, 6 and so on are released.
      if (release != 0 && i % release == 0)
        Call(store, "V_DELETE", {C(p)});
      else if (p.size() == 6)
        made.pointers.push_back(p);
    }
    Call(store, "V_CLOSEALL", {});
  }
  // The bytes are copied out because the in-memory files end with this function.
  const auto& bytes = files.bytes("F.DBV");
  made.file.assign(bytes.begin(), bytes.end());
  return made;
}

// The temporary stream is closed at the end of the statement; binary mode keeps the bytes from
// being translated.
void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: fuzz_seeds OUTDIR [SCRIPT...]\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  for (const char* d : {"verify", "values", "script"}) std::filesystem::create_directories(out / d);
  const Made files[] = {MakeFile(0, 0), MakeFile(6, 0), MakeFile(20, 3), MakeFile(400, 2)};
  int n = 0;
  for (const Made& m : files) {
    Write(out / "verify" / ("file" + std::to_string(n)), m.file);
    // The flags byte is written in decimal in the name, so 0x5A on the first file makes file0_90.
    for (std::uint8_t flags : {0, 3, 4, 0x5A}) {
      std::string input(1, static_cast<char>(flags));
      // An input is the flags byte, a count byte, that many pointers, then the file. The count is
      // at most 7; with 200 pointers the step of 13 picks 0, 13, 26 up to 78. With none the loop
      // does not run, so the remainder by zero is never taken.
      const std::size_t count = std::min<std::size_t>(m.pointers.size(), 7);
      input.push_back(static_cast<char>(count));
      for (std::size_t i = 0; i < count; ++i) input += m.pointers[(i * 13) % m.pointers.size()];
      input += m.file;
      Write(out / "values" / ("file" + std::to_string(n) + "_" + std::to_string(flags)), input);
    }
    ++n;
  }
  const char* scripts[] = {
      "h := V_USE(\"T\")\np := V_REP(\"hello\", SPACE(6))\n? V_RETRIEVE(p), V_LASTERR()\n",
      "V_USE(\"A\", \"a\", \"NEW\", .F.)\nx := {1, \"two\", .T., 0d20261222}\np := V_REP(x, SPACE(6))\n"
      "n := V_ARRSTART(p)\na := ARRAY(n)\nV_LOADARR(@a)\n? a\n",
      "FOR i := 1 TO 20\n  p := V_REP(REPLICATE(\"x\", i * 50), SPACE(6))\n  IF i > 10\n"
      "    V_DELETE(p)\n  ENDIF\nNEXT\n? FILESIZE(\"T.DBV\"), FILEHEX(\"T.DBV\", 0, 16)\n",
      "m := MEMALLOC(16)\nMEMWRITE(m, \"abc\")\n? MEMREAD(m, 3), HEX(I2BIN(-2)), BIN2L(L2BIN(70000))\nMEMFREE(m)\n",
      "? FILEPUT(\"X.DBV\", 0, UNHEX(\"DCFA0000\"))\n? V_USE(\"X\"), V_LASTERR()\n? SUBSTR(\"abcdef\", 2, 3) + "
      "LEFT(\"xy\", 1)\n",
  };
  // Numbering starts again, so the built-in scripts are script0 onwards.
  n = 0;
  for (const char* s : scripts) Write(out / "script" / ("script" + std::to_string(n++)), s);
  // Only the last part of each path is kept, so scripts from different folders need different
  // names or the later one overwrites the earlier.
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    Write(out / "script" / std::filesystem::path(argv[i]).filename(),
          std::string(std::istreambuf_iterator<char>(in), {}));
  }
  return 0;
}
