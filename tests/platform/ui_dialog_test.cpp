// The desktop host without a display: dialogs made from resource records,
// driven by a user's actions, answering with the messages a real dialog
// sends, in order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <plat/dialog_resource.h>
#include <plat/ui.h>
#include <win/commctrl.h>

namespace {

using plat::ControlKind;
namespace ui = plat::ui;

// Whatever display the tests run beside, these dialogs run headless.
const int headless = setenv("QUORLEN_UI", "headless", 1);

// Only the address of this variable matters: it serves as the module handle under which the
// dialogs are registered and looked up.
int module_anchor;
HINSTANCE Module() { return &module_anchor; }

// The dialog procedures are plain functions with no room for test state, so they record into
// globals that SetUp empties.
std::vector<std::string> log_lines;
std::string described;

void Log(std::string line) { log_lines.push_back(std::move(line)); }

// Holds up to 63 characters and the terminator; a longer text comes back cut.
std::string Text(HWND dialog, int id) {
  char16_t buf[64];
  GetDlgItemTextW(dialog, id, buf, 64);
  return plat::ToUtf8(std::u16string(buf));
}

// Places and sizes are in dialog units, which this font turns into pixels by 3/2 across and 13/8
// down: 240 x 200 becomes 360 x 325. Order matters as well: radio buttons 14 to 16 form one group
// because 17 starts the next, and the up-down control 21 follows field 20, into which it writes
// its number.
plat::DialogResource EveryKind() {
  return plat::DialogResource{
      200, u"Every control", 240, 200, u"Sans", 8,
      {
          {10, ControlKind::kStatic, u"Name:", 5, 5, 40, 10},
          {11, ControlKind::kPicture, u"", 50, 5, 30, 30, plat::kOwnerDraw},
          {12, ControlKind::kGroupBox, u"Options", 5, 40, 120, 70},
          {13, ControlKind::kCheckBox, u"Tick", 10, 50, 60, 10},
          {14, ControlKind::kRadioButton, u"A", 10, 62, 30, 10, plat::kGroupStart},
          {15, ControlKind::kRadioButton, u"B", 10, 74, 30, 10},
          {16, ControlKind::kRadioButton, u"C", 10, 86, 30, 10},
          {17, ControlKind::kRadioButton, u"D", 50, 62, 30, 10, plat::kGroupStart},
          {20, ControlKind::kEdit, u"5", 130, 5, 30, 12, plat::kNumber},
          {21, ControlKind::kUpDown, u"", 160, 5, 10, 12, plat::kBuddyInt},
          {22, ControlKind::kEdit, u"", 130, 20, 60, 12, plat::kPassword},
          {23, ControlKind::kEdit, u"fixed", 130, 35, 60, 12, plat::kReadOnly},
          {30, ControlKind::kComboList, u"", 130, 50, 80, 60},
          {31, ControlKind::kListBox, u"", 130, 70, 80, 40},
          {32, ControlKind::kTrackBar, u"", 130, 115, 100, 15},
          {40, ControlKind::kButton, u"Push", 5, 120, 50, 14},
          {41, ControlKind::kButton, u"Hidden", 60, 120, 50, 14, plat::kHidden},
          {42, ControlKind::kButton, u"Off", 115, 120, 50, 14, plat::kDisabled},
          {IDOK, ControlKind::kDefaultButton, u"OK", 130, 180, 50, 14},
          {IDCANCEL, ControlKind::kButton, u"Cancel", 185, 180, 50, 14},
      }};
}

// Fills the controls when the dialog starts, then logs each message as text so that a test can
// compare the whole sequence. Filling the controls adds no lines of its own to the log.
INT_PTR EveryKindProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      Log("init " + std::to_string(lParam));
      for (const char16_t* item : {u"Letter", u"A4", u"Legal"}) SendDlgItemMessageW(dialog, 30, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
      // The index counts from 0, so this selects A4.
      SendDlgItemMessageW(dialog, 30, CB_SETCURSEL, 1, 0);
      for (const char16_t* item : {u"one", u"two"}) SendDlgItemMessageW(dialog, 31, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
      // The range travels packed in one parameter, 25 in the low word and 400 in the high word.
      // The up-down control below takes its two limits as separate parameters.
      SendDlgItemMessageW(dialog, 32, TBM_SETRANGE, TRUE, MAKELPARAM(25, 400));
      SendDlgItemMessageW(dialog, 32, TBM_SETPOS, TRUE, 100);
      SendDlgItemMessageW(dialog, 21, UDM_SETRANGE32, 1, 999);
      SendDlgItemMessageW(dialog, 21, UDM_SETPOS32, 0, 5);
      // At most 4 characters can be typed, so "12345" arrives as "1234".
      SendDlgItemMessageW(dialog, 20, EM_LIMITTEXT, 4, 0);
      // Checks 14 and clears the others from 14 to 16; button 17 lies outside this range.
      CheckRadioButton(dialog, 14, 16, 14);
      return TRUE;
    case WM_COMMAND: {
      // The low word names the control and the high word says what happened to it, with 0 for a
      // click.
      int id = LOWORD(static_cast<DWORD>(wParam));
      int code = HIWORD(static_cast<DWORD>(wParam));
      Log("command " + std::to_string(id) + " " + std::to_string(code));
      // Setting the number changes the field again and so comes back here before the call returns.
      // With 1234 typed, the nested message finds 999, which is not above the limit, and the
      // recursion stops there.
      if (id == 20 && code == EN_CHANGE) {
        BOOL ok;
        UINT v = GetDlgItemInt(dialog, 20, &ok, FALSE);
        if (ok && v > 999) SetDlgItemInt(dialog, 20, 999, FALSE);
      }
      if (id == IDOK || id == IDCANCEL) {
        // The description has to be taken before EndDialog, while the controls still hold what the
        // user left in them.
        described = ui::Describe(dialog);
        EndDialog(dialog, id);
      }
      return TRUE;
    }
    case WM_NOTIFY: {
      // Sent before the position changes: iPos is still the old value and iDelta the step.
      // Returning FALSE lets the change go ahead.
      auto* n = reinterpret_cast<NMUPDOWN*>(lParam);
      Log("notify " + std::to_string(n->hdr.idFrom) + " pos " + std::to_string(n->iPos) + " delta " + std::to_string(n->iDelta));
      return FALSE;
    }
    case WM_VSCROLL:
    case WM_HSCROLL:
      // For a scroll message the control's window comes in lParam, while wParam carries the scroll
      // code in its low word and the position in its high word.
      Log(std::string(message == WM_VSCROLL ? "vscroll " : "hscroll ") + std::to_string(GetDlgCtrlID(reinterpret_cast<HWND>(lParam))) +
          " " + std::to_string(LOWORD(static_cast<DWORD>(wParam))) + " " + std::to_string(HIWORD(static_cast<DWORD>(wParam))));
      return TRUE;
    case WM_DESTROY: Log("destroy"); return TRUE;
  }
  return FALSE;
}

class UiDialogTest : public ::testing::Test {
 protected:
  // Script, log and registered dialogs are shared by the whole process, so they are set up anew
  // before each test.
  void SetUp() override {
    ui::ForgetScript();
    log_lines.clear();
    described.clear();
    plat::RegisterDialogs(Module(), {EveryKind()});
  }
};

// The added line break keeps a value from matching a longer one: "200.20.text = 7" is not found in
// a line that ends in 75.
bool Has(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

TEST_F(UiDialogTest, EveryControlKindAnswersTheUsersActionsWithItsMessages) {
  // The field shows 999 after the typing, but the up-down control keeps its own position of 5. Its
  // two steps therefore give 6 and 7, and 7 is what ends up in the field.
  ui::Script({ui::Click(13), ui::Click(15), ui::Type(20, u"12345"), ui::Arrow(21, 2), ui::Type(22, u"secret"),
              ui::Choose(30, 2), ui::Choose(31, 1), ui::Bar(32, 500), ui::Ok()});
  // The 77 reaches WM_INITDIALOG as lParam, and the result is the value given to EndDialog.
  EXPECT_EQ(DialogBoxParamW(Module(), MAKEINTRESOURCEW(200), nullptr, EveryKindProc, 77), IDOK);
  const std::vector<std::string> expected = {
      "init 77",
      "command 13 0",
      "command 15 0",
      "command 20 256",  // the focus comes to the field
      "command 20 768",  // "1234": cut at the limit, too large
      "command 20 768",  // the procedure's "999"
      "notify 21 pos 5 delta 1",
      "command 20 768",  // the arrows write their position into the field
      "vscroll 21 4 6",
      "notify 21 pos 6 delta 1",
      "command 20 768",
      "vscroll 21 4 7",
      "command 20 512",  // the focus leaves for the password field
      "command 22 256",
      "command 22 768",
      "command 22 512",
      "command 30 1",
      "command 31 1",
      "hscroll 32 5 400",
      "hscroll 32 4 400",
      "hscroll 32 8 400",
      "command 1 0",
      "destroy",
  };
  EXPECT_EQ(log_lines, expected);
  // The password is shown as one star for each of its six letters. The rectangle is in pixels and
  // rounded down: 5,5,40,10 in dialog units gives 7.5, 8.125, 60 and 16.25, so 7,8,60,16.
  for (const char* line : {"200.caption = Every control", "200.13.checked = 1", "200.14.checked = 0", "200.15.checked = 1",
                           "200.16.checked = 0", "200.17.checked = 0", "200.20.text = 7", "200.21.value = 7",
                           "200.22.text = ******", "200.23.text = fixed", "200.30.items = Letter|A4|Legal",
                           "200.30.selected = 2", "200.31.selected = 1", "200.32.value = 400", "200.32.range = 25..400",
                           "200.41.visible = 0", "200.42.enabled = 0", "200.10.rect = 7,8,60,16"}) {
    EXPECT_TRUE(Has(described, line)) << line << "\n" << described;
  }
  EXPECT_TRUE(ui::Failures().empty());
}

TEST_F(UiDialogTest, ActionsOnControlsAUserCannotReachAreRefused) {
  // Item 3 does not exist because the three entries count from 0 to 2. Each refused action leaves
  // one failure line and the script goes on, so Cancel still closes the dialog.
  ui::Script({ui::Type(23, u"new"), ui::Click(41), ui::Click(42), ui::Choose(30, 3), ui::Click(99), ui::Cancel()});
  EXPECT_EQ(DialogBoxParamW(Module(), MAKEINTRESOURCEW(200), nullptr, EveryKindProc, 0), IDCANCEL);
  const std::vector<std::string> expected = {"control 23 is read-only", "control 41 is hidden", "control 42 is disabled",
                                             "control 30 has no item 3", "control 99 is not in the active window"};
  EXPECT_EQ(ui::Failures(), expected);
  EXPECT_TRUE(Has(described, "200.23.text = fixed"));
}

TEST_F(UiDialogTest, TheMessagesChangeWhatTheControlsHold) {
  // A modeless dialog: the call returns as soon as the dialog is set up, and the test drives it by
  // direct calls without a script.
  HWND dialog = CreateDialogParamW(Module(), MAKEINTRESOURCEW(200), nullptr, EveryKindProc, 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog));
  // Lists: insert before the selection, find without case, delete the selection.
  EXPECT_EQ(SendDlgItemMessageW(dialog, 30, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"B5")), 0);
  // The list is now B5, Letter, A4, Legal. The selection stays with A4, so its index moves from 1
  // to 2.
  EXPECT_EQ(SendDlgItemMessageW(dialog, 30, CB_GETCURSEL, 0, 0), 2);
  // A start of -1 searches from the top of the list.
  EXPECT_EQ(SendDlgItemMessageW(dialog, 30, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"legal")), 3);
  SendDlgItemMessageW(dialog, 30, CB_SETITEMDATA, 3, 14);
  EXPECT_EQ(SendDlgItemMessageW(dialog, 30, CB_GETITEMDATA, 3, 0), 14);
  // Entry 2 is the selected A4, and with it the selection goes. Legal moves up from 3 to 2.
  SendDlgItemMessageW(dialog, 30, CB_DELETESTRING, 2, 0);
  EXPECT_EQ(SendDlgItemMessageW(dialog, 30, CB_GETCURSEL, 0, 0), CB_ERR);
  char16_t item[8];
  // The returned length of 5 leaves out the terminator, so the buffer needs at least 6 characters
  // here.
  EXPECT_EQ(SendDlgItemMessageW(dialog, 30, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(item)), 5);
  EXPECT_EQ(std::u16string(item), u"Legal");
  EXPECT_EQ(SendDlgItemMessageW(dialog, 30, CB_GETLBTEXT, 9, reinterpret_cast<LPARAM>(item)), CB_ERR);
  // Numbers: what is not one is refused.
  struct Case {
    const char16_t* text;
    BOOL isSigned, ok;
    UINT value;
  };
  // A leading blank is allowed, trailing letters and an empty text are not, and a minus sign
  // counts only when a signed number is asked for. 4294967296 is 2 to the power of 32, one more
  // than a UINT holds, and is refused instead of wrapping to 0.
  for (const Case& c : {Case{u" 42", FALSE, TRUE, 42}, Case{u"4x", FALSE, FALSE, 0}, Case{u"", FALSE, FALSE, 0},
                        Case{u"-3", TRUE, TRUE, static_cast<UINT>(-3)}, Case{u"-3", FALSE, FALSE, 0},
                        Case{u"4294967296", FALSE, FALSE, 0}}) {
    // Field 23 is read-only for the user, but the program may still set its text.
    SetDlgItemTextW(dialog, 23, c.text);
    // 2 is neither TRUE nor FALSE, so the comparison below also shows that the call wrote its
    // answer.
    BOOL ok = 2;
    EXPECT_EQ(GetDlgItemInt(dialog, 23, &ok, c.isSigned), c.value) << plat::ToUtf8(std::u16string(c.text));
    EXPECT_EQ(ok, c.ok) << plat::ToUtf8(std::u16string(c.text));
  }
  // A cut text: the buffer's room less its terminator.
  SetDlgItemTextW(dialog, 10, u"Longer label");
  char16_t small[5];
  EXPECT_EQ(GetDlgItemTextW(dialog, 10, small, 5), 4u);
  EXPECT_EQ(std::u16string(small), u"Long");
  // The dialog's own caption.
  EXPECT_TRUE(SetWindowTextW(dialog, u"MFP Status Monitor"));
  char16_t caption[32];
  // The length is counted without the terminator.
  EXPECT_EQ(GetWindowTextW(dialog, caption, 32), 18);
  EXPECT_EQ(std::u16string(caption), u"MFP Status Monitor");
  // State and place.
  EXPECT_TRUE(SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW));
  // 360 is the dialog's width in pixels. On a screen 1024 wide the left edge becomes (1024 - 360)
  // / 2 = 332, the value expected below. SWP_NOSIZE makes the call ignore the two zeros for the
  // size.
  SetWindowPos(dialog, HWND_TOP, (GetSystemMetrics(SM_CXSCREEN) - 360) / 2, 10, 0, 0, SWP_NOSIZE);
  CheckDlgButton(dialog, 13, BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 13), BST_CHECKED);
  EnableWindow(GetDlgItem(dialog, 42), TRUE);
  ShowWindow(GetDlgItem(dialog, 40), SW_HIDE);
  // These numbers are pixels inside the dialog already, so the description repeats them without
  // conversion.
  MoveWindow(GetDlgItem(dialog, 40), 7, 100, 75, 20, TRUE);
  std::string lines = ui::Describe(dialog);
  EXPECT_TRUE(Has(lines, "200.caption = MFP Status Monitor"));
  EXPECT_TRUE(Has(lines, "200.screen = 332,10,360,325")) << lines;
  EXPECT_TRUE(Has(lines, "200.42.enabled = 1"));
  EXPECT_TRUE(Has(lines, "200.40.visible = 0"));
  EXPECT_TRUE(Has(lines, "200.40.rect = 7,100,75,20"));
  RECT screen, dlg;
  // Window rectangles are in screen coordinates. Taking off the dialog's own left edge gives back
  // the 7 set above.
  GetWindowRect(GetDlgItem(dialog, 40), &screen);
  GetWindowRect(dialog, &dlg);
  EXPECT_EQ(screen.left - dlg.left, 7);
  EXPECT_EQ(screen.bottom - screen.top, 20);
  // Posted messages wait for the loop; sent ones run at once.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(40, BN_CLICKED), 0);
  // Sent after the message for control 40 was posted, yet logged before it, because the posted one
  // stays in the queue until GetMessageW fetches it.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(13, BN_CLICKED), 0);
  ASSERT_EQ(log_lines.back(), "command 13 0");
  MSG msg;
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), 1);
  DispatchMessageW(&msg);
  EXPECT_EQ(log_lines.back(), "command 40 0");
  EXPECT_TRUE(DestroyWindow(dialog));
  EXPECT_FALSE(IsWindow(dialog));
  // The controls go with their dialog, so a lookup by id finds nothing.
  EXPECT_EQ(GetDlgItem(dialog, 13), nullptr);
  EXPECT_EQ(log_lines.back(), "destroy");
}

TEST_F(UiDialogTest, AnUnknownTemplateMakesNoDialog) {
  // A modal call reports failure as -1, which no button id can be mistaken for; the modeless call
  // further down reports it as null.
  EXPECT_EQ(DialogBoxParamW(Module(), MAKEINTRESOURCEW(999), nullptr, EveryKindProc, 0), -1);
  // The same template id works under the right module, so the failure on the next line comes from
  // the null module alone.
  EXPECT_NE(CreateDialogParamW(Module(), MAKEINTRESOURCEW(200), nullptr, EveryKindProc, 0), nullptr);
  EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(200), nullptr, EveryKindProc, 0), nullptr);
}

// Timers: a window's timers come due in virtual time, each at its period.
std::vector<std::string> ticks;

// Starts two timers and records the id of each tick, which WM_TIMER carries in wParam.
INT_PTR TimerProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    SetTimer(dialog, 1, 250, nullptr);
    SetTimer(dialog, 2, 1000, nullptr);
    return TRUE;
  }
  if (message == WM_TIMER) {
    ticks.push_back(std::to_string(wParam));
    // The third tick is timer 1 at 750 ms, since timer 2 is first due at 1000. Killing it there
    // leaves timer 2 alone from then on.
    if (wParam == 1 && ticks.size() == 3) KillTimer(dialog, 1);
    return TRUE;
  }
  return FALSE;
}

TEST_F(UiDialogTest, TimersComeDueInOrderUntilKilled) {
  // The fixture does not empty this list, so the test does.
  ticks.clear();
  HWND dialog = CreateDialogParamW(Module(), MAKEINTRESOURCEW(200), nullptr, TimerProc, 0);
  ASSERT_NE(dialog, nullptr);
  ui::Script({ui::WaitTimer(), ui::WaitTimer(), ui::WaitTimer(), ui::WaitTimer(), ui::WaitTimer()});
  std::vector<DWORD> times;
  MSG msg;
  // Each scripted wait brings one timer message. When the script has no more actions the loop
  // ends, and that is recorded as a failure, which the test expects.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    times.push_back(msg.time);
    DispatchMessageW(&msg);
  }
  EXPECT_EQ(ticks, (std::vector<std::string>{"1", "1", "1", "2", "2"}));
  // Timer 1 gives 250, 500 and 750, timer 2 gives 1000 and 2000. The times are virtual, so nothing
  // here waits two real seconds.
  EXPECT_EQ(times, (std::vector<DWORD>{250, 500, 750, 1000, 2000}));
  EXPECT_EQ(ui::Failures(), std::vector<std::string>{"the script ran out while a loop waited"});
  DestroyWindow(dialog);
  EXPECT_FALSE(ui::Perform(ui::WaitTimer()));  // the window took its timer with it
}

// A modal question inside a modeless window.
constexpr int kAsk = 50, kDone = 51, kBox = 52, kAnswerField = 60;
std::string answer;

INT_PTR QuestionProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // lParam carries the owner's window, passed by MainProc. It is already disabled when the
      // question gets its first message.
      Log(std::string("question init, owner ") + (IsWindowEnabled(reinterpret_cast<HWND>(lParam)) ? "enabled" : "disabled"));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(static_cast<DWORD>(wParam)) == IDOK) {
        answer = Text(dialog, kAnswerField);
        // The 5 becomes the result of DialogBoxParamW in MainProc and appears in the log as
        // "asked: 5".
        EndDialog(dialog, 5);
      }
      return TRUE;
  }
  return FALSE;
}

INT_PTR MainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  // Answers TRUE to WM_INITDIALOG and FALSE to whatever else is not a command.
  if (message != WM_COMMAND) return message == WM_INITDIALOG;
  switch (LOWORD(static_cast<DWORD>(wParam))) {
    case kAsk:
      // This call runs a message loop of its own and returns only when the question has ended, so
      // the question's log line comes before "asked".
      Log("asked: " + std::to_string(DialogBoxParamW(Module(), MAKEINTRESOURCEW(301), dialog, QuestionProc,
                                                      reinterpret_cast<LPARAM>(dialog))));
      Log(std::string("owner ") + (IsWindowEnabled(dialog) ? "enabled" : "disabled"));
      break;
    case kBox:
      Log("box: " + std::to_string(MessageBoxW(dialog, u"Delete the job?", u"Status", MB_YESNO)));
      break;
    case kDone:
      // A modeless dialog is destroyed, not ended with EndDialog. The quit message then stops the
      // test's loop, which would otherwise go on waiting for messages.
      DestroyWindow(dialog);
      PostQuitMessage(7);
      break;
  }
  return TRUE;
}

TEST_F(UiDialogTest, AModalDialogInsideAModelessOneHoldsItsOwnerUntilItEnds) {
  plat::RegisterDialogs(Module(), {
                                      {300, u"Main", 100, 60, u"Sans", 8,
                                       {{kAsk, ControlKind::kButton, u"Ask", 5, 5, 40, 14},
                                        {kBox, ControlKind::kButton, u"Box", 5, 22, 40, 14},
                                        {kDone, ControlKind::kButton, u"Done", 5, 40, 40, 14}}},
                                      {301, u"Question", 100, 40, u"Sans", 8,
                                       {{kAnswerField, ControlKind::kEdit, u"", 5, 5, 60, 12},
                                        {IDOK, ControlKind::kDefaultButton, u"OK", 5, 20, 40, 14}}},
                                  });
  HWND main = CreateDialogParamW(Module(), MAKEINTRESOURCEW(300), nullptr, MainProc, 0);
  ASSERT_NE(main, nullptr);
  // The click on "Done" while the question is open reaches nothing: the
  // question is the active window and has no such control.
  ui::Script({ui::Click(kAsk), ui::Click(kDone), ui::Type(kAnswerField, u"yes"), ui::Ok(), ui::Click(kBox),
              ui::Answer(IDNO), ui::Click(kDone)});
  MSG msg;
  int got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) DispatchMessageW(&msg);
  // 0 means the quit message, as opposed to -1 for an error. Its exit code 7 arrives in wParam.
  EXPECT_EQ(got, 0);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(answer, "yes");
  // The 7 after "box" is IDNO, the scripted answer; it has nothing to do with the equal exit code
  // above.
  EXPECT_EQ(log_lines, (std::vector<std::string>{"question init, owner disabled", "asked: 5", "owner enabled", "box: 7"}));
  // The refused click is the first one on "Done" (51). The second comes when the main window is
  // active again and closes it.
  EXPECT_EQ(ui::Failures(), std::vector<std::string>{"control 51 is not in the active window"});
  EXPECT_EQ(ui::MessageBoxes(), std::vector<std::u16string>{u"Status: Delete the job?"});
  EXPECT_FALSE(IsWindow(main));
}

}  // namespace
