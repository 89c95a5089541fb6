// The start of every test of quorlen print: a fresh folder for the job
// files, the driver libraries where the command finds them, printers
// installed by model, and the command run as a user runs it.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <plat/jobs.h>

#include <win/winspool.h>

#include "command_runner.h"
#include "model_pages.h"
#include "printer_fixture.h"
#include "test_root.h"

namespace printtest {

class PrintCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUORLEN_LIB_DIR", QUORLEN_LIB_DIR, 1);
    dir_ = testroot::Fresh();
  }
  void Install(const std::u16string& name, const std::string& model = "ql2200dn") {
    HANDLE h = testprinter::Install(name, model);
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
  }
  // quorlen print DOCUMENTS --printer PRINTER --output OUTPUT, each option
  // after its -o.
  static testcmd::Result RunPrint(const std::vector<std::string>& documents, const std::string& printer,
                                  const std::string& output, const std::vector<std::string>& options) {
    std::vector<std::string> args{"print"};
    args.insert(args.end(), documents.begin(), documents.end());
    args.insert(args.end(), {"--printer", printer, "--output", output});
    for (const std::string& o : options) args.insert(args.end(), {"-o", o});
    return testcmd::Run("quorlen", args);
  }
  std::string dir_;
};

// A job on a slow printer (a FIFO that takes a little, then nothing) that a
// second command (`quorlen CANCEL... JOB`) cancels meanwhile.
struct CancelledOnTheWay {
  testcmd::Result printed, cancel;
  std::string read;  // what the printer took
  DWORD job = 0;     // the spooler's job; 0 when none showed (nothing cancelled)
};
inline CancelledOnTheWay CancelOnTheWay(const std::string& fifo, const std::string& printer,
                                        const std::function<testcmd::Result()>& print,
                                        const std::vector<std::string>& cancel) {
  CancelledOnTheWay out;
  std::thread printing([&] { out.printed = print(); });
  int fd = open(fifo.c_str(), O_RDONLY);
  if (fd >= 0) {
    std::string buf(65536, '\0');
    ssize_t n = read(fd, buf.data(), 4096);
    if (n > 0) out.read.assign(buf.data(), static_cast<size_t>(n));
    std::vector<plat::JobRecord> jobs;
    for (int i = 0; i < 500 && jobs.empty(); ++i) {
      jobs = plat::ListJobs(printer);
      if (jobs.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (jobs.size() == 1) {
      out.job = jobs[0].id;
      std::vector<std::string> args = cancel;
      args.push_back(std::to_string(out.job));
      out.cancel = testcmd::Run("quorlen", args);
    }
    // The rest, until the job closes its port.
    while ((n = read(fd, buf.data(), buf.size())) > 0) out.read.append(buf.data(), static_cast<size_t>(n));
    close(fd);
  }
  printing.join();
  return out;
}

}  // namespace printtest
