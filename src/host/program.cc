/*
 * Runs a child process with its standard input, output and error tied to three pipes. After the
 * spawn the parent closes the child's ends, and one poll loop feeds the input and collects both
 * outputs until each output pipe has ended. Only then is the child waited for and its status
 * taken. A descriptor of -1 means closed throughout, which is how the loop knows what is left to
 * serve.
 */
#include "host/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// POSIX leaves this declaration to the program; the child gets the parent's environment through
// it.
extern char** environ;

namespace dbv::host {

namespace {

// Has no destructor: run_program closes each end itself, on every path.
struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int ends[2];
    // Close-on-exec keeps these descriptors out of the child, which is left with the copies dup2
    // makes. Holding the write end of its own input, it would never see that input end.
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    read = ends[0];
    write = ends[1];
    return true;
  }
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A reader that went away must not end the dbv command: its writes fail with
// EPIPE instead while this is held.
class PipeSignalIgnored {
 public:
  PipeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~PipeSignalIgnored() { sigaction(SIGPIPE, &previous_, nullptr); }
  PipeSignalIgnored(const PipeSignalIgnored&) = delete;
  PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

 private:
  struct sigaction previous_ {};
};

// Reads what is there; false at the end or on an error.
bool drain(int fd, std::string& into) {
  char buffer[65536];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  // Nothing was read, but the stream has not ended either, so the descriptor stays open.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& args, std::string_view input) {
  ProgramRun run;
  Pipe in, out, err;
  if (!in.open() || !out.open() || !err.open()) {
    for (int* fd : {&in.read, &in.write, &out.read, &out.write, &err.read, &err.write}) close_fd(*fd);
    return run;
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end of the output pipes, its reads would never reach their end.
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  if (spawned != 0) {
    close_fd(in.write);
    close_fd(out.read);
    close_fd(err.read);
    return run;
  }
  run.started = true;

  // Made after the spawn, because an ignored signal stays ignored across exec and the child would
  // inherit that.
  PipeSignalIgnored quiet;
  // A blocking write larger than the room in the pipe would stall here while the child waits for
  // its output to be read.
  fcntl(in.write, F_SETFL, fcntl(in.write, F_GETFL) | O_NONBLOCK);
  if (input.empty()) close_fd(in.write);
  std::size_t written = 0;
  // Input, output and error at once: a program that writes much before it
  // has read everything must not wait for us while we wait for it.
  while (out.read >= 0 || err.read >= 0) {
    pollfd fds[3];
    int n = 0;
    int* owners[3];
    for (auto [fd, events] :
         {std::pair{&in.write, POLLOUT}, std::pair{&out.read, POLLIN}, std::pair{&err.read, POLLIN}}) {
      if (*fd < 0) continue;
      fds[n] = pollfd{*fd, static_cast<short>(events), 0};
      owners[n++] = fd;
    }
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      // Errors and hangups count too: the read or write they lead to fails or finds the end, and
      // the descriptor is closed.
      if (fds[i].revents == 0) continue;
      int& fd = *owners[i];
      if (&fd == &in.write) {
        ssize_t put = ::write(fd, input.data() + written, input.size() - written);
        if (put > 0) written += static_cast<std::size_t>(put);
        if ((put < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) close_fd(fd);
      } else if (!drain(fd, &fd == &out.read ? run.out : run.err)) {
        close_fd(fd);
      }
    }
  }
  // Still open if the child closed its outputs early; closing it before the wait lets a child that
  // is still reading see the end.
  close_fd(in.write);
  close_fd(out.read);
  close_fd(err.read);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return run;
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace dbv::host
