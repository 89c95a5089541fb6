// The job pages headless: the controls of "Storage Print",
// "Authentication", "More..." and "Job Build" with their settings and
// conflict pairs, the checked text fields, the time-out and twin-colour
// values, and the job-build record file's count and erasure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <plat/ui.h>
#include <settings/devmode.h>
#include <sheets/job_pages.h>
#include <support/misc.h>

#include "sheet_fixture.h"
#include "printer_fixture.h"
#include "test_root.h"

namespace {

namespace ui = plat::ui;
using sheettest::ChangedFields;
using sheettest::PageRun;
using Prepare = sheettest::PrepareSettings;

// The variable exists only for its initialiser, which runs before the test bodies do, so the
// headless setting is in place when the first page opens. The last argument, 1, replaces a value
// inherited from the environment.
const int headless = setenv("QUORLEN_UI", "headless", 1);

// N is deduced from the field, so the buffer has the size the field type is declared with. The
// returned string is built from a terminated array and ends at the first zero character, so what
// lies behind the terminator takes no part in a comparison.
template <size_t N>
std::u16string Text(const DmText<N>& t) {
  WCHAR out[N];
  DM_GetText(t, out, N);
  return out;
}

class JobPages : public ::testing::Test {
 protected:
  // Each test gets its own installed printer. A test may close h_ and put another handle in its
  // place, as the twin-colour test does; TearDown closes the one that is there at the end, or none
  // if the handle is null.
  void SetUp() override { h_ = testprinter::Install(u"QL", "ql4200"); }
  void TearDown() override {
    if (h_) ClosePrinter(h_);
  }
  HANDLE h_ = nullptr;
};

// EXPECT rather than ASSERT, so the remaining actions still run after one has failed.
// Failures().back() is evaluated only when the expectation fails, which is why an empty list is no
// problem on the good path.
void Perform(std::initializer_list<ui::Action> actions) {
  for (const ui::Action& a : actions) EXPECT_TRUE(ui::Perform(a)) << ui::Failures().back();
}

// One row of the table below: prepare shapes the settings before the page opens, the actions are
// then performed in order, and the last two members say exactly what may differ afterwards.
struct ControlCase {
  const char* what;
  int dialog;
  DLGPROC proc;
  Prepare prepare;
  std::vector<ui::Action> actions;
  std::set<std::string> fields;  // the settings that change
  // Compared with the XOR of the flags before and after. A switch that clears its OFF bit and sets
  // its ON bit therefore lists both; 0 means that the flags must stay as they were.
  ULONGLONG conflictBits;        // flipped by the change
};

// Duplex has to be off, because the page drops storage when both are on. Mode 2 is the one in
// which the password and delete-after controls are enabled, so the rows that use them need it.
void StorageOn(DriverDevmode& d) {
  d.pdm.DuplexEnable = 0;
  d.pdm.SecuryEnable = 1;
  d.pdm.SecuryMode = 2;
}
void AuthenticationOn(DriverDevmode& d) { d.pdm.AccountingEnable = 1; }
void Nothing(DriverDevmode&) {}
// For rows that switch storage on themselves: the box is disabled while duplex is on, so a click
// on it would fail.
void OneSided(DriverDevmode& d) { d.pdm.DuplexEnable = 0; }

TEST_F(JobPages, EachControlChangesItsSettingAndItsConflictPair) {
  const ControlCase cases[] = {
      {"storage on", DLG_STORAGE, StorageDlgProc, OneSided, {ui::Click(IDC_STORAGE_ENABLE)}, {"SecuryEnable"},
       CF_STORAGE_ON | CF_STORAGE_OFF},
      {"storage mode", DLG_STORAGE, StorageDlgProc, StorageOn, {ui::Click(IDC_STORAGE_MODE)}, {"SecuryMode"},
       CF_STORAGE_MODE},
      {"identifier", DLG_STORAGE, StorageDlgProc, StorageOn, {ui::Type(IDC_STORAGE_ID, u"Report-7")}, {"StorageID"}, 0},
      {"password", DLG_STORAGE, StorageDlgProc, StorageOn, {ui::Type(IDC_STORAGE_PWD, u"p4ss!")}, {"StoragePWD"}, 0},
      {"delete after printing", DLG_STORAGE, StorageDlgProc, StorageOn, {ui::Click(IDC_DELETE_AFTER)},
       {"DeleteAfterPrint"}, 0},
      {"authentication on", DLG_AUTHENTICATION, AuthenticationDlgProc, Nothing, {ui::Click(IDC_ACCOUNT_ENABLE)},
       {"AccountingEnable"}, CF_AUTHENTICATION_ON | CF_AUTHENTICATION_OFF},
      {"user name", DLG_AUTHENTICATION, AuthenticationDlgProc, AuthenticationOn, {ui::Type(IDC_USER_NAME, u"amelie")},
       {"ActName"}, 0},
      {"user password", DLG_AUTHENTICATION, AuthenticationDlgProc, AuthenticationOn,
       {ui::Type(IDC_USER_PWD, u"s3 cret")}, {"ActPWD"}, 0},
      {"time-out", DLG_MORE, MoreDlgProc, Nothing, {ui::Type(IDC_TIMEOUT, u"900"), ui::Leave()}, {"PJLTimeOut"}, 0},
      {"job build on", DLG_JOB_BUILD, JobBuildDlgProc, Nothing, {ui::Click(IDC_BUILD_ENABLE)}, {"JobBuildEnable"},
       CF_JOB_BUILD_ON | CF_JOB_BUILD_OFF},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new page for each row, so no row sees the changes of the one before.
    PageRun run(h_, c.dialog, c.proc, c.prepare);
    ASSERT_NE(run.page(), nullptr);
    // A copy, not a reference, and taken after the page has opened: adjustments made while opening
    // are not counted as the control's doing.
    const DriverDevmode before = run.record()->WorkDevmode;
    const ULONGLONG conflicts = run.record()->ConflictFlag;
    for (const ui::Action& a : c.actions) EXPECT_TRUE(ui::Perform(a)) << ui::Failures().back();
    // The whole set is compared, so a setting changed in passing fails the row just as a missing
    // change does.
    EXPECT_EQ(ChangedFields(before, run.record()->WorkDevmode), c.fields);
    EXPECT_EQ(run.record()->ConflictFlag ^ conflicts, c.conflictBits);
  }
}

TEST_F(JobPages, TheStoragePageFollowsTheConflictTable) {
  {
    // Both duplex and storage arrive switched on. Duplex wins: opening the page is enough to clear
    // SecuryEnable in the record, without any action.
    PageRun run(h_, DLG_STORAGE, StorageDlgProc, [](DriverDevmode& d) {
      d.pdm.DuplexEnable = 1;
      d.pdm.SecuryEnable = 1;
    });
    EXPECT_FALSE(run.Checked(IDC_STORAGE_ENABLE));
    EXPECT_FALSE(run.Enabled(IDC_STORAGE_ENABLE));
    EXPECT_EQ(run.record()->WorkDevmode.pdm.SecuryEnable, 0);
  }
  // Here storage is available but off, so the controls that depend on it are all disabled until
  // the box is ticked.
  PageRun run(h_, DLG_STORAGE, StorageDlgProc, OneSided);
  for (int c : {IDC_STORAGE_MODE, IDC_SECURITY_MODE, IDC_STORAGE_ID, IDC_STORAGE_PWD, IDC_DELETE_AFTER}) {
    EXPECT_FALSE(run.Enabled(c)) << c;
  }
  Perform({ui::Click(IDC_STORAGE_ENABLE), ui::Click(IDC_SECURITY_MODE)});
  for (int c : {IDC_STORAGE_ID, IDC_STORAGE_PWD, IDC_DELETE_AFTER}) EXPECT_TRUE(run.Enabled(c)) << c;
  // Changing the mode takes the password and delete-after controls away again at once; only the
  // identifier is common to both modes.
  Perform({ui::Click(IDC_STORAGE_MODE)});
  EXPECT_TRUE(run.Enabled(IDC_STORAGE_ID));
  EXPECT_FALSE(run.Enabled(IDC_STORAGE_PWD));
  EXPECT_FALSE(run.Enabled(IDC_DELETE_AFTER));
}

TEST_F(JobPages, AFailingCharacterSetsTheFieldBackToTheLastAcceptedText) {
  PageRun run(h_, DLG_STORAGE, StorageDlgProc, StorageOn);
  // The comma is the failing character. The field and the record are checked separately below,
  // since the text on the page could be put back while the record kept the refused one, or the
  // reverse.
  Perform({ui::Type(IDC_STORAGE_ID, u"JOB1"), ui::Type(IDC_STORAGE_ID, u"JOB1,")});
  EXPECT_EQ(run.Text(IDC_STORAGE_ID), u"JOB1");
  EXPECT_EQ(Text(run.record()->WorkDevmode.pdm.StorageID), u"JOB1");
  // A password takes printable ASCII only.
  Perform({ui::Type(IDC_STORAGE_PWD, u"ok pw"), ui::Type(IDC_STORAGE_PWD, u"\u00e9t\u00e9")});
  EXPECT_EQ(Text(run.record()->WorkDevmode.pdm.StoragePWD), u"ok pw");
}

TEST_F(JobPages, TextsLongerThanTheirFieldsCannotBeTyped) {
  {
    PageRun run(h_, DLG_STORAGE, StorageDlgProc, StorageOn);
    // Each text is one character too long for its field and loses just that one: 17 typed leave 16
    // for the password, 34 leave 33 for the identifier. The user name below goes from 29 to 28 in
    // the same way.
    Perform({ui::Type(IDC_STORAGE_PWD, std::u16string(17, u'x')), ui::Type(IDC_STORAGE_ID, std::u16string(34, u'A'))});
    EXPECT_EQ(Text(run.record()->WorkDevmode.pdm.StoragePWD), std::u16string(16, u'x'));
    EXPECT_EQ(Text(run.record()->WorkDevmode.pdm.StorageID), std::u16string(33, u'A'));
  }
  PageRun run(h_, DLG_AUTHENTICATION, AuthenticationDlgProc, AuthenticationOn);
  Perform({ui::Type(IDC_USER_NAME, std::u16string(29, u'n'))});
  EXPECT_EQ(Text(run.record()->WorkDevmode.pdm.ActName), std::u16string(28, u'n'));
}

TEST_F(JobPages, PasswordFieldsHideWhatIsTyped) {
  PageRun run(h_, DLG_AUTHENTICATION, AuthenticationDlgProc, AuthenticationOn);
  Perform({ui::Type(IDC_USER_PWD, u"topsecret")});
  // The description of the page is what a reader of the headless output sees, so the typed word
  // must not occur anywhere in it.
  std::string shown = ui::Describe(run.page());
  EXPECT_EQ(shown.find("topsecret"), std::string::npos);
  // Nine asterisks for the nine letters of "topsecret". Without this check the one above would
  // also pass if nothing had reached the field.
  EXPECT_NE(shown.find("113.811.text = *********"), std::string::npos) << shown;
}

TEST_F(JobPages, TheAuthenticationFieldsNeedAuthenticationOn) {
  PageRun run(h_, DLG_AUTHENTICATION, AuthenticationDlgProc, Nothing);
  EXPECT_FALSE(run.Enabled(IDC_USER_NAME));
  EXPECT_FALSE(run.Enabled(IDC_USER_PWD));
  // The same page stays open: the click itself has to enable both fields, not the next opening.
  Perform({ui::Click(IDC_ACCOUNT_ENABLE)});
  EXPECT_TRUE(run.Enabled(IDC_USER_NAME));
  EXPECT_TRUE(run.Enabled(IDC_USER_PWD));
}

// The limits are 60 and 1800. 20 rises to 60, 5000 falls to 1800, and 600 stays. 100000 does not
// fit in 16 bits and must still end at 1800 rather than at a wrapped value; an empty field counts
// as too small and gives 60.
TEST_F(JobPages, TheTimeOutIsLimitedWhenTheFieldIsLeft) {
  const struct {
    const char16_t* typed;
    int stored;
  } cases[] = {{u"20", 60}, {u"5000", 1800}, {u"100000", 1800}, {u"", 60}, {u"600", 600}};
  for (const auto& c : cases) {
    PageRun run(h_, DLG_MORE, MoreDlgProc, Nothing);
    // The Leave is part of the case: it is the moment at which the typed number is limited and
    // written back to the field.
    Perform({ui::Type(IDC_TIMEOUT, c.typed), ui::Leave()});
    std::string shown = std::to_string(c.stored);
    EXPECT_EQ(run.record()->WorkDevmode.pdm.PJLTimeOut, c.stored) << shown;
    // The expected text is decimal digits only, so widening it character by character is exact.
    EXPECT_EQ(run.Text(IDC_TIMEOUT), std::u16string(shown.begin(), shown.end()));
  }
  PageRun run(h_, DLG_MORE, MoreDlgProc, Nothing);
  EXPECT_EQ(run.Text(IDC_TIMEOUT_LABEL), u"Wait Timeout (60 - 1800):");
}

TEST_F(JobPages, WithoutTwinColourTheMorePageShowsOnlyTheTimeOut) {
  PageRun run(h_, DLG_MORE, MoreDlgProc, Nothing);
  // Visibility is tested, not the enabled state: on this model the controls must be gone, not just
  // greyed.
  for (int c : {IDC_TWIN_GROUP, IDC_TWIN_COLOR, IDC_MONO_BLACK, IDC_MONO_RED, IDC_TWIN_BAR, IDC_TWIN_VALUE,
                IDC_TWIN_RANGE, IDC_TWIN_LINE}) {
    EXPECT_FALSE(run.Visible(c)) << c;
  }
  EXPECT_TRUE(run.Visible(IDC_TIMEOUT));
}

TEST_F(JobPages, TheTwinColourBarAndValueShowTheSameValue) {
  // The fixture's printer has to be closed before h_ is overwritten, or its handle would be lost.
  // TearDown then closes the twin-colour printer instead.
  ClosePrinter(h_);
  h_ = testprinter::Install(u"TC", "ql2600tc");
  PageRun run(h_, DLG_MORE, MoreDlgProc, [](DriverDevmode& d) {
    d.pdm.TwinColorEnable = 1;
    d.pdm.NUP = 1;
  });
  EXPECT_TRUE(run.Enabled(IDC_TWIN_BAR));
  // Twin colour and the monochrome choice exclude each other. The click on IDC_TWIN_COLOR further
  // down reverses both enabled states.
  EXPECT_FALSE(run.Enabled(IDC_MONO_RED));
  Perform({ui::Bar(IDC_TWIN_BAR, 255)});
  EXPECT_EQ(run.record()->WorkDevmode.pdm.TwinColorDiff, 255);
  EXPECT_EQ(run.Text(IDC_TWIN_VALUE), u"255");
  // 300 lies above the top of the range, and the field reads 255 straight away, with no Leave
  // needed.
  Perform({ui::Type(IDC_TWIN_VALUE, u"300")});
  EXPECT_EQ(run.Text(IDC_TWIN_VALUE), u"255");
  Perform({ui::Type(IDC_TWIN_VALUE, u"40"), ui::Leave()});
  EXPECT_EQ(run.record()->WorkDevmode.pdm.TwinColorDiff, 40);
  // The position is asked of the bar itself, because a matching record would not show that the bar
  // has moved with the typed value.
  EXPECT_EQ(SendDlgItemMessageW(run.page(), IDC_TWIN_BAR, TBM_GETPOS, 0, 0), 40);
  Perform({ui::Click(IDC_TWIN_COLOR)});
  EXPECT_EQ(run.record()->WorkDevmode.pdm.TwinColorEnable, 0);
  EXPECT_FALSE(run.Enabled(IDC_TWIN_BAR));
  EXPECT_TRUE(run.Enabled(IDC_MONO_RED));
  // Taken only now, so that the bar, value and switch changes made above do not appear in the
  // comparison.
  const DriverDevmode before = run.record()->WorkDevmode;
  Perform({ui::Click(IDC_MONO_RED)});
  EXPECT_EQ(ChangedFields(before, run.record()->WorkDevmode), std::set<std::string>{"MonochromeType"});
}

// A record file as the rendering driver leaves it: the page count first.
void WriteRecordFile(const std::u16string& path, DWORD pages) {
  // Narrowing each character keeps the path intact only while it is plain ASCII.
  std::string narrow(path.begin(), path.end());
  std::ofstream out(narrow, std::ios::binary);
  // Only the low byte of the count is stored, so the helper serves up to 255 pages: 2 becomes 02
  // 00 00 00. The other 26 bytes are zero through the initialiser.
  BYTE head[30] = {static_cast<BYTE>(pages), 0, 0, 0};
  out.write(reinterpret_cast<const char*>(head), sizeof head);
}

// The printer data holds the path of the record file under "Job Build". The buffer starts zeroed,
// so if nothing is written into it the result is an empty name, which the caller asserts against.
std::u16string RecordName(HANDLE printer) {
  WCHAR name[MAX_PATH] = {};
  MISC_GetPrinterDataString(printer, u"Job Build", name, sizeof name);
  return name;
}

TEST_F(JobPages, TheJobBuildPageCountsAndErasesTheCollectedPages) {
  {
    PageRun run(h_, DLG_JOB_BUILD, JobBuildDlgProc, [](DriverDevmode& d) { d.pdm.JobBuildEnable = 1; });
    EXPECT_EQ(run.Text(IDC_BUILD_PAGES), u"Save Pages: 0");
  }
  // The name is read after the page has been open once, and must be present by then.
  std::u16string file = RecordName(h_);
  ASSERT_FALSE(file.empty());
  WriteRecordFile(file, 2);
  // A second page, because the file was written after the first had shown its count.
  PageRun run(h_, DLG_JOB_BUILD, JobBuildDlgProc, [](DriverDevmode& d) { d.pdm.JobBuildEnable = 1; });
  EXPECT_EQ(run.Text(IDC_BUILD_PAGES), u"Save Pages: 2");
  const DriverDevmode before = run.record()->WorkDevmode;
  Perform({ui::Click(IDC_BUILD_ERASE)});
  EXPECT_EQ(run.Text(IDC_BUILD_PAGES), u"Save Pages: 0");
  // No attributes means that the file itself is gone, not merely that the count on the page was
  // reset.
  EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(ChangedFields(before, run.record()->WorkDevmode).empty());
}

TEST_F(JobPages, EraseDeletesNoFileOutsideTheRecordFolders) {
  const std::string folder = testroot::Root() + "/elsewhere";
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  const std::u16string file(folder.begin(), folder.end());
  // Two spellings of one and the same file. The second goes up and back down again, so it has to
  // be judged by where it leads and not by its text alone.
  for (const std::u16string& named : {file + u"/record", file + u"/../elsewhere/record"}) {
    // Written anew for each spelling, so that each round starts with a file that could be deleted.
    WriteRecordFile(file + u"/record", 3);
    testprinter::SetText(h_, u"Job Build", named);
    PageRun run(h_, DLG_JOB_BUILD, JobBuildDlgProc, [](DriverDevmode& d) { d.pdm.JobBuildEnable = 1; });
    Perform({ui::Click(IDC_BUILD_ERASE)});
    EXPECT_TRUE(std::filesystem::exists(folder + "/record"));
  }
}

TEST_F(JobPages, JobBuildIsOffLimitsWhileStorageOrAuthenticationIsOn) {
  // Either of the two is enough on its own to disable the job-build box, so each is tried alone.
  for (Prepare prepare : {Prepare(StorageOn), Prepare(AuthenticationOn)}) {
    PageRun run(h_, DLG_JOB_BUILD, JobBuildDlgProc, prepare);
    EXPECT_FALSE(run.Enabled(IDC_BUILD_ENABLE));
  }
  PageRun run(h_, DLG_JOB_BUILD, JobBuildDlgProc, Nothing);
  EXPECT_TRUE(run.Enabled(IDC_BUILD_ENABLE));
  // With the box available but not ticked, the controls below it stay disabled; the tick then
  // enables the count and the erase button on the open page.
  for (int c : {IDC_BUILD_PAGES, IDC_BUILD_ERASE, IDC_BUILD_PRINT}) EXPECT_FALSE(run.Enabled(c)) << c;
  Perform({ui::Click(IDC_BUILD_ENABLE)});
  for (int c : {IDC_BUILD_PAGES, IDC_BUILD_ERASE}) EXPECT_TRUE(run.Enabled(c)) << c;
}

}  // namespace
