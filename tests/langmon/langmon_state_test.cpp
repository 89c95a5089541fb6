// A process serves many printers one document after another, for days, as
// a print server or a whole test program does: what one port's documents
// leave behind (the spooler's cached answers, the exchange file's path, the
// document flag) is that port's, and goes when the port closes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <plat/state.h>

#include "port_double.h"
#include "test_root.h"

using namespace lmtest;

namespace {

HANDLE OpenPort(const char16_t* name) {
  MONITOR below = DoubleMonitor();
  std::u16string port = name;
  HANDLE h = nullptr;
  EXPECT_TRUE(PJLMonOpenPortEx(port.data(), nullptr, &h, &below));
  return h;
}

// Moves the process to a new, empty state root (a new spooler store whose
// job numbers start again).
std::string MoveToNewRoot() {
  plat::ResetStateRoot();
  std::string root = testroot::Fresh();
  setenv("QUORLEN_ROOT", root.c_str(), 1);
  plat::ResetStateRoot();
  plat::StateRoot();
  return root;
}

}  // namespace

TEST(LangmonState, ACancelledJobLeavesNothingForTheNextPrinters) {
  PortDouble port;
  g_double = &port;
  LM_SetTuning(Fast());
  Bytes stream = sb::Job(sb::TwoPageJob());
  DWORD first = 0;
  {
    Printer printer(u"LM Printer", u"USB001");
    first = printer.NewJob();
    ASSERT_TRUE(SetJobW(printer.handle, first, 0, nullptr, JOB_CONTROL_DELETE));
    HANDLE h = OpenPort(u"USB001");
    JobRun cancelled = RunDocument(h, printer.name, first, stream, stream.size());
    EXPECT_EQ(cancelled.error, ERROR_PRINT_CANCELLED);
    PJLMonClosePort(h);
  }
  // At once, in a new store: the same job number on the port opened again
  // is a new job, and its keys go to the new root's exchange file.
  std::string root = MoveToNewRoot();
  {
    std::lock_guard l(port.m);
    port.sink.clear();
  }
  Printer printer(u"LM Printer", u"USB001");
  DWORD again = printer.NewJob();
  ASSERT_EQ(again, first);
  HANDLE h = OpenPort(u"USB001");
  JobRun run = RunDocument(h, printer.name, again, stream, stream.size());
  PJLMonClosePort(h);
  EXPECT_TRUE(run.started && run.writesOk) << run.error;
  {
    std::lock_guard l(port.m);
    EXPECT_EQ(port.sink, Concat(stream, QueueBlock(0)));
  }
  std::u16string exchange(LM_ExchangePath());
  EXPECT_EQ(std::string(exchange.begin(), exchange.end()).rfind(root, 0), 0u);
  EXPECT_EQ(Ini(u"Printer Information", u"Message"), u"1026");
  EXPECT_EQ(Ini(u"Job Information", u"LMRun"), u"0");
  g_double = nullptr;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// A port kept open asks the spooler afresh for each document: a job number
// seen cancelled a moment ago may stand for a new job (a restarted one, or
// one of a new store).
TEST(LangmonState, EachDocumentAsksTheSpoolerAfresh) {
  PortDouble port;
  g_double = &port;
  LM_SetTuning(Fast());
  Bytes stream = sb::Job(sb::TwoPageJob());
  HANDLE h = OpenPort(u"USB001");
  DWORD first = 0;
  {
    Printer printer(u"LM Printer", u"USB001");
    first = printer.NewJob();
    ASSERT_TRUE(SetJobW(printer.handle, first, 0, nullptr, JOB_CONTROL_DELETE));
    EXPECT_EQ(RunDocument(h, printer.name, first, stream, stream.size()).error, ERROR_PRINT_CANCELLED);
  }
  std::string root = MoveToNewRoot();
  Printer printer(u"LM Printer", u"USB001");
  DWORD again = printer.NewJob();
  ASSERT_EQ(again, first);
  JobRun run = RunDocument(h, printer.name, again, stream, stream.size());
  EXPECT_TRUE(run.started && run.writesOk) << run.error;
  PJLMonClosePort(h);
  g_double = nullptr;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// A port closed in the middle of its document lets the other ports' work on.
TEST(LangmonState, PortClosedInADocumentFreesTheMonitor) {
  PortDouble port;
  g_double = &port;
  LM_SetTuning(Fast());
  Printer printer(u"LM Printer", u"USB001");
  DWORD job = printer.NewJob();
  std::u16string name = printer.name, doc = u"doc";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  HANDLE gone = OpenPort(u"USB001");
  ASSERT_TRUE(PJLMonStartDocPort(gone, name.data(), job, 1, reinterpret_cast<BYTE*>(&info)));
  ASSERT_TRUE(PJLMonClosePort(gone));

  HANDLE other = OpenPort(u"USB002");
  Bytes stream = sb::Job(sb::TwoPageJob());
  DWORD next = printer.NewJob();
  auto done = std::async(std::launch::async, [&] { return RunDocument(other, name, next, stream, stream.size()); });
  if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Still waiting for the closed port's document: it would wait for ever.
    ADD_FAILURE() << "the next document never started";
    std::quick_exit(1);
  }
  JobRun run = done.get();
  EXPECT_TRUE(run.started && run.writesOk);
  PJLMonClosePort(other);
  g_double = nullptr;
}
