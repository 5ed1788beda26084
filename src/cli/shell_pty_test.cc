// `dbv shell` on a pseudo-terminal, driven as a person types: what the
// screen shows after Ctrl-C in a running loop, Up-arrow, Tab and .help, and
// history from one run of the shell to the next. Every step waits for what it
// expects to appear (up to a generous deadline), never for a fixed time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "testing/temp_store.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(60);
constexpr const char* kUp = "\x1b[A";
constexpr const char* kCtrlC = "\x03";

// The text of the terminal output without the line editor's control
// sequences and carriage returns.
std::string plain(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
      i += 2;
      while (i < raw.size() && !(raw[i] >= '@' && raw[i] <= '~')) ++i;
      continue;
    }
    if (c == '\r' || c == '\x07') continue;
    out += c;
  }
  return out;
}

class PtyShell {
 public:
  PtyShell(const std::string& home, const std::string& cwd) {
    struct winsize size = {};
    size.ws_row = 40;
    size.ws_col = 120;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(127);
      setenv("HOME", home.c_str(), 1);
      setenv("TERM", "xterm", 1);
      execl(DBV_CLI_PATH, "dbv", "shell", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~PtyShell() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0 && master_ >= 0; }

  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Waits until `text` shows up in what came after the last thing expected;
  // everything up to its end then counts as seen.
  bool expect(const std::string& text) {
    auto end = Clock::now() + kDeadline;
    while (true) {
      std::string shown = plain(raw_.substr(seen_));
      std::size_t at = shown.find(text);
      if (at != std::string::npos) {
        // Map the plain position back onto the raw output.
        std::size_t want = at + text.size();
        std::size_t raw_at = seen_;
        while (raw_at < raw_.size() && plain(raw_.substr(seen_, raw_at - seen_)).size() < want) ++raw_at;
        seen_ = raw_at;
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0 || !read_some(static_cast<int>(left))) {
        ADD_FAILURE() << "waited for \"" << text << "\"; the screen shows:\n" << plain(raw_.substr(seen_));
        return false;
      }
    }
  }

  // The exit status once the shell has left (after .quit), -1 if it did not.
  int wait_exit() {
    auto end = Clock::now() + kDeadline;
    while (Clock::now() < end) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      read_some(50);
    }
    return -1;
  }

  std::string all() const { return plain(raw_); }

 private:
  bool read_some(int milliseconds) {
    pollfd p{master_, POLLIN, 0};
    int ready = poll(&p, 1, milliseconds);
    if (ready < 0) return false;
    if (ready == 0) return true;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // the shell has gone
    raw_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  std::string raw_;
  std::size_t seen_ = 0;
};

class ShellOnTerminal : public ::testing::Test {
 protected:
  std::string home() const { return home_.path(); }
  std::string cwd() const { return work_.path(); }
  dbv::testing::TempDir home_;
  dbv::testing::TempDir work_;
};

TEST_F(ShellOnTerminal, CtrlCStopsARunningLoopAndKeepsTheVariables) {
  PtyShell shell(home(), cwd());
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.expect("dbv> "));
  shell.type("x := 41\r");
  ASSERT_TRUE(shell.expect("dbv> "));
  shell.type("FOR i := 1 TO 1000000000\r");
  ASSERT_TRUE(shell.expect("...> "));
  for (const char* line : {"IF i == 2\r", "? \"running\"\r", "ENDIF\r", "n := i\r"}) {
    shell.type(line);
    ASSERT_TRUE(shell.expect("...> "));
  }
  shell.type("NEXT\r");
  ASSERT_TRUE(shell.expect("running\n"));
  shell.type(kCtrlC);
  ASSERT_TRUE(shell.expect(": interrupted\n"));
  ASSERT_TRUE(shell.expect("dbv> "));
  // "running" comes at i == 2, before n takes 2: n is at least 1.
  shell.type("? x, n >= 1, n >= i - 1\r");
  ASSERT_TRUE(shell.expect("41 .T. .T.\n"));
  ASSERT_TRUE(shell.expect("dbv> "));
  // Ctrl-C while a block is being typed gives the block up.
  shell.type("IF .F.\r");
  ASSERT_TRUE(shell.expect("...> "));
  shell.type(kCtrlC);
  ASSERT_TRUE(shell.expect("dbv> "));
  shell.type("x + 1\r");
  ASSERT_TRUE(shell.expect("42\n"));
  shell.type(".quit\r");
  EXPECT_EQ(shell.wait_exit(), 0);
}

TEST_F(ShellOnTerminal, HelpListsTheCommandsAndTheFunctions) {
  PtyShell shell(home(), cwd());
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.expect("dbv> "));
  shell.type(".help\r");
  ASSERT_TRUE(shell.expect(".help"));
  ASSERT_TRUE(shell.expect(".quit"));
  ASSERT_TRUE(shell.expect("DO WHILE e ... ENDDO"));
  ASSERT_TRUE(shell.expect("ALLTRIM"));
  ASSERT_TRUE(shell.expect("V_REP"));
  ASSERT_TRUE(shell.expect("dbv> "));
  shell.type(".quit\r");
  EXPECT_EQ(shell.wait_exit(), 0);
}

TEST_F(ShellOnTerminal, UpArrowRecallsAStatementAndTabCompletesNames) {
  PtyShell shell(home(), cwd());
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.expect("dbv> "));
  shell.type("total_count := 7\r");
  ASSERT_TRUE(shell.expect("dbv> "));
  shell.type("? total_count * 6\r");
  ASSERT_TRUE(shell.expect("42\n"));
  ASSERT_TRUE(shell.expect("dbv> "));
  shell.type(kUp);
  ASSERT_TRUE(shell.expect("? total_count * 6"));
  shell.type("\r");
  ASSERT_TRUE(shell.expect("42\n"));
  ASSERT_TRUE(shell.expect("dbv> "));
  shell.type("?? \"no line end\"\r");
  ASSERT_TRUE(shell.expect("no line end\ndbv> "));
  // A variable and a function, each completed from a prefix typed in lower case.
  shell.type("? total_c\t + 1, alltr\t(\"  a  \") + \"|\"\r");
  ASSERT_TRUE(shell.expect("8 a|\n"));
  shell.type(".quit\r");
  EXPECT_EQ(shell.wait_exit(), 0);
}

TEST_F(ShellOnTerminal, HistoryKeepsAMultiLineForAcrossRuns) {
  {
    PtyShell first(home(), cwd());
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.expect("dbv> "));
    first.type("FOR j := 1 TO 3\r");
    ASSERT_TRUE(first.expect("...> "));
    first.type("?? j * 2, \"\"\r");
    ASSERT_TRUE(first.expect("...> "));
    first.type("NEXT\r");
    ASSERT_TRUE(first.expect("2 4 6 "));
    first.type(".quit\r");
    ASSERT_EQ(first.wait_exit(), 0);
  }
  PtyShell second(home(), cwd());
  ASSERT_TRUE(second.started());
  ASSERT_TRUE(second.expect("dbv> "));
  second.type(kUp);
  ASSERT_TRUE(second.expect("FOR j := 1 TO 3\n?? j * 2, \"\"\nNEXT"));
  second.type("\r");
  ASSERT_TRUE(second.expect("2 4 6 "));
  second.type(".quit\r");
  EXPECT_EQ(second.wait_exit(), 0);
}

TEST_F(ShellOnTerminal, AHistoryThatCannotBeWrittenIsAWarning) {
  ASSERT_EQ(mkdir((home() + "/.dbv_history").c_str(), 0700), 0);
  PtyShell shell(home(), cwd());
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.expect("dbv> "));
  shell.type("? 1 + 1\r");
  ASSERT_TRUE(shell.expect("warning: the history cannot be kept in"));
  ASSERT_TRUE(shell.expect("dbv> "));
  shell.type("? 3\r");
  ASSERT_TRUE(shell.expect("3\n"));
  shell.type(".quit\r");
  EXPECT_EQ(shell.wait_exit(), 0);
  EXPECT_NE(shell.all().find("2\n"), std::string::npos);
}

}  // namespace
