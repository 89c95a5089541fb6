// The language monitor above a port double: the entry table, the port and
// document rules, bytes in = bytes out for streams of every shape, holds on
// the printer's status, cancel, serialised documents and failing ports.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <thread>

#include <support/preheat.h>
#include <win/winreg.h>

#include "port_double.h"

using namespace lmtest;

namespace {

class LangmonPort : public ::testing::Test {
 protected:
  void SetUp() override {
    g_double = &port_;
    LM_SetTuning(Fast());
    MONITOR below = DoubleMonitor();
    std::u16string name = u"USB001";
    ASSERT_TRUE(PJLMonOpenPortEx(name.data(), nullptr, &handle_, &below));
  }
  void TearDown() override {
    if (handle_) PJLMonClosePort(handle_);
    g_double = nullptr;
  }
  Bytes Sink() {
    std::lock_guard l(port_.m);
    return port_.sink;
  }
  PortDouble port_;
  HANDLE handle_ = nullptr;
};

}  // namespace

TEST(LangmonEntries, TableAndRegistryValue) {
  void* lib = dlopen(QUORLEN_LIB_DIR "/liblangmon.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto init = reinterpret_cast<MONITOREX* (*)(LPWSTR)>(dlsym(lib, "InitializePrintMonitor"));
  ASSERT_NE(init, nullptr);
  SetLastError(0);
  EXPECT_EQ(init(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  std::u16string empty;
  EXPECT_EQ(init(empty.data()), nullptr);

  std::u16string path = u"System\\Monitors\\Quorlen Language Monitor";
  MONITOREX* ex = init(path.data());
  ASSERT_NE(ex, nullptr);
  EXPECT_EQ(ex->dwMonitorSize, 144u);
  const MONITOR& m = ex->Monitor;
  EXPECT_TRUE(m.pfnOpenPortEx && m.pfnStartDocPort && m.pfnWritePort && m.pfnReadPort && m.pfnEndDocPort &&
              m.pfnClosePort && m.pfnGetPrinterDataFromPort);
  EXPECT_FALSE(m.pfnEnumPorts || m.pfnOpenPort || m.pfnAddPort || m.pfnAddPortEx || m.pfnConfigurePort ||
               m.pfnDeletePort || m.pfnSetPortTimeOuts || m.pfnXcvOpenPort || m.pfnXcvDataPort || m.pfnXcvClosePort);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD value = 0, type = 0, cb = sizeof value;
  EXPECT_EQ(RegQueryValueExW(key, u"EOJTimeout", nullptr, &type, reinterpret_cast<BYTE*>(&value), &cb),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 60000u);
  // A value already there is kept.
  value = 5;
  RegSetValueExW(key, u"EOJTimeout", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof value);
  ASSERT_NE(init(path.data()), nullptr);
  RegQueryValueExW(key, u"EOJTimeout", nullptr, &type, reinterpret_cast<BYTE*>(&value), &cb);
  EXPECT_EQ(value, 5u);
  RegCloseKey(key);
  dlclose(lib);
}

TEST(LangmonEntries, PortTypes) {
  struct Case {
    const char16_t* name;
    BYTE type;
  } cases[] = {{u"USB001", LM_PORT_USB}, {u"usb002", LM_PORT_USB}, {u"IP_192.168.1.20", LM_PORT_IP},
               {u"LPT1:", LM_PORT_LPT},  {u"COM1:", LM_PORT_OTHER}, {u"NUL", LM_PORT_NUL},
               {u"null", LM_PORT_NUL},   {u"US", LM_PORT_OTHER},    {u"FILE:", LM_PORT_OTHER}};
  for (const auto& c : cases) EXPECT_EQ(LM_GetPortType(c.name), c.type) << std::string(c.name, c.name + 3);
}

TEST_F(LangmonPort, OpenRulesAndBadHandles) {
  MONITOR below = DoubleMonitor();
  std::u16string same = u"usb001", other = u"USB002";
  HANDLE h = nullptr;
  SetLastError(0);
  EXPECT_FALSE(PJLMonOpenPortEx(same.data(), nullptr, &h, &below));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);

  MONITOR incomplete = below;
  incomplete.pfnReadPort = nullptr;
  EXPECT_FALSE(PJLMonOpenPortEx(other.data(), nullptr, &h, &incomplete));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINT_MONITOR);

  ASSERT_TRUE(PJLMonClosePort(handle_));
  handle_ = nullptr;
  ASSERT_TRUE(PJLMonOpenPortEx(same.data(), nullptr, &handle_, &below));

  int junk = 0;
  BYTE buf[4];
  DWORD n = 0;
  EXPECT_FALSE(PJLMonReadPort(&junk, buf, 4, &n));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(PJLMonGetPrinterDataFromPort(handle_, 1, nullptr, nullptr, 0, nullptr, 0, &n));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(LangmonPort, WrongLevelLeavesTheMonitorFree) {
  Printer printer(u"LM Printer", u"USB001");
  DWORD job = printer.NewJob();
  std::u16string name = printer.name, doc = u"doc";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  EXPECT_FALSE(PJLMonStartDocPort(handle_, name.data(), job, 2, reinterpret_cast<BYTE*>(&info)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  EXPECT_FALSE(PJLMonStartDocPort(handle_, name.data(), job, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Ending a document that never started touches nothing.
  EXPECT_TRUE(PJLMonEndDocPort(handle_));
  EXPECT_TRUE(Sink().empty());
  // The next document starts at once and goes through.
  Bytes stream = sb::Job(sb::TwoPageJob());
  JobRun run = RunDocument(handle_, printer.name, job, stream, stream.size());
  EXPECT_TRUE(run.started && run.writesOk);
  EXPECT_EQ(Sink(), Concat(stream, QueueBlock(0)));
}

// Every stream shape, written in chunks of every size, reaches the port
// unchanged followed only by the queue block.
TEST_F(LangmonPort, BytesInEqualBytesOut) {
  Printer printer(u"LM Printer", u"USB001");
  std::vector<std::pair<const char*, sb::JobSpec>> jobs;
  for (int mode = 0; mode <= 4; ++mode) jobs.push_back({"mode", sb::TwoPageJob(mode)});
  jobs.push_back({"encrypted", sb::TwoPageJob(2, true)});
  jobs.push_back({"encrypted mode 4", sb::TwoPageJob(4, true)});
  sb::JobSpec blank = sb::TwoPageJob(2, true);
  blank.pages[1].blank = true;
  jobs.push_back({"encrypted with blank page", blank});
  sb::JobSpec twoBit = sb::TwoPageJob(1);
  twoBit.twoBit = true;
  jobs.push_back({"two-bit", twoBit});
  sb::JobSpec gdiTitle = sb::TwoPageJob();
  gdiTitle.title = "GDI notes.txt";
  jobs.push_back({"GDI in the trailer's title", gdiTitle});
  sb::JobSpec five = sb::TwoPageJob();
  for (unsigned s = 3; s <= 5; ++s) five.pages.push_back(sb::RandomPage(256, 96, s));
  jobs.push_back({"five pages", five});

  for (const auto& [label, spec] : jobs) {
    Bytes stream = sb::Job(spec);
    for (size_t chunk : {stream.size(), size_t{4096}, size_t{333}, size_t{7}}) {
      SCOPED_TRACE(std::string(label) + " mode " + std::to_string(spec.mode) + " chunk " + std::to_string(chunk));
      {
        std::lock_guard l(port_.m);
        port_.sink.clear();
      }
      JobRun run = RunDocument(handle_, printer.name, printer.NewJob(), stream, chunk);
      ASSERT_TRUE(run.started && run.writesOk) << run.error;
      // Every earlier job of this printer is still in its queue.
      Bytes sink = Sink();
      ASSERT_GE(sink.size(), stream.size());
      EXPECT_TRUE(std::equal(stream.begin(), stream.end(), sink.begin()));
      Bytes tail(sink.begin() + static_cast<long>(stream.size()), sink.end());
      EXPECT_EQ(std::string(tail.begin(), tail.end()).substr(0, 9), sb::kUel);
      EXPECT_NE(std::string(tail.begin(), tail.end()).find("@PJL SET SPOOLERJOB = "), std::string::npos);
      EXPECT_EQ(tail.size(), QueueBlock(0).size());
    }
  }
}

// The preheat job the driver sends first on a USB port passes whole, in
// any blocks, without a queue block of its own; a document of it alone is
// finished (no cancel sequence follows it).
TEST_F(LangmonPort, PreheatBeforeTheJobPassesWhole) {
  Printer printer(u"LM Printer", u"USB001");
  BYTE preheat[MISC_PREHEAT_JOB_BYTES];
  ASSERT_EQ(MISC_PreheatJob(preheat, sizeof preheat), MISC_PREHEAT_JOB_BYTES);
  Bytes job = sb::Job(sb::TwoPageJob());
  Bytes stream(preheat, preheat + sizeof preheat);
  stream.insert(stream.end(), job.begin(), job.end());
  for (size_t chunk : {stream.size(), size_t{333}, size_t{7}}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    {
      std::lock_guard l(port_.m);
      port_.sink.clear();
    }
    JobRun run = RunDocument(handle_, printer.name, printer.NewJob(), stream, chunk);
    ASSERT_TRUE(run.started && run.writesOk) << run.error;
    Bytes sink = Sink();
    ASSERT_GE(sink.size(), stream.size());
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), sink.begin()));
    EXPECT_EQ(sink.size() - stream.size(), QueueBlock(0).size());
  }
  {
    std::lock_guard l(port_.m);
    port_.sink.clear();
  }
  Bytes alone(preheat, preheat + sizeof preheat);
  JobRun run = RunDocument(handle_, printer.name, printer.NewJob(), alone, alone.size());
  ASSERT_TRUE(run.started && run.writesOk) << run.error;
  EXPECT_EQ(Sink(), alone);
}

// Copies as separate jobs: several job headers and ends in one document.
TEST_F(LangmonPort, SeveralJobsInOneDocument) {
  Printer printer(u"LM Printer", u"USB001");
  Bytes one = sb::Job(sb::TwoPageJob()), stream = Concat(one, one);
  stream = Concat(stream, one);
  // Whole, by jobs, cutting a job's end, a byte at a time near the ends.
  for (size_t chunk : {stream.size(), one.size(), one.size() - 5, size_t{333}, size_t{1}}) {
    {
      std::lock_guard l(port_.m);
      port_.sink.clear();
    }
    DWORD job = printer.NewJob();
    JobRun run = RunDocument(handle_, printer.name, job, stream, chunk);
    ASSERT_TRUE(run.started && run.writesOk);
    Bytes sink = Sink();
    // The stream whole and in order; one queue block right after each job.
    std::string s(sink.begin(), sink.end());
    std::vector<size_t> blocksAt;
    for (size_t at; (at = s.find(sb::kUel + "@PJL SET SPOOLERJOB")) != std::string::npos;) {
      s.erase(at, QueueBlock(0).size());
      blocksAt.push_back(at);
    }
    EXPECT_EQ(blocksAt, (std::vector<size_t>{one.size(), 2 * one.size(), 3 * one.size()})) << "chunk " << chunk;
    EXPECT_EQ(s.size(), stream.size()) << "chunk " << chunk;
    EXPECT_TRUE(s == std::string(stream.begin(), stream.end())) << "chunk " << chunk;
    EXPECT_EQ(Ini(u"Job Information", u"LMRun"), u"0");
  }
}

// Blocks of any size, cutting records anywhere (inside a page header, a
// trailer, between two jobs): units whole in a block go out of it, the rest
// waits in a small buffer, and the printer gets the stream unchanged.
TEST_F(LangmonPort, RandomBlocksPassUnchanged) {
  LM_SetTuning(Fast(4096));
  Printer printer(u"LM Printer", u"USB001");
  sb::JobSpec spec = sb::TwoPageJob(2, true);
  spec.pages.push_back(sb::RandomPage(1024, 96, 7));  // larger than the buffer
  for (unsigned s = 3; s <= 5; ++s) spec.pages.push_back(sb::RandomPage(256, 96, s));
  Bytes one = sb::Job(spec), stream = Concat(one, sb::Job(sb::TwoPageJob()));
  std::srand(20261215);
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    {
      std::lock_guard l(port_.m);
      port_.sink.clear();
    }
    std::u16string name = printer.name, doc = u"doc";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    ASSERT_TRUE(PJLMonStartDocPort(handle_, name.data(), printer.NewJob(), 1, reinterpret_cast<BYTE*>(&info)));
    size_t at = 0;
    while (at < stream.size()) {
      size_t block = 1 + static_cast<size_t>(std::rand()) % (run % 2 ? 40 : 6000);
      DWORD len = static_cast<DWORD>(std::min(block, stream.size() - at)), written = 0;
      ASSERT_TRUE(PL_WritePort(handle_, const_cast<BYTE*>(stream.data() + at), len, &written));
      ASSERT_GT(written, 0u);
      at += written;
    }
    PJLMonEndDocPort(handle_);
    std::string sink;
    for (BYTE b : Sink()) sink += static_cast<char>(b);
    std::vector<size_t> blocksAt;
    for (size_t q; (q = sink.find(sb::kUel + "@PJL SET SPOOLERJOB")) != std::string::npos;) {
      sink.erase(q, QueueBlock(0).size());
      blocksAt.push_back(q);
    }
    EXPECT_EQ(blocksAt, (std::vector<size_t>{one.size(), stream.size()}));
    EXPECT_TRUE(sink == std::string(stream.begin(), stream.end()));
  }
}

// A page larger than the whole buffer goes out in pieces, in order.
TEST_F(LangmonPort, PageLargerThanTheBuffer) {
  LM_SetTuning(Fast(4096));
  Printer printer(u"LM Printer", u"USB001");
  sb::JobSpec spec = sb::TwoPageJob(0);
  spec.pages.push_back(sb::RandomPage(1024, 96, 9));  // 12 KiB of raw data
  for (bool encrypt : {false, true}) {
    spec.encrypt = encrypt;
    Bytes stream = sb::Job(spec);
    for (size_t chunk : {stream.size(), size_t{1000}}) {
      {
        std::lock_guard l(port_.m);
        port_.sink.clear();
      }
      JobRun run = RunDocument(handle_, printer.name, printer.NewJob(), stream, chunk);
      ASSERT_TRUE(run.started && run.writesOk) << run.error;
      Bytes sink = Sink();
      ASSERT_GE(sink.size(), stream.size());
      EXPECT_TRUE(std::equal(stream.begin(), stream.end(), sink.begin())) << "encrypt " << encrypt;
    }
  }
}

// A port write that fails in the middle of a page: the write reports the
// failure, and when the spooler writes the rest again the page goes on from
// the first byte the port did not take, whether the page came in one block
// or in pieces.
TEST_F(LangmonPort, FailedWriteGoesOnWhereItStopped) {
  Printer printer(u"LM Printer", u"USB001");
  Bytes stream = sb::Job(sb::TwoPageJob());
  for (size_t chunk : {stream.size(), size_t{1000}}) {
    SCOPED_TRACE(chunk);
    {
      std::lock_guard l(port_.m);
      port_.sink.clear();
      port_.failAt = stream.size() / 2;
    }
    DWORD job = printer.NewJob();
    std::u16string name = printer.name, doc = u"doc";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    ASSERT_TRUE(PJLMonStartDocPort(handle_, name.data(), job, 1, reinterpret_cast<BYTE*>(&info)));
    int failures = 0;
    for (size_t at = 0, idle = 0; at < stream.size() && idle < 100;) {
      DWORD len = static_cast<DWORD>(std::min(chunk, stream.size() - at)), written = 0;
      if (!PL_WritePort(handle_, const_cast<BYTE*>(stream.data() + at), len, &written)) ++failures;
      at += written;
      idle = written ? 0 : idle + 1;
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(Ini(u"Printer Information", u"Status"), u"117|");
    PJLMonEndDocPort(handle_);
    Bytes sink = Sink();
    ASSERT_GE(sink.size(), stream.size());
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), sink.begin()));
  }
}

// Bytes that never make a unit fill the buffer; the write then fails rather
// than taking nothing for ever, and the end sends the cancel sequence.
TEST_F(LangmonPort, FullBufferWithoutUnitFails) {
  LM_SetTuning(Fast(4096));
  Printer printer(u"LM Printer", u"USB001");
  Bytes junk(10000, 'x');
  JobRun run = RunDocument(handle_, printer.name, printer.NewJob(), junk, junk.size());
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.writesOk);
  EXPECT_EQ(run.error, ERROR_INVALID_DATA);
  EXPECT_EQ(Sink(), FromText("\033E\033%-12345X@PJL CANCEL\r\n@PJL EOJ\r\n\033%-12345X"));
}

TEST_F(LangmonPort, HoldOnPaperOutThenContinue) {
  Printer printer(u"LM Printer", u"USB001");
  sb::JobSpec spec = sb::TwoPageJob();
  for (unsigned s = 3; s <= 5; ++s) spec.pages.push_back(sb::RandomPage(256, 96, s));
  Bytes stream = sb::Job(spec);
  size_t afterTwo = sb::Header(spec).size() + sb::PageRecord(spec, spec.pages[0]).size() +
                    sb::PageRecord(spec, spec.pages[1]).size();
  port_.paperOutAt = afterTwo;
  DWORD job = printer.NewJob();
  std::atomic<bool> done{false};
  JobRun run;
  std::thread writer([&] {
    run = RunDocument(handle_, printer.name, job, stream, stream.size());
    done = true;
  });
  // Held before page 3, with the empty main tray in the exchange file.
  auto until = [&](auto cond) {
    for (int i = 0; i < 1000 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return cond();
  };
  EXPECT_TRUE(until([&] { return Ini(u"Printer Information", u"Status") == u"270|"; }));
  EXPECT_EQ(Ini(u"Printer Information", u"Message"), u"1027");
  EXPECT_FALSE(done);
  EXPECT_EQ(Sink().size(), afterTwo);
  // Continue alone does not release a printer that still has no paper.
  WritePrivateProfileStringW(u"Printer Information", u"ContinuePrint", u"1", LM_ExchangePath());
  EXPECT_TRUE(until([&] { return Ini(u"Printer Information", u"ContinuePrint") == u"0"; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Sink().size(), afterTwo);
  {
    std::lock_guard l(port_.m);
    port_.state.condition = vprinter::Condition::kReady;
  }
  WritePrivateProfileStringW(u"Printer Information", u"ContinuePrint", u"1", LM_ExchangePath());
  writer.join();
  EXPECT_TRUE(run.writesOk);
  EXPECT_EQ(Sink(), Concat(stream, QueueBlock(0)));
  EXPECT_EQ(Ini(u"Printer Information", u"Message"), u"1026");
  EXPECT_EQ(Ini(u"Job Information", u"LMRun"), u"0");
  EXPECT_EQ(Ini(u"Job Information", u"JobID"), u"0");
}

TEST_F(LangmonPort, CancelDuringHoldEndsWithCancelSequence) {
  Printer printer(u"LM Printer", u"USB001");
  sb::JobSpec spec = sb::TwoPageJob();
  spec.pages.push_back(sb::RandomPage(256, 96, 3));
  Bytes stream = sb::Job(spec);
  size_t afterTwo = sb::Header(spec).size() + sb::PageRecord(spec, spec.pages[0]).size() +
                    sb::PageRecord(spec, spec.pages[1]).size();
  port_.paperOutAt = afterTwo;
  DWORD job = printer.NewJob();
  JobRun run;
  std::thread writer([&] { run = RunDocument(handle_, printer.name, job, stream, stream.size()); });
  for (int i = 0; i < 1000 && Ini(u"Printer Information", u"Status") != u"270|"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string id = std::to_string(job);
  EXPECT_EQ(Ini(u"Job Information", u"JobID"), std::u16string(id.begin(), id.end()));
  ASSERT_TRUE(SetJobW(printer.handle, job, 0, nullptr, JOB_CONTROL_DELETE));
  writer.join();
  EXPECT_FALSE(run.writesOk);
  EXPECT_EQ(run.error, ERROR_PRINT_CANCELLED);
  Bytes expected(stream.begin(), stream.begin() + static_cast<long>(afterTwo));
  expected = Concat(expected, FromText("\033E\033%-12345X@PJL CANCEL\r\n@PJL EOJ\r\n\033%-12345X"));
  EXPECT_EQ(Sink(), expected);
  EXPECT_EQ(Ini(u"Printer Information", u"Message"), u"1026");
  EXPECT_EQ(Ini(u"Job Information", u"JobCancel"), u"0");
}

TEST_F(LangmonPort, TwoDocumentsOnOnePortAreSerialised) {
  Printer printer(u"LM Printer", u"USB001");
  Bytes a = sb::Job(sb::TwoPageJob(2)), b = sb::Job(sb::TwoPageJob(4));
  DWORD jobA = printer.NewJob(), jobB = printer.NewJob();
  JobRun runA, runB;
  std::thread first([&] { runA = RunDocument(handle_, printer.name, jobA, a, 100); });
  std::thread second([&] { runB = RunDocument(handle_, printer.name, jobB, b, 100); });
  first.join();
  second.join();
  EXPECT_TRUE(runA.writesOk && runB.writesOk);
  std::string sink;
  {
    std::lock_guard l(port_.m);
    sink.assign(port_.sink.begin(), port_.sink.end());
  }
  std::string sa(a.begin(), a.end()), sbb(b.begin(), b.end());
  // Each document whole, one after the other, each with its queue block.
  size_t pa = sink.find(sa), pb = sink.find(sbb);
  ASSERT_NE(pa, std::string::npos);
  ASSERT_NE(pb, std::string::npos);
  EXPECT_EQ(sink.size(), sa.size() + sbb.size() + 2 * QueueBlock(0).size());
  EXPECT_TRUE(pa == 0 || pb == 0);
}

// A printer that stops answering never holds the job.
TEST_F(LangmonPort, SilentPrinterDoesNotHold) {
  Printer printer(u"LM Printer", u"USB001");
  Bytes stream = sb::Job(sb::TwoPageJob());
  for (bool readFails : {false, true}) {
    {
      std::lock_guard l(port_.m);
      port_.sink.clear();
      port_.answer = false;
      port_.readFails = readFails;
      port_.statusRequests = 0;
    }
    JobRun run = RunDocument(handle_, printer.name, printer.NewJob(), stream, stream.size());
    EXPECT_TRUE(run.writesOk);
    std::lock_guard l(port_.m);
    // The first job is still in the queue behind the second.
    EXPECT_EQ(port_.sink, Concat(stream, QueueBlock(readFails ? 1 : 0)));
    // Header, two pages and the end: three tries each when reads come back
    // empty, one when the read fails.
    EXPECT_EQ(port_.statusRequests, readFails ? 4 : 12);
  }
}

// A port whose connection is gone ends the write with a failure and code
// 117 for the status monitor.
TEST_F(LangmonPort, ClosedConnectionEndsTheJob) {
  Printer printer(u"LM Printer", u"USB001");
  Bytes stream = sb::Job(sb::TwoPageJob());
  port_.refuseWrites = true;
  JobRun run = RunDocument(handle_, printer.name, printer.NewJob(), stream, stream.size());
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.writesOk);
  EXPECT_EQ(run.error, ERROR_WRITE_FAULT);
  EXPECT_TRUE(Sink().empty());
  EXPECT_EQ(Ini(u"Printer Information", u"Message"), u"1026");
  EXPECT_EQ(Ini(u"Job Information", u"LMRun"), u"0");
}

// On other ports the bytes go straight through: no status, no queue block.
TEST_F(LangmonPort, OtherPortsPassStraightThrough) {
  MONITOR below = DoubleMonitor();
  std::u16string lpt = u"LPT1:";
  HANDLE h = nullptr;
  ASSERT_TRUE(PJLMonOpenPortEx(lpt.data(), nullptr, &h, &below));
  Printer printer(u"LM Printer", u"LPT1:");
  Bytes stream = sb::Job(sb::TwoPageJob());
  JobRun run = RunDocument(h, printer.name, printer.NewJob(), stream, 500);
  EXPECT_TRUE(run.writesOk);
  // A whole job forwarded straight is followed by nothing.
  EXPECT_EQ(Sink(), stream);
  EXPECT_EQ(port_.statusRequests, 0);
  // One the spooler cancelled is followed by the cancel sequence.
  {
    std::lock_guard l(port_.m);
    port_.sink.clear();
  }
  DWORD id = printer.NewJob();
  std::u16string name = printer.name, doc = u"doc";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  ASSERT_TRUE(PJLMonStartDocPort(h, name.data(), id, 1, reinterpret_cast<BYTE*>(&info)));
  DWORD written = 0;
  ASSERT_TRUE(PL_WritePort(h, stream.data(), 100, &written));
  ASSERT_TRUE(SetJobW(printer.handle, id, 0, nullptr, JOB_CONTROL_DELETE));
  ASSERT_TRUE(PJLMonEndDocPort(h));
  EXPECT_EQ(Sink(), Concat(Bytes(stream.begin(), stream.begin() + 100),
                           FromText("\033E\033%-12345X@PJL CANCEL\r\n@PJL EOJ\r\n\033%-12345X")));
  PJLMonClosePort(h);
}

TEST_F(LangmonPort, CapabilityRequestJob) {
  Printer printer(u"LM Printer", u"USB001");
  port_.config.papers = {2, 1, 130};
  port_.config.ppm = 28;
  Bytes stream(LM_CAPABILITY_REQUEST, LM_CAPABILITY_REQUEST + sizeof LM_CAPABILITY_REQUEST);
  JobRun run = RunDocument(handle_, printer.name, printer.NewJob(), stream, stream.size());
  EXPECT_TRUE(run.writesOk);
  // The request never reaches the port; only the queue block does.
  EXPECT_EQ(Sink(), QueueBlock(0));
  EXPECT_EQ(port_.capabilityRequests, 1);
  EXPECT_EQ(Ini(u"Printer Capability", u"PAPER"), u"2|   1| 130|");
  EXPECT_EQ(Ini(u"Printer Capability", u"PPM"), u"28|");
  EXPECT_EQ(Ini(u"Printer Capability", u"TRAY"), u"2|");
}
