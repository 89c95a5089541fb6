// Cost of trace calls with tracing off (the hot-path case) and on without a
// log file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <support/trace.h>
#include <win/winspool.h>

namespace {

HANDLE Printer(DWORD level) {
  // The initialiser runs once per process, so QUORLEN_ROOT is set before the first spooler call
  // here and later calls stay under the same root.
  static std::string root = [] {
    // mkdtemp writes the final name over the X's in place, so r must be a writable string.
    std::string r = (std::filesystem::temp_directory_path() / "quorlen-bench-XXXXXX").string();
    if (mkdtemp(r.data())) setenv("QUORLEN_ROOT", r.c_str(), 1);
    return r;
  }();
  HANDLE h = nullptr;
  if (!OpenPrinterW(u"Bench", &h, nullptr)) {
    PRINTER_INFO_2W info{};
    info.pPrinterName = const_cast<LPWSTR>(u"Bench");
    info.pDriverName = const_cast<LPWSTR>(u"Quorlen GDI");
    info.pPortName = const_cast<LPWSTR>(u"FILE:");
    h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
  }
  // Written on every call, even when the printer was already there, so the level left by the other
  // benchmark does not carry over.
  SetPrinterDataW(h, u"DebugLevel", REG_DWORD, reinterpret_cast<BYTE*>(&level), 4);
  SetPrinterDataW(h, u"Drv", REG_DWORD, reinterpret_cast<BYTE*>(&level), 4);
  return h;
}

void BM_TraceOff(benchmark::State& state) {
  HANDLE p = Printer(0);
  Dbg_Init(TRACE_MODULE_DRV, p);
  int band = 0;
  for (auto _ : state) {
    Dbg_Trace(u"Band_Process", u"band = %d, height = %d", ++band, 128);
    // Makes the compiler assume memory is read and changed here, so it cannot keep stores back
    // across iterations.
    benchmark::ClobberMemory();
  }
  ClosePrinter(p);
}
BENCHMARK(BM_TraceOff);

void BM_TraceOnNoFile(benchmark::State& state) {
  HANDLE p = Printer(1);
  // Setup stays ahead of the loop, which alone is timed.
  Dbg_Init(TRACE_MODULE_DRV, p);
  int band = 0;
  for (auto _ : state) Dbg_Trace(u"Band_Process", u"band = %d, height = %d", ++band, 128);
  ClosePrinter(p);
}
BENCHMARK(BM_TraceOnNoFile);

}  // namespace

BENCHMARK_MAIN();
