// dbv map drawn by a real renderer: the colours at the pixels where known
// regions lie, a damaged file's unplaced bytes, and the SVG read back by a
// real XML parser; info's space figures against dump's regions.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/run_dbv.h"
#include "testing/svg_picture.h"
#include "tools/map/map_svg.h"

namespace dbv::cli {
namespace {

using test_support::DbvDir;
using test_support::Result;
using Json = nlohmann::json;
using dbv::testing::Picture;
using dbv::testing::Rgb;

// The deletion comes after every write, so no later value can be put into the hole: the file ends
// with one free extent of the released 300-byte string besides the live string, number, array and
// date. The tests pick regions by kind and type with first_region, so a value added here must not
// come before the one of its type they mean.
constexpr char kKnownScript[] = R"(V_JOURNAL(.F.)
V_USE("KNOWN")
? HEX(V_REP(REPLICATE("c", 200), SPACE(6)))
gone := V_REP(REPLICATE("g", 300), SPACE(6))
? HEX(V_REP(2.5, SPACE(6)))
? HEX(V_REP({1, "two", .T.}, SPACE(6)))
? HEX(V_REP(0d20261222, SPACE(6)))
V_DELETE(gone)
V_CLOSEALL()
)";

// A file that lived: values of many lengths, a third of them released, more
// written into the holes, enough to grow the tree a level.
constexpr char kChurnScript[] = R"(V_JOURNAL(.F.)
V_COMMIT(.F.)
V_USE("CHURN")
p := ARRAY(400)
n := 10
FOR i := 1 TO 400
  n := n + 37
  IF n > 300
    n := n - 290
  ENDIF
  p[i] := V_REP(REPLICATE("v", n), SPACE(6))
NEXT
FOR i := 1 TO 400 STEP 3
  V_DELETE(p[i])
NEXT
b := .T.
FOR i := 1 TO 100
  V_REP(i * 1.5, SPACE(6))
  V_REP(0d20260101, SPACE(6))
  V_REP(b, SPACE(6))
  b := .NOT. b
NEXT
FOR i := 1 TO 30
  V_REP({i, "x", .T.}, SPACE(6))
NEXT
V_CLOSEALL()
)";

// The legend's colours, written down once more: a change of the picture's
// colours is a change users see.
constexpr Rgb kLeafColour{0x64, 0xb5, 0xf6};
constexpr Rgb kCharacterColour{0x2e, 0x7d, 0x32};
constexpr Rgb kNumberColour{0xef, 0x6c, 0x00};
constexpr Rgb kArrayColour{0x00, 0x83, 0x8f};
constexpr Rgb kDateColour{0x8e, 0x24, 0xaa};
constexpr Rgb kFreeColour{0xe0, 0xe0, 0xe0};
constexpr Rgb kHeaderColour{0x45, 0x5a, 0x64};
constexpr Rgb kUnplacedColour{0xff, 0x00, 0xff};

// Every rendering goes to the same map.png, so a later call in the same folder replaces the
// picture file of an earlier one; the Picture returned is what a test should keep.
std::optional<Picture> render(const DbvDir& dir, const std::string& svg) {
  return dbv::testing::render_svg(dir.dir().file(svg), dir.dir().file("map.png"));
}

// The exit status is not looked at: when dump prints no JSON, parse throws and the test fails
// there. The list is returned by value, since the parsed object it is taken from ends with this
// function.
Json dump_regions(const DbvDir& dir, const std::string& file) {
  Result r = dir.dbv("dump --json " + file);
  return Json::parse(r.out)["regions"];
}

// The first region of dump's list that `match` picks.
template <typename Match>
Json first_region(const Json& regions, Match match) {
  for (const Json& r : regions) {
    if (match(r)) return r;
  }
  // A fatal assertion cannot be used in a function that returns a value, so the failure is
  // recorded and the test runs on. The region returned then carries an offset and a size of one
  // byte, which lets callers that read these two fields go on without throwing.
  ADD_FAILURE() << "no such region";
  return Json{{"offset", 0}, {"size", 1}};
}

Json block_of_type(const Json& regions, int type) {
  // The kind is tested first on purpose: on a const nlohmann::json, operator[] with a key that is
  // not there is undefined, so "type" is asked of blocks alone.
  return first_region(regions, [&](const Json& r) { return r["kind"] == "block" && r["type"] == type; });
}

// The tests of this suite share one folder, which holds KNOWN.DBV and CHURN.DBV from the two
// scripts. They therefore write damaged or packed variants under other names, DAMAGED.DBV and
// PACKED.DBV, and must leave these two as they are, or the result would depend on the order the
// tests run in.
class MapCommand : public test_support::SharedDbvDir<MapCommand> {
 public:
  static std::string setup_script() { return kKnownScript; }

 protected:
  // The base's set-up has to come first, because dir_ is used right after it to run the second
  // script in the same folder.
  static void SetUpTestSuite() {
    SharedDbvDir::SetUpTestSuite();
    dir_->script(kChurnScript);
  }

  // Where the byte at `offset` is drawn in a map of the whole file at `width`.
  static std::pair<std::uint32_t, std::uint32_t> pixel(std::uint64_t size, std::uint32_t width, std::uint64_t offset) {
    // The position is worked out by map_layout and not written down as numbers, so these tests
    // check the colour at the pixel and stay valid when the picture's margins move.
    return tools::map_layout(size, {width, 0, size}).pixel(offset);
  }
};

// The known file's regions in their colours, in a map of it 64 pixels wide.
void expect_known_colours(const DbvDir& dir, const Picture& picture) {
  Json regions = dump_regions(dir, "KNOWN.DBV");
  std::uint64_t size = dir.bytes("KNOWN.DBV").size();
  const std::pair<Json, Rgb> cases[] = {
      {regions[0], kHeaderColour},
      {first_region(regions, [](const Json& j) { return j["kind"] == "node"; }), kLeafColour},
      {block_of_type(regions, 3), kCharacterColour},
      {block_of_type(regions, 14), kNumberColour},
      {block_of_type(regions, 7), kArrayColour},
      {block_of_type(regions, 4), kDateColour},
      {first_region(regions, [](const Json& j) { return j["kind"] == "free extent"; }), kFreeColour},
  };
  // Each region is sampled at its middle byte, away from its borders with the neighbours: one at
  // offset 1000 with 20 bytes is looked at at 1000 + 20 / 2 = 1010.
  for (const auto& [region, colour] : cases) {
    std::uint64_t middle = region["offset"].get<std::uint64_t>() + region["size"].get<std::uint64_t>() / 2;
    // The 64 has to be the --width the caller drew the picture with. With another width the same
    // byte would lie at another pixel and the colours compared would be those of other regions.
    auto [x, y] = tools::map_layout(size, {64, 0, size}).pixel(middle);
    EXPECT_EQ(picture.at(x, y), colour) << region.dump() << " at pixel " << x << "," << y;
  }
}

TEST_F(MapCommand, KnownRegionsAreDrawnInTheirColours) {
  Result r = dir_->dbv("map KNOWN.DBV -o known.svg --width 64");
  ASSERT_EQ(r.status, 0) << r.err;
  std::optional<Picture> picture = render(*dir_, "known.svg");
  ASSERT_TRUE(picture) << "rsvg-convert and libpng are needed (scripts/setup): " << dir_->dir().read("map.png.txt");
  expect_known_colours(*dir_, *picture);
}

TEST_F(MapCommand, WritesAPngForANameThatEndsSo) {
  Result r = dir_->dbv("map KNOWN.DBV -o known.png --width 64");
  ASSERT_EQ(r.status, 0) << r.err;
  std::optional<Picture> picture = dbv::testing::read_png(dir_->dir().file("known.png"));
  ASSERT_TRUE(picture) << "a PNG that libpng reads (scripts/setup installs libpng-dev)";
  expect_known_colours(*dir_, *picture);
  // Standard output has no name to tell the format by, so it is asked for with --format. The bytes
  // are compared whole, which also means that two runs must give identical PNGs.
  EXPECT_EQ(dir_->dbv("map KNOWN.DBV -o - --format png --width 64").out, dir_->dir().read("known.png"))
      << "--format png writes the same picture to standard output";
  ASSERT_EQ(dir_->dbv("map KNOWN.DBV -o upper.PNG").status, 0);
  // These eight bytes are the signature every PNG file starts with. The output's ending is in
  // capitals here, so the choice of format may not depend on letter case.
  EXPECT_EQ(dir_->dir().read("upper.PNG").substr(0, 8), "\x89PNG\r\n\x1A\n");
  // An explicit --format wins over the ending of the name: svg.png holds XML text.
  ASSERT_EQ(dir_->dbv("map KNOWN.DBV -o svg.png --format svg").status, 0);
  EXPECT_EQ(dir_->dir().read("svg.png").substr(0, 5), "<?xml");
}

TEST_F(MapCommand, APngNeedsRsvgConvert) {
  const char* path = std::getenv("PATH");
  // The value is copied before setenv, because the pointer getenv gave may no longer hold once the
  // variable is changed.
  std::string kept = path ? path : "";
  setenv("PATH", "/nonexistent", 1);
  Result r = dir_->dbv("map KNOWN.DBV -o none.png");
  // PATH is put back before the first check, so that a failing check cannot leave the rest of the
  // test program without its tools.
  setenv("PATH", kept.c_str(), 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("rsvg-convert (Debian package librsvg2-bin)"), std::string::npos) << r.err;
  // The shell's test -e exits with 0 when the file exists, so the comparison must come out false:
  // a run that fails for want of the converter may not leave a partial or empty file.
  EXPECT_EQ(std::system(("test -e '" + dir_->dir().file("none.png") + "'").c_str()) == 0, false)
      << "no picture is left behind";
}

TEST_F(MapCommand, UnplacedBytesOfADamagedFileStandOut) {
  Json regions = dump_regions(*dir_, "KNOWN.DBV");
  // The block's offset is taken from the intact file, since dump no longer lists it as a block of
  // type 14 once its length is spoilt.
  std::uint32_t number = block_of_type(regions, 14)["offset"];
  std::vector<std::uint8_t> bytes = dir_->bytes("KNOWN.DBV");
  bytes[number + 3] = 0x80;  // a negative length: the walk cannot place the block
  dir_->put("DAMAGED.DBV", bytes);
  Json damaged = dump_regions(*dir_, "DAMAGED.DBV");
  Json unknown = first_region(damaged, [](const Json& j) { return j["kind"] == "unknown"; });
  // The rest of the test rests on this: the unplaced region must begin exactly where the number's
  // block did, so `number` can stand for its start below.
  ASSERT_EQ(unknown["offset"], number);

  Result r = dir_->dbv("map DAMAGED.DBV -o damaged.svg --width 64");
  ASSERT_EQ(r.status, 0) << r.err;
  std::optional<Picture> picture = render(*dir_, "damaged.svg");
  ASSERT_TRUE(picture);
  // One byte is left out at either end, so the samples lie inside the region. For 20 unplaced
  // bytes at 500, the offsets looked at are 501 and 518, where the last byte is 519.
  for (std::uint64_t at : {std::uint64_t{number} + 1, number + unknown["size"].get<std::uint64_t>() - 2}) {
    auto [x, y] = pixel(bytes.size(), 64, at);
    EXPECT_EQ(picture->at(x, y), kUnplacedColour) << "offset " << at;
  }
  // The "<" that closes the text belongs to the search: without it, a count of 10 or 12 would
  // match as well.
  EXPECT_NE(dir_->dir().read("damaged.svg").find("Findings of the walk: 1<"), std::string::npos);
  // The zoomed panel draws the damage again, each of its regions titled too.
  tools::MapLayout layout = tools::map_layout(bytes.size(), {64, 0, bytes.size()});
  tools::MapLayout zoom = tools::zoom_layout(layout, number, unknown["size"]);
  auto [x, y] = zoom.pixel(number + 1);
  EXPECT_EQ(picture->at(x, y), kUnplacedColour);
  // The query counts the children of the zoom group that have no title element of their own, and
  // the shell compares that count with 0. local-name() is needed because a plain "title" in XPath
  // 1.0 does not match an element that lies in the SVG namespace.
  std::string untitled = "cd '" + dir_->dir().path() +
                         "' && test \"$(xmllint --xpath \"count(//*[@id='zoom']/*[not(*[local-name()='title'])])\" "
                         "damaged.svg)\" = 0";
  EXPECT_EQ(std::system(untitled.c_str()), 0) << "every region of the zoom has a title";
}

TEST_F(MapCommand, ZoomsIntoARange) {
  Json regions = dump_regions(*dir_, "KNOWN.DBV");
  Json free = first_region(regions, [](const Json& j) { return j["kind"] == "free extent"; });
  // `to` is the first offset behind the extent, not its last byte, as --to expects it.
  std::uint64_t from = free["offset"], to = from + free["size"].get<std::uint64_t>();
  Result r =
      dir_->dbv("map KNOWN.DBV -o zoom.svg --width 64 --from " + std::to_string(from) + " --to " + std::to_string(to));
  ASSERT_EQ(r.status, 0) << r.err;
  std::optional<Picture> picture = render(*dir_, "zoom.svg");
  ASSERT_TRUE(picture);
  tools::MapLayout layout = tools::map_layout(dir_->bytes("KNOWN.DBV").size(), {64, from, to});
  // The rows are rounded up, so a last row that is only partly filled counts too: 310 bytes at 64
  // a row give (310 + 63) / 64 = 5 rows, the fifth holding 54 bytes.
  EXPECT_EQ(layout.rows, (to - from + 63) / 64);
  for (std::uint64_t at : {from, to - 2}) {
    auto [x, y] = layout.pixel(at);
    EXPECT_EQ(picture->at(x, y), kFreeColour) << "offset " << at;
  }
  // Hexadecimal offsets work too.
  EXPECT_EQ(dir_->dbv("map KNOWN.DBV -o - --from 0x56 --to 0x454").status, 0);
}

TEST_F(MapCommand, TheSvgIsWellFormedSelfContainedAndTitlesEveryRegion) {
  ASSERT_EQ(dir_->dbv("map KNOWN.DBV -o known.svg").status, 0);
  std::string svg = dir_->dir().read("known.svg");
  Result out = dir_->dbv("map KNOWN.DBV -o -");
  EXPECT_EQ(out.out, svg) << "- writes the same picture to standard output";
  std::string parse = "cd '" + dir_->dir().path() + "' && xmllint --noout known.svg 2>xmllint.txt";
  EXPECT_EQ(std::system(parse.c_str()), 0) << dir_->dir().read("xmllint.txt");
  std::string untitled = "cd '" + dir_->dir().path() +
                         "' && test \"$(xmllint --xpath \"count(//*[@id='map']/*[not(*[local-name()='title'])])\" "
                         "known.svg)\" = 0";
  EXPECT_EQ(std::system(untitled.c_str()), 0) << "every region of the map has a title";
  // Each of these would let the picture run code or fetch something from outside itself. A plain
  // text search is enough, as the SVG should not contain them anywhere, not even in a title.
  for (const char* outside : {"<script", "href", "url(", "<image", "@import"}) {
    EXPECT_EQ(svg.find(outside), std::string::npos) << outside;
  }
  for (const Json& r : dump_regions(*dir_, "KNOWN.DBV")) {
    if (r["kind"] != "block") continue;
    // Only blocks have a pointer to show. Each one's must appear in the text of the picture,
    // spelled as dump spells it.
    EXPECT_NE(svg.find("pointer " + r["pointer"].get<std::string>()), std::string::npos) << r.dump();
  }
}

TEST_F(MapCommand, RefusesWhatItCannotDraw) {
  struct Case {
    const char* args;
    int status;
    const char* err;
  };
  dir_->dir().write("PLAIN.TXT", std::string(200, 'p'));
  // The statuses follow one rule: 1 when a file cannot be read or written or is no DBV file, 2
  // when the arguments ask for something that cannot be drawn. /dev/full opens without error and
  // fails on writing, whereas nosuchdir/x.svg already fails on opening, so both ways to lose the
  // output are tried.
  const Case cases[] = {
      {"map NOSUCH.DBV -o x.svg", 1, "dbv map: NOSUCH.DBV: no such file"},
      {"map PLAIN.TXT -o x.svg", 1, "dbv map: PLAIN.TXT: not a DBV file"},
      {"map KNOWN.DBV -o x.svg --from 500 --to 500", 2, "dbv map: nothing to draw"},
      {"map KNOWN.DBV -o x.svg --from 99999999", 2, "dbv map: nothing to draw"},
      {"map KNOWN.DBV -o /dev/full", 1, "dbv map: /dev/full: the output could not be written"},
      {"map KNOWN.DBV -o nosuchdir/x.svg", 1, "could not be written"},
      {"map KNOWN.DBV", 2, "-o"},
      {"map KNOWN.DBV -o x.svg --width 10", 2, "width"},
      {"map KNOWN.DBV -o x.gif --format gif", 2, "format"},
  };
  for (const Case& c : cases) {
    Result r = dir_->dbv(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
  }
}

// info's space figures, worked out again from dump's list of regions.
TEST_F(MapCommand, InfoAgreesWithDump) {
  const DbvDir& dir = *dir_;
  Result info = dir.dbv("info --json CHURN.DBV");
  ASSERT_EQ(info.status, 0) << info.err;
  Json space = Json::parse(info.out)["space"];
  std::uint64_t size = dir.bytes("CHURN.DBV").size();
  std::uint64_t free = 0, freed = 0, nodes = 0, live = 0, largest = 0, largest_at = 0;
  std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> buckets;  // from -> count, bytes
  // Every region falls into exactly one of three sums: free extents, freed nodes, or live bytes,
  // which take in all the rest. `nodes` is a part of `live`, not a fourth sum beside it.
  for (const Json& r : dump_regions(dir, "CHURN.DBV")) {
    std::uint64_t bytes = r["size"];
    if (r["kind"] == "free extent") {
      free += bytes;
      // The comparison is strict, so of several extents of the same largest size the first in
      // dump's order is the one info has to name.
      if (bytes > largest) largest = bytes, largest_at = r["offset"];
      // `from` becomes the largest power of two not above the size. An extent of 300 bytes goes 1,
      // 2, 4 and so on to 256 and stops, as 512 is more than 300, so it is counted in the class
      // 256 to 511.
      std::uint64_t from = 1;
      while (from * 2 <= bytes) from *= 2;
      buckets[from].first += 1;
      buckets[from].second += bytes;
    } else if (r["kind"] == "freed node") {
      freed += bytes;
    } else {
      live += bytes;
      if (r["kind"] == "node") nodes += bytes;
    }
  }
  ASSERT_GT(free, 0u);
  // 1022 bytes are one node, so more than that means the tree has at least two. Without this the
  // sum for pack_gives_back below would not test the nodes at all.
  ASSERT_GT(nodes, 1022u) << "the churn grows the tree";
  EXPECT_EQ(space["free_bytes"], free);
  EXPECT_EQ(space["live_bytes"], live);
  EXPECT_EQ(space["freed_node_bytes"], freed);
  EXPECT_DOUBLE_EQ(space["free_share"].get<double>(), static_cast<double>(free) / static_cast<double>(size));
  EXPECT_EQ(space["largest_free_extent"], (Json{{"offset", largest_at}, {"size", largest}}));
  // A pack gives back all free extents, all freed nodes and every tree node but one, which the new
  // file still needs. With 5000 free bytes, no freed nodes and 3066 bytes of nodes that is 5000 +
  // 0 + 3066 - 1022 = 7044.
  EXPECT_EQ(space["pack_gives_back"], free + freed + nodes - 1022);
  ASSERT_EQ(space["free_extent_sizes"].size(), buckets.size());
  std::size_t i = 0;
  // std::map runs through its keys in ascending order, so info has to list its classes by growing
  // size. Classes without an extent are in neither list, and the upper end is inclusive: 64 goes
  // with 127.
  for (const auto& [from, totals] : buckets) {
    const Json& b = space["free_extent_sizes"][i++];
    EXPECT_EQ(b["from"], from);
    EXPECT_EQ(b["to"], 2 * from - 1);
    EXPECT_EQ(b["count"], totals.first);
    EXPECT_EQ(b["bytes"], totals.second);
  }
  Result text = dir.dbv("info CHURN.DBV");
  EXPECT_NE(text.out.find("largest free:    " + std::to_string(largest) + " bytes at " + std::to_string(largest_at)),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("pack gives back: " + std::to_string(free + freed + nodes - 1022) + " bytes"),
            std::string::npos);
}

// What info says a pack gives back is what a pack that keeps every value does.
TEST_F(MapCommand, PackGivesBackWhatInfoSays) {
  const DbvDir& dir = *dir_;
  if (std::system("perl -MXBase -e 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "Perl's XBase module is not installed";
  // The pack works on a copy, because other tests of the suite read CHURN.DBV.
  dir.put("PACKED.DBV", dir.bytes("CHURN.DBV"));
  // pack needs at least one table, so an empty one is made. It designates nothing, and with
  // --keep-unreferenced every value is then kept, so the file can shrink only by the space info
  // speaks of.
  std::string table = "cd '" + dir.dir().path() +
                      "' && perl -MXBase -e 'XBase->create(name => \"NONE\", field_names => [\"NOTE\"], "
                      "field_types => [\"C\"], field_lengths => [6], field_decimals => [0]) or die'";
  ASSERT_EQ(std::system(table.c_str()), 0);
  Json space = Json::parse(dir.dbv("info --json PACKED.DBV").out)["space"];
  std::uint64_t before = dir.bytes("PACKED.DBV").size();
  ASSERT_GT(space["pack_gives_back"].get<std::uint64_t>(), 0u);
  Result pack = dir.dbv("pack PACKED.DBV --table NONE.dbf --keep-unreferenced");
  ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
  EXPECT_EQ(dir.bytes("PACKED.DBV").size(), before - space["pack_gives_back"].get<std::uint64_t>());
  // After the pack there is nothing more to gain: the one node left is the one the figure never
  // counts.
  EXPECT_EQ(Json::parse(dir.dbv("info --json PACKED.DBV").out)["space"]["pack_gives_back"], 0);
}

}  // namespace
}  // namespace dbv::cli
