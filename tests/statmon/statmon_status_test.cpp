// The resident status monitor without a display: an exchange file written
// as the language monitor writes it, the main window's timer ticks, and the
// status dialog read back (texts, visible buttons, focus), its picture
// looked at (printer pictures, markers), the printer's spooler status, and
// Continue and Delete as a person clicks them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <plat/jobs.h>
#include <plat/state.h>
#include <plat/ui.h>
#include <statmon/statmon.h>
#include <statmon/status.h>
#include <support/misc.h>
#include <win/strsafe.h>
#include <win/wingdi_draw.h>
#include <win/winspool.h>

#include "command_runner.h"
#include "printer_fixture.h"
#include "test_root.h"

namespace {

namespace ui = plat::ui;

const int headless = setenv("QUORLEN_UI", "headless", 1);

constexpr LPCWSTR kSection = u"Printer Information";

// Where the pictures stand on the dialog (client 559 x 599).
constexpr int kLeft = (559 - SM_PICTURE_SIZE) / 2;
constexpr int kUpperTop = (599 / 2 - SM_PICTURE_SIZE) / 2;
constexpr int kLowerTop = 599 / 2 + kUpperTop;
constexpr COLORREF kBlue = RGB(0, 0, 255);

class StatusWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ForgetScript();
    std::memset(&g_SM, 0, sizeof g_SM);
    MISC_GetPathName(g_SM.StatusFile, MAX_PATH, PATH_SHARED_DOCS | PATH_EXCHANGE_INI);
    StringCchCopyW(g_SM.LanguageFile, MAX_PATH, u"smen.ini");
    StringCchCopyW(g_SM.ProgramName, MAX_PATH, u"statmon");
    ASSERT_EQ(SM_RegisterStatusResources(QUORLEN_BIN_DIR "/../share/quorlen/statmon"), 1);
    std::memset(&g_SMStatus, 0, sizeof g_SMStatus);
    g_SMStatus.LastSpoolerStatus = -1;
    WNDCLASSW wc{};
    wc.lpfnWndProc = WndProc;
    wc.lpszClassName = u"statmon";
    ASSERT_NE(RegisterClassW(&wc), 0);
    main_ = SM_CreateMainWindow(u"statmon");
    ASSERT_NE(main_, nullptr);
    g_SMStatus.Main = main_;
    printer_ = testprinter::Add(u"Office");
    ASSERT_NE(printer_, nullptr);
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"report"), nullptr, nullptr};
    job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<BYTE*>(&doc));
    ASSERT_NE(job_, 0u);
    Write(u"Job Information", u"JobID", std::to_string(job_));
  }
  void TearDown() override {
    if (IsWindow(g_SMStatus.Dialog)) DestroyWindow(g_SMStatus.Dialog);
    if (IsWindow(main_)) DestroyWindow(main_);
    UnregisterClassW(u"statmon", nullptr);
    if (printer_) {
      AbortPrinter(printer_);
      ClosePrinter(printer_);
    }
  }

  void Write(LPCWSTR section, LPCWSTR key, const std::string& value) {
    ASSERT_TRUE(MISC_WriteProfileString(section, key, plat::FromUtf8(value).c_str(), g_SM.StatusFile));
  }
  int Read(LPCWSTR key) { return static_cast<int>(GetPrivateProfileIntW(kSection, key, -7, g_SM.StatusFile)); }

  // The language monitor's message of a status, then one tick.
  void Status(const std::string& text) {
    Write(kSection, u"Message", "1027");
    Write(kSection, u"Status", text);
    Write(kSection, u"LastMsg", std::to_string(++mark_));
    Tick();
  }
  void Exit() {
    Write(kSection, u"Message", "1026");
    Write(kSection, u"Status", "");
    Write(kSection, u"LastMsg", std::to_string(++mark_));
    Tick();
  }
  void Tick() { SendMessageW(main_, WM_TIMER, SM_TIMER_ID, 0); }

  HWND Dialog() const { return g_SMStatus.Dialog; }

  // The dialog read back: "1001.text" -> value.
  std::map<std::string, std::string> Lines() {
    std::map<std::string, std::string> out;
    std::string all = ui::Describe(Dialog()), prefix = std::to_string(IDD_STATUS) + ".";
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find('\n', at);
      std::string line = all.substr(at, end - at);
      at = end == std::string::npos ? all.size() : end + 1;
      size_t eq = line.find(" = ");
      if (eq != std::string::npos && line.rfind(prefix, 0) == 0) out[line.substr(prefix.size(), eq - prefix.size())] = line.substr(eq + 3);
    }
    return out;
  }
  std::string Field(int i) { return Lines()[std::to_string(IDC_FIELD_FIRST + i) + ".text"]; }
  std::vector<std::string> Fields() {
    std::vector<std::string> out;
    for (int i = 0; i < SM_STATUS_FIELDS; ++i) out.push_back(Field(i));
    return out;
  }
  bool Visible(int id) { return Lines()[std::to_string(id) + ".visible"] == "1"; }

  DWORD SpoolerStatus() {
    DWORD needed = 0;
    GetPrinterW(printer_, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    EXPECT_TRUE(GetPrinterW(printer_, 2, buf.data(), needed, &needed));
    return reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->Status;
  }
  DWORD JobStatus() {
    auto job = plat::FindJob(job_);
    return job ? job->status : 0;
  }

  COLORREF At(int x, int y) { return GetPixel(GetDC(Dialog()), x, y); }
  // The spot's marker of a record at (x, y) of the picture whose top is top.
  COLORREF Marker(int x, int y, int top) { return At(kLeft + x + 4, top + y + 4); }
  // A pixel of a module picture.
  COLORREF PicturePixel(int number, int x, int y) {
    HBITMAP b = LoadBitmapW(SM_Module(), MAKEINTRESOURCEW(static_cast<WORD>(number)));
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, b);
    COLORREF c = GetPixel(dc, x, y);
    DeleteDC(dc);
    DeleteObject(b);
    return c;
  }

  HWND main_ = nullptr;
  HANDLE printer_ = nullptr;
  DWORD job_ = 0;
  int mark_ = 100;
};

struct CodeCase {
  int code;
  const char* text;
  DWORD spooler;  // kKeep: unchanged
};
constexpr DWORD kKeep = 0xFFFFFFFF;

// Every code of the position table and the message table, one at a time.
const CodeCase kCodes[] = {
    {1, "Service Call.", PRINTER_STATUS_USER_INTERVENTION},
    {2, "No Cassette.", PRINTER_STATUS_ERROR},
    {3, "Companent Fail.", PRINTER_STATUS_ERROR},
    {4, "", PRINTER_STATUS_ERROR},
    {5, "Front cover open.", PRINTER_STATUS_DOOR_OPEN},
    {6, "No Cartridge.", PRINTER_STATUS_ERROR},
    {7, "No Toner.", PRINTER_STATUS_NO_TONER},
    {32, "Paper Empty.", PRINTER_STATUS_PAPER_OUT},
    {33, "Paper Jam.", PRINTER_STATUS_PAPER_JAM},
    {34, "Paper Size Error.", PRINTER_STATUS_PAPER_PROBLEM},
    {35, "Paper Mismatch.", PRINTER_STATUS_PAPER_PROBLEM},
    {48, "", PRINTER_STATUS_ERROR},
    {80, "Please make the printed side face down.", kKeep},
    {126, "Power Off or Cable problem.", PRINTER_STATUS_OFFLINE},
    {129, "Pause...", 0},
    {130, "Warm up...", PRINTER_STATUS_WARMING_UP},
    {133, "Sleep...", kKeep},
    {134, "Memory is full.", kKeep},
    {135, "Toner low.", PRINTER_STATUS_TONER_LOW},
    {136, "Toner empty.", kKeep},
    {256, "MFP error.", PRINTER_STATUS_ERROR},
    {257, "Duplex modul error.", PRINTER_STATUS_ERROR},
    {258, "Printer module Error.", PRINTER_STATUS_ERROR},
    {259, "No fuser.", PRINTER_STATUS_ERROR},
    {260, "Paper jam.", PRINTER_STATUS_PAPER_JAM},
    {261, "Paper jam.", PRINTER_STATUS_PAPER_JAM},
    {262, "Paper jam.", PRINTER_STATUS_PAPER_JAM},
    {263, "Paper jam .", PRINTER_STATUS_PAPER_JAM},
    {264, "Paper jam.", PRINTER_STATUS_PAPER_JAM},
    {265, "Rear cover open.", PRINTER_STATUS_DOOR_OPEN},
    {266, "Duplex module rear cover open.", PRINTER_STATUS_DOOR_OPEN},
    {267, "Manual tray open.", PRINTER_STATUS_DOOR_OPEN},
    {268, "Main tray open.", PRINTER_STATUS_DOOR_OPEN},
    {269, "Manual tray paper empty.", PRINTER_STATUS_PAPER_OUT},
    {270, "Main tray paper empty.", PRINTER_STATUS_PAPER_OUT},
    {271, "Fuser low.", PRINTER_STATUS_ERROR},
    {272, "Main unit error.", kKeep},
    {273, "Transfer roller error.", kKeep},
    {274, "Feed roller error.", kKeep},
    {275, "MFP memory full.", PRINTER_STATUS_ERROR},
    {276, "Store job fail.", PRINTER_STATUS_ERROR},
    {277, "Store job name change to .", PRINTER_STATUS_ERROR},
    {278, "Tray 2 Open.", kKeep},
    {279, "Tray 2 paper empty.", kKeep},
    {280, "Please make the printed side face up.", kKeep},
    {281, "Please make the printed side face up.", kKeep},
    {282, "MFP Paper Mismatch.", PRINTER_STATUS_PAPER_PROBLEM},
    {283, "Paper jam.", kKeep},
    {65535, "Unknow error.", kKeep},
    {999, "", kKeep},
};

TEST_F(StatusWindow, EveryCodeAloneShowsItsTextSpotButtonsAndSpoolerStatus) {
  constexpr DWORD kBefore = 0x12345;  // a status no code sets, to see "unchanged"
  for (const CodeCase& c : kCodes) {
    SCOPED_TRACE(c.code);
    DWORD before = kBefore;
    ASSERT_TRUE(SetPrinterW(printer_, 0, reinterpret_cast<BYTE*>(&before), PRINTER_CONTROL_SET_STATUS));
    g_SMStatus.LastSpoolerStatus = -1;
    char text[16];
    std::snprintf(text, sizeof text, "%4d|", c.code);
    Status(text);
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_TRUE(IsWindowVisible(Dialog()));
    EXPECT_TRUE(IsWindowVisible(main_));
    auto lines = Lines();
    EXPECT_EQ(lines["caption"], "MFP Status Monitor");
    EXPECT_EQ(lines["1118.text"], "Status Message");
    EXPECT_EQ(lines["1117.text"], "Delete");
    EXPECT_EQ(lines["1119.text"], "Continue");
    bool answerable = c.code == 35 || c.code == 277;
    EXPECT_EQ(Visible(IDC_CONTINUE), answerable);
    EXPECT_TRUE(Visible(IDC_DELETE));
    EXPECT_EQ(GetFocus(), GetDlgItem(Dialog(), answerable ? IDC_CONTINUE : IDC_DELETE));
    // One field per record of the code, the first half in the left column;
    // a code of the message table without a record has no field to go in.
    std::vector<std::string> expected(SM_STATUS_FIELDS);
    int records = 0;
    for (const StatusEntry& e : StatusPositionTable) records += e.code == c.code;
    int left = (records + 1) / 2;
    for (int i = 0; i < records; ++i) expected[i < left ? i : 6 + i - left] = c.text;
    EXPECT_EQ(Fields(), expected);
    EXPECT_EQ(SpoolerStatus(), c.spooler == kKeep ? kBefore : c.spooler);
    // Each record with a spot has its marker on the picture it names.
    bool duplex = false;
    for (const StatusEntry& e : StatusPositionTable) {
      if (e.code != c.code || e.x == 0) continue;
      int top = e.picture == 1 || e.picture == 3 ? kLowerTop : kUpperTop;
      EXPECT_EQ(Marker(e.x, e.y, top), kBlue) << "marker at " << e.x << "," << e.y;
      duplex = duplex || e.picture == 1;
    }
    // The lower picture is the alternate one for duplex faults only; both
    // pictures are drawn through their masks onto the dialog's ground.
    EXPECT_EQ(At(kLeft + 100, kLowerTop + 130), PicturePixel(duplex ? IDB_LOWER_ALT : IDB_LOWER, 100, 130));
    EXPECT_EQ(At(kLeft + 60, kUpperTop + 118), PicturePixel(IDB_UPPER, 60, 118));
    EXPECT_EQ(At(kLeft + 2, kUpperTop + 2), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(At(kLeft + 2, kLowerTop + 2), GetSysColor(COLOR_BTNFACE));
    Exit();
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_FALSE(IsWindowVisible(main_));
    EXPECT_EQ(SpoolerStatus(), 0u) << "the end of the errors sets the printer ready";
    EXPECT_EQ(Read(u"Message"), 0);
  }
}

// Fifteen records at once: the first twelve in table order, six a column,
// each column ordered from the top of the pictures down.
TEST_F(StatusWindow, TwelveAtOnceFillBothColumnsInPictureOrder) {
  Status("   2|   5|   6| 260| 261| 262| 263| 264| 265| 266| 267| 268| 270| 278|");
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Fields(), (std::vector<std::string>{"Front cover open.", "Paper jam .", "Duplex module rear cover open.",
                                                "Rear cover open.", "Paper jam.", "Paper jam.", "Paper jam.",
                                                "Rear cover open.", "Paper jam.", "Manual tray open.",
                                                "No Cartridge.", "No Cassette."}));
  EXPECT_EQ(SpoolerStatus(), PRINTER_STATUS_ERROR);  // the first code's
  EXPECT_FALSE(Visible(IDC_CONTINUE));
  // Each field in a blue frame of 2 pixels; a left-column line starts 2
  // pixels right of its field, in the middle of its height.
  RECT r{};
  GetWindowRect(GetDlgItem(Dialog(), IDC_FIELD_FIRST), &r);
  POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
  ScreenToClient(Dialog(), &topLeft);
  ScreenToClient(Dialog(), &bottomRight);
  int middle = (topLeft.y + bottomRight.y) / 2;
  EXPECT_EQ(At(topLeft.x + 10, topLeft.y - 2), kBlue);
  EXPECT_EQ(At(topLeft.x + 10, topLeft.y - 1), kBlue);
  EXPECT_EQ(At(topLeft.x + 10, topLeft.y), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(At(bottomRight.x + 2, middle), kBlue);
  EXPECT_EQ(At(bottomRight.x + 2, middle - 3), GetSysColor(COLOR_BTNFACE));
  // Records past the twelfth have no marker.
  EXPECT_NE(Marker(91, 115, kUpperTop), kBlue);
  EXPECT_EQ(Marker(36, 132, kLowerTop), kBlue);
  EXPECT_EQ(At(kLeft + 100, kLowerTop + 130), PicturePixel(IDB_LOWER_ALT, 100, 130));
}

TEST_F(StatusWindow, SortsAndParsesLikeTheTable) {
  LONG list[SM_STATUS_CODES];
  WCHAR name[260] = u"old";
  EXPECT_EQ(SM_ReadStatusList(u" 112|  33| 265|junk", list, name, 260), 2);
  EXPECT_EQ(list[0], 33);
  EXPECT_EQ(list[1], 265);
  EXPECT_EQ(list[2], 0);
  EXPECT_EQ(std::u16string(name), u"old");
  EXPECT_EQ(SM_ReadStatusList(u"StoreName|Q4 report| 277|StoreName|tail", list, name, 260), 1);
  EXPECT_EQ(std::u16string(name), u"tail");  // a name without its bar: the rest
  std::u16string many;
  for (int i = 0; i < 60; ++i) many += u"   5|";
  EXPECT_EQ(SM_ReadStatusList(many.c_str(), list, name, 260), SM_STATUS_CODES);
}

TEST_F(StatusWindow, JamWithRearCoverShowsBothRecordsOfTheCover) {
  Status("  33| 265|");
  ASSERT_NE(Dialog(), nullptr);
  std::vector<std::string> expected(SM_STATUS_FIELDS);
  expected[0] = "Paper Jam.";
  expected[1] = "Rear cover open.";
  expected[6] = "Rear cover open.";
  EXPECT_EQ(Fields(), expected);
  EXPECT_EQ(Marker(58, 88, kLowerTop), kBlue);  // the picture-3 record, on the lower picture
  EXPECT_EQ(Marker(94, 58, kUpperTop), kBlue);
  EXPECT_EQ(At(kLeft + 100, kLowerTop + 130), PicturePixel(IDB_LOWER, 100, 130));
  EXPECT_EQ(SpoolerStatus(), PRINTER_STATUS_PAPER_JAM);
}

TEST_F(StatusWindow, StoredJobRenameNamesTheJobAndAsksToContinue) {
  Status("StoreName|Q4 report| 277|");
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Field(0), "Store job name change to Q4 report.");
  EXPECT_TRUE(Visible(IDC_CONTINUE));
  EXPECT_EQ(GetFocus(), GetDlgItem(Dialog(), IDC_CONTINUE));
}

TEST_F(StatusWindow, ContinueSignalsTheMonitorAndTheSameStatusStaysAnswered) {
  Status("  35|");
  ASSERT_NE(Dialog(), nullptr);
  ASSERT_TRUE(ui::Perform(ui::Click(IDC_CONTINUE))) << testing::PrintToString(ui::Failures());
  EXPECT_EQ(Dialog(), nullptr);
  EXPECT_EQ(Read(u"ContinuePrint"), 1);
  EXPECT_EQ(Read(u"Message"), 1027);  // no reset
  EXPECT_EQ(SpoolerStatus(), PRINTER_STATUS_PAPER_PROBLEM);
  EXPECT_FALSE(IsWindowVisible(main_));
  Status("  35|");
  EXPECT_EQ(Dialog(), nullptr) << "an answered status does not come back";
  Status("  35| 270|");
  EXPECT_NE(Dialog(), nullptr) << "a new set of codes does";
}

TEST_F(StatusWindow, DeleteCancelsTheHeldJobAndResets) {
  Status(" 270|");
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(SpoolerStatus(), PRINTER_STATUS_PAPER_OUT);
  // Every process sees the printer's status as the monitor set it.
  testcmd::Result shown = testcmd::Run("quorlen", {"printer", "status", "Office"});
  EXPECT_NE(shown.out.find("printer-status = paper out\n"), std::string::npos) << shown.out << shown.err;
  ASSERT_TRUE(ui::Perform(ui::Click(IDC_DELETE))) << testing::PrintToString(ui::Failures());
  EXPECT_EQ(Dialog(), nullptr);
  EXPECT_TRUE(JobStatus() & JOB_STATUS_DELETING);
  EXPECT_EQ(Read(u"Message"), 0);
  EXPECT_EQ(SpoolerStatus(), 0u);
  shown = testcmd::Run("quorlen", {"printer", "status", "Office"});
  EXPECT_NE(shown.out.find("printer-status = ready\n"), std::string::npos) << shown.out;
  EXPECT_EQ(Read(u"ContinuePrint"), -7) << "Delete never writes the continue signal";
  Status(" 270|");
  EXPECT_NE(Dialog(), nullptr) << "after a reset the same status shows again";
}

TEST_F(StatusWindow, ThePrintersOwnCancelDeletesTheJobWithoutADialog) {
  Status(" 117|");
  EXPECT_EQ(Dialog(), nullptr);
  EXPECT_TRUE(JobStatus() & JOB_STATUS_DELETING);
  // With no such job queued the cancel is not done: the code is shown.
  Write(u"Job Information", u"JobID", "9999");
  Status(" 117|   5|");
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Field(0), "") << "117 has a record but no text";
  EXPECT_EQ(Field(6), "Front cover open.");
}

TEST_F(StatusWindow, RestartMarksTheJob) {
  Status(" 118|");
  EXPECT_EQ(Dialog(), nullptr);
  EXPECT_TRUE(JobStatus() & JOB_STATUS_RESTART);
}

TEST_F(StatusWindow, WhatIsNotShown) {
  Status(" 112|");
  EXPECT_EQ(Dialog(), nullptr) << "busy alone is dropped";
  // An old change mark is not looked at again, nor a message other than 1027.
  Write(kSection, u"Status", " 270|");
  Tick();
  EXPECT_EQ(Dialog(), nullptr);
  Write(kSection, u"Message", "1028");
  Write(kSection, u"LastMsg", "5000");
  Tick();
  EXPECT_EQ(Dialog(), nullptr);
  // No dialog, but the spooler status still follows the first code.
  Write(kSection, u"ShowTvxSM", "0");
  Status("  33|");
  EXPECT_EQ(Dialog(), nullptr);
  EXPECT_EQ(SpoolerStatus(), PRINTER_STATUS_PAPER_JAM);
}

TEST_F(StatusWindow, LanguageFileTextsReplaceTheDefaults) {
  std::u16string file = plat::FromUtf8(plat::StateRoot() + "windows/smen.ini");
  for (auto [key, value] : {std::pair{u"msg033", u"Bac principal vide."}, std::pair{u"group", u"Etat"},
                            std::pair{u"btn001", u"Supprimer"}, std::pair{u"btn002", u"Continuer"}}) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"string", key, value, file.c_str()));
  }
  Status(" 270|");
  ASSERT_NE(Dialog(), nullptr);
  auto lines = Lines();
  EXPECT_EQ(lines["1001.text"], "Bac principal vide.");
  EXPECT_EQ(lines["1118.text"], "Etat");
  EXPECT_EQ(lines["1117.text"], "Supprimer");
  EXPECT_EQ(lines["1119.text"], "Continuer");
  EXPECT_EQ(lines["caption"], "MFP Status Monitor");
}

TEST_F(StatusWindow, ThePrinterNamedInTheFileGetsTheStatus) {
  HANDLE other = testprinter::Add(u"Lab");
  ASSERT_NE(other, nullptr);
  Write(kSection, u"PrinterName", "Lab");
  Status("  33|");
  DWORD needed = 0;
  GetPrinterW(other, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetPrinterW(other, 2, buf.data(), needed, &needed));
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->Status, PRINTER_STATUS_PAPER_JAM);
  EXPECT_EQ(SpoolerStatus(), 0u);
  ClosePrinter(other);
}

// A desktop notification names each new error once.
TEST_F(StatusWindow, NewErrorsAreNotifiedOnce) {
  Status(" 270|");
  Status(" 270|  35|");
  Status(" 270|  35| 112|");  // the same list: nothing
  Write(kSection, u"ShowTvxSM", "0");
  Status("   5|");  // not shown: not told
  Write(kSection, u"ShowTvxSM", "1");
  Exit();
  Status(" 270|");  // after the errors ended, new again
  EXPECT_EQ(ui::Notifications(),
            (std::vector<std::u16string>{u"MFP Status Monitor: Main tray paper empty.",
                                         u"MFP Status Monitor: Paper Mismatch.",
                                         u"MFP Status Monitor: Main tray paper empty."}));
}

// Headless there is no tray; its menu's commands reach the main window all
// the same: the status window for the list shown last, and the end.
TEST_F(StatusWindow, TheTrayMenuOpensTheStatusWindowAndQuits) {
  EXPECT_FALSE(ui::SetTrayIcon(main_, u"MFP Status Monitor", {{IDM_TRAY_SHOW, u"Printer status"}}));
  Status(" 270|");
  ASSERT_TRUE(ui::Perform(ui::Close()));
  EXPECT_EQ(Dialog(), nullptr);
  SendMessageW(main_, WM_COMMAND, IDM_TRAY_SHOW, 0);
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Field(0), "Main tray paper empty.");
  Exit();
  SendMessageW(main_, WM_COMMAND, IDM_TRAY_SHOW, 0);
  ASSERT_NE(Dialog(), nullptr) << "the window opens without errors too";
  EXPECT_EQ(Fields(), std::vector<std::string>(SM_STATUS_FIELDS));
  EXPECT_NE(Marker(91, 115, kUpperTop), kBlue);
  SendMessageW(main_, WM_COMMAND, IDM_TRAY_QUIT, 0);
  EXPECT_FALSE(IsWindow(main_));
}

TEST_F(StatusWindow, TheMainWindowKeepsOnlyCloseInItsMenuAndEndsOnExitMessage) {
  HMENU menu = GetSystemMenu(main_, FALSE);
  ASSERT_EQ(GetMenuItemCount(menu), 1);
  EXPECT_EQ(GetMenuItemID(menu, 0), SC_CLOSE);
  EXPECT_FALSE(IsWindowVisible(main_));
  EXPECT_EQ(FindWindowW(u"STATMON", nullptr), main_);
  Status("  33|");
  ASSERT_NE(Dialog(), nullptr);
  // The window goes on WM_SM_EXIT and sets the spooler status back.
  SendMessageW(main_, WM_SM_EXIT, 0, 0);
  EXPECT_FALSE(IsWindow(main_));
  EXPECT_EQ(SpoolerStatus(), 0u);
  MSG msg{};
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0) << "the quit message";
}

}  // namespace
