// The printer-status rules a job meets on its way: the automatic tray
// choice every default job takes, the paper pairs that excuse a mismatch,
// the stored job's cleared codes, the skipped query on a duplex sheet's
// first side, the store-rename code that lasts until continue, and the end
// of a job the printer cancelled itself.
#include <gtest/gtest.h>

#include <thread>

#include "port_double.h"

using namespace lmtest;

namespace {

struct Trays {
  std::array<int, 3> paper{}, quantity{}, open{};
};

// A status reply with the three trays' open, paper and quantity lists (16-bit
// elements behind the entries) and any inline entries after them.
Bytes TrayReply(const Trays& t, std::vector<std::array<int, 4>> more = {}) {
  int lists = 6 + 8 * static_cast<int>(3 + more.size());
  std::vector<std::array<int, 4>> entries = {{10, 3, 3, lists}, {11, 3, 3, lists + 6}, {12, 3, 3, lists + 12}};
  entries.insert(entries.end(), more.begin(), more.end());
  Bytes data;
  for (const auto* list : {&t.open, &t.paper, &t.quantity}) {
    for (int v : *list) {
      data.push_back(static_cast<BYTE>(v & 0xFF));
      data.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
    }
  }
  return Reply(10, entries, data);
}

class LangmonRules : public PortStateTest {
 protected:
  // The reply parsed during a page of the current job; the status text.
  std::u16string Page(const Bytes& reply, int* errors = nullptr) {
    WCHAR text[MAX_PATH + 1] = {};
    LM_CurrentJob()->cutter.state = RASTER_IMAGE_CMD;
    int n = LM_ParseStatus(reply.data(), static_cast<DWORD>(reply.size()), text);
    if (errors) *errors = n;
    return text;
  }
  LM_Cutter& Cutter() { return LM_CurrentJob()->cutter; }
  void Job(int paper, int tray, int pageCount, bool autoSelect) {
    LM_CutterInit(&Cutter());
    Cutter().paperId = static_cast<BYTE>(paper);
    Cutter().curTray = static_cast<BYTE>(tray);
    Cutter().pageCount = pageCount;
    Cutter().autoSelect = autoSelect;
  }
};

}  // namespace

TEST_F(LangmonRules, AutomaticTrayChoice) {
  struct Case {
    const char* label;
    Trays trays;
    int paper, tray, pageCount;
    std::vector<std::array<int, 4>> firmware;
    int wantTray, wantPaper;
    std::u16string text;
  } cases[] = {
      {"the current tray holds it", {{0, 2, 2}, {0, 50, 50}}, 2, 1, 0, {}, 1, 2, u""},
      {"current tray empty: the next holding it", {{0, 2, 2}, {0, 0, 50}}, 2, 1, 0, {}, 2, 2, u""},
      {"current tray open: the next holding it", {{2, 2, 9}, {50, 50, 50}, {0, 1, 0}}, 2, 1, 0, {}, 0, 2, u""},
      {"A4 LEF from Letter LEF", {{0, 9, 143}, {0, 50, 50}}, 130, 1, 0, {}, 2, 143, u""},
      {"A4 LEF from Letter LEF, later page", {{0, 9, 143}, {0, 50, 50}}, 130, 1, 1, {}, 2, 130, u""},
      {"long edge first from its short edge pair", {{0, 12, 9}, {0, 50, 50}}, 140, 2, 0, {}, 1, 12, u""},
      {"Letter from Letter SEF", {{0, 9, 15}, {0, 50, 50}}, 2, 1, 0, {}, 2, 15, u""},
      {"every tray holding it empty: the last one", {{0, 2, 2}, {0, 0, 0}}, 2, 0, 0, {}, 2, 2, u" 279|"},
      {"no tray holds it: the last tray", {{0, 9, 9}, {50, 50, 50}}, 2, 0, 0, {}, 2, 2, u"  35|"},
      {"the firmware's choice wins", {{0, 2, 9}, {0, 50, 50}}, 2, 1, 0, {{22, 3, 1, 2}, {23, 3, 1, 9}}, 2, 9, u""},
  };
  for (const auto& c : cases) {
    Job(c.paper, c.tray, c.pageCount, true);
    *LM_CurrentStatus() = LM_Status{};
    EXPECT_EQ(Page(TrayReply(c.trays, c.firmware)), c.text) << c.label;
    EXPECT_EQ(Cutter().curTray, c.wantTray) << c.label;
    EXPECT_EQ(Cutter().paperId, c.wantPaper) << c.label;
  }
  // Without automatic selection the job stays on its tray and is held.
  Job(2, 1, 0, false);
  EXPECT_EQ(Page(TrayReply({{0, 2, 2}, {0, 0, 50}})), u" 270|");
  EXPECT_EQ(Cutter().curTray, 1);
}

// Each of the seven pairs excuses the mismatch of its papers; a pair of the
// automatic choice's own table that is not among them does not.
TEST_F(LangmonRules, PaperPairsThatExcuseAMismatch) {
  struct Case {
    int wanted, loaded;
    std::u16string text;
  } cases[] = {{130, 2, u""},    {140, 6, u""},     {131, 3, u""},    {143, 15, u""},     {156, 28, u""},
               {142, 14, u""},   {160, 32, u""},    {130, 143, u""},  {2, 143, u""},      {2, 15, u""},
               {140, 12, u"  35|"}, {2, 130, u"  35|"}, {3, 131, u"  35|"}};
  for (const auto& c : cases) {
    Job(c.wanted, 1, 1, false);
    EXPECT_EQ(Page(TrayReply({{0, c.loaded, 0}, {0, 50, 0}})), c.text) << c.wanted << " in " << c.loaded;
  }
  // A tray without paper or open is named for that, not for its paper.
  Job(2, 1, 1, false);
  EXPECT_EQ(Page(TrayReply({{0, 9, 0}, {0, 0, 0}})), u" 270|");
  EXPECT_EQ(Page(TrayReply({{0, 9, 0}, {0, 50, 0}, {0, 1, 0}})), u" 268|");
}

// A stored job goes into the printer's store, not onto paper: the printer's
// paper, jam and cover troubles do not hold it; its store troubles do.
TEST_F(LangmonRules, StoredJobIgnoresPaperTroubles) {
  Job(2, 1, 1, false);
  Cutter().stored = TRUE;
  Trays empty{{0, 9, 0}, {0, 0, 0}, {0, 1, 0}};
  int errors = -1;
  EXPECT_EQ(Page(TrayReply(empty, {{6, 3, 1, 1}, {9, 3, 1, 1}}), &errors), u"");
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(Page(TrayReply(empty, {{20, 3, 1, 3}}), &errors), u" 275|");
  EXPECT_EQ(errors, 1);
  Cutter().stored = FALSE;
  EXPECT_NE(Page(TrayReply(empty, {{6, 3, 1, 1}})), u"");
}

// The rename code stays on (the printer may report 0 meanwhile) until the
// person answers with continue; the stored name is shown with it.
TEST_F(LangmonRules, StoreRenameLastsUntilContinue) {
  PortDouble port;
  port.answer = false;  // the test gives the replies
  g_double = &port;
  MonitorPort p{};
  p.signature = LM_PORT_SIGNATURE;
  p.port = &port;
  p.below = DoubleMonitor();
  p.state = state_;
  Job(2, 1, 0, false);
  LM_CurrentJob()->portType = LM_PORT_USB;
  LM_CurrentJob()->cutter.state = START_JOB_CMD;
  Bytes name = FromText("alice:Report.txt");
  name.push_back(0);
  Bytes rename = Reply(10, {{21, 2, 1, 6 + 16}, {20, 3, 1, 4}}, name);
  Bytes quiet = Reply(10, {{21, 2, 1, 0}, {20, 3, 1, 0}});
  auto update = [&](const Bytes& reply) {
    {
      std::lock_guard l(port.m);
      port.replies = {reply};
    }
    return LM_UpdateDeviceStatus(&p);
  };
  EXPECT_FALSE(update(rename));
  EXPECT_EQ(Ini(u"Printer Information", u"Status"), u"StoreName|alice:Report.txt| 277|");
  EXPECT_FALSE(update(rename));
  EXPECT_FALSE(update(quiet));
  EXPECT_EQ(Ini(u"Printer Information", u"Status"), u"StoreName|alice:Report.txt| 277|");
  WritePrivateProfileStringW(u"Printer Information", u"ContinuePrint", u"1", LM_ExchangePath());
  Sleep(25);  // the signal is looked for at most every 20 ms
  update(quiet);
  EXPECT_EQ(Ini(u"Printer Information", u"ContinuePrint"), u"0");
  EXPECT_TRUE(update(quiet));
  // Reported once in the document: a repeat of the printer's 4 is no new rename.
  EXPECT_TRUE(update(Reply(10, {{20, 3, 1, 4}})));
  g_double = nullptr;
}

// Only the second side of a duplex sheet asks the printer: the first side
// is still in the printer when it is sent. A stored duplex job asks always.
TEST_F(LangmonRules, DuplexFirstSideSkipsTheQuery) {
  PortDouble port;
  g_double = &port;
  MonitorPort p{};
  p.signature = LM_PORT_SIGNATURE;
  p.port = &port;
  p.below = DoubleMonitor();
  p.state = state_;
  struct Case {
    bool duplex, stored;
    int pageCount, requests;
  } cases[] = {{true, false, 1, 0}, {true, false, 2, 1}, {true, false, 3, 0},
               {true, true, 1, 1},  {false, false, 1, 1}};
  for (const auto& c : cases) {
    Job(2, 1, c.pageCount, false);
    LM_CurrentJob()->portType = LM_PORT_USB;
    Cutter().state = RASTER_IMAGE_CMD;
    Cutter().duplex = c.duplex;
    Cutter().stored = c.stored;
    port.statusRequests = 0;
    EXPECT_TRUE(LM_UpdateDeviceStatus(&p));
    EXPECT_EQ(port.statusRequests, c.requests) << c.duplex << c.stored << c.pageCount;
  }
  g_double = nullptr;
}

// The printer cancelled the job itself (it names the job): the job ends
// with the short end-of-job sequence, not a cancel of its own.
TEST(LangmonPrinterCancel, EndsWithTheShortEojSequence) {
  LM_SetTuning(Fast());
  PortDouble port;
  port.answer = false;
  g_double = &port;
  MONITOR below = DoubleMonitor();
  std::u16string portName = u"USB001";
  HANDLE h = nullptr;
  ASSERT_TRUE(PJLMonOpenPortEx(portName.data(), nullptr, &h, &below));
  Printer printer(u"LM Printer", u"USB001");
  sb::JobSpec spec = sb::TwoPageJob();
  spec.jobName = "alice:Report.txt";
  Bytes stream = sb::Job(spec);
  Bytes name = FromText(spec.jobName);
  name.push_back(0);
  // Every status request is answered: cancelled, for this job.
  port.replies.assign(100000, Reply(10, {{21, 2, 1, 6 + 16}, {16, 3, 1, 1}}, name));
  DWORD job = printer.NewJob();
  JobRun run;
  std::thread writer([&] { run = RunDocument(h, printer.name, job, stream, stream.size()); });
  for (int i = 0; i < 500 && Ini(u"Printer Information", u"Status") != u"StoreName|alice:Report.txt| 117|"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Ini(u"Printer Information", u"Status"), u"StoreName|alice:Report.txt| 117|");
  // The person deletes the held job.
  ASSERT_TRUE(SetJobW(printer.handle, job, 0, nullptr, JOB_CONTROL_DELETE));
  writer.join();
  EXPECT_EQ(run.error, ERROR_PRINT_CANCELLED);
  {
    std::lock_guard l(port.m);
    EXPECT_EQ(port.sink, FromText("\033E\033%-12345X@PJL EOJ\r\n\033%-12345X"));
  }
  EXPECT_EQ(Ini(u"Job Information", u"JobCancel"), u"0");
  PJLMonClosePort(h);
  g_double = nullptr;
}

// A default job lets the printer's trays decide: to a ready printer it goes
// through whole, as a job on a fixed tray does.
TEST(LangmonAutoSelectJob, ReachesAReadyPrinterWhole) {
  LM_SetTuning(Fast());
  PortDouble port;
  g_double = &port;
  MONITOR below = DoubleMonitor();
  std::u16string portName = u"USB001";
  HANDLE h = nullptr;
  ASSERT_TRUE(PJLMonOpenPortEx(portName.data(), nullptr, &h, &below));
  for (bool duplex : {false, true}) {
    Printer printer(duplex ? u"LM Duplex" : u"LM Simplex", u"USB001");
    sb::JobSpec spec = sb::TwoPageJob();
    spec.autoSelect = true;
    spec.duplex = duplex;
    Bytes stream = sb::Job(spec);
    {
      std::lock_guard l(port.m);
      port.sink.clear();
      port.statusRequests = 0;
    }
    JobRun run = RunDocument(h, printer.name, printer.NewJob(), stream, stream.size());
    EXPECT_TRUE(run.started && run.writesOk) << duplex;
    std::lock_guard l(port.m);
    EXPECT_EQ(port.sink, Concat(stream, QueueBlock(0))) << duplex;
    // Header, each page and the end ask the printer; a duplex sheet's first side does not.
    EXPECT_EQ(port.statusRequests, duplex ? 3 : 4);
  }
  PJLMonClosePort(h);
  g_double = nullptr;
}
