// A whole print of a 10-page text-heavy PDF (made here with cairo) at 600
// dpi: `quorlen print --output` (Poppler rendering, the driver's pipeline on
// both cores, JBIG, the job file written) against the route Linux users of
// JBIG printers take today, Ghostscript's PBM device at 600 dpi with each
// page encoded by JBIG-KIT's pbmtojbg (Debian: ghostscript, jbigkit-bin).
// Both run as processes in the same run; prints the time ratio (goal
// <= 1.0) and the peak memory of each (goal: the pages in flight + 20 MiB).
//
// `bench_print --make-pdf FILE` only writes the PDF, for timing the two
// routes with other tools.
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kPages = 10;

struct Outcome {
  bool ok = true;
  long peakKb = 0;  // the largest single process
};

// Runs the program, waits, and keeps its peak memory.
void Run(const std::vector<std::string>& args, Outcome* out) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (rc != 0) {
    out->ok = false;
    return;
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  out->peakKb = std::max(out->peakKb, ru.ru_maxrss);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out->ok = false;
}

// Ten A4 pages of 9-point text, 80 lines of about 100 characters each.
bool MakePdf(const std::string& path) {
  cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), 595.28, 841.89);
  cairo_t* cr = cairo_create(pdf);
  cairo_select_font_face(cr, "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 9);
  const char* words[] = {"printer", "driver", "band", "page", "halftone", "stream", "the", "of", "and", "JBIG",
                         "spooler", "engine", "glyph", "render", "quorlen", "toner", "paper", "sheet", "a", "to"};
  unsigned seed = 7;
  for (int p = 0; p < kPages; ++p) {
    for (int l = 0; l < 80; ++l) {
      std::string line;
      while (line.size() < 100) {
        seed = seed * 1103515245u + 12345u;
        line += words[(seed >> 16) % 20];
        line += ' ';
      }
      cairo_move_to(cr, 48, 60 + l * 9.3);
      cairo_show_text(cr, line.c_str());
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  bool ok = cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(pdf);
  return ok;
}

// A state root with one printer, and the PDF.
struct Setup {
  std::string dir, pdf, quorlen;
  bool ok = false;
  Setup() {
    char tmpl[] = "/tmp/quorlen-print-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    pdf = dir + "/text.pdf";
    quorlen = std::string(QUORLEN_BIN_DIR) + "/quorlen";
    setenv("QUORLEN_ROOT", (dir + "/root").c_str(), 1);
    Outcome o;
    Run({quorlen, "printer", "add", "Bench"}, &o);
    ok = o.ok && MakePdf(pdf);
  }
  ~Setup() {
    if (dir.empty()) return;
    Outcome o;
    Run({"rm", "-rf", dir}, &o);
  }
};

Setup& Bench() {
  static Setup s;
  return s;
}

double g_ours = 0, g_reference = 0;
long g_oursPeakKb = 0, g_referencePeakKb = 0;

void BM_QuorlenPrint(benchmark::State& state) {
  Setup& s = Bench();
  if (!s.ok) {
    state.SkipWithError("no state root or PDF");
    return;
  }
  Outcome o;
  for (auto _ : state) {
    Run({s.quorlen, "print", s.pdf, "--printer", "Bench", "--output", s.dir + "/out.prn"}, &o);
  }
  if (!o.ok) {
    state.SkipWithError("quorlen print failed");
    return;
  }
  state.counters["peak_MiB"] = static_cast<double>(o.peakKb) / 1024;
  g_oursPeakKb = o.peakKb;
}

void BM_GhostscriptPbmtojbg(benchmark::State& state) {
  Setup& s = Bench();
  if (!s.ok) {
    state.SkipWithError("no state root or PDF");
    return;
  }
  Outcome o;
  for (auto _ : state) {
    Run({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pbmraw", "-r600",
         "-sOutputFile=" + s.dir + "/gs-%02d.pbm", s.pdf},
        &o);
    for (int p = 1; p <= kPages; ++p) {
      char page[16];
      std::snprintf(page, sizeof page, "%02d", p);
      Run({"pbmtojbg", "-q", s.dir + "/gs-" + page + ".pbm", s.dir + "/gs-" + page + ".jbg"}, &o);
    }
  }
  if (!o.ok) {
    state.SkipWithError("gs or pbmtojbg failed or is not installed (Debian: ghostscript, jbigkit-bin)");
    return;
  }
  state.counters["peak_MiB"] = static_cast<double>(o.peakKb) / 1024;
  g_referencePeakKb = o.peakKb;
}

BENCHMARK(BM_QuorlenPrint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GhostscriptPbmtojbg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      double ms = r.GetAdjustedRealTime();
      if (r.benchmark_name().rfind("BM_QuorlenPrint", 0) == 0) g_ours = ms;
      if (r.benchmark_name().rfind("BM_GhostscriptPbmtojbg", 0) == 0) g_reference = ms;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--make-pdf") == 0) return MakePdf(argv[2]) ? 0 : 1;
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_ours > 0 && g_reference > 0) {
    std::printf("10-page text PDF at 600 dpi: quorlen print %.0f ms, gs + pbmtojbg %.0f ms: ratio %.2f (goal <= 1.0)\n",
                g_ours, g_reference, g_ours / g_reference);
    std::printf("peak memory: quorlen print %.1f MiB, the largest of gs and pbmtojbg %.1f MiB\n",
                static_cast<double>(g_oursPeakKb) / 1024, static_cast<double>(g_referencePeakKb) / 1024);
  }
  return 0;
}
