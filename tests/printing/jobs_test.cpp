// Spooler jobs in the store: cancel from another process (the running job
// sees it through GetJobW and its next write), the job list, the short
// history of ended jobs, jobs whose program was killed, and the default
// printer.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <plat/jobs.h>
#include <plat/jobsink.h>
#include <win/winspool.h>

#include "command_runner.h"
#include "printer_fixture.h"
#include "test_root.h"

namespace {

// Drives jobs through the spooler calls in this process and reads them back three ways: with
// GetJobW, with plat's job functions, and through the quorlen command run as a program of its own,
// which shares the job store with the test. Start opens a document on a printer handle and returns
// the job id, 0 on failure. The job then runs until EndDocPrinter is called on that handle, or
// until the program holding it dies. The tests follow a job over these ends and check its status,
// its end time and what the command prints.
DWORD Start(HANDLE h, std::u16string name = u"letter.txt") {
  DOC_INFO_1W doc{name.data(), nullptr, nullptr};
  return StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
}

// Asks GetJobW twice: first without a buffer to learn the size, then with one large enough for the
// record and the strings it points to. All bits set stands for a job that cannot be read.
DWORD StatusOf(HANDLE h, DWORD id) {
  DWORD needed = 0;
  GetJobW(h, id, 1, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed ? needed : 1);
  if (!GetJobW(h, id, 1, buf.data(), needed, &needed)) return 0xFFFFFFFF;
  return reinterpret_cast<JOB_INFO_1W*>(buf.data())->Status;
}

TEST(Jobs, CancelFromAnotherProcessEndsTheRunningJob) {
  HANDLE h = testprinter::Add(u"Office");
  ASSERT_NE(h, nullptr);
  DWORD id = Start(h);
  ASSERT_NE(id, 0u);
  // The 100 bytes are what the job list must show below as "100 bytes".
  BYTE data[100] = {1, 2, 3};
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(h, data, sizeof data, &written));
  // The page count is set by hand, since these raw bytes go through no driver that would count
  // pages.
  ASSERT_TRUE(plat::SetJobPages(id, 3));
  EXPECT_EQ(StatusOf(h, id) & JOB_STATUS_DELETING, 0u);

  auto list = testcmd::Run("quorlen", {"job", "list", "Office"});
  EXPECT_EQ(list.rc, 0) << list.err;
  EXPECT_NE(list.out.find(std::to_string(id) + "\tOffice\tletter.txt\t"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("3 pages\t100 bytes\tprinting"), std::string::npos) << list.out;

  auto cancel = testcmd::Run("quorlen", {"job", "cancel", std::to_string(id)});
  EXPECT_EQ(cancel.rc, 0) << cancel.err;
  // What the driver's cancel check and the engine's abort check read.
  EXPECT_NE(StatusOf(h, id) & JOB_STATUS_DELETING, 0u);
  // Cleared first, so that the code read below can only come from this WritePrinter.
  SetLastError(0);
  EXPECT_FALSE(WritePrinter(h, data, sizeof data, &written));
  EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
  // Ending a cancelled job reports failure but still closes it: the status goes from deleting to
  // exactly deleted, and the job's data file is gone.
  EXPECT_FALSE(EndDocPrinter(h));
  EXPECT_EQ(StatusOf(h, id), JOB_STATUS_DELETED);
  EXPECT_NE(access(plat::JobDataPath(id).c_str(), F_OK), 0);

  list = testcmd::Run("quorlen", {"job", "list"});
  EXPECT_NE(list.out.find("\tcancelled\t"), std::string::npos) << list.out;
  // Ended jobs, unknown ids and bad words.
  EXPECT_EQ(testcmd::Run("quorlen", {"job", "cancel", std::to_string(id)}).rc, 1);
  // Exit code 1 is for a well-formed request about a job or printer that is not there or has
  // ended, 2 for an argument that is no job number.
  EXPECT_EQ(testcmd::Run("quorlen", {"job", "cancel", "999"}).rc, 1);
  EXPECT_EQ(testcmd::Run("quorlen", {"job", "cancel", "x"}).rc, 2);
  EXPECT_EQ(testcmd::Run("quorlen", {"job", "list", "Nobody"}).rc, 1);
  ClosePrinter(h);
}

TEST(Jobs, HistoryKeepsTheLatestEndedJobs) {
  HANDLE h = testprinter::Add(u"Busy");
  ASSERT_NE(h, nullptr);
  DWORD running = Start(h, u"running");
  // The running job keeps its document open on h for the whole loop, so the short jobs need a
  // handle of their own.
  HANDLE h2 = nullptr;
  std::u16string name = u"Busy";
  ASSERT_TRUE(OpenPrinterW(name.c_str(), &h2, nullptr));
  DWORD first = 0, last = 0;
  for (int i = 0; i < plat::kJobHistory + 5; ++i) {
    // The letters start again after 26 jobs, so a name may occur twice; the checks go by id.
    last = Start(h2, u"job" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)));
    if (!first) first = last;
    ASSERT_TRUE(EndDocPrinter(h2));
  }
  auto jobs = plat::ListJobs("Busy");
  // With a limit of 10, for example, 15 jobs end and the list holds 10 of them plus the running
  // one, 11 in all.
  EXPECT_EQ(jobs.size(), static_cast<size_t>(plat::kJobHistory + 1));
  EXPECT_FALSE(plat::FindJob(first));
  ASSERT_TRUE(plat::FindJob(last));
  EXPECT_EQ(plat::FindJob(last)->status, JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE);
  ASSERT_TRUE(plat::FindJob(running));  // a running job is never forgotten
  EXPECT_EQ(plat::FindJob(running)->ended, 0);
  ClosePrinter(h2);
  ClosePrinter(h);
}

// A job whose program was killed ends in error (or as cancelled, when it
// was being cancelled) the next time anybody reads it, instead of showing
// as printing for ever.
TEST(Jobs, JobsOfAKilledProgramEnd) {
  std::string root = testroot::Root();
  std::string fifo = root + "/nobody-reads.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string text = root + "/a.txt";
  FILE* f = std::fopen(text.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("hello\n", f);
  std::fclose(f);
  ASSERT_EQ(testcmd::Quorlen({"printer", "add", "Stuck", "--port", "file://" + fifo}).rc, 0);
  for (bool cancelFirst : {false, true}) {
    SCOPED_TRACE(cancelFirst ? "cancelled" : "running");
    // The print waits to open the port, which nobody reads.
    std::string quorlen = std::string(QUORLEN_BIN_DIR) + "/quorlen";
    // Forked here instead of run through testcmd, because the test needs the process id to kill
    // the program in the middle of its job.
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execl(quorlen.c_str(), quorlen.c_str(), "print", text.c_str(), "--printer", "Stuck", nullptr);
      // _exit leaves the child without running the exit handlers and buffered output it inherited
      // from the test program.
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    DWORD id = 0;
    // Polls for up to about five seconds, 500 times 10 ms, until the child has made its job.
    for (int i = 0; i < 500 && !id; ++i) {
      for (const auto& job : plat::ListJobs("Stuck")) {
        // The job killed in the first round is still listed in the second, so ended jobs are
        // passed over.
        if (!(job.status & (JOB_STATUS_ERROR | JOB_STATUS_DELETED))) id = job.id;
      }
      if (!id) usleep(10000);
    }
    ASSERT_NE(id, 0u);
    EXPECT_EQ(plat::FindJob(id)->ended, 0);  // its program still runs
    if (cancelFirst) {
      EXPECT_EQ(testcmd::Quorlen({"job", "cancel", std::to_string(id)}).rc, 0);
    }
    // SIGKILL cannot be caught, so the program has no chance to end its job itself.
    kill(pid, SIGKILL);
    // Reaped before the job is read: until then the dead child still exists as a zombie process.
    waitpid(pid, nullptr, 0);
    auto job = plat::FindJob(id);
    ASSERT_TRUE(job);
    if (cancelFirst) {
      EXPECT_EQ(job->status, JOB_STATUS_DELETED);
    } else {
      EXPECT_EQ(job->status, JOB_STATUS_ERROR);
      EXPECT_NE(job->problem.find("ended before the job did"), std::string::npos) << job->problem;
    }
    EXPECT_NE(job->ended, 0);
  }
}

TEST(Jobs, DefaultPrinterIsSetShownAndForgottenWithItsPrinter) {
  EXPECT_EQ(testcmd::Run("quorlen", {"printer", "default"}).rc, 1);
  HANDLE h = testprinter::Add(u"Front Desk");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(testcmd::Run("quorlen", {"printer", "default", "Nobody"}).rc, 1);
  // The name is matched without regard to case, and the answer shows it as the printer was added.
  auto set = testcmd::Run("quorlen", {"printer", "default", "front desk"});
  EXPECT_EQ(set.rc, 0) << set.err;
  EXPECT_EQ(set.out, "default = Front Desk\n");
  EXPECT_EQ(testcmd::Run("quorlen", {"printer", "default"}).out, "default = Front Desk\n");
  ASSERT_TRUE(DeletePrinter(h));
  ClosePrinter(h);
  EXPECT_EQ(testcmd::Run("quorlen", {"printer", "default"}).rc, 1);
}

}  // namespace
