// PostScript through Ghostscript, as the Linux print filters run it: its own
// process, -dSAFER (the document's program may not touch files or run
// others), the document given by its path in the argument list (no shell),
// and the PDF it writes printed as any PDF is.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "internal.h"

extern char** environ;

namespace printdoc {
namespace {

// Ghostscript's last words, kept for the reason of a failed conversion.
constexpr size_t kKeptOutput = 4096;

// Ghostscript reads % in an output file name as a page number's format.
std::string Escaped(const std::string& path) {
  std::string out;
  for (char c : path) out += c == '%' ? std::string("%%") : std::string(1, c);
  return out;
}

// The last line of Ghostscript's messages that says something.
std::string LastLine(const std::string& output) {
  size_t end = output.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return {};
  size_t start = output.find_last_of('\n', end);
  return output.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
}

}  // namespace

std::unique_ptr<Document> OpenPostScript(const std::string& path, std::string* reason) {
  std::error_code ec;
  std::string base = std::filesystem::temp_directory_path(ec).string();
  if (ec || base.empty()) base = "/tmp";
  std::string folder = base + "/quorlen-ps-XXXXXX";
  if (!mkdtemp(folder.data())) {
    *reason = std::string("is PostScript, and no folder could be made for its conversion: ") + std::strerror(errno);
    return nullptr;
  }
  const std::string pdf = folder + "/document.pdf";
  const std::string output = "-sOutputFile=" + Escaped(pdf);
  // "-f" takes the next argument as a file whatever it starts with; an EPS
  // file's page is its bounding box.
  std::vector<std::string> args = {"gs",      "-dSAFER",          "-dBATCH",           "-dNOPAUSE", "-dQUIET",
                                   "-dEPSCrop", "-sstdout=%stderr", "-sDEVICE=pdfwrite", output,      "-f",
                                   path};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    *reason = std::string("is PostScript, and Ghostscript could not be started: ") + std::strerror(errno);
    std::filesystem::remove_all(folder, ec);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "gs", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string said;
  if (spawned == 0) {
    char buf[4096];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      said.append(buf, static_cast<size_t>(n));
      if (said.size() > kKeptOutput) said.erase(0, said.size() - kKeptOutput);
    }
  }
  close(pipeFds[0]);
  int status = 0;
  if (spawned == 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  std::vector<std::uint8_t> data;
  if (spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    std::ifstream in(pdf, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove_all(folder, ec);
  if (spawned == ENOENT) {
    *reason = "is PostScript, which needs Ghostscript (gs) to print, and gs is not installed";
    return nullptr;
  }
  if (spawned != 0) {
    *reason = std::string("is PostScript, and Ghostscript could not be started: ") + std::strerror(spawned);
    return nullptr;
  }
  if (data.empty()) {
    std::string last = LastLine(said);
    *reason = "is PostScript that Ghostscript could not convert" + (last.empty() ? std::string() : ": " + last);
    return nullptr;
  }
  std::string why;
  auto doc = OpenPdfData(std::move(data), &why);
  if (!doc) *reason = "is PostScript that Ghostscript turned into an unreadable PDF";
  return doc;
}

}  // namespace printdoc
