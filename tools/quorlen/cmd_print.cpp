// quorlen print: prints documents on a printer (the default one unless
// named) with CUPS-style job options and settings record fields.
#include <printhost/printhost.h>

#include <unistd.h>

#include <cstdio>

#include <printdoc/options.h>
#include <settings/devmode.h>

#include "cli.h"

namespace {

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
  request.pages = args.Option("--pages").value_or("");
  request.output = args.Option("--output").value_or("");
  if (args.Option("--output") && request.output.empty()) return args.Usage("--output needs a file");
  printhost::Job job;
  std::string reason;
  int rc = printhost::Prepare(request, &job, &reason);
  if (rc == printhost::kUsage) return args.Usage(reason);
  if (rc != printhost::kOk) return cli::Refuse(reason);
  if (!printhost::StartJob(&job, &reason)) return cli::Refuse(reason);
  std::printf("job = %lu\n", static_cast<unsigned long>(job.id));
  std::fflush(stdout);
  // People watching a terminal see the pages go by; scripts get no noise.
  bool shown = false;
  if (isatty(STDERR_FILENO)) {
    job.progress = [&shown](int page, int pages, unsigned long long bytes) {
      std::fprintf(stderr, "\rpage %d of %d, %llu bytes sent ", page, pages, bytes);
      shown = true;
    };
  }
  rc = printhost::RunJob(&job, &reason);
  if (shown) std::fputc('\n', stderr);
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
                          "[--pages RANGES] [--output FILE]",
                          PrintSummary(),
                          {{"printer", true}, {"devmode", true}, {"option", true, 'o'}, {"pages", true},
                           {"output", true}},
                          CmdPrint}}});
