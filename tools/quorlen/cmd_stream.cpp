// quorlen stream ...: a job stream file read the way the printer reads it:
// its settings, its pages and every departure from the stream format, or
// its pages as PNG files.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <streamdecode/streamdecode.h>
#include <vprinter/vprinter.h>

#include "cli.h"

namespace {

// The printer whose configuration (key, papers, media) reads the stream.
std::optional<vprinter::PrinterConfig> Config(const cli::Args& args, int* rc) {
  std::string error;
  // On failure the result is empty and rc holds the exit code. On success rc is left alone, so
  // callers test the result and not rc.
  auto config = vprinter::ConfigForModel(args.Option("--model").value_or("ql2200dn"), &error);
  if (!config) *rc = cli::Refuse(error);
  return config;
}

// Feeds the whole file, 64 KiB at a time.
bool FeedFile(const std::string& path, streamdecode::Decoder* d, int* rc) {
  std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  std::error_code ec;
  // On POSIX systems fopen can open a directory for reading and only the later reads fail, so
  // directories are turned away here.
  if (!f || std::filesystem::is_directory(path, ec)) {
    *rc = cli::Refuse("\"" + path + "\" cannot be read");
    return false;
  }
  std::vector<std::uint8_t> buf(65536);
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f.get())) > 0) streamdecode::Feed(d, buf.data(), n);
  // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
  // After an error End is not called, so a truncated read is not treated as a complete stream.
  if (std::ferror(f.get())) {
    *rc = cli::Refuse("\"" + path + "\" cannot be read");
    return false;
  }
  streamdecode::End(d);
  return true;
}

// Collects page blocks while a job is open, because the job's own description is to be printed
// above them and is written only in JobEnd.
struct Show {
  std::string pages;  // page blocks of the open job
  int findings = 0;
  static void Page(void* self, const streamdecode::Job& job, const streamdecode::Page& page) {
    auto* s = static_cast<Show*>(self);
    s->pages += "\n" + streamdecode::DescribePage(job, page);
    s->findings += static_cast<int>(page.findings.size());
  }
  static void JobEnd(void* self, const streamdecode::Job& job) {
    auto* s = static_cast<Show*>(self);
    std::fputs(streamdecode::DescribeJob(job).c_str(), stdout);
    std::fputs(s->pages.c_str(), stdout);
    std::fputs("\n", stdout);
    // Emptied so that the next job in the same file does not repeat these pages.
    s->pages.clear();
    s->findings += static_cast<int>(job.findings.size());
  }
};

int CmdShow(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one stream file is needed");
  int rc = 0;
  auto config = Config(args, &rc);
  if (!config) return rc;
  Show show;
  streamdecode::Callbacks cb;
  // The callbacks are static functions and reach the object through this pointer, so show has to
  // stay alive and in place until FeedFile returns.
  cb.context = &show;
  cb.page = &Show::Page;
  cb.jobEnd = &Show::JobEnd;
  streamdecode::Decoder d;
  streamdecode::Init(&d, config->decode, cb);
  if (!FeedFile(args.positional[0], &d, &rc)) return rc;
  // These follow the job blocks, since JobEnd prints during feeding. Findings do not change the
  // exit code: a stream that was read to its end gives kOk however many there are.
  for (const auto& f : streamdecode::StreamFindings(&d)) {
    cli::PrintValue("finding", "F" + std::to_string(f.code) + " at offset " + std::to_string(f.offset) + ": " + f.text);
  }
  cli::PrintValue("findings", std::to_string(streamdecode::FindingCount(&d)));
  return cli::kOk;
}

int CmdPages(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one stream file is needed");
  auto dir = args.Option("--output");
  if (!dir) return args.Usage("--output DIR is needed");
  int rc = 0;
  auto config = Config(args, &rc);
  if (!config) return rc;
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  // A folder that already exists is no error for create_directories; the second test makes sure
  // that the path really is a folder.
  if (ec || !std::filesystem::is_directory(*dir, ec)) return cli::Refuse("cannot make the folder \"" + *dir + "\"");
  vprinter::JobSink sink(*dir, *config, 1);
  streamdecode::Decoder d;
  streamdecode::Init(&d, config->decode, sink.Callbacks());
  if (!FeedFile(args.positional[0], &d, &rc)) return rc;
  // The counters are read only after FeedFile has ended the stream, so they include the last job.
  cli::PrintValue("jobs", std::to_string(sink.jobsWritten()));
  cli::PrintValue("pages", std::to_string(sink.pagesWritten()));
  cli::PrintValue("findings", std::to_string(streamdecode::FindingCount(&d)));
  // Reported after the counts, so the user still sees how much was written. Only the first error
  // is shown, and it decides the exit code.
  if (!sink.errors().empty()) return cli::Refuse(sink.errors().front());
  return cli::kOk;
}

}  // namespace

QUORLEN_COMMAND(stream, {"stream", "a job stream read as the printer reads it",
                         {{"show", "FILE [--model MODEL]",
                           "the job's settings, one block per page and every departure from the stream format",
                           {{"model", true}}, CmdShow},
                          {"pages", "FILE --output DIR [--model MODEL]",
                           "each page as a 1-bit PNG (jobNNN-copyC-pageNNN.png; two-sided: "
                           "jobNNN-copyC-sheetNNN-front.png and -back.png) and a summary per job",
                           {{"output", true}, {"model", true}}, CmdPages}}});
