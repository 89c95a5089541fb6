// The printer's queue as the status monitor uses it: the printer status it
// sets for every process, the queue's job list, and restarting a job.
#include <gtest/gtest.h>

#include <vector>

#include <win/winspool.h>

#include "printer_fixture.h"

namespace {

DWORD StatusOf(HANDLE printer) {
  DWORD needed = 0;
  // The first call fails for lack of a buffer but reports the bytes needed. That covers the
  // strings behind the structure too, so sizeof would be too small.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  EXPECT_TRUE(GetPrinterW(printer, 2, buf.data(), needed, &needed));
  return reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->Status;
}

DWORD StartJob(HANDLE printer, const char16_t* name) {
  DOC_INFO_1W doc{const_cast<LPWSTR>(name), nullptr, nullptr};
  return StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&doc));
}

TEST(PrinterQueue, TheStatusASetterGivesIsSeenOnEveryHandleAndGoesWithThePrinter) {
  HANDLE a = testprinter::Add(u"Office");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(StatusOf(a), 0u);
  DWORD out = PRINTER_STATUS_PAPER_OUT;
  // Setting a status takes level 0, the set-status command and a pointer to the value. Each of
  // these three calls breaks one of those conditions and must be refused.
  EXPECT_FALSE(SetPrinterW(a, 2, reinterpret_cast<BYTE*>(&out), PRINTER_CONTROL_SET_STATUS));
  EXPECT_FALSE(SetPrinterW(a, 0, reinterpret_cast<BYTE*>(&out), 1));
  EXPECT_FALSE(SetPrinterW(a, 0, nullptr, PRINTER_CONTROL_SET_STATUS));
  ASSERT_TRUE(SetPrinterW(a, 0, reinterpret_cast<BYTE*>(&out), PRINTER_CONTROL_SET_STATUS));
  HANDLE b = nullptr;
  // The name is matched without regard to case, and the second handle sees the status set through
  // the first.
  ASSERT_TRUE(OpenPrinterW(u"OFFICE", &b, nullptr));
  EXPECT_EQ(StatusOf(b), PRINTER_STATUS_PAPER_OUT);
  // The printer is deleted through one handle, and both handles are closed before the name is
  // added again.
  ASSERT_TRUE(DeletePrinter(b));
  ClosePrinter(b);
  ClosePrinter(a);
  HANDLE again = testprinter::Add(u"Office");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(StatusOf(again), 0u) << "a new printer of the name starts ready";
  ClosePrinter(again);
}

TEST(PrinterQueue, EnumJobsListsTheQueuedJobsOfThePrinterOnly) {
  HANDLE office = testprinter::Add(u"Office"), lab = testprinter::Add(u"Lab");
  HANDLE office2 = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Office", &office2, nullptr));
  // The Office jobs come from two handles with a Lab job started between them, so the list has to
  // go by printer, not by handle.
  DWORD first = StartJob(office, u"one"), other = StartJob(lab, u"lab"), second = StartJob(office2, u"two");
  ASSERT_TRUE(first && other && second);
  // Starting at 9 shows that the failing call itself sets the count to 0.
  DWORD needed = 0, count = 9;
  EXPECT_FALSE(EnumJobsW(office, 0, 255, 1, nullptr, 0, &needed, &count));
  EXPECT_EQ(count, 0u);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(EnumJobsW(office, 0, 255, 1, buf.data(), needed, &needed, &count));
  ASSERT_EQ(count, 2u);
  // This pointer stays good for the later calls because they refill the same buffer, which is
  // never resized.
  auto* jobs = reinterpret_cast<JOB_INFO_1W*>(buf.data());
  EXPECT_EQ(jobs[0].JobId, first);
  EXPECT_EQ(std::u16string(jobs[0].pDocument), u"one");
  EXPECT_EQ(std::u16string(jobs[0].pPrinterName), u"Office");
  EXPECT_EQ(jobs[1].JobId, second);
  // From the second on, one at most; an ended job is no longer queued.
  ASSERT_TRUE(EnumJobsW(office, 1, 1, 1, buf.data(), needed, &needed, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(jobs[0].JobId, second);
  // Job level 2 is refused even though the buffer is large enough for level 1.
  EXPECT_FALSE(EnumJobsW(office, 0, 255, 2, buf.data(), static_cast<DWORD>(buf.size()), &needed, &count));
  ASSERT_TRUE(EndDocPrinter(office));
  ASSERT_TRUE(EnumJobsW(office, 0, 255, 1, buf.data(), static_cast<DWORD>(buf.size()), &needed, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(jobs[0].JobId, second);

  // The restart is asked for on one handle and read back through the other, as a bit among the
  // job's status flags.
  ASSERT_TRUE(SetJobW(office2, second, 0, nullptr, JOB_CONTROL_RESTART));
  ASSERT_TRUE(EnumJobsW(office, 0, 255, 1, buf.data(), static_cast<DWORD>(buf.size()), &needed, &count));
  EXPECT_TRUE(jobs[0].Status & JOB_STATUS_RESTART);
  // The jobs on these two handles were never ended, so they are aborted before the handles are
  // closed.
  for (HANDLE h : {office2, lab}) {
    AbortPrinter(h);
    ClosePrinter(h);
  }
  ClosePrinter(office);
}

}  // namespace
