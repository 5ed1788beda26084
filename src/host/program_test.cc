// Programs run with input given and output kept, whatever they do with them.
#include "host/program.h"

#include <gtest/gtest.h>

namespace dbv::host {
namespace {

TEST(RunProgram, GivesInputAndKeepsOutputAndStatus) {
  // More than a pipe holds each way: neither side may wait for the other.
  std::string big(3 << 20, 'x');
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + i / 4096 % 26);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"cat"}, big, 0, big, ""},
      {{"cat"}, "", 0, "", ""},
      {{"sh", "-c", "cat; echo done >&2; exit 3"}, "in", 3, "in", "done\n"},
      // It reads nothing and ends: the input it never took is dropped.
      {{"true"}, big, 0, "", ""},
      {{"sh", "-c", "head -c 5; exit 0"}, big, 0, big.substr(0, 5), ""},
  };
  for (const Case& c : cases) {
    ProgramRun run = run_program(c.args, c.input);
    EXPECT_TRUE(run.started) << c.args.back();
    EXPECT_EQ(run.status, c.status) << c.args.back();
    EXPECT_TRUE(run.out == c.out) << c.args.back() << ": " << run.out.size() << " bytes out";
    EXPECT_EQ(run.err, c.err) << c.args.back();
  }
}

TEST(RunProgram, TellsAMissingProgramAndASignal) {
  EXPECT_FALSE(run_program({"dbv-no-such-program"}, "input").started);
  ProgramRun killed = run_program({"sh", "-c", "kill -9 $$"}, "");
  EXPECT_TRUE(killed.started);
  EXPECT_EQ(killed.status, -1);
}

}  // namespace
}  // namespace dbv::host
