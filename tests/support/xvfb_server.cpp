/*
 * Starts a private Xvfb server that picks a free display and writes its number to a pipe; the
 * constructor reads that number, then points DISPLAY at it, remembering any earlier value. The
 * destructor restores or unsets DISPLAY only if the server came up, then terminates and reaps the
 * child if one was spawned. A failure at any step leaves display_ empty, so running() is false.
 */
#include "support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char **environ;

namespace movena::test {

namespace {

// Reads the display number that Xvfb writes, one line, waiting at most ten seconds.
std::string read_display_number(int fd) {
  std::string number;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    // A timeout, poll error or end of file returns an empty string, which the constructor treats
    // as failure.
    if (poll(&ready, 1, 10000) <= 0) {
      return {};
    }
    char c = 0;
    if (read(fd, &c, 1) != 1) {
      return {};
    }
    // The newline ends the number and is dropped, so "1\n" yields "1".
    if (c == '\n') {
      return number;
    }
    number += c;
  }
}

} // namespace

XvfbServer::XvfbServer() {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    return;
  }
  // Close-on-exec keeps the read end out of Xvfb, so the child holds only the write end.
  fcntl(pipe_ends[0], F_SETFD, FD_CLOEXEC);
  const std::string fd_text = std::to_string(pipe_ends[1]);
  // -displayfd takes the write end's descriptor number, where Xvfb reports its display.
  std::vector<std::string> arguments{"Xvfb", "-displayfd",  fd_text,     "-screen",
                                     "0",    "1024x768x24", "-nolisten", "tcp"};
  std::vector<char *> argv;
  for (auto &argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Xvfb's standard output and error go to /dev/null so they do not mix into test output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end lets a read see end of file once Xvfb exits, rather than
  // waiting for the timeout.
  close(pipe_ends[1]);
  if (spawned != 0) {
    pid_ = -1;
    close(pipe_ends[0]);
    return;
  }
  const std::string number = read_display_number(pipe_ends[0]);
  close(pipe_ends[0]);
  if (number.empty()) {
    return;
  }
  display_ = ":" + number;
  // The earlier DISPLAY is saved before being overwritten so the destructor can put it back.
  if (const char *previous = std::getenv("DISPLAY")) {
    had_display_ = true;
    previous_display_ = previous;
  }
  setenv("DISPLAY", display_.c_str(), 1);
}

XvfbServer::~XvfbServer() {
  if (running()) {
    if (had_display_) {
      setenv("DISPLAY", previous_display_.c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  // pid_ stays positive even when no display number arrived, so a started but unnamed server is
  // still stopped and reaped.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

} // namespace movena::test
