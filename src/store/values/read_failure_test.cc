// Failures of the file layer under the value entry points.
#include <gtest/gtest.h>

#include "testing/fault_files.h"
#include "testing/temp_store.h"

namespace dbv::testing {
namespace {

// Puts a fault injector between the store and the real files, makes one chosen transfer fail or
// fall short, and checks the error that the value entry reports. Reads made after a read fault
// must give the stored values again, so the failure may not damage the file or leave wrong bytes
// behind.
const std::string kBlank(6, ' ');

struct Faulty {
  // The members are built in this order and destroyed in reverse: faults refers to *posix, and s
  // works through faults.
  std::unique_ptr<Files> posix = NewPosixFiles();
  FaultFiles faults{*posix};
  TempStore s{&faults};
  Faulty() { s.call("V_USE", {C(s.file("v.dbv"))}); }
};

TEST(ReadFailure, IsReportedRatherThanReadAsZeros) {
  Faulty f;
  const std::string long_text(1000, 'L');
  const std::string text = f.s.call("V_REP", {C("ABCDEFGH"), C(kBlank)}).text();
  const std::string number = f.s.call("V_REP", {F(1.5), C(kBlank)}).text();
  const std::string longer = f.s.call("V_REP", {C(long_text), C(kBlank)}).text();
  // A short value comes whole with its prefix, in one read; a longer one is
  // read again behind the bytes that came with it.
  const struct {
    const std::string& pointer;
    // Counted from the fail() call. The 1000 bytes exceed the 122 read ahead with the prefix, so
    // read 2 is the one for the other 878.
    int failing_read;
  } cases[] = {{text, 1}, {number, 1}, {longer, 2}};
  for (const auto& c : cases) {
    f.faults.fail(FaultFiles::Kind::kRead, c.failing_read, dos::kAccessDenied);
    EXPECT_EQ(f.s.call("V_RETRIEVE", {C(c.pointer)}).text(), "");
    // The file layer's code is folded in by tens: a code of 5 would give 7251.
    EXPECT_EQ(f.s.last_error(), 7201 + 10 * dos::kAccessDenied);
  }
  EXPECT_EQ(f.s.call("V_RETRIEVE", {C(number)}).number(), 1.5);
  EXPECT_EQ(f.s.call("V_RETRIEVE", {C(text)}).text(), "ABCDEFGH");
  EXPECT_EQ(f.s.call("V_RETRIEVE", {C(longer)}).text(), long_text);
}

TEST(ReadFailure, OfThePrefixIsReportedRatherThanTakenForFreeSpace) {
  Faulty f;
  const std::string p = f.s.call("V_REP", {C("ABCDEFGH"), C(kBlank)}).text();
  for (const char* entry : {"V_RETRIEVE", "V_DELETE", "V_REP"}) {
    SCOPED_TRACE(entry);
    f.faults.fail(FaultFiles::Kind::kRead, 1, dos::kAccessDenied);
    std::vector<Item> args{C(p)};
    if (std::string_view(entry) == "V_REP") args = {C("new"), C(p)};
    f.s.call(entry, args);
    EXPECT_EQ(f.s.last_error(), 7201 + 10 * dos::kAccessDenied);
    EXPECT_EQ(f.s.call("V_RETRIEVE", {C(p)}).text(), "ABCDEFGH");
  }
}

TEST(ShortFill, AtTheEndOfTheFileIsAFailedWrite) {
  Faulty f;
  f.s.call("V_JOURNAL", {L(false)});
  f.faults.cut(FaultFiles::Kind::kWrite, 1, 7);  // prefix and the one byte, no fill
  // A stored empty string gives the same blank result, so last_error alone tells the two apart.
  EXPECT_EQ(f.s.call("V_REP", {C("A"), C(kBlank)}).text(), kBlank);
  EXPECT_EQ(f.s.last_error(), 7101);
}

TEST(ReadElement, ABlankPointerDecodesAndDrawsItsCounter) {
  TempStore a, b;
  for (TempStore* s : {&a, &b}) {
    s->call("V_USE", {C(s->file("v.dbv"))});
    s->call("V_RANDOM", {N(0), N(1)});
  }
  // Both generators start alike and each store draws once here. Had V_READELEM drawn nothing, the
  // counters compared below would come from different places in the sequence.
  a.call("V_READELEM", {C(kBlank)});
  b.call("V_NEXTCNT", {C(kBlank)});
  EXPECT_EQ(a.call("V_NEXTCNT", {C(kBlank)}).number(), b.call("V_NEXTCNT", {C(kBlank)}).number());
}

}  // namespace
}  // namespace dbv::testing
