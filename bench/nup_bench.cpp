// N-up composition on A4 at 600 dpi: a reduced page through
// NUP_PrintOneBand (dashed border, centred at an odd pixel offset, copied
// into the sheet) for 2-, 4- and 16-up ("MB_per_s" of cells written), and a
// complete 4-up sheet through Page_PrintNUP (placement, inversion, dot
// count).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <render/core.h>
#include <render/pipeline.h>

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

}  // namespace

BENCHMARK_MAIN();
