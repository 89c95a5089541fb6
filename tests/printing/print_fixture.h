// The start of every test of quorlen print: a fresh folder for the job
// files, the driver libraries where the command finds them, printers
// installed by model, and the command run as a user runs it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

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

}  // namespace printtest
