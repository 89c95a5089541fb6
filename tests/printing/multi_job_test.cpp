// Several print jobs at once in one process, as a print server runs them:
// eight threads, each a job of its own (print host, device context, driver
// instance, spooler job, port), two to each of four network printers on
// loopback. Every job completes and the printer receives every page of it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <plat/codepage.h>
#include <plat/jobs.h>
#include <plat/portsink.h>
#include <printhost/printhost.h>
#include <win/winspool.h>

#include "loopback_listener.h"
#include "printer_fixture.h"
#include "stream_pages.h"
#include "test_root.h"

namespace {

constexpr int kPrinters = 4;
constexpr int kJobsPerPrinter = 2;

// A network printer that takes each connection whole, one after the other.
struct Printer {
  testnet::Listener listener;
  std::vector<std::string> connections;
  std::thread thread;

  void Start(int jobs) {
    thread = std::thread([this, jobs] {
      for (int j = 0; j < jobs; ++j) {
        int c = accept(listener.fd, nullptr, nullptr);
        if (c < 0) return;
        std::string got;
        char buf[65536];
        ssize_t n;
        while ((n = read(c, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        close(c);
        connections.push_back(std::move(got));
      }
    });
  }
};

// A text document of pages pages, each line naming its job.
std::string Document(const std::string& dir, int job, int pages) {
  std::string path = dir + "/job" + std::to_string(job) + ".txt";
  std::ofstream out(path);
  for (int p = 1; p <= pages; ++p) {
    for (int l = 0; l < 40; ++l) out << "Job " << job << ", page " << p << ", line " << l << "\n";
    if (p < pages) out << "\f";
  }
  return path;
}

struct Outcome {
  DWORD id = 0;
  int rc = -1;
  bool ended = false;
  std::string reason;
};

Outcome Print(const std::string& printer, const std::string& document) {
  Outcome o;
  printhost::Request request;
  request.documents = {document};
  request.printer = printer;
  printhost::Job job;
  o.rc = printhost::Prepare(request, &job, &o.reason);
  if (o.rc != printhost::kOk) return o;
  if (!printhost::StartJob(&job, &o.reason)) {
    o.rc = printhost::kRefused;
    return o;
  }
  o.id = job.id;
  o.rc = printhost::RunJob(&job, &o.reason);
  std::string ignored;
  o.ended = printhost::EndJob(&job, o.rc == printhost::kOk, o.rc == printhost::kOk ? &o.reason : &ignored);
  return o;
}

TEST(MultiJob, EightJobsOnFourPrintersFromEightThreads) {
  setenv("QUORLEN_LIB_DIR", QUORLEN_LIB_DIR, 1);
  plat::PortLimits limits;
  limits.readTimeoutMs = 100;  // the printers send no replies
  plat::SetPortLimits(limits);
  std::string dir = testroot::Fresh();
  std::vector<Printer> printers(kPrinters);
  for (int p = 0; p < kPrinters; ++p) {
    ASSERT_GE(printers[p].listener.fd, 0);
    HANDLE h = testprinter::Install(plat::FromUtf8("Net " + std::to_string(p)), "ql2200dn",
                                    printers[p].listener.Uri("socket"));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    printers[p].Start(kJobsPerPrinter);
  }
  constexpr int kJobs = kPrinters * kJobsPerPrinter;
  std::vector<Outcome> outcomes(kJobs);
  std::vector<std::string> documents;
  for (int j = 0; j < kJobs; ++j) documents.push_back(Document(dir, j, 1 + j % 3));
  std::vector<std::thread> threads;
  for (int j = 0; j < kJobs; ++j) {
    threads.emplace_back([&, j] { outcomes[j] = Print("Net " + std::to_string(j % kPrinters), documents[j]); });
  }
  for (std::thread& t : threads) t.join();
  for (Printer& p : printers) p.thread.join();

  for (int j = 0; j < kJobs; ++j) {
    SCOPED_TRACE("job " + std::to_string(j));
    EXPECT_EQ(outcomes[j].rc, printhost::kOk) << outcomes[j].reason;
    EXPECT_TRUE(outcomes[j].ended) << outcomes[j].reason;
    auto record = plat::FindJob(outcomes[j].id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE) << record->problem;
    EXPECT_EQ(record->pages, static_cast<DWORD>(1 + j % 3));
  }
  // Each printer got its two jobs, one connection each, one after the
  // other, every page whole.
  for (int p = 0; p < kPrinters; ++p) {
    SCOPED_TRACE("printer " + std::to_string(p));
    ASSERT_EQ(printers[p].connections.size(), static_cast<size_t>(kJobsPerPrinter));
    std::vector<size_t> pages;
    for (const std::string& bytes : printers[p].connections) {
      streampages::Pages seen = streampages::Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      EXPECT_TRUE(seen.findings.empty()) << seen.Report();
      EXPECT_EQ(seen.jobs.size(), 1u);
      pages.push_back(seen.pages.size());
    }
    // Jobs p and p + 4 went to printer p: 1 + p % 3 and 1 + (p + 4) % 3 pages.
    std::vector<size_t> want{static_cast<size_t>(1 + p % 3), static_cast<size_t>(1 + (p + kPrinters) % 3)};
    std::sort(pages.begin(), pages.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(pages, want);
  }
}

}  // namespace
