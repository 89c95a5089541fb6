// How a job on a raw TCP printer ends: only once the printer has read it
// (closed its side in answer to ours), and with the one end a cancel that
// races the job's end leaves true.
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <plat/codepage.h>
#include <plat/jobs.h>
#include <plat/portsink.h>
#include <plat/state.h>
#include <support/misc.h>
#include <win/winbase.h>
#include <win/winspool.h>

#include "command_runner.h"
#include "loopback_listener.h"
#include "printer_fixture.h"
#include "test_root.h"

namespace {

using testnet::Listener;

void ShortTimeouts() {
  plat::PortLimits limits;
  limits.connectTimeoutMs = 2000;
  limits.busyRetries = 0;
  limits.ioTimeoutMs = 1000;
  plat::SetPortLimits(limits);
}

DWORD Start(HANDLE h) {
  std::u16string name = u"report.pdf";
  DOC_INFO_1W doc{name.data(), nullptr, nullptr};
  return StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
}

bool WriteAll(HANDLE h, size_t size) {
  std::vector<BYTE> data(size, 0x5A);
  for (size_t done = 0; done < size;) {
    DWORD written = 0;
    DWORD take = static_cast<DWORD>(std::min<size_t>(65536, size - done));
    if (!WritePrinter(h, data.data() + done, take, &written) || !written) return false;
    done += written;
  }
  return true;
}

// Reads until the sender's end.
void Drain(int c) {
  BYTE buf[65536];
  while (read(c, buf, sizeof buf) > 0) {
  }
}

// 64 KB fit into the socket buffers of loopback: all acknowledged, none
// read. The job fails within the i/o time-out instead of passing for
// printed; a printer that reads it all and closes prints it.
TEST(JobEnd, PrinterThatNeverReadsFailsTheJob) {
  ShortTimeouts();
  for (bool reads : {false, true}) {
    SCOPED_TRACE(reads ? "reads and closes" : "never reads");
    Listener l;
    std::atomic<bool> ended{false};
    std::thread printer([&] {
      int c = accept(l.fd, nullptr, nullptr);
      if (reads) Drain(c);
      while (!reads && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      close(c);
    });
    HANDLE h = testprinter::AddTcp(reads ? u"Reader" : u"Sleeper", "127.0.0.1", PORT_PROTOCOL_RAWTCP,
                                   static_cast<DWORD>(l.port));
    ASSERT_NE(h, nullptr);
    DWORD id = Start(h);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(WriteAll(h, 64 << 10));
    BOOL printed = EndDocPrinter(h);
    ended = true;
    printer.join();
    auto job = plat::FindJob(id);
    ASSERT_TRUE(job);
    if (reads) {
      EXPECT_TRUE(printed);
      EXPECT_EQ(job->status, JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE);
    } else {
      EXPECT_FALSE(printed);
      EXPECT_EQ(job->status, JOB_STATUS_ERROR);
      EXPECT_NE(job->problem.find("may not have read the job"), std::string::npos) << job->problem;
    }
    ClosePrinter(h);
  }
}

// The printer has read the whole job and is about to close when the cancel
// comes: the cancel is refused (exit 1, the job prints) rather than
// accepted and then overwritten by "printed".
TEST(JobEnd, CancelOfAJobHandedWholeToThePrinterIsRefused) {
  ShortTimeouts();
  Listener l;
  testcmd::Result cancel;
  DWORD id = 0;
  std::thread printer([&] {
    int c = accept(l.fd, nullptr, nullptr);
    Drain(c);
    cancel = testcmd::Run("quorlen", {"job", "cancel", std::to_string(id)});
    close(c);
  });
  HANDLE h = testprinter::AddTcp(u"Net", "127.0.0.1", PORT_PROTOCOL_RAWTCP, static_cast<DWORD>(l.port));
  ASSERT_NE(h, nullptr);
  id = Start(h);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(WriteAll(h, 20000));
  BOOL ended = EndDocPrinter(h);
  printer.join();
  EXPECT_EQ(cancel.rc, 1) << cancel.err;
  EXPECT_NE(cancel.err.find("sent whole to the printer"), std::string::npos) << cancel.err;
  EXPECT_TRUE(ended);
  auto job = plat::FindJob(id);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->status, JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE);
  ClosePrinter(h);
}

// A file port whose disk fills up (here: the file size limit) fails the
// job and leaves no partial job file behind.
TEST(JobEnd, FilePortOnAFullDiskLeavesNoPartialFile) {
  const std::string path = testroot::Fresh() + "/port.prn";
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 100000;
    setrlimit(RLIMIT_FSIZE, &limit);
    DWORD error = 0;
    std::string reason;
    auto sink = plat::OpenPortSink("file://" + path, plat::PortJob{1, "report.pdf", "alice", "desk"}, &error, &reason);
    if (!sink) _exit(3);
    std::vector<BYTE> data(300000, 0x5A);
    bool wrote = sink->Write(data.data(), static_cast<DWORD>(data.size()), &error) == static_cast<long>(data.size());
    wrote = wrote && sink->Write(data.data(), static_cast<DWORD>(data.size()), &error) > 0;
    sink->Finish(wrote);
    _exit(wrote ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "a partial job file is left";
}

// A new state root and its store, which holds the page key and the
// accounting password, are readable by their user only.
TEST(StateRoot, NewRootAndStoreArePrivate) {
  const std::string root = testroot::Fresh() + "/new/root";
  const char* before = getenv("QUORLEN_ROOT");
  const std::string saved = before ? before : "";
  setenv("QUORLEN_ROOT", root.c_str(), 1);
  testcmd::Result r = testcmd::Run("quorlen", {"printer", "list"});
  setenv("QUORLEN_ROOT", saved.c_str(), 1);
  EXPECT_EQ(r.rc, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(stat(root.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((root + "/spooler.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The printer's status follows the end of a job whose program was killed
// while the language monitor held it: no monitor running, nothing held, and
// no lock file of the job left behind.
TEST(JobEnd, KilledHeldJobLeavesNoRunningMonitorOrLock) {
  const std::string root = testroot::Root();
  const std::string fifo = root + "/nobody-reads.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = root + "/a.txt";
  std::ofstream(text) << "hello\n";
  ASSERT_EQ(testcmd::Quorlen({"printer", "add", "Stuck", "--port", "file://" + fifo}).rc, 0);
  const std::string quorlen = std::string(QUORLEN_BIN_DIR) + "/quorlen";
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execl(quorlen.c_str(), quorlen.c_str(), "print", text.c_str(), "--printer", "Stuck", nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  DWORD id = 0;
  for (int i = 0; i < 500 && !id; ++i) {
    for (const auto& job : plat::ListJobs("Stuck")) id = job.id;
    if (!id) usleep(10000);
  }
  ASSERT_NE(id, 0u);
  // What the monitor writes while it holds the job for paper out.
  WCHAR ini[MAX_PATH + 1] = {};
  ASSERT_TRUE(MISC_GetPathName(ini, MAX_PATH, PATH_SHARED_DOCS | PATH_EXCHANGE_INI));
  const std::u16string number = plat::FromUtf8(std::to_string(id));
  WritePrivateProfileStringW(u"Job Information", u"LMRun", u"1", ini);
  WritePrivateProfileStringW(u"Job Information", u"JobID", number.c_str(), ini);
  WritePrivateProfileStringW(u"Printer Information", u"Status", u" 270|", ini);
  WritePrivateProfileStringW(u"Printer Information", u"Message", u"1027", ini);
  ASSERT_NE(testcmd::Quorlen({"printer", "status", "Stuck"}).out.find("held = yes"), std::string::npos);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  testcmd::Result status = testcmd::Quorlen({"printer", "status", "Stuck"});
  EXPECT_NE(status.out.find("monitor = idle"), std::string::npos) << status.out;
  EXPECT_EQ(status.out.find("held"), std::string::npos) << status.out;
  EXPECT_NE(access((plat::StateRoot() + "locks/job-" + std::to_string(id) + ".lock").c_str(), F_OK), 0);
}

}  // namespace
