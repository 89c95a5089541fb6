// An X server of a test program's own (Xvfb) and the desktop host's trace
// file read back, for tests that click through the X server with xdotool.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace testx {

// An X server of the test's own: Xvfb takes the first display number no
// server holds and tells it through a pipe, so parallel tests never share
// one (nor use the machine's own).
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
    // The server starts with no signal blocked, so that SIGTERM ends it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid;
    int spawned = posix_spawnp(&pid, "Xvfb", &actions, &attr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      return;
    }
    pid_ = pid;
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c;
    while (poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// One server for the program: GTK, once loaded, stays on the display it
// opened, so the tests of a whole run share it.
inline Xvfb& Server() {
  static Xvfb server;
  return server;
}

// The last value the trace file gave to a key, or "".
inline std::string Traced(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line, value;
  while (std::getline(in, line)) {
    if (line.rfind(key + " = ", 0) == 0) value = line.substr(key.size() + 3);
  }
  return value;
}

// Generous: sanitizer builds take seconds to show a first window.
inline bool WaitTraced(const std::string& path, const std::string& key, const std::string& value) {
  for (int i = 0; i < 1200; ++i) {
    if (Traced(path, key) == value) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Clicks the middle of a control through the X server.
inline bool ClickAt(const std::string& path, const std::string& key) {
  int x, y, w, h;
  char comma;
  std::istringstream box(Traced(path, key + ".screen"));
  if (!(box >> x >> comma >> y >> comma >> w >> comma >> h)) return false;
  std::string command = "xdotool mousemove --sync " + std::to_string(x + w / 2) + " " + std::to_string(y + h / 2) +
                        " click 1";
  return std::system(command.c_str()) == 0;
}

}  // namespace testx
