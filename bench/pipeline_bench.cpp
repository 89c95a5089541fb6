// The page pipeline on A4 pages at 600 dpi: band capture (852-line bands)
// to the finished printer-form 1-bit page, for a mono page, a grey page and
// a page drawn in colour (made grey, then screened), each with its time as a
// multiple of one memcpy of the page as captured ("x_memcpy", processor time
// of the thread), with the processor's best vector instructions and with
// SSE2 only; and a 20-page mono job through the image threads (which
// compress) and the long-lived thread (which writes in page order) into a
// spooler job, with 1 and 2 pages in flight ("pages_per_s", "busy_cpus").
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <render/core.h>
#include <render/output.h>
#include <render/pipeline.h>
#include <support/bitmap.h>
#include <win/winspool.h>

namespace {

constexpr SHORT kA4 = 9;

// Processor time of the calling thread: the machine may be shared, and
// both sides of the ratio are measured the same way.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Device {
  PDEV* p = nullptr;
  std::vector<BYTE> cell;
  std::vector<BYTE> drawn;
  Device(DWORD bpp) : p(new PDEV{}) {
    p->DriverFeature = DF_GDI;
    p->resolutionID = 600;
    p->orientation = 1;
    p->NUP = 1;
    p->NUPIndex = -1;
    p->imgScale = 1000;
    p->DuplexMode = 1;
    p->PlaneCount = 1;
    p->WorkPaperSize = kA4;
    p->PageMargin = PDEV_DEFAULT_PAGE_MARGIN;
    p->JBig_options = 8;
    p->compressMode = 2;
    p->epType = (bpp == 24 ? DEV_24BPP_RGB : bpp == 8 ? DEV_8BPP_GRAY : DEV_1BPP) | DEV_PORTRAIT;
    p->ColorMode = bpp == 1 ? COLOR_MODE_MONO : COLOR_MODE_GRAY;
    int i = 0;
    for (; i < MAX_PAPER_LIST && g_PaperList[i].PaperCode != 0; ++i) {
      p->paperTable[i] = g_PaperList[i];
      p->paperTable[i].status = 1;
    }
    Lres_CalPaperFormat(p->paperTable, kA4, 0, 0, 1, 600, 1000, 1, static_cast<LONG>(p->PageMargin), &p->pOutPaperFmt);
    const PaperEntry& f = p->pOutPaperFmt;
    p->PG_Cross = bpp == 1 ? f.outXPhys : (f.XPhys + 17) / 32 * 32;
    p->stripeBytes = bpp == 1 ? f.outXPhys / 8 : p->PG_Cross * (bpp / 8);
    DWORD lines = bpp == 1 ? f.outYPhys : f.YPhys;
    p->PG_Down = 852;
    p->TotalBand = (lines + p->PG_Down - 1) / p->PG_Down;
    p->LastBandHeight = lines - (p->TotalBand - 1) * p->PG_Down;
    p->bandBufSz = p->stripeBytes * p->PG_Down;
    p->pBandBufMem = static_cast<BYTE*>(std::malloc(p->bandBufSz));
    // Text-like ink, about 8 % of the page: strokes in glyph cells on lines
    // of text, word gaps, white between the lines.
    unsigned x = 7;
    for (DWORD b = 0; b < p->bandBufSz; ++b) {
      x = x * 1103515245u + 12345u;
      DWORD line = b / p->stripeBytes, col = b % p->stripeBytes;
      bool text = line % 100 < 60 && col % 40 < 32;
      bool ink = text && (x >> 16) % 4 == 0;
      if (bpp == 1) p->pBandBufMem[b] = ink ? static_cast<BYTE>(~(0x81u << ((x >> 8) % 4))) : 0xFF;
      else p->pBandBufMem[b] = ink ? static_cast<BYTE>((x >> 16) % 96) : 0xFF;
    }
    // Grey capture leaves the band white: each band is drawn again from this.
    drawn.assign(p->pBandBufMem, p->pBandBufMem + p->bandBufSz);
    p->pPageBuf = static_cast<BYTE*>(std::malloc(PageBytes()));
    cell.resize(HALFTONE_MAX_CELL_BYTES);
    DWORD cw = 0, ch = 0;
    MISC_GetHalftoneTable(1, &cw, &ch, cell.data(), static_cast<DWORD>(cell.size()));
    p->Halftone_tbl = cell.data();
    p->ClusterWidth = static_cast<LONG>(cw);
    p->ClusterHeight = static_cast<LONG>(ch);
  }
  ~Device() {
    for (PAGEJOB& job : p->lpJob) Band_FreePageResource(&job);
    std::free(p->pBandBufMem);
    std::free(p->pPageBuf);
    delete p;
  }
  size_t PageBytes() const {
    const PaperEntry& f = p->pOutPaperFmt;
    return PDEV_BitsPerPixel(p->epType) == 1 ? static_cast<size_t>(f.outYPhys) * ((f.outXPhys + 7) / 8)
                                               : static_cast<size_t>(f.XPhys) * f.YPhys;
  }
  // Every band of a page into the page buffer, as DrvNextBand does; the
  // answer is the processor time of the captures alone (drawing the bands
  // is the engine's).
  double Capture() {
    p->PageLine = 0;
    bool mono = PDEV_BitsPerPixel(p->epType) == 1;
    double spent = 0;
    for (p->BandCount = 1; p->BandCount <= p->TotalBand; ++p->BandCount) {
      if (!mono) std::memcpy(p->pBandBufMem, drawn.data(), drawn.size());
      double start = ThreadSeconds();
      if (mono) Page_1BitProcessAndSave(p);
      else Page_24BitProcessAndSave(p, 0);
      spent += ThreadSeconds() - start;
    }
    p->BandCount = p->TotalBand;
    return spent;
  }
};

double ProcessSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double WallSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// One memcpy of a page between buffers in the cache as far as they fit (the
// copy is made twice and the second one timed): the fastest a pass over the
// page can be.
double MemcpySeconds(std::vector<BYTE>& from, std::vector<BYTE>& to) {
  from[0] += 1;
  std::memcpy(to.data(), from.data(), from.size());
  benchmark::DoNotOptimize(to.data());
  double start = ThreadSeconds();
  std::memcpy(to.data(), from.data(), from.size());
  benchmark::DoNotOptimize(to.data());
  return ThreadSeconds() - start;
}

void BM_CaptureToFinishedPage(benchmark::State& state) {
  Device d(static_cast<DWORD>(state.range(0)));
  int level = iBitmap_SetVectorLevel(static_cast<int>(state.range(1)));
  // The memcpy is timed beside every page, so a load on the machine that
  // comes and goes weighs on both sides of the ratio alike.
  std::vector<BYTE> from(d.PageBytes(), 1), to(d.PageBytes(), 2);
  double copy = 0;
  double total = 0;
  for (auto _ : state) {
    copy += MemcpySeconds(from, to);
    total += d.Capture();
    double start = ThreadSeconds();
    d.p->epPageCount = 1;
    PAGEJOB job{};
    Page_GetMemPage(d.p, &job, 0);
    Band_PrintOneBandProc(&job);
    Band_EnhanceProc(&job);
    benchmark::DoNotOptimize(job.BlackDotCount);
    Band_FreePageResource(&job);
    total += ThreadSeconds() - start;
  }
  state.counters["x_memcpy"] = total / copy;
  static const char* const kLevels[] = {"plain", "sse2", "avx2", "avx512"};
  const char* kind = state.range(0) == 1 ? "mono, " : state.range(0) == 8 ? "grey, screened, " : "colour to grey, screened, ";
  state.SetLabel(std::string(kind) + kLevels[level]);
  iBitmap_SetVectorLevel(IBMP_VECTOR_AVX512);
}
// Bits per pixel of the bands (24: drawn in colour, made grey band by band),
// then the widest instruction set the page steps may use (the processor's
// best, and SSE2 as every x86-64 has it).
BENCHMARK(BM_CaptureToFinishedPage)
    ->Args({1, IBMP_VECTOR_AVX512})
    ->Args({8, IBMP_VECTOR_AVX512})
    ->Args({24, IBMP_VECTOR_AVX512})
    ->Args({1, IBMP_VECTOR_SSE2})
    ->Args({8, IBMP_VECTOR_SSE2})
    ->Args({24, IBMP_VECTOR_SSE2})
    ->Unit(benchmark::kMillisecond);

// A printer and its spooler job under a temporary state root.
struct Spooler {
  HANDLE printer = nullptr;
  Spooler() {
    char tmpl[] = "/tmp/quorlen-bench-XXXXXX";
    if (mkdtemp(tmpl)) setenv("QUORLEN_ROOT", tmpl, 1);
    std::u16string name = u"Bench", port = u"FILE:", driver = u"Quorlen GDI";
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pDriverName = driver.data();
    info.pPortName = port.data();
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    printer = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
  }
  ~Spooler() {
    if (printer) ClosePrinter(printer);
  }
};

void BM_TwentyPageJob(benchmark::State& state) {
  static Spooler spooler;
  if (!spooler.printer) {
    state.SkipWithError("no spooler printer");
    return;
  }
  Prnt_SetWriteRetryWait(0);
  Device d(1);
  d.p->hPrinter = spooler.printer;
  d.p->EnableThreadJBIG = 1;
  d.p->ThreadJBIGMax = static_cast<DWORD>(state.range(0));
  constexpr int kPages = 20;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    double cpuStart = ProcessSeconds(), wallStart = WallSeconds();
    std::u16string doc = u"bench";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    d.p->JobId = StartDocPrinterW(spooler.printer, 1, reinterpret_cast<BYTE*>(&info));
    d.p->flag = 0;
    d.p->m_JobData = JOBDATA{};
    d.p->epPageCount = 0;
    Prnt_OpenJob(d.p);
    Page_CreateProcThread(d.p);
    for (int page = 0; page < kPages; ++page) {
      if (!Page_WaitFreeSlot(d.p, 1)) break;
      d.Capture();
      d.p->epPageCount += 1;
      Page_SendOnePage(d.p);
    }
    Page_TerminateThread(d.p);
    d.p->m_JobData.ExitAllThread = 1;
    Page_TerminateThread(d.p);
    Prnt_CloseJob(d.p);
    AbortPrinter(spooler.printer);  // the data are not kept
    cpu += ProcessSeconds() - cpuStart;
    wall += WallSeconds() - wallStart;
  }
  // Processor time of all threads per page, and how many processors were
  // busy on average: a shared machine lowers pages_per_s, not these.
  state.counters["cpu_ms_per_page"] = cpu * 1000 / (static_cast<double>(kPages) * static_cast<double>(state.iterations()));
  state.counters["busy_cpus"] = wall > 0 ? cpu / wall : 0;
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(kPages) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(std::to_string(state.range(0)) + " page(s) in flight");
}
BENCHMARK(BM_TwentyPageJob)->Arg(1)->Arg(2)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
