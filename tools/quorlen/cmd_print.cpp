// quorlen print: prints documents on a printer (the default one unless
// named) with CUPS-style job options and settings record fields.
#include <printhost/printhost.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <printdoc/options.h>
#include <settings/devmode.h>

#include "cli.h"

namespace {

// "-o job-password=-" takes the PIN from standard input (a prompt without
// echo on a terminal), so that it is not in the process list. False with
// the reason when nothing could be read.
bool ReadPinFromInput(std::vector<std::string>* options, std::string* reason) {
  for (std::string& option : *options) {
    size_t eq = option.find('=');
    if (eq == std::string::npos || option.substr(eq + 1) != "-" ||
        !printdoc::FindJobOption(option.substr(0, eq)) ||
        printdoc::FindJobOption(option.substr(0, eq))->name != "job-password") {
      continue;
    }
    bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      std::fputs("PIN: ", stderr);
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    char line[64] = {};
    bool got = std::fgets(line, sizeof line, stdin) != nullptr;
    if (terminal) {
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
      std::fputc('\n', stderr);
    }
    std::string pin(line);
    while (!pin.empty() && (pin.back() == '\n' || pin.back() == '\r')) pin.pop_back();
    std::fill(std::begin(line), std::end(line), '\0');
    if (!got || pin.empty()) {
      *reason = "-o job-password=- found no PIN on standard input";
      return false;
    }
    option = option.substr(0, eq + 1) + pin;
  }
  return true;
}

// What the document renderers (Poppler, cairo) write to standard error
// while the pages are drawn: a damaged PDF that still draws gives hundreds
// of the same line. Collected while the job runs and told at its end once
// each, with its count. Left alone when the traces go to standard error,
// so that they keep their order.
class RendererNoise {
 public:
  RendererNoise() {
    const char* traces = std::getenv("QUORLEN_DEBUG_OUTPUT");
    int p[2];
    if ((traces && std::strcmp(traces, "stderr") == 0) || pipe2(p, O_CLOEXEC) != 0) return;
    std::fflush(stderr);
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ < 0 || dup2(p[1], STDERR_FILENO) < 0) {
      close(p[0]);
      close(p[1]);
      if (saved_ >= 0) close(saved_);
      saved_ = -1;
      return;
    }
    close(p[1]);
    reader_ = std::thread([this, fd = p[0]] { Collect(fd); });
  }
  ~RendererNoise() { End(); }
  RendererNoise(const RendererNoise&) = delete;
  RendererNoise& operator=(const RendererNoise&) = delete;

  // Where a person watching sees the pages go by meanwhile.
  int Terminal() const { return saved_ >= 0 ? saved_ : STDERR_FILENO; }

  // Puts standard error back and tells each line collected.
  void End() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    done_ = true;
    while (!drained_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    reader_.detach();
    for (const auto& [line, count] : lines_) {
      if (count == 1) std::fprintf(stderr, "%s\n", line.c_str());
      else std::fprintf(stderr, "quorlen: warning: the document renderer said %d times: %s\n", count, line.c_str());
    }
    if (others_) std::fprintf(stderr, "quorlen: warning: and %d other lines\n", others_);
  }

 private:
  static constexpr size_t kMaxLines = 50, kMaxLineBytes = 500;

  // Counts lines until told to stop and what is left then. A program
  // started meanwhile (a resident status monitor) may keep the pipe open:
  // what it writes later passes straight on, and this object is not
  // touched any more once drained_ is set.
  void Collect(int fd) {
    std::string partial;
    bool open = true;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      int ready = poll(&p, 1, done_ ? 0 : 100);
      char buf[4096];
      ssize_t n = ready > 0 ? read(fd, buf, sizeof buf) : 0;
      if (n > 0) {
        partial.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = partial.find('\n')) != std::string::npos; partial.erase(0, nl + 1)) {
          Count(partial.substr(0, nl));
        }
        continue;
      }
      open = !(n < 0 || (ready > 0 && n == 0));
      if (done_ || !open) break;
    }
    if (!partial.empty()) Count(partial);
    drained_ = true;
    char buf[4096];
    for (ssize_t n; open && (n = read(fd, buf, sizeof buf)) > 0;) {
      if (write(STDERR_FILENO, buf, static_cast<size_t>(n)) != n) break;
    }
    close(fd);
  }
  void Count(std::string line) {
    if (line.size() > kMaxLineBytes) line.resize(kMaxLineBytes);
    auto it = std::find_if(lines_.begin(), lines_.end(), [&](const auto& l) { return l.first == line; });
    if (it != lines_.end()) ++it->second;
    else if (lines_.size() < kMaxLines) lines_.emplace_back(std::move(line), 1);
    else ++others_;
  }

  int saved_ = -1;
  std::atomic<bool> done_{false}, drained_{false};
  std::thread reader_;
  std::vector<std::pair<std::string, int>> lines_;  // in the order first seen
  int others_ = 0;
};

int CmdPrint(const cli::Args& args) {
  printhost::Request request;
  // Words that name a field of the settings record (FIELD=VALUE) set it;
  // the others are documents.
  for (const std::string& word : args.positional) {
    size_t eq = word.find('=');
    bool field = eq != std::string::npos && eq > 0 && DM_FindField(word.substr(0, eq).c_str());
    (field ? request.fields : request.documents).push_back(word);
  }
  if (request.documents.empty()) return args.Usage("no document to print");
  request.printer = args.Option("--printer").value_or("");
  request.devmodeFile = args.Option("--devmode").value_or("");
  request.jobOptions = args.All("--option");
  std::string reason;
  if (!ReadPinFromInput(&request.jobOptions, &reason)) return cli::Refuse(reason);
  request.pages = args.Option("--pages").value_or("");
  request.output = args.Option("--output").value_or("");
  if (auto limit = args.Option("--max-pages")) {
    auto n = cli::Number(*limit, 1, 1000000);
    if (!n) return args.Usage("--max-pages takes 1..1000000");
    request.maxPages = static_cast<int>(*n);
  }
  if (args.Option("--output") && request.output.empty()) return args.Usage("--output needs a file");
  printhost::Job job;
  int rc = printhost::Prepare(request, &job, &reason);
  if (rc == printhost::kUsage) return args.Usage(reason);
  if (rc != printhost::kOk) return cli::Refuse(reason);
  if (!printhost::StartJob(&job, &reason)) return cli::Refuse(reason);
  std::printf("job = %lu\n", static_cast<unsigned long>(job.id));
  std::fflush(stdout);
  // People watching a terminal see the pages go by; scripts get no noise.
  bool shown = false;
  RendererNoise noise;
  if (isatty(noise.Terminal())) {
    job.progress = [&shown, &noise](int page, int pages, unsigned long long bytes) {
      dprintf(noise.Terminal(), "\rpage %d of %d, %llu bytes sent ", page, pages, bytes);
      shown = true;
    };
  }
  rc = printhost::RunJob(&job, &reason);
  if (shown) dprintf(noise.Terminal(), "\n");
  noise.End();
  if (rc != printhost::kOk) {
    std::string ignored;
    printhost::EndJob(&job, false, &ignored);
    return cli::Refuse(reason);
  }
  if (!printhost::EndJob(&job, true, &reason)) return cli::Refuse(reason);
  return cli::kOk;
}

// The verb's help line with the job options of their table, one a line.
const char* PrintSummary() {
  static const std::string text = [] {
    std::string s = "print documents; FIELD=VALUE sets a field of the settings record, -o NAME=VALUE a job option:";
    for (const printdoc::JobOption& o : printdoc::JobOptions()) {
      s += "\n        " + std::string(o.name) + " = " + std::string(o.values) + "\n            " + std::string(o.help);
      std::vector<std::string_view> aliases = printdoc::Words(o.aliases);
      for (size_t i = 0; i < aliases.size(); ++i) s += (i ? ", " : "; also ") + std::string(aliases[i]);
    }
    return s;
  }();
  return text.c_str();
}

}  // namespace

QUORLEN_COMMAND(print, {"print", "print documents (PDF, PostScript, PNG, JPEG, netpbm, text)",
                        {{nullptr,
                          "DOCUMENT... [--printer NAME] [--devmode FILE] [-o NAME=VALUE]... [FIELD=VALUE]... "
                          "[--pages RANGES] [--max-pages N] [--output FILE]",
                          PrintSummary(),
                          {{"printer", true}, {"devmode", true}, {"option", true, 'o'}, {"pages", true},
                           {"max-pages", true}, {"output", true}},
                          CmdPrint}}});
