// Runs the built quorlen command with the test's state root and gives back
// its exit code and standard output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace settings_test {

struct Run {
  int rc = -1;
  std::string out;
};

inline Run Quorlen(const std::string& args) {
  Run r;
  std::string cmd = std::string(QUORLEN_BIN_DIR) + "/quorlen " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline bool Has(const std::string& out, const std::string& line) {
  return out.find(line + "\n") != std::string::npos;
}

}  // namespace settings_test
