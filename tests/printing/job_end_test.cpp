// How a job on a raw TCP printer ends: only once the printer has read it
// (closed its side in answer to ours), and with the one end a cancel that
// races the job's end leaves true.
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <plat/jobs.h>
#include <plat/portsink.h>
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

}  // namespace
