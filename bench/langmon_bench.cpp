// The language monitor's pass-through of a 200-page job stream from memory
// to a fast port, against writing the same bytes straight to that port. The
// port answers every status request at once (as a ready printer does), so
// the queries cost only their round trip. Two ports: memory (a copy) and a
// file (write(2) to a temporary file); two ways of handing on the bytes: as
// the driver writes them (one block per record) and in 64 KiB blocks that
// cut records (the monitor then keeps the part of a record that arrived
// until its end comes). The monitor runs without its pacing (LM_SetTuning:
// no pause, and so no cutting into 4 KiB packets); with it (20 ms after
// every 4 KiB) the transfer is bounded at about 200 KB/s by design, which
// BM_ThroughLangmonPaced measures against that floor on a 10-page job.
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

// The job stream, and the blocks the spooler hands on: as the driver writes
// them (the job header, each page record, the trailer: one block each) or
// cut every 64 KiB regardless of records.
struct Job {
  Bytes bytes;
  std::vector<size_t> records;  // lengths of the driver's writes
};

Job MakeJob(int pages) {
  sb::JobSpec spec = sb::TwoPageJob();
  spec.pages.clear();
  // Text-like pages compress about as a real job's do; a few distinct
  // ones repeated keep the set-up short.
  std::vector<sb::PageSpec> kinds;
  for (unsigned s = 1; s <= 8; ++s) kinds.push_back(sb::RandomPage(1024, 1400, s));
  for (int i = 0; i < pages; ++i) spec.pages.push_back(kinds[static_cast<size_t>(i) % kinds.size()]);
  Job j;
  j.bytes = sb::Job(spec);
  j.records.push_back(sb::Header(spec).size());
  size_t at = j.records.back();
  for (const auto& page : spec.pages) {
    j.records.push_back(sb::PageRecord(spec, page).size());
    at += j.records.back();
  }
  j.records.push_back(j.bytes.size() - at);
  return j;
}

const Job& Stream() {
  static const Job job = MakeJob(200);
  return job;
}

// A job short enough to go through the monitor's pacing in a few seconds.
const Job& PacedStream() {
  static const Job job = MakeJob(10);
  return job;
}

// Calls write(offset, length) for each block of the pattern.
template <typename Write>
void ForEachBlock(const Job& job, bool byRecord, Write write) {
  if (byRecord) {
    size_t at = 0;
    for (size_t n : job.records) {
      write(at, n);
      at += n;
    }
    return;
  }
  for (size_t at = 0; at < job.bytes.size(); at += kAppWrite) write(at, std::min(kAppWrite, job.bytes.size() - at));
}

struct Monitor {
  HANDLE usb = nullptr, network = nullptr;  // the monitor's ports of each kind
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
    std::u16string networkName = u"IP_127.0.0.1";
    if (!printer || !PJLMonOpenPortEx(portName.data(), nullptr, &usb, &below) ||
        !PJLMonOpenPortEx(networkName.data(), nullptr, &network, &below)) {
      std::abort();
    }
  }
  // Runs body inside a spooler job that is made and ended outside the
  // measured time (the spooler's own cost), for both ways alike: its store
  // work also leaves the caches as cold for one as for the other.
  template <typename Body>
  void InSpoolerJob(benchmark::State& state, Body body) {
    state.PauseTiming();
    std::u16string doc = u"bench";
    DOC_INFO_1W di{doc.data(), nullptr, nullptr};
    HANDLE h = nullptr;
    OpenPrinterW(name.data(), &h, nullptr);
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&di));
    state.ResumeTiming();
    body(id, &di);
    state.PauseTiming();
    AbortPrinter(h);
    ClosePrinter(h);
    state.ResumeTiming();
  }
  // The monitor's document over the whole stream. What the document's start
  // and end cost is added to *edges, the writes between to *pass.
  void Run(benchmark::State& state, HANDLE port, const Job& job, bool byRecord, double* edges, double* pass) {
    InSpoolerJob(state, [&](DWORD id, DOC_INFO_1W* di) {
      auto t0 = std::chrono::steady_clock::now();
      if (!PJLMonStartDocPort(port, name.data(), id, 1, reinterpret_cast<BYTE*>(di))) std::abort();
      auto t1 = std::chrono::steady_clock::now();
      ForEachBlock(job, byRecord, [&](size_t at, size_t n) {
        for (size_t done = 0; done < n;) {
          DWORD written = 0;
          if (!PL_WritePort(port, const_cast<BYTE*>(job.bytes.data() + at + done), static_cast<DWORD>(n - done),
                            &written)) {
            std::abort();
          }
          done += written;
        }
      });
      auto t2 = std::chrono::steady_clock::now();
      PJLMonEndDocPort(port);
      auto t3 = std::chrono::steady_clock::now();
      *edges += std::chrono::duration<double, std::milli>((t1 - t0) + (t3 - t2)).count();
      *pass += std::chrono::duration<double, std::milli>(t2 - t1).count();
    });
  }
};

Monitor& TheMonitor() {
  static Monitor monitor;
  return monitor;
}

void Straight(const Job& job, bool byRecord) {
  ForEachBlock(job, byRecord,
               [&](size_t at, size_t n) { Put(job.bytes.data() + at, static_cast<DWORD>(n)); });
}

void UseFile(bool file) {
  if (g_port.fd >= 0) close(g_port.fd);
  g_port.fd = -1;
  if (file) {
    std::string path = std::string(std::getenv("QUORLEN_ROOT")) + "/port.prn";
    g_port.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
}

std::string Label(const benchmark::State& state) {
  std::string label = state.range(0) ? "file" : "memory";
  label += state.range(1) ? ", 64 KiB blocks" : ", records";
  if (state.range(2)) label += ", network port (no status requests)";
  return label;
}

void BM_StraightToPort(benchmark::State& state) {
  const Job& job = Stream();
  UseFile(state.range(0));
  for (auto _ : state) {
    if (g_port.fd >= 0) lseek(g_port.fd, 0, SEEK_SET);
    TheMonitor().InSpoolerJob(state, [&](DWORD, DOC_INFO_1W*) { Straight(job, state.range(1) == 0); });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * job.bytes.size()));
  state.SetLabel(Label(state));
}

void BM_ThroughLangmon(benchmark::State& state) {
  const Job& job = Stream();
  UseFile(state.range(0));
  LM_Tuning t = LM_DefaultTuning();
  t.packetPauseMs = t.parseWaitMs = t.queryWaitMs = 0;
  t.packetMax = t.bufferSize;
  LM_SetTuning(t);
  Monitor& monitor = TheMonitor();
  double edges = 0, pass = 0;
  for (auto _ : state) {
    if (g_port.fd >= 0) lseek(g_port.fd, 0, SEEK_SET);
    monitor.Run(state, state.range(2) ? monitor.network : monitor.usb, job, state.range(1) == 0, &edges, &pass);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * job.bytes.size()));
  // Start and end of the document (buffer, exchange file keys, closing
  // messages), per document.
  state.counters["doc_edges_ms"] = edges / static_cast<double>(state.iterations());
  state.counters["pass_ms"] = pass / static_cast<double>(state.iterations());
  state.SetLabel(Label(state));
}

// The monitor as jobs meet it: its own pacing (4 KiB, then 20 ms) onto a
// file port of a network printer, the driver's records as blocks. Its floor
// is the pacing alone, the bytes at 4 KiB per 20 ms.
void BM_ThroughLangmonPaced(benchmark::State& state) {
  const Job& job = PacedStream();
  UseFile(true);
  const LM_Tuning t = LM_DefaultTuning();
  LM_SetTuning(t);
  Monitor& monitor = TheMonitor();
  double edges = 0, pass = 0;
  for (auto _ : state) {
    if (g_port.fd >= 0) lseek(g_port.fd, 0, SEEK_SET);
    monitor.Run(state, monitor.network, job, true, &edges, &pass);
  }
  const double floorMs = static_cast<double>(job.bytes.size()) / t.packetMax * t.packetPauseMs;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * job.bytes.size()));
  state.counters["pass_ms"] = pass / static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floorMs;
  state.counters["over_floor"] = pass / static_cast<double>(state.iterations()) / floorMs;
  state.SetLabel("file, records, network port, paced");
}

// Arguments: the port (0 memory, 1 file), the blocks (0 records, 1 64 KiB)
// and, through the monitor, the kind of port it serves (0 USB: a status
// request before each page; 1 network: the same cutting and checks, no
// status requests).
BENCHMARK(BM_StraightToPort)->ArgsProduct({{0, 1}, {0, 1}, {0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThroughLangmon)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThroughLangmonPaced)->Unit(benchmark::kMillisecond)->Iterations(1);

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
  std::fprintf(stderr, "stream: %zu bytes, 200 pages\n", Stream().bytes.size());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
