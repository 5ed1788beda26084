// Whatever the bytes, the tools that look inside a file finish and stay in it.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "testing/temp_store.h"
#include "tools/export/value_export.h"
#include "tools/verify/dump.h"
#include "tools/verify/info.h"
#include "tools/verify/verify.h"

namespace dbv::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns each row into text but keeps just the length, so the JSON of damaged values is really
// produced while no rows pile up over the rounds.
class Discard : public RowSink {
 public:
  void write(const Json& row) override { text += json_text(row).size(); }
  bool finish(std::string*) override { return true; }
  std::size_t text = 0;
};

Bytes file_with_every_kind_of_value() {
  testing::TempStore s;
  s.call("V_JOURNAL", {testing::L(false)});
  std::string path = s.file("R.DBV");
  s.call("V_USE", {testing::C(path)});
  auto array =
      std::make_shared<Array>(Array{testing::C("x"), testing::F(2.5), testing::L(true), testing::D("19991231")});
  const Item values[] = {testing::C("text"), testing::F(1.5), testing::D("20261222"), testing::L(false),
                         Item::FromArray(array)};
  std::vector<std::string> pointers;
  // The five kinds take turns and every third value is deleted, so of the 60 values of each kind
  // 20 go and 40 stay, leaving freed space among live blocks.
  for (int i = 0; i < 300; ++i) pointers.push_back(s.call("V_REP", {values[i % 5], testing::C("      ")}).text());
  for (int i = 0; i < 300; i += 3) s.call("V_DELETE", {testing::C(pointers[static_cast<std::size_t>(i)])});
  s.call("V_CLOSEALL");
  std::string bytes = s.dir().read("R.DBV");
  return {bytes.begin(), bytes.end()};
}

TEST(DamagedFile, InfoDumpAndExportFinishOnAnyDamage) {
  const Bytes sound = file_with_every_kind_of_value();
  std::string error;
  std::unique_ptr<Transcoder> codepage = Transcoder::open("437", &error);
  // A fixed seed repeats the same damage on every run, so a failing round can be reproduced.
  std::mt19937 rng(11);
  for (int round = 0; round < 150; ++round) {
    Bytes b = sound;
    int flips = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < flips; ++i) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
    // Rounds 0, 4, 8 and so on also cut the file short. At least 86 bytes stay, because
    // gather_info reads the whole header without checking the size.
    if (round % 4 == 0) b.resize(86 + rng() % (b.size() - 86));
    Report r = verify_dbv(b);
    Discard sink;
    ExportCount count = export_values(b, r, *codepage, sink);
    // Export skips blocks whose type code it does not recognise, so damage can make its count
    // smaller than the verifier's.
    EXPECT_LE(count.values, r.value_blocks);
    FileInfo info = gather_info(b, r);
    // Regions that overlapped or ran past the end could push this sum above the file's size.
    EXPECT_LE(info.free_bytes + info.unknown_bytes, b.size());
    std::ostringstream text;
    std::size_t unknown = print_dump(text, b, r);
    std::ostringstream json;
    EXPECT_EQ(print_dump_json(json, "R.DBV", b, r), unknown);
    EXPECT_TRUE(Json::accept(json.str()));
  }
}

}  // namespace
}  // namespace dbv::tools
