// dbv check on a file the store wrote, sound and with each kind of damage.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "cli/run_dbv.h"
#include "format/bytes.h"
#include "store/journal/journal_record.h"

namespace dbv::cli {
namespace {

using test_support::DbvDir;
using test_support::Result;
using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::json;

// A two-level tree, value blocks, free extents and one freed node.
constexpr char kMakeFile[] = R"(V_JOURNAL(.F.)
V_COMMIT(.F.)
V_USE("REAL", "real")
ps := ARRAY(400)
k := 0
FOR i := 1 TO 400
  ps[i] := V_REP(REPLICATE("v", 20 + k), SPACE(6))
  k := k + 1
  IF k == 7
    k := 0
  ENDIF
NEXT
FOR i := 1 TO 400 STEP 2
  V_DELETE(ps[i])
NEXT
FOR i := 2 TO 60 STEP 2
  V_DELETE(ps[i])
NEXT
* Taking extents whole empties the first leaf until it merges and its node is freed.
FOR k := 0 TO 6
  FOR j := 1 TO 30
    IF FILEHEX("REAL.DBV", 42, 4) == "00000000"
      V_REP(REPLICATE("w", 20 + k), SPACE(6))
    ENDIF
  NEXT
NEXT
V_CLOSEALL()
)";

// Neither helper checks bounds: the four bytes from the offset on must lie inside the buffer.
std::int32_t get32(const Bytes& b, std::size_t at) { return format::load_i32(b.data() + at); }
void put32(Bytes& b, std::size_t at, std::int32_t v) { format::store_i32(b.data() + at, v); }

// The script runs once for the suite and its file is kept in memory. Tests damage copies of those
// bytes and write them under other names, so REAL.DBV and the regions taken from its dump stay
// true for the tests that follow.
class CheckCommand : public test_support::SharedDbvDir<CheckCommand> {
 public:
  static std::string setup_script() { return kMakeFile; }

 protected:
  static void SetUpTestSuite() {
    // The base makes the directory and the file first; both lines below read from them.
    SharedDbvDir::SetUpTestSuite();
    sound_ = new Bytes(dir_->bytes("REAL.DBV"));
    regions_ = new Json(Json::parse(dir_->dbv("dump --json REAL.DBV").out)["regions"]);
  }
  static void TearDownTestSuite() {
    delete regions_;
    delete sound_;
    SharedDbvDir::TearDownTestSuite();
  }
  // The offset of the n-th region of a kind.
  static std::uint32_t region(const std::string& kind, int n) {
    // Counts n down on regions of the right kind alone, since && skips the decrement for the
    // others. With n = 3 the first three matches bring it to 0 and the fourth is returned.
    for (const Json& r : *regions_) {
      if (r["kind"] == kind && n-- == 0) return r["offset"];
    }
    throw std::runtime_error("no " + kind);
  }
  static std::int32_t size_of(std::uint32_t offset) {
    // Regions carry their size under one of two names, depending on their kind; length is
    // preferred where it exists.
    for (const Json& r : *regions_) {
      if (r["offset"] == offset) return r.contains("length") ? r["length"] : r["extent_size"];
    }
    throw std::runtime_error("no region");
  }
  // The root's first child: a leaf that is not the rightmost.
  static std::uint32_t first_leaf(const Bytes& b) { return static_cast<std::uint32_t>(get32(b, get32(b, 54) + 22)); }

  static Bytes* sound_;
  static Json* regions_;
};
Bytes* CheckCommand::sound_ = nullptr;
Json* CheckCommand::regions_ = nullptr;

TEST_F(CheckCommand, FindsTheStoresFileSound) {
  // The damages below rely on this shape. The level count takes two bytes at 40 and the free-node
  // head starts at 42, so the mask drops the two bytes of the head that a four-byte read picks up.
  ASSERT_EQ(get32(*sound_, 40) & 0xFFFF, 2) << "the tree should have two levels";
  ASSERT_NE(get32(*sound_, 42), 0) << "a node should be on the free-node list";
  Result r = dir_->dbv("check REAL.DBV");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "ok\n");
  Result json = dir_->dbv("check --json REAL.DBV");
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(Json::parse(json.out)["sound"], true);
}

// One way to spoil the file, with the finding it must cause: a line that starts with the returned
// offset and contains the phrase.
struct Damage {
  const char* name;
  // Damages the bytes; the offset the finding must name.
  std::function<std::uint32_t(Bytes&)> apply;
  const char* phrase;
};

// The edits are kept small and, where the format stores something twice, consistent, so that the
// intended check is the one that answers.
TEST_F(CheckCommand, ReportsEachDamageAtItsOffset) {
  const Damage damages[] = {
      {"a flipped byte in a node's key",
       [](Bytes& b) {
         std::uint32_t leaf = first_leaf(b);
         // The byte is at leaf + 77: 14 bytes of node header, five entries of 12 bytes, and 3
         // more. It is the high byte of a four-byte number, so flipping 0x40 moves the value by
         // 2^30 and puts it out of order with a neighbour.
         b[leaf + 14 + 12 * 5 + 3] ^= 0x40;
         return leaf;
       },
       "is not above"},
      {"a node's count beyond 84",
       [](Bytes& b) {
         std::uint32_t leaf = first_leaf(b);
         // Changes the low byte of the count; the high byte is already zero in a node holding 84
         // entries or fewer.
         b[leaf + 10] = 90;
         return leaf;
       },
       "holds count 90, more than 84"},
      {"a free extent missing from the tree",
       [](Bytes& b) {
         std::uint32_t at = region("block", 3);
         std::int32_t length = size_of(at);
         // Marks a block in use as free and copies its six-byte tag to its end. With both tags in
         // agreement the extent itself looks right, and what remains wrong is that the tree does
         // not list it.
         b[at + 4] = 0xFF;
         b[at + 5] = 0;
         std::copy(b.begin() + at, b.begin() + at + 6, b.begin() + at + length);
         return at;
       },
       "is missing from the free-space tree"},
      {"a leaf entry with no extent",
       [](Bytes& b) {
         std::uint32_t at = region("free extent", 4);
         // The reverse case: the tree still lists the extent, but its start tag no longer carries
         // the free mark.
         b[at + 4] = 1;
         b[at + 5] = 3;
         return at;
       },
       "names no free extent of the file"},
      {"a broken end tag",
       [](Bytes& b) {
         std::uint32_t at = region("free extent", 2);
         // The end tag starts size_of(at) bytes after the start tag, and its mark is 4 bytes in.
         // The start tag is left as it was, so the two disagree.
         b[at + size_of(at) + 4] = 0x7F;
         return at;
       },
       "has a broken end tag"},
      {"a cycle in the free-node list",
       [](Bytes& b) {
         std::int32_t head = get32(b, 42);
         // A free node's first four bytes link to the next one; here the head is made to follow
         // itself.
         put32(b, static_cast<std::size_t>(head), head);
         return static_cast<std::uint32_t>(head);
       },
       "the free-node list has a cycle"},
      {"a truncated file",
       [](Bytes& b) {
         // Three bytes short, the last region runs past the end of the file, so the finding names
         // that region's offset and not the file's new length.
         b.resize(b.size() - 3);
         return static_cast<std::uint32_t>(regions_->back()["offset"]);
       },
       "the file ends at"},
      {"a header with a bad signature",
       [](Bytes& b) {
         // The signature's second byte is 0xFA in a sound file. A finding about the header is
         // placed at offset 0.
         b[1] = 0xFB;
         return 0u;
       },
       "signature"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // A fresh copy for each damage, so that they do not add up.
    Bytes b = *sound_;
    std::uint32_t where = d.apply(b);
    dir_->put("DAMAGED.DBV", b);
    Result r = dir_->dbv("check DAMAGED.DBV");
    EXPECT_EQ(r.status, 1);
    bool seen = false;
    for (const std::string& line : test_support::lines(r.out)) {
      // rfind from position 0 tests how the line starts. The colon belongs to the match: without
      // it, offset 110 would also accept a line for 1108.
      seen = seen || (line.rfind(std::to_string(where) + ": ", 0) == 0 && line.find(d.phrase) != std::string::npos);
    }
    EXPECT_TRUE(seen) << "expected \"" << where << ": ..." << d.phrase << "\" in:\n" << r.out;
    Json json = Json::parse(dir_->dbv("check --json DAMAGED.DBV").out);
    EXPECT_EQ(json["sound"], false);
    // Text output has one line for a finding, so both forms must report the same number.
    EXPECT_EQ(json["findings"].size(), test_support::lines(r.out).size());
  }
}

// Two unrelated damages, one in a node and one in an extent, must both be reported: the first does
// not end the walk.
TEST_F(CheckCommand, FindingsComeInFileOrderAndKeepGoing) {
  Bytes b = *sound_;
  b[first_leaf(b) + 10] = 90;
  std::uint32_t extent = region("free extent", 2);
  b[extent + size_of(extent) + 4] = 0x7F;
  dir_->put("TWICE.DBV", b);
  Result r = dir_->dbv("check TWICE.DBV");
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> found = test_support::lines(r.out);
  ASSERT_GE(found.size(), 2u) << r.out;
  std::uint64_t last = 0;
  for (const std::string& line : found) {
    // stoull reads the leading digits and stops at the colon.
    std::uint64_t at = std::stoull(line);
    // Equal offsets are allowed, since one place can have more than one finding.
    EXPECT_GE(at, last) << r.out;
    last = at;
  }
}

// Three journals beside the same file: one that would change it, one whose bytes are already in
// place, and one of zeros. Only the first is worth a message.
TEST_F(CheckCommand, SaysWhenAJournalIsLeftToApply) {
  dir_->put("LEFT.DBV", *sound_);
  const std::string bytes(sound_->begin(), sound_->end());
  dir_->dir().write("LEFT.DBJ", journal::encode_journal({{100, "changed"}}));
  Result r = dir_->dbv("check LEFT.DBV");
  // The file is checked as the journal will leave it: "changed" lands in the root node.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("journal holds an operation not yet applied"), std::string::npos) << r.err;
  // The same seven bytes the file has at offset 100, so applying the journal would change nothing.
  dir_->dir().write("LEFT.DBJ", journal::encode_journal({{100, bytes.substr(100, 7)}}));
  EXPECT_EQ(dir_->dbv("check LEFT.DBV").err, "") << "a journal the file already holds is no news";
  dir_->dir().write("LEFT.DBJ", std::string(40, '\0'));
  EXPECT_EQ(dir_->dbv("check LEFT.DBV").err, "") << "nor is an invalidated one";
}

// A stamped journal names how its operations were committed; one written
// against another state of the file is said to be kept aside, and so is one
// the store has kept aside already.
TEST_F(CheckCommand, NamesTheJournalsCommitAndWhatWasKeptAside) {
  dir_->put("MODE.DBV", *sound_);
  const std::string bytes(sound_->begin(), sound_->end());
  journal::Stamp stamp;
  stamp.name = "MODE.DBV";
  // Sizes and header fingerprints are those of the file as it stands, so the stamp matches it and
  // the journal counts as its own.
  stamp.size_before = stamp.size_after = static_cast<std::uint32_t>(bytes.size());
  stamp.header_before = stamp.header_after =
      journal::header_fingerprint(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  stamp.mode = journal::CommitMode::kJournalOnly;
  dir_->dir().write("MODE.DBJ", journal::encode_journal({{100, "changed"}}, 5, 0, stamp));
  Result r = dir_->dbv("check MODE.DBV");
  EXPECT_NE(r.err.find("(written with journal-only commit)"), std::string::npos) << r.err;
  // A size of 5 cannot be this file's, so the same operation must now be reported as foreign and
  // not as waiting to be applied.
  stamp.size_before = stamp.size_after = 5;  // another file's state
  dir_->dir().write("MODE.DBJ", journal::encode_journal({{100, "changed"}}, 5, 0, stamp));
  r = dir_->dbv("check MODE.DBV");
  EXPECT_NE(r.err.find("written against another state of the file"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("not yet applied"), std::string::npos) << r.err;
  // Emptied so that the message can come from the kept file alone.
  dir_->dir().write("MODE.DBJ", "");
  dir_->dir().write("MODE.DBJ.KEPT", "anything");
  r = dir_->dbv("check MODE.DBV");
  EXPECT_NE(r.err.find("kept aside in"), std::string::npos) << r.err;
  // Every chain kept is named, the later ones as well.
  for (const char* later : {"MODE.DBJ.KEPT2", "MODE.DBJ.KEPT3"}) dir_->dir().write(later, "anything");
  // Both commands must give the same summary: three files, named by the first and the last.
  for (const char* command : {"check", "info"}) {
    r = dir_->dbv(std::string(command) + " MODE.DBV");
    EXPECT_NE(
        r.err.find("3 journals that did not belong to the file were kept aside, in MODE.DBJ.KEPT to MODE.DBJ.KEPT3"),
        std::string::npos)
        << command << ": " << r.err;
  }
}

// A file that cannot be read is told apart from one with findings by the exit status, and nothing
// goes to standard output that could be taken for a report.
TEST_F(CheckCommand, UnreadableExitsTwo) {
  Result missing = dir_->dbv("check NOSUCH.DBV");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no such file"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.out, "");
  Result directory = dir_->dbv("check .");
  EXPECT_EQ(directory.status, 2) << directory.out;
}

// A file at the journal's name that is no journal keeps the store from
// writing the file: check says so, and finds the file itself sound.
TEST_F(CheckCommand, SaysWhenTheJournalsNameHoldsNoJournal) {
  // The journal's name holds a whole DBV file. Check must leave it byte for byte as it was, which
  // the last line tests.
  dir_->put("OWN.DBV", *sound_);
  dir_->put("OWN.DBJ", *sound_);
  Result r = dir_->dbv("check OWN.DBV");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "dbv check: OWN.DBV: OWN.DBJ is no journal: the store opens the file for writing only once that "
                   "file is renamed (5297)\n");
  EXPECT_EQ(dir_->bytes("OWN.DBJ"), *sound_);
}

// Past 4 GiB a file has no size the DOS services can tell: the tools say
// what the store says of it.
TEST_F(CheckCommand, AFileOfFourGiBIsTooLongForTheStore) {
  dir_->put("BIG.DBV", *sound_);
  // Extends the file to 2^32 = 4294967296 bytes, one more than an unsigned 32-bit size can hold.
  // The added part is a hole, so it takes hardly any disk space.
  ASSERT_EQ(::truncate(dir_->dir().file("BIG.DBV").c_str(), off_t{1} << 32), 0);  // sparse
  struct Case {
    const char* command;
    int status;
  };
  // The message is the same for both commands, but info uses 1 where check uses 2.
  for (const Case& c : {Case{"check", 2}, Case{"info", 1}}) {
    Result r = dir_->dbv(std::string(c.command) + " BIG.DBV");
    EXPECT_EQ(r.status, c.status) << c.command;
    EXPECT_EQ(r.err, std::string("dbv ") + c.command +
                         ": BIG.DBV: the file is longer than a DBV file can be (2^31 - 1 bytes), error 8111\n");
  }
  // The directory is shared by the suite, so the huge file is not left in it.
  std::remove(dir_->dir().file("BIG.DBV").c_str());
}

// Garbage behind a sound header gets past the signature, so the walk has to deal with the nonsense
// that follows.
TEST_F(CheckCommand, ArbitraryBytesNeverCrashIt) {
  Bytes garbage(5000);
  // A fixed pattern, the same on each run: the low byte of i * 7919 / 8. For i = 2 that is 15838 /
  // 8 = 1979, which leaves 187.
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  std::copy(sound_->begin(), sound_->begin() + 86, garbage.begin());
  // The cuts fall around the edges: nothing, one byte, one short of the 86-byte header, the header
  // alone, one short of the 1108 bytes of a new file, and all of it.
  for (std::size_t cut : {0, 1, 85, 86, 1107, 5000}) {
    dir_->put("JUNK.DBV", Bytes(garbage.begin(), garbage.begin() + static_cast<std::ptrdiff_t>(cut)));
    Result r = dir_->dbv("check JUNK.DBV");
    EXPECT_EQ(r.status, 1) << cut << "\n" << r.err;
    // A bare header is all placed: nothing else is there.
    Result dump = dir_->dbv("dump JUNK.DBV");
    EXPECT_EQ(dump.status, cut == 86 ? 0 : 1) << cut << "\n" << dump.err;
  }
}

}  // namespace
}  // namespace dbv::cli
