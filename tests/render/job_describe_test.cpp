// `quorlen job describe` drives the built driver library through its
// exported entry points only, for printers installed with `quorlen printer
// add`.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <settings/devmode.h>

#include "command_runner.h"
#include "test_root.h"

namespace {

// Each line is cut at its first " = ", so a value may contain that text itself. A name printed
// twice keeps its first value, and lines without the separator are dropped.
std::map<std::string, std::string> Lines(const std::string& out) {
  std::map<std::string, std::string> f;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find(" = ");
    if (eq != std::string::npos && !f.count(line.substr(0, eq))) f[line.substr(0, eq)] = line.substr(eq + 3);
  }
  return f;
}

TEST(DriverLibrary, ExportsOnlyTheThreeEntryPoints) {
  std::string path = std::string(QUORLEN_LIB_DIR) + "/librendrv.so";
  // RTLD_NOW resolves the library's function references at once, so an unresolved one fails here
  // with the dlerror text and not at some later call.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : {"DrvEnableDriver", "DrvQueryDriverInfo", "DrvDisableDriver"}) {
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  }
  // dlsym on this handle searches the library's dependencies too, so a name exported by one of
  // those would fail the check as well.
  for (const char* name : {"DrvEnablePDEV", "DrvEscape", "Enable_FillDevData", "SetDefaultDevMode",
                           "Dbg_Trace", "MISC_GetPathName"}) {
    EXPECT_EQ(dlsym(lib, name), nullptr) << name;
  }
  dlclose(lib);
}

class JobDescribe : public ::testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so the tests can take QL as
  // installed.
  void SetUp() override {
    auto r = testcmd::Quorlen({"printer", "add", "QL", "--port", "usb://1234:5678"});
    ASSERT_EQ(r.rc, 0) << r.err;
  }
  // Describes an A4 job: paper 9 with its size in tenths of a millimetre, then the caller's
  // fields. The exit code is checked with EXPECT because a function that returns a value cannot
  // use ASSERT.
  std::map<std::string, std::string> Describe(std::vector<std::string> fields) {
    std::vector<std::string> args = {"job", "describe", "--printer", "QL", "dmPaperSize=9",
                                     "dmPaperWidth=2100", "dmPaperLength=2970"};
    args.insert(args.end(), fields.begin(), fields.end());
    auto r = testcmd::Quorlen(args);
    EXPECT_EQ(r.rc, 0) << r.err;
    auto f = Lines(r.out);
    f["out"] = r.out;
    return f;
  }
};

// In the default job 4768 dots of one bit each make the 596 stripe bytes (4768 / 8). The booklet
// case passes no NUP and still expects 2, because booklet mode sets it.
TEST_F(JobDescribe, JobOptionsAsTheDriverDerivesThem) {
  struct Case {
    const char* name;
    std::vector<std::string> fields;
    std::vector<std::pair<std::string, std::string>> expect;
  } cases[] = {
      {"default", {},
       {{"epType", "0x01010011"}, {"resolutionID", "600"}, {"HalftoneType", "1"}, {"cCopies", "1"},
        {"NUP", "1"}, {"imgScale", "1000"}, {"fMySpool", "0"}, {"NoBanding", "1"}, {"PG_Cross", "4768"},
        {"stripeBytes", "596"}, {"PG_Down", "6816"}, {"engine.ulHorzRes", "4768"},
        {"engine.iDitherFormat", "1"}, {"paper", "A4 (210 x 297 mm)"}}},
      {"4-up", {"NUP=4"},
       {{"NUP", "4"}, {"ColorMode", "2"}, {"FitToPage", "1"}, {"ScaleToPage", "9"},
        {"engine.iDitherFormat", "5"}}},
      {"booklet", {"DuplexEnable=1", "Duplex=173", "dmDuplex=2"},
       {{"BookletMode", "173"}, {"NUP", "2"}, {"epPageCollate", "1"}, {"epPageReverse", "0"},
        {"fMySpool", "1"}}},
      {"duplex", {"DuplexEnable=1", "Duplex=172", "dmDuplex=3"},
       {{"DuplexEnable", "1"}, {"DuplexMode", "172"}, {"flags", "PDEV_QUICK2PAGE_ONECOPY"}}},
      {"collated copies", {"dmCopies=3", "Copies=3", "dmCollate=1", "Collate=1"},
       {{"cCopies", "3"}, {"epPageCollate", "1"}, {"fMySpool", "1"}}},
      {"1200 dpi", {"dmPrintQuality=1200", "dmYResolution=1200"},
       {{"resolutionID", "1200"}, {"HalftoneType", "7"}, {"ClusterWidth", "64"}, {"XPhys", "9504"}}},
      {"toner saving", {"TonerSaving=1"}, {{"TonerSaving", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = Describe(c.fields);
    // f[k] is an empty string for a field that was not printed. That still fails, because no value
    // expected in this table is empty.
    for (const auto& [k, v] : c.expect) EXPECT_EQ(f[k], v) << k << "\n" << f["out"];
    EXPECT_NE(f["out"].find("Summary Job setting"), std::string::npos);
  }
}

// A printer's default record takes the system's paper setting (here a
// papersize file named by PAPERCONF) before the locale.
TEST_F(JobDescribe, DefaultPaperFollowsTheSystemPaperSetting) {
  std::string conf = testroot::Root() + "/papersize";
  setenv("LANG", "de_DE.UTF-8", 1);
  setenv("PAPERCONF", conf.c_str(), 1);
  for (const char* paper : {"letter", "a4"}) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // command runs. The German locale points to A4, so it is the letter pass that shows the file
    // winning.
    std::ofstream(conf) << "# set by the test\n" << paper << "\n";
    auto r = testcmd::Quorlen({"job", "describe", "--printer", "QL"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Lines(r.out)["paper"].substr(0, 6), std::string(paper) == "a4" ? "A4 (21" : "Letter") << r.out;
  }
  unsetenv("LANG");
  // The environment belongs to the whole process, so values left behind would reach the commands
  // of later tests.
  setenv("PAPERCONF", "/nonexistent/papersize", 1);
}

TEST_F(JobDescribe, SecurePrintingWithThePrintersFeature) {
  auto off = Describe({"SecuryEnable=1", "SecuryMode=2", "StorageID=alice", "StoragePWD=4321"});
  EXPECT_EQ(off["SecLevel"], "0");
  // A feature code is written right-aligned in four characters and closed by a bar. The request
  // above, made before this code was set, had to come out as level 0.
  ASSERT_EQ(testcmd::Quorlen({"printer", "data", "QL", "FEATURE", "--set", "   2|", "--type", "sz"}).rc, 0);
  auto on = Describe({"SecuryEnable=1", "SecuryMode=2", "StorageID=alice", "StoragePWD=4321",
                      "dmCopies=2", "Copies=2", "dmCollate=1"});
  EXPECT_EQ(on["SecLevel"], "2");
  EXPECT_EQ(on["SecID"], "alice");
  EXPECT_EQ(on["SecPassWord"], "set");
  // Two collated copies were asked for, but a secure job leaves the driver with one.
  EXPECT_EQ(on["cCopies"], "1");
  EXPECT_EQ(on["out"].find("4321"), std::string::npos) << "the password is never shown";
}

TEST_F(JobDescribe, SettingsRecordFromAFile) {
  DriverDevmode dm{};
  SetDefaultDevMode(&dm, u"QL", TRUE);
  // The default job has NUP 1, and no field is given on the command line below, so a 2 in the
  // output can only come from the file.
  dm.pdm.NUP = 2;
  std::string path = testroot::Fresh() + "/job.devmode";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(&dm), sizeof dm);
  auto r = testcmd::Quorlen({"job", "describe", "--printer", "QL", "--devmode", path});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Lines(r.out)["NUP"], "2");
  // A file shorter than its own sizes is refused, not read past.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(&dm), 600);
  EXPECT_EQ(testcmd::Quorlen({"job", "describe", "--printer", "QL", "--devmode", path}).rc, 1);
}

// Exit code 1 is for a well-formed command with a bad printer, field or value, and 2 for a command
// that is incomplete or unknown. 70000 does not fit the 16-bit dmCopies.
TEST_F(JobDescribe, RefusedInput) {
  struct Case {
    std::vector<std::string> args;
    int rc;
  } cases[] = {
      {{"job", "describe", "--printer", "Nobody"}, 1},
      {{"job", "describe", "--printer", "QL", "NoSuchField=1"}, 1},
      {{"job", "describe", "--printer", "QL", "dmCopies=70000"}, 1},
      {{"job", "describe", "--printer", "QL", "StorageID=" + std::string(40, 'x')}, 1},
      {{"job", "describe"}, 2},
      {{"job", "print"}, 2},
  };
  for (const Case& c : cases) {
    auto r = testcmd::Quorlen(c.args);
    EXPECT_EQ(r.rc, c.rc) << c.args.back() << ": " << r.err;
    if (c.rc == 1) {
      EXPECT_NE(r.err, "");
    }
  }
}

}  // namespace
