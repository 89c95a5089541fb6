// Whole prints at A4 against the route Linux users of JBIG printers take
// today: Ghostscript renders the PDF to 1-bit pages (pbmraw) and JBIG-KIT's
// pbmtojbg encodes each with the job stream's own parameters (one stripe,
// options 64, order 0, no template moves), at most two encoders at once
// while Ghostscript goes on (Debian: ghostscript, jbigkit-bin). Every job
// runs ours and the reference in turn, RUNS times; the figures are the
// medians, and the peak memory is the largest single process of a side.
//
//   text    30 pages of 9-point text, a grey picture on every tenth page
//   photo   10 pages, each a full-page colour photograph
//   4-up    the text job 4-up, against ours plain
//   first   the first page received whole at a FIFO file port, against
//           Ghostscript rendering page 1 and pbmtojbg encoding it
//   1200    the text job's first 10 pages at 1200 dpi
//
// Pin it to the cores to measure on (`taskset -c 0,1 bench_print`): the
// driver encodes on as many processors as the process may use.
// `bench_print --make-pdf text|photo FILE` only writes a document.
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
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <streamdecode/streamdecode.h>

extern char** environ;

namespace {

constexpr int kRuns = 5;
constexpr int kTextPages = 30;
constexpr int kPhotoPages = 10;
constexpr double kA4W = 595.28, kA4H = 841.89;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Process {
  pid_t pid = 0;
  bool ok = true;
  long peakKb = 0;
};

// Starts the program with standard output to /dev/null (or to the file).
Process Start(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  Process p;
  if (posix_spawnp(&p.pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0) p.ok = false, p.pid = 0;
  posix_spawn_file_actions_destroy(&quiet);
  return p;
}

void Wait(Process* p) {
  if (!p->pid) return;
  int status = 0;
  rusage ru{};
  wait4(p->pid, &status, 0, &ru);
  p->pid = 0;
  p->peakKb = std::max(p->peakKb, ru.ru_maxrss);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) p->ok = false;
}

// A side's run: seconds, the largest process, success.
struct Outcome {
  double seconds = 0;
  long peakKb = 0;
  bool ok = true;
};

Outcome RunOne(const std::vector<std::string>& args) {
  Outcome o;
  double t0 = Now();
  Process p = Start(args);
  Wait(&p);
  o.seconds = Now() - t0;
  o.peakKb = p.peakKb;
  o.ok = p.ok;
  return o;
}

// ---- the documents -------------------------------------------------------

const char* const kWords[] = {"printer", "driver", "band",   "page",   "halftone", "stream", "the",
                              "of",      "and",    "JBIG",   "spooler", "engine",  "glyph",  "render",
                              "quorlen", "toner",  "paper",  "sheet",  "a",        "to"};

unsigned Next(unsigned* seed) {
  *seed = *seed * 1103515245u + 12345u;
  return *seed >> 16;
}

// A grey picture (a ramp under soft rings), w x h pixels.
cairo_surface_t* GreyPicture(int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  unsigned char* d = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(d + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      double r = std::hypot(x - w / 2.0, y - h / 2.0);
      int v = std::clamp(static_cast<int>(255.0 * x / w * 0.7 + 40 * std::sin(r / 9.0) + 30), 0, 255);
      row[x] = static_cast<std::uint32_t>(v * 0x010101);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// A colour photograph stand-in: smooth fields of colour with grain.
cairo_surface_t* Photo(int w, int h, unsigned seed) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  unsigned char* d = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const double fx = 3 + seed % 5, fy = 2 + seed % 3;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(d + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
      int grain = static_cast<int>(Next(&seed) % 24) - 12;
      int r = std::clamp(static_cast<int>(128 + 100 * std::sin(fx * u * 3.1 + v) + grain), 0, 255);
      int g = std::clamp(static_cast<int>(128 + 90 * std::cos(fy * v * 3.7 - u) + grain), 0, 255);
      int b = std::clamp(static_cast<int>(110 + 80 * std::sin((u + v) * 5.3) + grain), 0, 255);
      row[x] = static_cast<std::uint32_t>(r << 16 | g << 8 | b);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

bool Finish(cairo_t* cr, cairo_surface_t* pdf) {
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  bool ok = cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(pdf);
  return ok;
}

// A4 pages of 9-point text, 80 lines of about 100 characters each; every
// tenth page (1, 11, 21) also holds a grey picture of 3 x 2 inches.
bool MakeTextPdf(const std::string& path) {
  cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), kA4W, kA4H);
  cairo_t* cr = cairo_create(pdf);
  cairo_select_font_face(cr, "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 9);
  cairo_surface_t* picture = GreyPicture(900, 600);
  unsigned seed = 7;
  for (int p = 0; p < kTextPages; ++p) {
    int lines = 80;
    if (p % 10 == 0) {
      cairo_save(cr);
      cairo_translate(cr, 150, 520);
      cairo_scale(cr, 216.0 / 900, 144.0 / 600);
      cairo_set_source_surface(cr, picture, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
      lines = 48;
    }
    for (int l = 0; l < lines; ++l) {
      std::string line;
      while (line.size() < 100) line += std::string(kWords[Next(&seed) % 20]) + ' ';
      cairo_move_to(cr, 48, 60 + l * 9.3);
      cairo_show_text(cr, line.c_str());
    }
    cairo_show_page(cr);
  }
  cairo_surface_destroy(picture);
  return Finish(cr, pdf);
}

// A4 pages each filled by a photograph of 1,200 x 1,700 pixels (about
// 145 dpi on the page).
bool MakePhotoPdf(const std::string& path) {
  cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), kA4W, kA4H);
  cairo_t* cr = cairo_create(pdf);
  for (int p = 0; p < kPhotoPages; ++p) {
    cairo_surface_t* photo = Photo(1200, 1700, 11 + static_cast<unsigned>(p));
    cairo_save(cr);
    cairo_translate(cr, 18, 18);
    cairo_scale(cr, (kA4W - 36) / 1200, (kA4H - 36) / 1700);
    cairo_set_source_surface(cr, photo, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(photo);
    cairo_show_page(cr);
  }
  return Finish(cr, pdf);
}

// ---- the two sides --------------------------------------------------------

struct Setup {
  std::string dir, text, photo, quorlen, fifo;
  bool ok = false;
  Setup() {
    char tmpl[] = "/tmp/quorlen-print-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    text = dir + "/text.pdf";
    photo = dir + "/photo.pdf";
    fifo = dir + "/port.fifo";
    quorlen = std::string(QUORLEN_BIN_DIR) + "/quorlen";
    setenv("QUORLEN_ROOT", (dir + "/root").c_str(), 1);
    ok = mkfifo(fifo.c_str(), 0600) == 0 && RunOne({quorlen, "printer", "add", "Bench"}).ok &&
         RunOne({quorlen, "printer", "add", "BenchFifo", "--port", "file://" + fifo}).ok && MakeTextPdf(text) &&
         MakePhotoPdf(photo);
  }
  ~Setup() {
    if (!dir.empty()) RunOne({"rm", "-rf", dir});
  }
};

Setup& Bench() {
  static Setup s;
  return s;
}

Outcome Ours(const std::string& doc, std::vector<std::string> options) {
  Setup& s = Bench();
  std::vector<std::string> args{s.quorlen, "print", doc, "--printer", "Bench", "--output", s.dir + "/out.prn"};
  args.insert(args.end(), options.begin(), options.end());
  return RunOne(args);
}

bool Exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

// Ghostscript's pages at dpi, pages first to last, each encoded as soon as
// Ghostscript has gone on to the next (or ended), two encoders at most.
Outcome Reference(const std::string& doc, int dpi, int first, int last) {
  Setup& s = Bench();
  Outcome o;
  RunOne({"sh", "-c", "rm -f " + s.dir + "/ref-*"});
  const int height = static_cast<int>(std::lround(kA4H / 72.0 * dpi));
  auto page = [&](int n, const char* ext) {
    char name[32];
    std::snprintf(name, sizeof name, "/ref-%03d.%s", n, ext);
    return s.dir + name;
  };
  double t0 = Now();
  Process gs = Start({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pbmraw", "-r" + std::to_string(dpi),
                      "-dFirstPage=" + std::to_string(first), "-dLastPage=" + std::to_string(last),
                      "-sOutputFile=" + s.dir + "/ref-%03d.pbm", doc});
  const int pages = last - first + 1;
  std::vector<Process> encoders;
  int next = 1;
  bool gsDone = false;
  while (next <= pages || !encoders.empty()) {
    if (!gsDone) {
      int status = 0;
      rusage ru{};
      if (wait4(gs.pid, &status, WNOHANG, &ru) == gs.pid) {
        gsDone = true;
        gs.pid = 0;
        gs.peakKb = ru.ru_maxrss;
        gs.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!gs.ok) break;
      }
    }
    bool started = false;
    if (next <= pages && encoders.size() < 2 && (gsDone || Exists(page(next + 1, "pbm")))) {
      encoders.push_back(Start({"pbmtojbg", "-q", "-o", "0", "-p", "64", "-m", "0", "-s", std::to_string(height),
                                page(next, "pbm"), page(next, "jbg")}));
      ++next;
      started = true;
    }
    for (auto it = encoders.begin(); it != encoders.end();) {
      int status = 0;
      rusage ru{};
      if (wait4(it->pid, &status, WNOHANG, &ru) == it->pid) {
        o.peakKb = std::max(o.peakKb, ru.ru_maxrss);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) o.ok = false;
        it = encoders.erase(it);
      } else {
        ++it;
      }
    }
    if (!started) usleep(1000);
  }
  if (!gsDone) Wait(&gs);
  o.seconds = Now() - t0;
  o.peakKb = std::max(o.peakKb, gs.peakKb);
  o.ok = o.ok && gs.ok && next > pages;
  return o;
}

// The offset where the job's second page record starts: page 1 ends there.
long long FirstPageEnd(const std::string& prn) {
  std::ifstream in(prn, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  streamdecode::Decoder d;
  streamdecode::Config config;
  long long end = -1;
  streamdecode::Callbacks cb;
  cb.context = &end;
  cb.page = [](void* c, const streamdecode::Job&, const streamdecode::Page& p) {
    if (p.index == 2) *static_cast<long long*>(c) = static_cast<long long>(p.offset);
  };
  streamdecode::Init(&d, config, cb);
  streamdecode::Feed(&d, bytes.data(), bytes.size());
  streamdecode::End(&d);
  return end;
}

// quorlen print to the FIFO port: the time until `end` bytes were read.
Outcome OursFirstPage(long long end) {
  Setup& s = Bench();
  Outcome o;
  double t0 = Now();
  Process p = Start({s.quorlen, "print", s.text, "--printer", "BenchFifo"});
  int fd = open(s.fifo.c_str(), O_RDONLY);
  if (fd < 0) o.ok = false;
  long long got = 0;
  std::vector<char> buf(1 << 16);
  o.seconds = -1;
  for (ssize_t n; fd >= 0 && (n = read(fd, buf.data(), buf.size())) > 0;) {
    got += n;
    if (o.seconds < 0 && got >= end) o.seconds = Now() - t0;
  }
  if (fd >= 0) close(fd);
  Wait(&p);
  o.peakKb = p.peakKb;
  o.ok = o.ok && p.ok && o.seconds >= 0;
  return o;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One row of the table: ours and the reference in turn, kRuns times.
struct Row {
  const char* name;
  const char* goal;
  double ours = 0, reference = 0;
  long oursPeakKb = 0, referencePeakKb = 0;
};
std::vector<Row> g_rows;

template <class OursFn, class ReferenceFn>
void Compare(benchmark::State& state, const char* name, const char* goal, OursFn ours, ReferenceFn reference) {
  if (!Bench().ok) {
    state.SkipWithError("no state root or documents");
    return;
  }
  Row row{name, goal};
  std::vector<double> a, b;
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i) {
      Outcome x = ours(), y = reference();
      if (!x.ok || !y.ok) {
        state.SkipWithError("a run failed (Debian: ghostscript, jbigkit-bin)");
        return;
      }
      a.push_back(x.seconds), b.push_back(y.seconds);
      row.oursPeakKb = std::max(row.oursPeakKb, x.peakKb);
      row.referencePeakKb = std::max(row.referencePeakKb, y.peakKb);
    }
  }
  row.ours = Median(a), row.reference = Median(b);
  state.counters["ours_ms"] = row.ours * 1000;
  state.counters["reference_ms"] = row.reference * 1000;
  state.counters["ratio"] = row.ours / row.reference;
  state.counters["ours_peak_MiB"] = static_cast<double>(row.oursPeakKb) / 1024;
  state.counters["reference_peak_MiB"] = static_cast<double>(row.referencePeakKb) / 1024;
  g_rows.push_back(row);
}

void BM_Text(benchmark::State& state) {
  Setup& s = Bench();
  Compare(state, "30-page text PDF (a grey picture every 10 pages)", "<= 0.90",
          [&] { return Ours(s.text, {}); }, [&] { return Reference(s.text, 600, 1, kTextPages); });
}

void BM_Photo(benchmark::State& state) {
  Setup& s = Bench();
  Compare(state, "10 photo pages", "<= 1.20", [&] { return Ours(s.photo, {}); },
          [&] { return Reference(s.photo, 600, 1, kPhotoPages); });
}

void BM_FourUp(benchmark::State& state) {
  Setup& s = Bench();
  Compare(state, "the text PDF 4-up, against ours plain", "<= 1.00",
          [&] { return Ours(s.text, {"-o", "number-up=4"}); }, [&] { return Ours(s.text, {}); });
}

void BM_FirstPage(benchmark::State& state) {
  Setup& s = Bench();
  if (!Ours(s.text, {}).ok) {
    state.SkipWithError("quorlen print failed");
    return;
  }
  const long long end = FirstPageEnd(s.dir + "/out.prn");
  if (end <= 0) {
    state.SkipWithError("the job has no second page");
    return;
  }
  Compare(state, "first page whole at a FIFO port, against rendering and encoding page 1", "<= 1.25",
          [&] { return OursFirstPage(end); }, [&] { return Reference(s.text, 600, 1, 1); });
}

void BM_HighResolution(benchmark::State& state) {
  Setup& s = Bench();
  Compare(state, "10 text pages at 1200 dpi", "memory <= 192 MiB",
          [&] { return Ours(s.text, {"-o", "resolution=1200dpi", "--pages", "1-10"}); },
          [&] { return Reference(s.text, 1200, 1, 10); });
}

BENCHMARK(BM_Text)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Photo)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FourUp)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HighResolution)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--make-pdf") == 0) {
    bool text = std::strcmp(argv[2], "text") == 0;
    return (text ? MakeTextPdf(argv[3]) : MakePhotoPdf(argv[3])) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n| job | ours | reference | ratio | goal | peak memory ours / reference |\n|---|---|---|---|---|---|\n");
  for (const Row& r : g_rows) {
    std::printf("| %s | %.2f s | %.2f s | %.2f | %s | %.0f / %.0f MiB |\n", r.name, r.ours, r.reference,
                r.ours / r.reference, r.goal, static_cast<double>(r.oursPeakKb) / 1024,
                static_cast<double>(r.referencePeakKb) / 1024);
  }
  return 0;
}
