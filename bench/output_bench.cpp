// The page encoding path on a fixed dense A4 page at 600 dpi (4,960 x
// 7,016, text-like, generated here) against JBIG-KIT's own pbmtojbg with
// the same parameters as a real job's (one layer, one stripe, order 0,
// options 64, no template moves), in the same run. Prints the time ratio,
// both encoded sizes and the peak memory of each side.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <render/output.h>

// Encodes one generated bitmap in two ways: in this process on a PAGEJOB, and in pbmtojbg child
// processes fed from a temporary PBM file. Both benchmarks take the page from DensePage and leave
// sums, then means, in the g_ variables. main reads these after the library has run everything,
// and prints the comparison only when both sides have a time.
extern char** environ;

namespace {

constexpr DWORD kWidth = 4960;
constexpr DWORD kHeight = 7016;
// Exact, as 4960 is a multiple of 8: 620 bytes a line with no padding bits.
constexpr DWORD kLineBytes = kWidth / 8;

// Lines of 12-point "text": glyph cells of strokes and bowls, word gaps,
// paragraph breaks; about 8 % of the page black, as a printed letter.
const std::vector<BYTE>& DensePage() {
  // Built once, on the first call. Both benchmarks call this before their timed loop, so drawing
  // the page is not measured.
  static std::vector<BYTE> page = [] {
    std::vector<BYTE> p(static_cast<size_t>(kLineBytes) * kHeight, 0);
    unsigned x = 12345;
    auto rnd = [&](unsigned n) {
      x = x * 1103515245u + 12345u;
      // Takes the upper bits, because the low bits of such a generator repeat after short periods.
      return (x >> 16) % n;
    };
    // Sets a rectangle black, clipped to the page, leftmost pixel in the top bit: column 10 is
    // byte 1, mask 0x20.
    auto fill = [&](DWORD x0, DWORD y0, DWORD w, DWORD h) {
      for (DWORD y = y0; y < y0 + h && y < kHeight; ++y)
        for (DWORD c = x0; c < x0 + w && c < kWidth; ++c) p[y * kLineBytes + c / 8] |= static_cast<BYTE>(0x80 >> (c % 8));
    };
    for (DWORD top = 300; top + 100 < kHeight - 300; top += 100) {
      if (rnd(12) == 0) continue;  // paragraph break
      // Cells are 48 columns apart. The widest bar ends before left + 46 (2 + 9 + 35) and the
      // lowest stem before top + 88 (19 + 69), so strokes stay within their own cell and line.
      for (DWORD left = 300; left + 50 < kWidth - 300; left += 48) {
        if (rnd(7) == 0) continue;  // word gap
        DWORD strokes = 2 + rnd(3);
        for (DWORD s = 0; s < strokes; ++s) {
          if (rnd(2)) fill(left + 4 + rnd(30), top + rnd(20), 6, 40 + rnd(30));   // stem
          else fill(left + 2 + rnd(10), top + 10 + rnd(50), 20 + rnd(16), 5);     // bar
        }
      }
    }
    return p;
  }();
  return page;
}

double g_ours = 0, g_reference = 0, g_oursCpu = 0, g_referenceCpu = 0;
size_t g_oursBytes = 0, g_referenceBytes = 0;
// Peaks are in KiB, as Linux reports ru_maxrss. -1 means not measured, and then neither the
// counter nor the closing line is printed.
long g_oursPeakKb = 0, g_referencePeakKb = -1;

// Counts all threads of this process, so it can exceed the wall time when work runs in parallel.
double ProcessCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Covers only children that have ended and been waited for, summed over the life of this process.
// Callers therefore take a difference around their runs.
double ChildrenCpu() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Runs the program and waits; false when it cannot be started or fails.
bool Run(const char* const* argv) {
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
  int status = 0;
  // Waiting also adds the child's processor time to what ChildrenCpu reads.
  waitpid(pid, &status, 0);
  // A child killed by a signal counts as a failure too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_EncodePage(benchmark::State& state) {
  const std::vector<BYTE>& page = DensePage();
  float seconds = 0;
  long before = 0;
  {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // The peak so far, with the shared page already in it. ru_maxrss never falls, so rss_growth_kb
    // is 0 if encoding stays below an earlier peak.
    before = ru.ru_maxrss;
  }
  for (auto _ : state) {
    state.PauseTiming();
    PAGEJOB job{};
    job.DriverFeature = DF_GDI;
    job.compressMode = COMPRESS_JBIG;
    job.JBig_options = 64;
    job.PrintQuality = 600;
    job.fmWidth = kWidth;
    job.fmHeight = kHeight;
    job.fmWidthBytes = kLineBytes;
    job.len = static_cast<DWORD>(page.size());
    // Each iteration gets a fresh copy of the raw page, because the call changes the job: job.len
    // holds the output size afterwards. Timing is paused so the copy is not counted.
    job.data = static_cast<BYTE*>(std::malloc(page.size()));
    std::memcpy(job.data, page.data(), page.size());
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    double c0 = ProcessCpu();
    if (!Prnt_WriteOneBandData(&job, 0, &seconds)) state.SkipWithError("encoding failed");
    g_oursCpu += ProcessCpu() - c0;
    g_ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    // After encoding, job.len includes the page header, which pbmtojbg's file does not have. Read
    // it before the job's resources are freed.
    g_oursBytes = job.len - GDI_PAGE_HEADER_BYTES;
    Band_FreePageResource(&job);
    state.ResumeTiming();
  }
  g_ours /= static_cast<double>(state.iterations());
  g_oursCpu /= static_cast<double>(state.iterations());
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  g_oursPeakKb = ru.ru_maxrss;
  state.counters["encoded_bytes"] = static_cast<double>(g_oursBytes);
  state.counters["peak_rss_kb"] = static_cast<double>(ru.ru_maxrss);
  state.counters["rss_growth_kb"] = static_cast<double>(ru.ru_maxrss - before);
}

void BM_Pbmtojbg(benchmark::State& state) {
  const std::vector<BYTE>& page = DensePage();
  char dir[] = "/tmp/quorlen-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string pbm = std::string(dir) + "/page.pbm", jbg = std::string(dir) + "/page.jbg";
  FILE* f = std::fopen(pbm.c_str(), "wb");
  // Raw PBM has the page's own layout (1 is black, top bit leftmost, whole bytes per line), so the
  // bytes go out unchanged.
  std::fprintf(f, "P4\n%u %u\n", kWidth, kHeight);
  std::fwrite(page.data(), 1, page.size(), f);
  std::fclose(f);
  // A stripe as high as the page gives a single stripe.
  std::string stripe = std::to_string(kHeight);
  const char* const argv[] = {"pbmtojbg", "-q", "-s", stripe.c_str(), "-m", "0", "-o", "0", "-p", "64",
                        pbm.c_str(), jbg.c_str(), nullptr};
  double cpu0 = ChildrenCpu();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!Run(argv)) {
      state.SkipWithError("pbmtojbg failed or is not installed (Debian package jbigkit-bin)");
      break;
    }
    // Includes starting the process and its file reading and writing, which the in-process side
    // does not have.
    g_reference += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  // Avoids dividing by zero when no iteration was completed.
  const double runs = static_cast<double>(state.iterations() ? state.iterations() : 1);
  g_reference /= runs;
  // Taken before the extra run under GNU time below, so that run does not enter the mean.
  g_referenceCpu = (ChildrenCpu() - cpu0) / runs;
  // Its peak memory through GNU time, when present: a child started from
  // this process would carry this process's size into its own peak.
  std::string peak = std::string(dir) + "/peak";
  const char* timed[] = {"/usr/bin/time", "-f", "%M", "-o", peak.c_str(), "pbmtojbg", "-q", "-s", stripe.c_str(),
                         "-m", "0", "-o", "0", "-p", "64", pbm.c_str(), jbg.c_str(), nullptr};
  if (access("/usr/bin/time", X_OK) == 0 && Run(timed)) {
    if (FILE* in = std::fopen(peak.c_str(), "r")) {
      if (std::fscanf(in, "%ld", &g_referencePeakKb) != 1) g_referencePeakKb = -1;
      std::fclose(in);
    }
    std::remove(peak.c_str());
  }
  if (FILE* out = std::fopen(jbg.c_str(), "rb")) {
    std::fseek(out, 0, SEEK_END);
    g_referenceBytes = static_cast<size_t>(std::ftell(out));
    std::fclose(out);
  }
  state.counters["encoded_bytes"] = static_cast<double>(g_referenceBytes);
  if (g_referencePeakKb >= 0) state.counters["peak_rss_kb"] = static_cast<double>(g_referencePeakKb);
  std::remove(pbm.c_str());
  std::remove(jbg.c_str());
  // rmdir removes only an empty folder, so the files must go first.
  rmdir(dir);
}

// The fixed count keeps the library from calling the function repeatedly to find one. The g_ sums
// are divided in place, so a further call would add its times to an earlier mean.
BENCHMARK(BM_EncodePage)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Pbmtojbg)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A side that was filtered out, or failed on its first run, leaves its time at 0 and there is no
  // ratio to print.
  if (g_ours > 0 && g_reference > 0) {
    const double pageMiB = static_cast<double>(DensePage().size()) / (1 << 20);
    std::printf("page encoding %.1f ms, pbmtojbg %.1f ms: ratio %.2f (goal <= 1.15)\n", g_ours * 1000,
                g_reference * 1000, g_ours / g_reference);
    std::printf("cpu time: page encoding %.1f ms, pbmtojbg %.1f ms: ratio %.2f\n", g_oursCpu * 1000,
                g_referenceCpu * 1000, g_referenceCpu > 0 ? g_oursCpu / g_referenceCpu : 0.0);
    std::printf("encoded %zu bytes, pbmtojbg %zu bytes (with its 20-byte header both)\n", g_oursBytes,
                g_referenceBytes);
    std::printf("peak memory: this process %.1f MiB (its own copy of the page included); page image %.1f MiB\n",
                static_cast<double>(g_oursPeakKb) / 1024, pageMiB);
    if (g_referencePeakKb >= 0) {
      std::printf("peak memory of pbmtojbg: %.1f MiB\n", static_cast<double>(g_referencePeakKb) / 1024);
    }
  }
  return 0;
}
