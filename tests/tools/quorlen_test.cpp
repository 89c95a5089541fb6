// The quorlen command's foundation subcommands: paths and printer data.
#include <gtest/gtest.h>

#include <win/winspool.h>

#include "command_runner.h"
#include "printer_fixture.h"
#include "test_root.h"

namespace {

using testcmd::Quorlen;

TEST(QuorlenPaths, PrintsEveryFolderUnderTheRoot) {
  auto r = Quorlen({"paths"});
  ASSERT_EQ(0, r.rc) << r.err;
  const std::string root = testroot::Root();
  for (const std::string& line :
       {"state_root = " + root + "/\n", "shared_documents = " + root + "/Public/Documents/\n",
        "driver = " + root + "/windows/system32/spool/drivers/x64/3/\n", "temp = " + root + "/temp/\n",
        "trace_log = " + root + "/Public/Documents/GDI_Driver.log\n"}) {
    EXPECT_NE(std::string::npos, r.out.find(line)) << line << r.out;
  }
  EXPECT_EQ(2, Quorlen({"paths", "extra"}).rc);
  EXPECT_EQ(2, Quorlen({"nonsense"}).rc);
}

TEST(QuorlenPrinterData, SetShowListAndDelete) {
  ClosePrinter(testprinter::Add(u"Office", u"FILE:", 0));

  const struct {
    std::vector<std::string> args;
    int rc;
    std::string out;
  } steps[] = {
      {{"printer", "data", "Office", "DebugLevel", "--set", "1", "--type", "dword"}, 0, "DebugLevel = 1\n"},
      {{"printer", "data", "Office", "Big", "--set", "0x100000000", "--type", "qword"}, 0, "Big = 4294967296\n"},
      {{"printer", "data", "Office", "Name", "--set", "caf\xC3\xA9", "--type", "sz"}, 0, "Name = caf\xC3\xA9\n"},
      {{"printer", "data", "Office", "Raw", "--set", "00ff10", "--type", "binary"}, 0, "Raw = 00ff10\n"},
      {{"printer", "data", "Office"}, 0, "Big = 4294967296\nDebugLevel = 1\nName = caf\xC3\xA9\nRaw = 00ff10\n"},
      {{"printer", "data", "Office", "debuglevel"}, 0, "debuglevel = 1\n"},
      {{"printer", "data", "Office", "Raw", "--delete"}, 0, ""},
      {{"printer", "data", "Office", "Raw"}, 1, ""},
      {{"printer", "data", "Office", "X", "--set", "4294967296", "--type", "dword"}, 1, ""},
      {{"printer", "data", "Office", "X", "--set", "0g", "--type", "binary"}, 1, ""},
      {{"printer", "data", "Office", "X", "--set", "1", "--type", "float"}, 2, ""},
      {{"printer", "data", "Nobody"}, 1, ""},
      {{"printer", "data"}, 2, ""},
  };
  for (const auto& s : steps) {
    auto r = Quorlen(s.args);
    std::string joined;
    for (const auto& a : s.args) joined += a + " ";
    EXPECT_EQ(s.rc, r.rc) << joined << r.err;
    EXPECT_EQ(s.out, r.out) << joined;
    if (s.rc == 1) {
      EXPECT_NE(std::string::npos, r.err.find("quorlen: ")) << joined;
    }
  }
}

}  // namespace
