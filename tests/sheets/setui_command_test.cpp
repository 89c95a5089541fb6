// quorlen document properties and quorlen printer properties: a script
// plays the person, the record the sheet returns is written, cancel and
// refused actions write nothing, and a job printed with the record prints
// as the sheet chose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <settings/devmode.h>
#include <support/misc.h>

#include "../printing/model_pages.h"
#include "command_runner.h"
#include "printer_fixture.h"
#include "test_root.h"

namespace {

class PropertiesCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUORLEN_LIB_DIR", QUORLEN_LIB_DIR, 1);
    setenv("QUORLEN_UI", "headless", 1);
    dir_ = testroot::Fresh();
    HANDLE h = testprinter::Install(u"QL");
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
  }
  std::string Script(const std::string& text) {
    std::string path = dir_ + "/script" + std::to_string(++scripts_) + ".txt";
    std::ofstream(path) << text;
    return path;
  }
  std::vector<BYTE> Record(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string dir_;
  int scripts_ = 0;
};

TEST_F(PropertiesCommand, AScriptOfSettingsEndsWithOkAndTheRecordPrintsAsChosen) {
  // Landscape, 2 copies; Letter from the manual tray on thick paper.
  std::string script = Script(
      "# the Basic page\nclick 503\ntype 506 2\nleave\npage 1\n"
      "choose 552 1   # Letter\nchoose 557 2   # Manual Tray\nchoose 554 5   # Thick\n");
  std::string out = dir_ + "/chosen.devmode";
  auto r = testcmd::Quorlen({"document", "properties", "QL", "--script", script, "--output", out});
  ASSERT_EQ(r.rc, 0) << r.err;
  auto bytes = Record(out);
  ASSERT_EQ(bytes.size(), sizeof(DriverDevmode));
  const auto* dm = reinterpret_cast<const DriverDevmode*>(bytes.data());
  EXPECT_EQ(dm->dm.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(dm->dm.dmCopies, 2);
  EXPECT_EQ(dm->dm.dmPaperSize, 1);
  EXPECT_EQ(dm->dm.dmDefaultSource, 4);
  EXPECT_EQ(dm->dm.dmMediaType, 258u);

  std::string text = dir_ + "/letter.txt";
  std::ofstream(text) << "A page printed with the sheet's settings.\n";
  std::string job = dir_ + "/job.prn";
  r = testcmd::Quorlen({"print", text, "--printer", "QL", "--devmode", out, "--output", job});
  ASSERT_EQ(r.rc, 0) << r.err;
  streampages::Pages seen = printtest::DecodeFile(job);
  EXPECT_TRUE(seen.findings.empty()) << seen.Report();
  ASSERT_FALSE(seen.pages.empty());
  ASSERT_FALSE(seen.jobs.empty());
  // The driver turns a landscape page itself; the printer is told the copies.
  std::string copies;
  for (const auto& [name, value] : seen.jobs[0].settings) {
    if (name == "COPIES") copies = value;
  }
  EXPECT_EQ(copies, "2");
  const streamdecode::Page& page = seen.pages[0];
  // One line of text: on a landscape page it runs down the sheet.
  ASSERT_TRUE(page.decoded);
  const size_t stride = (page.width + 7) / 8;
  long left = page.width, right = -1, top = page.height, bottom = -1;
  for (long y = 0; y < static_cast<long>(page.height); ++y) {
    for (long x = 0; x < static_cast<long>(page.width); ++x) {
      if (page.image[y * stride + x / 8] & (0x80 >> (x % 8))) {
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
  }
  ASSERT_GE(right, left);
  EXPECT_GT(bottom - top, 4 * (right - left)) << "ink " << left << ".." << right << " x " << top << ".." << bottom;
  EXPECT_EQ(page.paper, 15);  // the printer's code of Letter
  EXPECT_EQ(page.tray, 0);    // manual feed
  EXPECT_EQ(page.media, 17);  // thick
}

// Ink in the two halves of a page along its longer side.
std::pair<bool, bool> InkInHalves(const streamdecode::Page& page) {
  const size_t stride = (page.width + 7) / 8;
  const bool tall = page.height >= page.width;
  bool first = false, second = false;
  for (size_t y = 0; y < page.height; ++y) {
    for (size_t x = 0; x < page.width; ++x) {
      if (!(page.image[y * stride + x / 8] & (0x80 >> (x % 8)))) continue;
      const bool later = tall ? y >= page.height / 2 : x >= page.width / 2;
      (later ? second : first) = true;
    }
  }
  return {first, second};
}

TEST_F(PropertiesCommand, ABookletChosenInTheSheetPrintsAsABooklet) {
  // The Duplex page (the fifth): duplex on, booklet.
  std::string script = Script("page 4\nclick 781\nclick 785\n");
  std::string out = dir_ + "/booklet.devmode";
  auto r = testcmd::Quorlen({"document", "properties", "QL", "--script", script, "--output", out});
  ASSERT_EQ(r.rc, 0) << r.err;
  std::string text = dir_ + "/four.txt";
  std::ofstream(text) << "Page one\fPage two\fPage three\fPage four\n";
  std::string job = dir_ + "/job.prn";
  r = testcmd::Quorlen({"print", text, "--printer", "QL", "--devmode", out, "--output", job});
  ASSERT_EQ(r.rc, 0) << r.err;
  streampages::Pages seen = printtest::DecodeFile(job);
  EXPECT_TRUE(seen.findings.empty()) << seen.Report();
  ASSERT_FALSE(seen.jobs.empty());
  std::map<std::string, std::string> settings(seen.jobs[0].settings.begin(), seen.jobs[0].settings.end());
  EXPECT_EQ(settings["DUPLEX"], "ON");
  EXPECT_EQ(settings["DUPLEXTYPE"], "BOOKLET");
  // Four pages on the two sides of one sheet, two on each side.
  ASSERT_EQ(seen.pages.size(), 2u);
  for (const streamdecode::Page& page : seen.pages) {
    ASSERT_TRUE(page.decoded);
    EXPECT_EQ(InkInHalves(page), std::make_pair(true, true));
  }
}

// The print host asks the interface library of each job: its start-document
// and start-page events hand the driver the application's device context
// (the driver's trace says so once per event).
TEST_F(PropertiesCommand, APrintedJobsDocumentEventsReachTheDriver) {
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"QL", &h, nullptr));
  for (const char16_t* name : {u"DebugLevel", u"WMsg2File", u"Drv"}) testprinter::SetDword(h, name, 1);
  ClosePrinter(h);
  std::string text = dir_ + "/two.txt";
  std::ofstream(text) << "first page\fsecond page\n";
  auto r = testcmd::Quorlen({"print", text, "--printer", "QL", "--output", dir_ + "/two.prn"});
  ASSERT_EQ(r.rc, 0) << r.err;
  WCHAR folder[MAX_PATH];
  ASSERT_TRUE(MISC_GetPathName(folder, MAX_PATH, PATH_SHARED_DOCS | PATH_DIRECTORY));
  std::ifstream log(plat::ToUtf8(folder) + "GDI_Driver.log");
  int saved = 0;
  for (std::string line; std::getline(log, line);) saved += line.find("save HDC for overlay") != std::string::npos;
  EXPECT_EQ(saved, 1 + static_cast<int>(printtest::DecodeFile(dir_ + "/two.prn").pages.size()));
}

TEST_F(PropertiesCommand, CancelWritesNothingAndARefusedActionSaysWhy) {
  std::string out = dir_ + "/never.devmode";
  auto r = testcmd::Quorlen({"document", "properties", "QL", "--script", Script("click 503\ncancel\n"), "--output", out});
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(Record(out).empty());
  // Toner saving disables the density: the sheet refuses to change it.
  r = testcmd::Quorlen(
      {"document", "properties", "QL", "--script", Script("click 526\ntype 523 5\n"), "--output", out});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("control 523 is disabled"), std::string::npos) << r.err;
  EXPECT_TRUE(Record(out).empty());
  r = testcmd::Quorlen({"document", "properties", "QL", "--script", Script("click\n")});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("line 1: click needs a control number"), std::string::npos) << r.err;
  // Headless without a script nobody presses OK.
  EXPECT_EQ(testcmd::Quorlen({"document", "properties", "QL"}).rc, 1);
  EXPECT_EQ(testcmd::Quorlen({"document", "properties"}).rc, 2);
  EXPECT_EQ(testcmd::Quorlen({"document", "properties", "nobody", "--script", Script("ok\n")}).rc, 1);
}

TEST_F(PropertiesCommand, TheInputRecordAndTheDumpOfTheSheet) {
  std::string first = dir_ + "/first.devmode", second = dir_ + "/second.devmode";
  ASSERT_EQ(testcmd::Quorlen({"document", "properties", "QL", "--script", Script("type 506 7\n"), "--output", first}).rc, 0);
  auto r = testcmd::Quorlen(
      {"document", "properties", "QL", "--devmode", first, "--script", Script("ok\n"), "--output", second, "--dump"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("100.506.text = 7\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sheet.1.text = OK\n"), std::string::npos) << r.out;
  EXPECT_EQ(reinterpret_cast<const DriverDevmode*>(Record(second).data())->dm.dmCopies, 7);
}

TEST_F(PropertiesCommand, ThePrinterSheet) {
  auto r = testcmd::Quorlen({"printer", "properties", "QL", "--script", Script("ok\n"), "--dump"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("105.802.text = Version: 3.2.0.17\n"), std::string::npos) << r.out;
  EXPECT_EQ(testcmd::Quorlen({"printer", "properties", "QL", "--script", Script("cancel\n")}).rc, 1);
  EXPECT_EQ(testcmd::Quorlen({"printer", "properties"}).rc, 2);
}

}  // namespace
