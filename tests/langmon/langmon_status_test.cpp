// The unit cutter on its own, the status reply parser against built replies
// and the virtual printer's own, the capability answer, and the exchange
// file shared with another process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <win/strsafe.h>

#include "port_double.h"

using namespace lmtest;

namespace {

// One unit as the cutter returned it, with the cutter's state at that moment, so a test can check
// both the kind of unit and its exact bytes.
struct Unit {
  DWORD state;
  Bytes bytes;
};

// Cuts a whole stream as the pass-through does, taking each unit away.
std::vector<Unit> CutAll(const Bytes& stream, DWORD capacity = 1 << 20) {
  // One cutter serves the whole stream, so what it learns from one unit carries over to the next.
  // A stream holding two jobs therefore also tests the step from the end of one job to the start
  // of the next.
  LM_Cutter c;
  LM_CutterInit(&c);
  std::vector<Unit> units;
  Bytes buf = stream;
  while (!buf.empty()) {
    // The length passed is what is left of the stream, capped at the capacity, so the cutter is
    // not offered more than a buffer of that size could hold.
    DWORD n = LM_ParseCommandEx(&c, buf.data(), static_cast<DWORD>(std::min<size_t>(buf.size(), capacity)), capacity);
    // Zero means no whole unit was found. The loop has to stop here, since the same bytes would be
    // offered again without end; the rest of the stream is dropped and does not show in the
    // result.
    if (!n) break;
    // State and bytes are copied before the erase and before LM_CutterForwarded, while they still
    // describe this unit.
    units.push_back({c.state, Bytes(buf.begin(), buf.begin() + n)});
    buf.erase(buf.begin(), buf.begin() + n);
    LM_CutterForwarded(&c);
  }
  return units;
}

// Runs the parser on the current job after setting its cutter to the given state, because the same
// reply can give different text inside and outside a page. The state stays set after the call, and
// the error count comes back through the pointer.
std::u16string Parse(const Bytes& reply, DWORD state, int* errors) {
  WCHAR text[MAX_PATH + 1] = {};
  LM_CurrentJob()->cutter.state = state;
  *errors = LM_ParseStatus(reply.data(), static_cast<DWORD>(reply.size()), text);
  return text;
}

class LangmonStatus : public PortStateTest {
 protected:
  void SetUp() override {
    LM_Cutter& c = LM_CurrentJob()->cutter;
    LM_CutterInit(&c);
    c.paperId = 2;  // plain paper from the main tray, which holds it
    c.curTray = 1;
    LM_Status* s = LM_CurrentStatus();
    s->trayPaper[1] = 2;
    s->trayQuantity[1] = 50;
  }
};

}  // namespace

// Expects four units from a two-page job: header, two pages and end. The same stream twice must
// give eight, with the second header at index 4.
TEST(LangmonCutter, UnitsOfAJob) {
  sb::JobSpec spec = sb::TwoPageJob();
  Bytes stream = sb::Job(spec);
  auto units = CutAll(stream);
  ASSERT_EQ(units.size(), 4u);
  std::string header = sb::Header(spec);
  EXPECT_EQ(units[0].state, START_JOB_CMD);
  EXPECT_EQ(units[0].bytes, FromText(header));
  EXPECT_EQ(units[1].state, RASTER_IMAGE_CMD);
  EXPECT_EQ(units[1].bytes, sb::PageRecord(spec, spec.pages[0]));
  EXPECT_EQ(units[2].bytes, sb::PageRecord(spec, spec.pages[1]));
  EXPECT_EQ(units[3].state, END_JOB_CMD);

  // The next job of the same document: its units, not one swallowing the end.
  auto two = CutAll(Concat(stream, stream));
  ASSERT_EQ(two.size(), 8u);
  EXPECT_EQ(two[3].bytes, units[3].bytes);
  EXPECT_EQ(two[4].state, START_JOB_CMD);

  // A page split over two writes is recognised only when whole.
  LM_Cutter c;
  LM_CutterInit(&c);
  Bytes page = sb::PageRecord(spec, spec.pages[0]);
  ASSERT_EQ(LM_ParseCommandEx(&c, stream.data(), static_cast<DWORD>(header.size()), 1 << 20), header.size());
  // The header has to be reported as forwarded before the page is offered, just as CutAll does
  // after each unit.
  LM_CutterForwarded(&c);
  // One byte short gives 0. The next call offers the page again from its first byte and must
  // succeed, and a page count of 1 shows that the failed try was not counted.
  EXPECT_EQ(LM_ParseCommandEx(&c, page.data(), static_cast<DWORD>(page.size() - 1), 1 << 20), 0u);
  EXPECT_EQ(LM_ParseCommandEx(&c, page.data(), static_cast<DWORD>(page.size()), 1 << 20), page.size());
  EXPECT_EQ(c.pageCount, 1);
  EXPECT_EQ(c.paperId, 2);
  EXPECT_EQ(c.curTray, 1);

  // Without the language switch nothing is ever a unit.
  std::string fax = "\033%-12345X@PJL\r\n@PJL JOB\r\n@PJL EOJ\r\n\033%-12345X";
  EXPECT_TRUE(CutAll(FromText(fax)).empty());
}

// Calls the header parser directly, without cutting. Each odd name line is followed by two good
// lines, so the flags show that parsing goes on after a name that is unterminated or not a JOBNAME
// at all.
TEST(LangmonCutter, HeaderValues) {
  struct Case {
    std::string line;
    std::u16string name;
  } cases[] = {{"@PJL SET JOBNAME=\"alice: a b\"\r\n", u"alice: a b"},
               {"@PJL SET JOBNAME=plain text\r\n", u"plain text"},
               {"@PJL SET JOBNAME=\"unterminated\r\n", u""},
               {"@PJL JOB NAME=\"tag\"\r\n", u""}};
  for (const auto& c : cases) {
    LM_Cutter cut;
    LM_CutterInit(&cut);
    std::string h = c.line + "@PJL SET DUPLEX=ON\r\n@PJL SET AUTOSELECT=ON\r\n";
    LM_ParsePJL(&cut, reinterpret_cast<const BYTE*>(h.data()), static_cast<DWORD>(h.size()));
    EXPECT_EQ(std::u16string(cut.jobName), c.name) << c.line;
    EXPECT_TRUE(cut.duplex && cut.autoSelect);
    EXPECT_FALSE(cut.stored || cut.encrypted);
  }
}

// Each code in the text is padded to four characters and closed by a bar, so 5 becomes three
// blanks, 5 and the bar, while 65535 takes five digits. In the case with entries past the end, the
// head claims two entries but only one fits; that one is the same as in the unknown error case,
// yet nothing is reported, so a reply with a wrong count is dropped whole.
TEST_F(LangmonStatus, CodesFromReplies) {
  struct Case {
    const char* label;
    Bytes reply;
    DWORD state;
    std::u16string text;
    int errors;
  } cases[] = {
      {"two inline bytes", Reply(10, {{9, 1, 2, 1}}), START_JOB_CMD, u"", 0},
      {"two inline bytes in a page", Reply(10, {{9, 1, 2, 1}, {11, 1, 2, 2}, {12, 1, 2, 50}}), RASTER_IMAGE_CMD,
       u"   5| 265|", 2},
      {"jam at the front cover", Reply(10, {{6, 1, 1, 1}}), RASTER_IMAGE_DATA_CMD, u" 260|", 1},
      {"jam outside a page is not shown", Reply(10, {{6, 1, 1, 1}}), START_JOB_CMD, u"", 0},
      {"elements at an offset", Reply(10, {{6, 3, 3, 14}}, {0, 0, 5, 0, 0, 0}), START_JOB_CMD, u"", 0},
      {"unknown error", Reply(10, {{7, 3, 1, 1}}), START_JOB_CMD, u"65535|", 1},
      {"store full", Reply(10, {{20, 3, 1, 3}}), START_JOB_CMD, u" 275|", 1},
      {"wrong type", Reply(20, {{7, 3, 1, 1}}), START_JOB_CMD, u"", 0},
      {"no reply during a page", Bytes{}, RASTER_IMAGE_CMD, u"", 0},
      {"entries past the end", Bytes{0, 0, 10, 0, 2, 0, 7, 0, 3, 0, 1, 0, 1, 0}, START_JOB_CMD, u"", 0},
      {"offset past the end", Reply(10, {{0, 3, 4, 400}}), START_JOB_CMD, u"", 0},
  };
  // SetUp runs once for the test, not for each case, so a new case starts with whatever status the
  // replies before it left behind.
  for (const auto& c : cases) {
    int errors = -1;
    EXPECT_EQ(Parse(c.reply, c.state, &errors), c.text) << c.label;
    EXPECT_EQ(errors, c.errors) << c.label;
  }
}

TEST_F(LangmonStatus, VirtualPrinterReplies) {
  vprinter::PrinterConfig config;
  config.trays = 2;
  LM_Cutter& c = LM_CurrentJob()->cutter;
  c.paperId = 2;
  c.curTray = 1;
  c.pageCount = 1;
  struct Case {
    vprinter::Condition condition;
    std::u16string page, header;
  } cases[] = {{vprinter::Condition::kReady, u"", u""},
               {vprinter::Condition::kPaperOut, u" 270|", u""},
               {vprinter::Condition::kPaperJam, u" 260|", u""},
               {vprinter::Condition::kCoverOpen, u"   5|", u""},
               {vprinter::Condition::kPrinting, u" 112|", u" 112|"}};
  for (const auto& k : cases) {
    vprinter::PrinterState state;
    state.condition = k.condition;
    Bytes reply = vprinter::StatusReply(state, config, 2);
    ASSERT_LE(reply.size(), LM_STATUS_REPLY_MAX);
    int errors = 0;
    // The same bytes are parsed twice and only the cutter state differs: paper-out gives 270
    // within a page and nothing in the header, while printing gives 112 in both.
    EXPECT_EQ(Parse(reply, RASTER_IMAGE_CMD, &errors), k.page) << vprinter::StateText(state);
    EXPECT_EQ(Parse(reply, START_JOB_CMD, &errors), k.header) << vprinter::StateText(state);
  }
  // A tray holding other paper: a mismatch, held for a while and then dropped.
  vprinter::PrinterState ready;
  Bytes other = vprinter::StatusReply(ready, config, 9);
  int errors = 0;
  EXPECT_EQ(Parse(other, RASTER_IMAGE_CMD, &errors), u"  35|");
  EXPECT_EQ(errors, 1);
  // Moves the timer back by one millisecond more than the hold time, so the hold has run out
  // without a sleep. This has to follow the first parse of the reply, which reports the mismatch.
  LM_CurrentStatus()->mismatchTimer -= LM_CurrentJob()->tuning.mismatchMs + 1;
  EXPECT_EQ(Parse(other, RASTER_IMAGE_CMD, &errors), u"");
  EXPECT_EQ(errors, 0);
}

// An automatic tray job (every default job) on a printer out of paper: the
// tray checks hold it on the trays the printer reported, also at a query
// the printer leaves unanswered, until it reports paper again.
TEST_F(LangmonStatus, TrayChecksStandOnTheLastReportedTrays) {
  vprinter::PrinterConfig config;
  config.trays = 2;
  LM_Cutter& c = LM_CurrentJob()->cutter;
  c.autoSelect = TRUE;
  c.pageCount = 1;
  LM_CurrentStatus()->trayCount = 0;
  vprinter::PrinterState out, ready;
  out.condition = vprinter::Condition::kPaperOut;
  int errors = 0;
  // Never reported: an unanswered query holds nothing.
  EXPECT_EQ(Parse(Bytes{}, RASTER_IMAGE_CMD, &errors), u"");
  std::u16string held = Parse(vprinter::StatusReply(out, config, 2), RASTER_IMAGE_CMD, &errors);
  EXPECT_FALSE(held.empty());
  EXPECT_GT(errors, 0);
  for (const Bytes& silent : {Bytes{}, Reply(20, {{7, 3, 1, 1}})}) {
    EXPECT_EQ(Parse(silent, RASTER_IMAGE_CMD, &errors), held);
    EXPECT_GT(errors, 0);
  }
  EXPECT_EQ(Parse(vprinter::StatusReply(ready, config, 2), RASTER_IMAGE_CMD, &errors), u"");
  EXPECT_EQ(Parse(Bytes{}, RASTER_IMAGE_CMD, &errors), u"");
  EXPECT_EQ(errors, 0);
}

TEST_F(LangmonStatus, StoredJobNameAndFirmwareCancel) {
  LM_Cutter& c = LM_CurrentJob()->cutter;
  std::u16string name = u"alice:Report.txt";
  // Copies 16 characters and no terminator, so the name ends correctly only while the rest of
  // jobName is zero.
  std::copy(name.begin(), name.end(), c.jobName);
  Bytes text(FromText("alice:Report.txt"));
  text.push_back(0);
  int errors = 0;
  // The printer names the job and cancelled it.
  Bytes reply = Reply(10, {{21, 2, 1, 6 + 16}, {16, 3, 1, 1}}, text);
  // The name sits at offset 6 + 2 * 8 = 22, behind both entries. It appears in the text but is not
  // counted as an error; only code 117 is.
  EXPECT_EQ(Parse(reply, START_JOB_CMD, &errors), u"StoreName|alice:Report.txt| 117|");
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(LM_CurrentStatus()->firmwareCancel);
  // Another job's name: not this job's cancel.
  text = FromText("bob:Other");
  text.push_back(0);
  reply = Reply(10, {{21, 2, 1, 6 + 16}, {16, 3, 1, 1}}, text);
  EXPECT_EQ(Parse(reply, START_JOB_CMD, &errors), u"StoreName|bob:Other|");
  EXPECT_EQ(errors, 0);
  // The flag was set by the reply before, so this also shows that another job's reply clears it.
  EXPECT_FALSE(LM_CurrentStatus()->firmwareCancel);
  // A name running off the reply's end is cut there, never read past it.
  reply = Reply(10, {{21, 2, 1, 14}}, FromText("abc"));
  // The reply is 6 + 8 + 3 = 17 bytes with no zero after the name, so only its length can end the
  // text.
  EXPECT_EQ(Parse(reply, START_JOB_CMD, &errors), u"StoreName|abc|");
}

TEST_F(LangmonStatus, TextIsCutAtAnEntry) {
  // 200 one-byte elements of tag 0: far more codes than fit.
  Bytes reply = Reply(10, {{0, 1, 90, 14}}, Bytes(90, 1));
  int errors = 0;
  std::u16string text = Parse(reply, START_JOB_CMD, &errors);
  EXPECT_LE(text.size(), LM_STATUS_TEXT_MAX);
  // A code here takes five characters with its bar, so a remainder would mean an entry cut in the
  // middle. The error count must match the entries that were kept, not all those in the reply.
  EXPECT_EQ(text.size() % 5, 0u);
  EXPECT_EQ(static_cast<size_t>(errors), text.size() / 5);
}

TEST_F(LangmonStatus, CapabilityReplyOfTheVirtualPrinter) {
  vprinter::PrinterConfig config;
  config.trays = 3;
  config.duplexUnit = true;
  config.papers = {1, 2, 9, 130};
  config.media = {8, 9};
  config.features = {9, 3};
  config.ppm = 33;
  Bytes reply = vprinter::CapabilityReply(config);
  LM_ParseCapability(reply.data(), static_cast<DWORD>(reply.size()));
  struct Case {
    const char16_t* key;
    const char16_t* text;
  } cases[] = {{u"MARGIN", u""},        {u"TRAY", u"3|"},       {u"ACCESSORY", u"1|"},
               {u"RESOLUTION", u"600|1200|"}, {u"BITDEPTH", u"1|   2|"}, {u"PAPER", u"1|   2|   9| 130|"},
               {u"MEDIATYPE", u"8|   9|"}, {u"FEATURE", u"9|   3|"}, {u"PPM", u"33|"}};
  for (const auto& c : cases) EXPECT_EQ(Ini(u"Printer Capability", c.key), c.text) << std::string(c.key, c.key + 3);
  // A status reply is no capability answer.
  WritePrivateProfileStringW(u"Printer Capability", u"PPM", u"x", LM_ExchangePath());
  vprinter::PrinterState s;
  Bytes status = vprinter::StatusReply(s, config, 2);
  LM_ParseCapability(status.data(), static_cast<DWORD>(status.size()));
  // The marker x is still there, so the status reply did not overwrite the key.
  EXPECT_EQ(Ini(u"Printer Capability", u"PPM"), u"x");
}

TEST_F(LangmonStatus, StatusUpdatesInTheExchangeFile) {
  PortDouble port;
  g_double = &port;
  MonitorPort p{};
  p.signature = LM_PORT_SIGNATURE;
  p.state = state_;
  p.port = &port;
  p.below = DoubleMonitor();
  LM_Job* j = LM_CurrentJob();
  j->portType = LM_PORT_USB;
  j->cutter.state = RASTER_IMAGE_CMD;
  j->cutter.pageCount = 2;
  j->cutter.paperId = 2;
  j->cutter.curTray = 1;
  port.state.condition = vprinter::Condition::kPaperJam;
  EXPECT_FALSE(LM_UpdateDeviceStatus(&p));
  EXPECT_EQ(Ini(u"Printer Information", u"Message"), u"1027");
  EXPECT_EQ(Ini(u"Printer Information", u"Status"), u"260|");
  std::u16string mark = Ini(u"Printer Information", u"LastMsg");
  // The same status again writes nothing.
  WritePrivateProfileStringW(u"Printer Information", u"LastMsg", u"old", LM_ExchangePath());
  EXPECT_FALSE(LM_UpdateDeviceStatus(&p));
  EXPECT_EQ(Ini(u"Printer Information", u"LastMsg"), u"old");
  // The error clears.
  port.state.condition = vprinter::Condition::kReady;
  EXPECT_TRUE(LM_UpdateDeviceStatus(&p));
  EXPECT_EQ(Ini(u"Printer Information", u"Message"), u"1026");
  EXPECT_EQ(Ini(u"Printer Information", u"Status"), u"");
  EXPECT_NE(Ini(u"Printer Information", u"LastMsg"), u"old");
  // A lone paper mismatch is dropped at once after the continue signal.
  port.trayPaper = 9;
  EXPECT_FALSE(LM_UpdateDeviceStatus(&p));
  EXPECT_EQ(Ini(u"Printer Information", u"Status"), u"35|");
  WritePrivateProfileStringW(u"Printer Information", u"ContinuePrint", u"1", LM_ExchangePath());
  Sleep(25);  // the signal is looked for at most every 20 ms
  LM_UpdateDeviceStatus(&p);
  EXPECT_EQ(Ini(u"Printer Information", u"ContinuePrint"), u"0");
  EXPECT_TRUE(LM_UpdateDeviceStatus(&p));
  g_double = nullptr;
  (void)mark;
}

// The status monitor writes its keys while the monitor writes messages: no
// write of either process is lost and the file stays whole.
TEST(LangmonExchange, TwoProcessesWriteAtOnce) {
  // The path is fetched before the fork, so both processes work on the same file.
  LPCWSTR ini = LM_ExchangePath();
  ASSERT_TRUE(ini[0]);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child gathers failures in a flag and reports them by its exit code, because a failed
    // expectation would be recorded only in its own copy of the test state.
    bool ok = true;
    for (int i = 0; i < 200; ++i) {
      WCHAR v[16];
      StringCchPrintfW(v, 16, u"%d", i);
      // The &= does not short-circuit, so the writes go on after a failure and the contention
      // lasts for all 200 rounds.
      ok &= WritePrivateProfileStringW(u"Printer Information", u"ShowTvxSM", v, ini) != 0;
      ok &= WritePrivateProfileStringW(u"Printer Information", u"ContinuePrint", u"1", ini) != 0;
    }
    // Leaves without running exit handlers or flushing the stdio buffers copied from the parent,
    // so the child does not finish the test program a second time.
    _exit(ok ? 0 : 1);
  }
  // The parent's messages and the child's writes touch different keys of one section. If either
  // process rewrote the file from an outdated copy, the other's keys would fall back or vanish.
  for (int i = 0; i < 200; ++i) {
    WCHAR v[16];
    StringCchPrintfW(v, 16, u"%4d|", i);
    LM_CallSM(WM_SM_PSTATUS, v);
  }
  int status = 0;
  // The child must have ended before the file is read, or its last values might not be there yet.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Ini(u"Printer Information", u"ShowTvxSM"), u"199");
  EXPECT_EQ(Ini(u"Printer Information", u"ContinuePrint"), u"1");
  // The last message is 199 padded to four characters; its leading blank is lost on reading.
  EXPECT_EQ(Ini(u"Printer Information", u"Status"), u"199|");
  EXPECT_EQ(Ini(u"Printer Information", u"Message"), u"1027");
  EXPECT_NE(Ini(u"Printer Information", u"LastMsg"), u"<none>");
}

