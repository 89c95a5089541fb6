// N-up composition on A4 at 600 dpi: a reduced page through
// NUP_PrintOneBand (dashed border, centred at an odd pixel offset, copied
// into the sheet) for 2-, 4- and 16-up ("MB_per_s" of cells written), a
// complete 4-up sheet through Page_PrintNUP (placement, inversion, dot
// count), and the step an N-up page takes as grey before that: its edges
// and its screen (Band_BorderProc). bench_print times whole 4-up jobs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <render/core.h>
#include <render/pipeline.h>
#include <support/bitmap.h>

namespace {

constexpr SHORT kA4 = 9;

struct Sheet {
  PDEV* p = new PDEV{};
  explicit Sheet(DWORD nup) {
    p->DriverFeature = DF_GDI;
    p->resolutionID = 600;
    p->orientation = 1;
    p->dm.dm.dmOrientation = 1;
    p->NUP = nup;
    p->NUPIndex = 0;
    p->NUPLayoutStyle = 1;
    p->NUPBorder = 2;
    p->WorkPaperSize = kA4;
    p->PageMargin = PDEV_DEFAULT_PAGE_MARGIN;
    p->epType = DEV_1BPP | DEV_PORTRAIT;
    for (int i = 0; i < MAX_PAPER_LIST && g_PaperList[i].PaperCode != 0; ++i) {
      p->paperTable[i] = g_PaperList[i];
      p->paperTable[i].status = 1;
    }
    p->imgScale = static_cast<SHORT>(Lib_CalculatePaperResizeScale(p->paperTable, 1, static_cast<LONG>(nup), kA4, 0,
                                                                   0, kA4, nullptr));
    Lres_CalPaperFormat(p->paperTable, kA4, 0, 0, 1, 600, 1000, static_cast<LONG>(nup),
                        static_cast<LONG>(p->PageMargin), &p->pOutPaperFmt);
    Enable_ResetPaperFormat(p);
    NUP_Init(p);
  }
  ~Sheet() {
    NUP_ResourceFree(p);
    delete p;
  }
  // A reduced page of text-like ink, one pixel narrower than the output
  // width so that it lands at an odd offset in its cell.
  PAGEJOB Page(DWORD index) const {
    PAGEJOB job{};
    Page_GetPageSetting(p, &job);
    job.epPageIndex = index;
    job.fmWidth = p->pOutPaperFmt.outXPhys - 1;
    job.fmHeight = p->pOutPaperFmt.outYPhys;
    job.fmWidthBytes = (job.fmWidth + 7) / 8;
    job.len = job.fmWidthBytes * job.fmHeight;
    job.data = static_cast<BYTE*>(std::malloc(job.len));
    unsigned x = 12345;
    for (DWORD i = 0; i < job.len; ++i) {
      x = x * 1103515245u + 12345u;
      job.data[i] = (i / job.fmWidthBytes) % 9 < 6 ? static_cast<BYTE>(x >> 16) | 0x81 : 0xFF;
    }
    return job;
  }
};

void BM_PageIntoItsCell(benchmark::State& state) {
  Sheet sheet(static_cast<DWORD>(state.range(0)));
  size_t cellBytes = static_cast<size_t>(sheet.p->NUPWidth / 8) * sheet.p->NUPHeight;
  for (auto _ : state) {
    state.PauseTiming();
    PAGEJOB job = sheet.Page(1);
    state.ResumeTiming();
    NUP_PrintOneBand(&job);
    benchmark::DoNotOptimize(sheet.p->NUPTable[0].buffer);
    std::free(job.data);
  }
  state.counters["MB_per_s"] =
      benchmark::Counter(static_cast<double>(cellBytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PageIntoItsCell)->Arg(2)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_FullSheetToPrinterForm(benchmark::State& state) {
  Sheet sheet(4);
  for (auto _ : state) {
    state.PauseTiming();
    NUP_Init(sheet.p);
    PAGEJOB job = sheet.Page(4);
    job.nupCell = &sheet.p->NUPTable[0];
    state.ResumeTiming();
    Page_PrintNUP(&job);
    benchmark::DoNotOptimize(job.BlackDotCount);
    std::free(job.data);
  }
}
BENCHMARK(BM_FullSheetToPrinterForm)->Unit(benchmark::kMillisecond);

// An N-up job's pages are drawn in colour and captured as grey: before a
// page is reduced into its cell, its edges are found (the quality filter
// and line art) and laid over its screened greys (Band_BorderProc). An A4
// page at 600 dpi of grey text lines on white.
void BM_GreyPageEdgesAndScreen(benchmark::State& state) {
  Sheet sheet(4);
  sheet.p->epType = DEV_24BPP_RGB | DEV_PORTRAIT;
  PAGEJOB model = sheet.Page(1);
  std::free(model.data);
  model.fmWidth = sheet.p->pOutPaperFmt.XPhys;
  model.fmHeight = sheet.p->pOutPaperFmt.YPhys;
  // The printer's 600 dpi cell.
  static std::vector<BYTE> cell(HALFTONE_MAX_CELL_BYTES);
  DWORD cw = 0, ch = 0;
  if (MISC_GetHalftoneTable(1, &cw, &ch, cell.data(), static_cast<DWORD>(cell.size())) != 1) {
    state.SkipWithError("no halftone cell");
    return;
  }
  model.Halftone_tbl = cell.data();
  model.ClusterWidth = cw;
  model.ClusterHeight = ch;
  const size_t bytes = static_cast<size_t>(model.fmWidth) * model.fmHeight;
  std::vector<BYTE> grey(bytes, 255);
  unsigned x = 12345;
  for (size_t i = 0; i < bytes; ++i) {
    x = x * 1103515245u + 12345u;
    if ((i / model.fmWidth) % 9 < 6 && (x >> 16) % 5 == 0) grey[i] = static_cast<BYTE>((x >> 8) & 0x7F);
  }
  for (auto _ : state) {
    state.PauseTiming();
    PAGEJOB job = model;
    job.len = static_cast<DWORD>(bytes);
    job.data = static_cast<BYTE*>(std::malloc(bytes));
    std::memcpy(job.data, grey.data(), bytes);
    state.ResumeTiming();
    if (!Band_BorderProc(&job)) state.SkipWithError("Band_BorderProc failed");
    benchmark::DoNotOptimize(job.data);
    std::free(job.data);
  }
  state.counters["MB_per_s"] =
      benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GreyPageEdgesAndScreen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
