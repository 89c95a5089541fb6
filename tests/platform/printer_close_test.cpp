// A job ends with the printer handle it was started on, and with no other.
#include <gtest/gtest.h>

#include <vector>

#include <win/winspool.h>

#include "printer_fixture.h"

namespace {

DWORD StartJob(HANDLE printer, const char16_t* name) {
  // The structure wants a writable string pointer, hence the cast. The two nulls leave output file
  // and data type unset.
  DOC_INFO_1W doc{const_cast<LPWSTR>(name), nullptr, nullptr};
  return StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&doc));
}

std::vector<DWORD> QueuedJobs(HANDLE printer) {
  DWORD needed = 0, count = 0;
  // The call without a buffer only asks for the size. An empty queue needs 0 bytes and returns the
  // empty list before the second call.
  EnumJobsW(printer, 0, 255, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buf(needed);
  std::vector<DWORD> ids;
  if (needed == 0 || !EnumJobsW(printer, 0, 255, 1, buf.data(), needed, &needed, &count)) return ids;
  auto* jobs = reinterpret_cast<JOB_INFO_1W*>(buf.data());
  // The ids are copied out because the records lie in a buffer that goes with this function.
  for (DWORD i = 0; i < count; ++i) ids.push_back(jobs[i].JobId);
  return ids;
}

TEST(PrinterClose, AJobStillRunningEndsWithItsHandleOnly) {
  HANDLE watcher = testprinter::Add(u"Office");
  ASSERT_NE(watcher, nullptr);
  HANDLE a = nullptr, b = nullptr, idle = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Office", &a, nullptr));
  ASSERT_TRUE(OpenPrinterW(u"Office", &b, nullptr));
  ASSERT_TRUE(OpenPrinterW(u"Office", &idle, nullptr));
  DWORD first = StartJob(a, u"one"), second = StartJob(b, u"two");
  ASSERT_TRUE(first && second);
  ASSERT_EQ(QueuedJobs(watcher), (std::vector<DWORD>{first, second}));

  // This handle started no job, so closing it must leave both jobs queued.
  ASSERT_TRUE(ClosePrinter(idle));
  EXPECT_EQ(QueuedJobs(watcher), (std::vector<DWORD>{first, second}));
  // No EndDocPrinter came before, so it is the close that takes the first job out of the queue.
  ASSERT_TRUE(ClosePrinter(a));
  EXPECT_EQ(QueuedJobs(watcher), std::vector<DWORD>{second});

  ASSERT_TRUE(EndDocPrinter(b));
  ASSERT_TRUE(ClosePrinter(b));
  EXPECT_TRUE(QueuedJobs(watcher).empty());
  ClosePrinter(watcher);
}

}  // namespace
