// A DBV file cut short (an interrupted copy, a full disk) still has a tree
// that lists extents and nodes beyond its end. A store into it must either
// fail with a code and leave the file's length and bytes as they were, or
// succeed and leave a sound file that grew only by appends at its true end:
// nothing is written at an offset taken from bytes that were not there.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "testing/memory_files.h"
#include "testing/temp_store.h"
#include "tools/verify/verify.h"

namespace dbv::testing {
namespace {

const std::string kBlank(6, ' ');

// Early nodes listing small extents, then large values whose releases the
// same nodes list, so that any cut leaves the tree naming space beyond it.
MemoryFiles::Bytes Original(std::vector<std::pair<std::string, std::string>>* live) {
  MemoryFiles files;
  {
    TempStore s(&files);
    s.call("V_USE", {C("T"), Nil(), Nil(), L(true)});
    std::vector<std::string> small, large;
    for (int i = 0; i < 300; ++i) small.push_back(s.call("V_REP", {C(std::string(6 + i % 5, 's')), C(kBlank)}).text());
    for (int i = 0; i < 300; i += 2) s.call("V_DELETE", {C(small[i])});
    for (int i = 0; i < 120; ++i) {
      large.push_back(s.call("V_REP", {C(std::string(500 + i % 37 * 13, 'b')), C(kBlank)}).text());
    }
    for (int i = 0; i < 120; i += 2) s.call("V_DELETE", {C(large[i])});
    for (int i = 1; i < 120; i += 2) live->emplace_back(large[i], std::string(500 + i % 37 * 13, 'b'));
    s.call("V_CLOSEALL");
  }
  return files.bytes("T.DBV");
}

std::string Unsound(const MemoryFiles::Bytes& bytes) {
  std::string out;
  for (const tools::Finding& f : tools::verify_dbv(bytes).findings)
    out += std::to_string(f.offset) + ": " + f.sentence + "\n";
  return out;
}

// The verifier's findings that lie before `end`.
std::set<std::string> FindingsBefore(const MemoryFiles::Bytes& bytes, std::size_t end) {
  tools::VerifyOptions options;
  options.max_findings = 1 << 20;
  std::set<std::string> out;
  for (const tools::Finding& f : tools::verify_dbv(bytes, options).findings) {
    if (f.offset < end) out.insert(std::to_string(f.offset) + ": " + f.sentence);
  }
  return out;
}

TEST(TruncatedFile, EveryStoreFailsUntouchedOrSucceedsSound) {
  std::vector<std::pair<std::string, std::string>> live;
  const MemoryFiles::Bytes original = Original(&live);
  ASSERT_EQ(Unsound(original), "");
  int failed = 0, succeeded = 0;
  std::map<int, int> codes;
  for (bool journal : {true, false}) {
    for (std::size_t cut = 1108; cut < original.size(); cut += original.size() / 97) {
      for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + ", journal " + (journal ? "on" : "off") + ", kind " +
                     std::to_string(kind));
        MemoryFiles files;
        files.bytes("T.DBV").assign(original.begin(), original.begin() + static_cast<long>(cut));
        const MemoryFiles::Bytes before = files.bytes("T.DBV");
        TempStore s(&files);
        s.call("V_JOURNAL", {L(journal)});
        s.call("V_USE", {C("T"), Nil(), Nil(), L(true)});
        if (s.last_error() != 0) continue;  // refused at open: nothing written
        const std::string& pointer = live[cut % live.size()].first;
        switch (kind) {
          case 0: s.call("V_REP", {C("qq"), C(kBlank)}); break;
          case 1: s.call("V_REP", {C(std::string(700, 'q')), C(kBlank)}); break;
          case 2: s.call("V_REP", {C(std::string(40, 'r')), C(pointer)}); break;
          default: s.call("V_DELETE", {C(pointer)}); break;
        }
        const int code = s.last_error();
        if (code != 0) {
          s.call("V_CLOSEALL");
          ++failed;
          ++codes[code];
          EXPECT_EQ(files.bytes("T.DBV").size(), before.size());
          // Without the journal a replacement that released its old value
          // before the allocation was refused keeps that release, as after
          // any failure between the two; it writes inside the file only.
          if (journal || kind != 2) {
            EXPECT_TRUE(files.bytes("T.DBV") == before);
          }
          continue;
        }
        ++succeeded;
        // What the cut left whole still reads back.
        for (const auto& [p, value] : live) {
          if (p == pointer && kind >= 2) continue;
          Item got = s.call("V_RETRIEVE", {C(p)});
          if (s.last_error() == 0) {
            EXPECT_EQ(got.text(), value);
          }
        }
        s.call("V_CLOSEALL");
        // Only appends at the true end, and no damage that the cut did not
        // already leave, short of the node it may have cut through.
        const MemoryFiles::Bytes& after = files.bytes("T.DBV");
        EXPECT_GE(after.size(), before.size());
        EXPECT_LT(after.size(), before.size() + 4096);
        const std::size_t whole = cut > 2200 ? cut - 1030 : 0;
        std::set<std::string> old_findings = FindingsBefore(before, whole);
        for (const std::string& f : FindingsBefore(after, whole)) EXPECT_EQ(old_findings.count(f), 1u) << f;
      }
    }
  }
  std::cout << failed << " stores refused, " << succeeded << " went through; codes:";
  for (const auto& [code, count] : codes) std::cout << " " << code << " x " << count;
  std::cout << "\n";
  // The tree's extents and nodes beyond the end are refused as unread.
  EXPECT_GT(codes[7202], 0);
}

}  // namespace
}  // namespace dbv::testing
