// A stored job and a secure job chosen on the "Storage Print" page print
// with their PJL lines, and the driver asks nobody for what the record
// already carries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <settings/devmode.h>

#include "command_runner.h"
#include "sheet_fixture.h"
#include "printer_fixture.h"
#include "test_root.h"

namespace {

namespace ui = plat::ui;

// Binary mode keeps the carriage returns that the expected PJL lines contain. A file that cannot
// be opened reads as an empty string, so the searches for required lines fail on it.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The lines must each occur somewhere in the print stream, in whatever order; the absent words
// must not occur at all.
struct StorageCase {
  const char* what;
  std::vector<plat::ui::Action> actions;
  std::vector<std::string> lines;
  std::vector<std::string> absent;
};

TEST(JobPrint, AStoredAndASecureJobChosenInTheSheetPrintWithTheirPjlLines) {
  setenv("QUORLEN_LIB_DIR", QUORLEN_LIB_DIR, 1);
  setenv("QUORLEN_UI", "headless", 1);
  const std::string dir = testroot::Fresh();
  HANDLE h = testprinter::Install(u"QL");
  ASSERT_NE(h, nullptr);
  // The printer has said that it keeps jobs.
  testprinter::SetText(h, u"FEATURE", u"2|");
  const StorageCase cases[] = {
      {"stored job",
       {ui::Click(IDC_STORAGE_ENABLE), ui::Click(IDC_STORAGE_MODE), ui::Type(IDC_STORAGE_ID, u"REPORT7")},
       {"@PJL SET HOLDTYPE=PUBLIC\r\n", "@PJL SET HOLD=STORE\r\n", "@PJL SET JOBNAME=\"REPORT7\"\r\n"},
       {"HOLDKEY"}},
      {"secure job",
       {ui::Click(IDC_STORAGE_ENABLE), ui::Click(IDC_SECURITY_MODE), ui::Type(IDC_STORAGE_ID, u"REPORT7"),
        ui::Type(IDC_STORAGE_PWD, u"4711"), ui::Click(IDC_DELETE_AFTER)},
       {"@PJL SET HOLDTYPE=PRIVATE\r\n", "@PJL SET HOLD=STORE\r\n", "@PJL SET HOLDKEY=\"4711\"\r\n",
        "@PJL SET HOLDLIMIT=1\r\n", "@PJL SET JOBNAME=\"REPORT7\"\r\n"},
       {}},
  };
  const std::string text = dir + "/page.txt";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the print command reads it.
  std::ofstream(text) << "A job kept in the printer.\n";
  for (const StorageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared outside the block because it outlives the page: saving fills it through
    // pdmWriteBack, and it is written to the record file after the page is gone.
    alignas(8) DriverDevmode out{};
    {
      // Duplex off makes the storage box clickable. DeleteAfterPrint starts at 0 so that the
      // single click of the secure case switches it on, which is what puts HOLDLIMIT=1 into the
      // stream.
      sheettest::PageRun run(h, DLG_STORAGE, StorageDlgProc, [](DriverDevmode& d) {
        d.pdm.DuplexEnable = 0;
        d.pdm.DeleteAfterPrint = 0;
      });
      ASSERT_NE(run.page(), nullptr);
      for (const ui::Action& a : c.actions) EXPECT_TRUE(ui::Perform(a)) << ui::Failures().back();
      // The destination and the sheet mode must be set before the save, which is given nothing but
      // the record.
      run.record()->pdmWriteBack = &out.dm;
      run.record()->SheetMode = SHEET_DOCUMENT_EDIT;
      PSUI_SaveUISetting(run.record());
    }
    const std::string record = dir + "/storage.dm", job = dir + "/storage.prn";
    std::ofstream(record, std::ios::binary).write(reinterpret_cast<const char*>(&out), sizeof out);
    // Headless and without a script nobody would answer a dialog: the job
    // prints only because none is asked.
    auto r = testcmd::Quorlen({"print", text, "--printer", "QL", "--devmode", record, "--output", job});
    // The command's error text goes into the message. An ASSERT here also keeps the searches below
    // from running on a job that was never printed.
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string stream = ReadAll(job);
    for (const std::string& line : c.lines) EXPECT_NE(stream.find(line), std::string::npos) << line;
    // For the stored job this shows that no HOLDKEY line is sent when no password has been chosen.
    for (const std::string& word : c.absent) EXPECT_EQ(stream.find(word), std::string::npos) << word;
  }
  ClosePrinter(h);
}

TEST(JobPrint, TwoDocumentsOfAJobBuildAreCountedAndErased) {
  setenv("QUORLEN_LIB_DIR", QUORLEN_LIB_DIR, 1);
  setenv("QUORLEN_UI", "headless", 1);
  const std::string dir = testroot::Fresh();
  HANDLE h = testprinter::Install(u"QL", "ql4200");
  ASSERT_NE(h, nullptr);
  alignas(8) DriverDevmode out{};
  {
    // Job build starts switched off, so the click below turns it on, and the count of 0 fixes the
    // starting point for the two prints.
    sheettest::PageRun run(h, DLG_JOB_BUILD, JobBuildDlgProc, [](DriverDevmode& d) { d.pdm.JobBuildEnable = 0; });
    ASSERT_NE(run.page(), nullptr);
    EXPECT_EQ(run.Text(IDC_BUILD_PAGES), u"Save Pages: 0");
    EXPECT_TRUE(ui::Perform(ui::Click(IDC_BUILD_ENABLE))) << ui::Failures().back();
    run.record()->pdmWriteBack = &out.dm;
    PSUI_SaveUISetting(run.record());
  }
  const std::string record = dir + "/build.dm", text = dir + "/page.txt";
  std::ofstream(record, std::ios::binary).write(reinterpret_cast<const char*>(&out), sizeof out);
  std::ofstream(text) << "One page of a built job.\n";
  // The same settings record is printed twice to different outputs. Each document is a single
  // page, so the count goes from 0 to 2 only if the second print adds to the first rather than
  // starting over.
  for (int document = 1; document <= 2; ++document) {
    auto r = testcmd::Quorlen({"print", text, "--printer", "QL", "--devmode", record, "--output",
                               dir + "/doc" + std::to_string(document) + ".prn"});
    ASSERT_EQ(r.rc, 0) << r.err;
  }
  // A newly opened page has to find the count left behind by the separate print commands.
  sheettest::PageRun run(h, DLG_JOB_BUILD, JobBuildDlgProc, [](DriverDevmode& d) { d.pdm.JobBuildEnable = 1; });
  EXPECT_EQ(run.Text(IDC_BUILD_PAGES), u"Save Pages: 2");
  EXPECT_TRUE(ui::Perform(ui::Click(IDC_BUILD_ERASE))) << ui::Failures().back();
  EXPECT_EQ(run.Text(IDC_BUILD_PAGES), u"Save Pages: 0");
  ClosePrinter(h);
}

}  // namespace
