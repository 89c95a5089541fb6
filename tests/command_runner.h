// Runs a built program (quorlen, statmon, ...) of this build with the test's
// state root (inherited through QUORLEN_ROOT) and gives its exit code and
// output. The one way tests run a command; no shell is involved.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace testcmd {

struct Result {
  int rc = -1;  // the exit code, or -1 when the program did not exit by itself
  std::string out;
  std::string err;
};

inline std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// Runs the program at path with the arguments. Safe to call from several
// threads at once (the pipes of one run never leak into another).
inline Result RunPath(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return {};
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Result r;
  // Standard error is read alongside, so that neither pipe can fill up.
  std::thread errReader([&] { r.err = ReadAll(err[0]); });
  r.out = ReadAll(out[0]);
  errReader.join();
  close(out[0]);
  close(err[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  r.rc = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Runs QUORLEN_BIN_DIR/program with the arguments.
inline Result Run(const std::string& program, const std::vector<std::string>& args) {
  return RunPath(std::string(QUORLEN_BIN_DIR) + "/" + program, args);
}

inline Result Quorlen(const std::vector<std::string>& args) { return Run("quorlen", args); }

// The words of a command line: split at blanks; '...' keeps blanks and
// quotes nothing else.
inline std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : line) {
    if (c == '\'') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// quorlen with the arguments of a command line, as Words splits it.
inline Result QuorlenLine(const std::string& line) { return Quorlen(Words(line)); }

// Whether output holds line as a whole line.
inline bool Has(const std::string& output, const std::string& line) {
  return output.find(line + "\n") == 0 || output.find("\n" + line + "\n") != std::string::npos;
}

}  // namespace testcmd
