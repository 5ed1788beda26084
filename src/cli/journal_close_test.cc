// The journal beside a file is there while a program has the file open; once
// the last handle closes it exclusively, with the chain ended and the journal
// cut to nothing, the empty journal goes too.
#include <gtest/gtest.h>

#include "cli/run_dbv.h"

namespace dbv::cli {
namespace {

TEST(JournalClose, AnEmptyJournalGoesWithTheLastExclusiveClose) {
  test_support::DbvDir dir;
  std::string out = dir.script(R"(V_USE("EXCL", , , .T.)
V_REP("a value", SPACE(6))
? FILESIZE("EXCL.DBJ") >= 0
V_CLOSEALL()
? FILESIZE("EXCL.DBJ")
V_USE("SHARED", , , .F.)
V_REP("a value", SPACE(6))
V_USE("SHARED", "AGAIN", "NEW", .F.)
V_CLOSEALL()
? FILESIZE("SHARED.DBJ") >= 0
)");
  // A shared file's journal may be another program's too: it stays.
  EXPECT_EQ(out, ".T.\n-1\n.T.\n") << dir.script_err();
}

}  // namespace
}  // namespace dbv::cli
