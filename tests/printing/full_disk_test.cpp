// A spooled job whose spool folder's disk is full fails with that reason
// and ends in error, not as cancelled with "could not end the document".
#include <cerrno>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <plat/fault_hooks.h>
#include <plat/jobs.h>
#include <printhost/printhost.h>
#include <win/winspool.h>

#include "printer_fixture.h"
#include "test_root.h"

namespace {

TEST(FullDisk, SpooledJobOnAFullDiskFailsWithTheReason) {
  setenv("QUORLEN_LIB_DIR", QUORLEN_LIB_DIR, 1);
  const std::string dir = testroot::Fresh();
  HANDLE h = testprinter::Install(u"Desk", "ql2200dn");
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  const std::string doc = dir + "/three.txt";
  std::ofstream(doc) << "one\ftwo\fthree\n";
  // The pages of a spooled job wait in a folder of their own below the
  // shared documents folder, one file each, named by its number: the disk
  // fills up at the first.
  plat::SetWriteFaultHook([](const std::string& path) {
    size_t at = path.find("/Public/Documents/"), name = path.rfind('/') + 1;
    bool page = path.size() - name == 8 && path.find_first_not_of("0123456789", name) == std::string::npos;
    return at != std::string::npos && page ? ENOSPC : 0;
  });
  printhost::Request request;
  request.documents = {doc};
  request.printer = "Desk";
  request.output = dir + "/job.prn";
  request.jobOptions = {"output-order=reverse"};
  printhost::Job job;
  std::string reason;
  ASSERT_EQ(printhost::Prepare(request, &job, &reason), printhost::kOk) << reason;
  ASSERT_TRUE(printhost::StartJob(&job, &reason)) << reason;
  EXPECT_EQ(printhost::RunJob(&job, &reason), printhost::kRefused);
  plat::SetWriteFaultHook(nullptr);
  EXPECT_NE(reason.find("no space left in the spool folder"), std::string::npos) << reason;
  std::string ignored;
  printhost::EndJob(&job, false, &ignored);
  auto record = plat::FindJob(job.id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, JOB_STATUS_ERROR);
  EXPECT_NE(record->problem.find("no space left"), std::string::npos) << record->problem;
}

}  // namespace
