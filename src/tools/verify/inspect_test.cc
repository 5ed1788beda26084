// The public inspection API and the session helpers: a file seen as the
// dbv command sees it, whatever reads it.
#include "dbv/inspect.h"

#include <gtest/gtest.h>

#include <span>

#include "dbv/errors.h"
#include "dbv/session.h"
#include "format/block.h"
#include "testing/temp_store.h"
#include "tools/common/row_sink.h"
#include "tools/verify/info.h"
#include "tools/verify/space_figures.h"
#include "tools/verify/verify.h"

namespace dbv::inspect {
namespace {

using testing::C;

// The pointer the store gave out together with the value put in, so that a test can look the value
// up again and compare.
struct Stored {
  std::string pointer;
  Item value;
};

// A file of a value of each kind, one replaced and one removed, closed.
std::vector<Stored> fill(testing::TempStore& s, const std::string& path) {
  s.call("V_USE", {C(path), C("T")});
  auto array = std::make_shared<Array>(Array{C("x"), testing::F(2.5), testing::L(true)});
  std::vector<Stored> kept;
  for (const Item& v : {C("a string"), testing::F(1.5), testing::D("20270103"), testing::L(true),
                        Item::FromArray(array), C("to be removed")}) {
    // Six blanks stand in the pointer's place for a new value, and the call answers with the
    // pointer it was given.
    kept.push_back({s.call("V_REP", {v, C("      "), C("T")}).text(), v});
  }
  // The value removed is the last one written, so the rest keep their order and kept[i] still
  // matches the i-th live block of the file.
  s.call("V_DELETE", {C(kept.back().pointer), C("T")});
  kept.pop_back();
  s.call("V_CLOSEALL");
  return kept;
}

// Compares three views of one file: the pointers the store returned, the blocks the walk reports
// and the values read back through those blocks' offsets and counters.
TEST(Snapshot, WalksChecksAndReadsWhatTheStoreWrote) {
  testing::TempStore s;
  const std::string path = s.file("I.DBV");
  std::vector<Stored> kept = fill(s, path);

  Snapshot snapshot = Snapshot::open(s.files(), path);
  ASSERT_EQ(snapshot.problem(), "");
  ASSERT_TRUE(snapshot.is_dbv());
  EXPECT_FALSE(snapshot.journal_pending());
  std::vector<Region> blocks;
  CheckOptions options;
  // The report keeps no regions here, so the callback is the only source of the blocks compared
  // below.
  options.keep_regions = false;
  options.on_region = [&](const Region& r) {
    if (r.kind == RegionKind::kBlock) blocks.push_back(r);
  };
  Report report = snapshot.check(options);
  EXPECT_TRUE(report.sound());
  EXPECT_EQ(check_text(report), "ok\n");
  EXPECT_EQ(report.value_blocks, kept.size());
  // The sizes have to match before the loop, which indexes both lists with the same i.
  ASSERT_EQ(blocks.size(), kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Region& r = blocks[i];
    EXPECT_EQ(pointer_text(r.offset, r.counter), kept[i].pointer) << "blocks come in file order, as written";
    std::uint64_t space = 0;
    std::optional<BlockValue> v = snapshot.value_at(r.offset, r.counter, &space);
    ASSERT_TRUE(v && v->decoded) << kept[i].pointer;
    // The space value_at works out from the prefix has to agree with the length the walk gave the
    // region.
    EXPECT_EQ(space, r.length);
    // Arrays are compared by their number of elements only; the other kinds by text and number
    // together, whichever of the two carries the value.
    if (kept[i].value.type() == ItemType::kArray) {
      ASSERT_EQ(v->item.type(), ItemType::kArray);
      EXPECT_EQ(v->item.array()->size(), kept[i].value.array()->size());
    } else {
      EXPECT_EQ(v->item.text(), kept[i].value.text());
      EXPECT_EQ(v->item.number(), kept[i].value.number());
    }
    // Another update counter is a pointer the store refuses.
    EXPECT_FALSE(snapshot.value_at(r.offset, static_cast<std::uint8_t>(r.counter + 1)));
  }
  EXPECT_EQ(snapshot.read_error(), 0);
}

// The figures from the bounded walk are those of the whole file's bytes in memory.
TEST(Snapshot, InfoIsTheWholeFilesFigures) {
  testing::TempStore s;
  const std::string path = s.file("I.DBV");
  fill(s, path);
  const std::string bytes = s.dir().read("I.DBV");
  // The span only views the string, so bytes has to live as long as whole is used.
  std::span<const std::uint8_t> whole(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  tools::Report report = tools::verify_dbv(whole);
  tools::Json expected = tools::info_json(path, tools::gather_info(whole, report));
  // Added under the same key as in Info::json, so that the two texts can be compared as a whole.
  expected["space"] = tools::space_figures_json(tools::space_figures(whole, report));

  Snapshot snapshot = Snapshot::open(s.files(), path);
  Info info = snapshot.info();
  EXPECT_EQ(info.json(path), tools::json_text(expected));
  EXPECT_EQ(info.findings(), 0u);
  EXPECT_NE(info.text(path).find(path), std::string::npos);
}

TEST(Snapshot, FindingsComeInFileOrder) {
  testing::TempStore s;
  const std::string path = s.file("I.DBV");
  fill(s, path);
  std::string bytes = s.dir().read("I.DBV");
  // Two blocks of a type the store never writes, the later one first.
  std::vector<Region> blocks;
  {
    // This snapshot lives in its own scope and is gone before the file is written again with the
    // changed bytes.
    Snapshot snapshot = Snapshot::open(s.files(), path);
    CheckOptions options;
    options.on_region = [&](const Region& r) {
      if (r.kind == RegionKind::kBlock) blocks.push_back(r);
    };
    snapshot.check(options);
  }
  ASSERT_GE(blocks.size(), 2u);
  // Only the type byte of each block changes; its length stays, so the walk can still step over
  // the block to what follows.
  for (const Region* r : {&blocks.back(), &blocks.front()}) bytes[r->offset + format::block::kType] = '\xEE';
  s.dir().write("I.DBV", bytes);

  Snapshot snapshot = Snapshot::open(s.files(), path);
  Report report = snapshot.check();
  ASSERT_FALSE(report.sound());
  std::vector<Finding> ordered = ordered_findings(report);
  // The two sizes agree when nothing was dropped, so the loop below compares real findings and not
  // the one that counts the rest.
  ASSERT_EQ(ordered.size(), report.finding_count());
  for (std::size_t i = 1; i < ordered.size(); ++i) EXPECT_LE(ordered[i - 1].offset, ordered[i].offset);
  // Searching backwards from position 0 can match only at the start, so this tests that the text
  // begins with the first finding's offset.
  EXPECT_EQ(check_text(report).rfind(std::to_string(ordered.front().offset) + ": ", 0), 0u);
  EXPECT_NE(check_json(path, report).find("\"sound\":false"), std::string::npos);
}

// Separates two cases: a file that cannot be opened has a problem and an empty report, while one
// that opens but is no DBV file has no problem and a report with findings.
TEST(Snapshot, SaysWhatIsNoDbvFile) {
  testing::TempStore s;
  Snapshot missing = Snapshot::open(s.files(), s.file("MISSING.DBV"));
  EXPECT_NE(missing.problem(), "");
  EXPECT_FALSE(missing.is_dbv());
  EXPECT_EQ(missing.check().finding_count(), 0u);
  EXPECT_EQ(missing.info().findings(), 0u);
  // 86 is the first offset behind the header, where a block could begin in a real file.
  EXPECT_FALSE(missing.value_at(86, 0));
  s.dir().write("SHORT.DBV", "not a DBV file");
  // The 14 characters of SHORT.DBV fail on the size, while 200 bytes are enough for a header, so
  // TEXT.DBV fails on its signature.
  s.dir().write("TEXT.DBV", std::string(200, 'x'));
  for (const char* name : {"SHORT.DBV", "TEXT.DBV"}) {
    Snapshot snapshot = Snapshot::open(s.files(), s.file(name));
    EXPECT_EQ(snapshot.problem(), "") << name;
    EXPECT_FALSE(snapshot.is_dbv()) << name;
    EXPECT_FALSE(snapshot.check().sound()) << name;
    EXPECT_FALSE(snapshot.value_at(86, 0)) << name;
  }
}

TEST(SessionHelpers, OpensForReadingBesideAWriterAndNeverCreates) {
  testing::TempStore writer;
  const std::string path = writer.file("S.DBV");
  std::vector<Stored> kept = fill(writer, path);
  // Without shared use by the writer, the second store below could not open the same file beside
  // it.
  ASSERT_EQ(writer.call("V_USE", {C(path), C("W"), Item(), testing::L(false)}).number(), 1) << "shared";

  // The reader is a store of its own, so what it sees of the writer's work has to come through the
  // file.
  testing::TempStore reader;
  EXPECT_EQ(open_for_reading(reader.store(), reader.file("NONE.DBV"), "R"), err::kOpenNotFound);
  EXPECT_EQ(reader.dir().read("NONE.DBV"), "") << "never created";
  ASSERT_EQ(open_for_reading(reader.store(), path, "R"), 0);
  StoredValue v = read_value(reader.store(), reader.memory(), "R", kept[0].pointer);
  EXPECT_EQ(v.error, 0);
  EXPECT_EQ(v.item.text(), "a string");

  std::string added = writer.call("V_REP", {C("written beside the reader"), C("      "), C("W")}).text();
  ASSERT_EQ(writer.last_error(), 0);
  // The new value is committed before the reader asks for it. The reader does not open the file
  // again, so its existing session has to notice the change.
  EXPECT_EQ(commit_written(writer.store()), 0);
  EXPECT_EQ(read_value(reader.store(), reader.memory(), "R", added).item.text(), "written beside the reader");
  // Reading only, the file refuses every change.
  reader.call("V_REP", {C("no"), C("      "), C("R")});
  EXPECT_NE(reader.last_error(), 0);
}

TEST(SessionHelpers, DefaultExtension) {
  EXPECT_EQ(with_default_extension("NOTES"), "NOTES.DBV");
  // A name that already has an extension is kept, even if it is not DBV, and its case is left
  // alone.
  EXPECT_EQ(with_default_extension("notes.v"), "notes.v");
}

}  // namespace
}  // namespace dbv::inspect
