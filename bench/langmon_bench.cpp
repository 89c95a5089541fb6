// The language monitor's pass-through of a 200-page job stream from memory
// to a fast port, against writing the same bytes straight to that port. The
// port answers every status request at once (as a ready printer does), so
// the queries cost only their round trip. Two ports: memory (a copy) and a
// file (write(2) to a temporary file). The monitor runs without its pacing
// pauses (LM_SetTuning); with them (20 ms after every 4 KiB) the transfer
// is bounded at about 200 KB/s by design.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <langmon/lm.h>
#include <stream_builder.h>
#include <vprinter/vprinter.h>
#include <win/winspool.h>

namespace {

using sb::Bytes;

constexpr size_t kAppWrite = 64 * 1024;  // the spooler's writes

// The port below the monitor.
struct Port {
  Bytes memory;
  size_t used = 0;
  int fd = -1;
  Bytes reply;
  size_t replyAt = 0;
};

Port g_port;

BOOL POpen(LPWSTR, HANDLE* h) {
  *h = &g_port;
  return TRUE;
}
BOOL PStart(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) { return TRUE; }

void Put(const BYTE* b, DWORD cb) {
  if (g_port.fd >= 0) {
    for (DWORD done = 0; done < cb;) {
      ssize_t n = write(g_port.fd, b + done, cb - done);
      if (n <= 0) std::abort();
      done += static_cast<DWORD>(n);
    }
    return;
  }
  if (g_port.used + cb > g_port.memory.size()) g_port.used = 0;
  std::memcpy(g_port.memory.data() + g_port.used, b, cb);
  g_port.used += cb;
}

BOOL PWrite(HANDLE, LPBYTE b, DWORD cb, LPDWORD w) {
  if (cb == sizeof LM_STATUS_REQUEST && std::memcmp(b, LM_STATUS_REQUEST, cb) == 0) {
    g_port.replyAt = 0;
  } else {
    Put(b, cb);
  }
  *w = cb;
  return TRUE;
}
BOOL PRead(HANDLE, LPBYTE b, DWORD cb, LPDWORD r) {
  DWORD n = static_cast<DWORD>(std::min<size_t>(cb, g_port.reply.size() - g_port.replyAt));
  std::memcpy(b, g_port.reply.data() + g_port.replyAt, n);
  g_port.replyAt += n;
  *r = n;
  return TRUE;
}
BOOL PEnd(HANDLE) { return TRUE; }
BOOL PClose(HANDLE) { return TRUE; }

const Bytes& Stream() {
  static const Bytes stream = [] {
    sb::JobSpec spec = sb::TwoPageJob();
    spec.pages.clear();
    // Text-like pages compress about as a real job's do; a few distinct
    // ones repeated keep the set-up short.
    std::vector<sb::PageSpec> kinds;
    for (unsigned s = 1; s <= 8; ++s) kinds.push_back(sb::RandomPage(1024, 1400, s));
    for (int i = 0; i < 200; ++i) spec.pages.push_back(kinds[static_cast<size_t>(i) % kinds.size()]);
    return sb::Job(spec);
  }();
  return stream;
}

struct Monitor {
  HANDLE port = nullptr;
  HANDLE printer = nullptr;
  std::u16string name = u"Bench";
  Monitor() {
    MONITOR below{};
    below.pfnOpenPort = POpen;
    below.pfnStartDocPort = PStart;
    below.pfnWritePort = PWrite;
    below.pfnReadPort = PRead;
    below.pfnEndDocPort = PEnd;
    below.pfnClosePort = PClose;
    std::u16string portName = u"USB001", driver = u"Quorlen GDI";
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pDriverName = driver.data();
    info.pPortName = portName.data();
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    printer = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    if (!printer || !PJLMonOpenPortEx(portName.data(), nullptr, &port, &below)) std::abort();
  }
  // The monitor's document over the whole stream, in one spooler job that
  // is made and ended outside the measured time (the spooler's own cost).
  // What the document's start and end cost is added to *edges.
  void Run(benchmark::State& state, const Bytes& stream, double* edges) {
    state.PauseTiming();
    std::u16string doc = u"bench";
    DOC_INFO_1W di{doc.data(), nullptr, nullptr};
    HANDLE h = nullptr;
    OpenPrinterW(name.data(), &h, nullptr);
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&di));
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    if (!PJLMonStartDocPort(port, name.data(), id, 1, reinterpret_cast<BYTE*>(&di))) std::abort();
    auto t1 = std::chrono::steady_clock::now();
    for (size_t at = 0; at < stream.size();) {
      DWORD n = static_cast<DWORD>(std::min(kAppWrite, stream.size() - at)), written = 0;
      if (!PL_WritePort(port, const_cast<BYTE*>(stream.data() + at), n, &written)) std::abort();
      at += written;
    }
    auto t2 = std::chrono::steady_clock::now();
    PJLMonEndDocPort(port);
    auto t3 = std::chrono::steady_clock::now();
    *edges += std::chrono::duration<double, std::milli>((t1 - t0) + (t3 - t2)).count();
    state.PauseTiming();
    AbortPrinter(h);
    ClosePrinter(h);
    state.ResumeTiming();
  }
};

void Straight(const Bytes& stream) {
  for (size_t at = 0; at < stream.size(); at += kAppWrite) {
    Put(stream.data() + at, static_cast<DWORD>(std::min(kAppWrite, stream.size() - at)));
  }
}

void UseFile(bool file) {
  if (g_port.fd >= 0) close(g_port.fd);
  g_port.fd = -1;
  if (file) {
    std::string path = std::string(std::getenv("QUORLEN_ROOT")) + "/port.prn";
    g_port.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
}

void BM_StraightToPort(benchmark::State& state) {
  const Bytes& stream = Stream();
  UseFile(state.range(0));
  for (auto _ : state) {
    if (g_port.fd >= 0) lseek(g_port.fd, 0, SEEK_SET);
    Straight(stream);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.SetLabel(state.range(0) ? "file" : "memory");
}

void BM_ThroughLangmon(benchmark::State& state) {
  const Bytes& stream = Stream();
  UseFile(state.range(0));
  LM_Tuning t = LM_DefaultTuning();
  t.packetPauseMs = t.parseWaitMs = t.queryWaitMs = 0;
  LM_SetTuning(t);
  static Monitor monitor;
  double edges = 0;
  for (auto _ : state) {
    if (g_port.fd >= 0) lseek(g_port.fd, 0, SEEK_SET);
    monitor.Run(state, stream, &edges);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  // Start and end of the document (buffer, exchange file keys, closing
  // messages), per document.
  state.counters["doc_edges_ms"] = edges / static_cast<double>(state.iterations());
  state.SetLabel(state.range(0) ? "file" : "memory");
}

BENCHMARK(BM_StraightToPort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThroughLangmon)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  char root[] = "/tmp/quorlen-bench-XXXXXX";
  if (!mkdtemp(root)) return 1;
  setenv("QUORLEN_ROOT", root, 1);
  g_port.memory.resize(64 << 20);
  vprinter::PrinterState ready;
  vprinter::PrinterConfig config;
  config.trays = 2;
  g_port.reply = vprinter::StatusReply(ready, config, 2);
  g_port.replyAt = g_port.reply.size();
  std::fprintf(stderr, "stream: %zu bytes, 200 pages\n", Stream().size());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
