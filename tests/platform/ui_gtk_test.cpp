// The GTK backend under an X server of the test's own (Xvfb on a free
// display): a property sheet opened for real, its check box and Apply
// clicked through the X server at the places the trace file gives, with
// the same notifications as the headless run of the same clicks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <plat/dialog_resource.h>
#include <plat/ui.h>
#include <win/compstui.h>

#include "test_root.h"
#include "xvfb_server.h"

extern char** environ;

// GTK's libraries are built without frame pointers: a leak report of their
// lifelong caches would stop at the allocator, out of reach of the
// suppressions by library; the slow unwinder sees the whole stack.
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

using plat::ControlKind;
namespace ui = plat::ui;
using testx::ClickAt;
using testx::Server;
using testx::Traced;
using testx::WaitTraced;
using testx::Xvfb;

int module_anchor;
HINSTANCE Module() { return &module_anchor; }

constexpr int kTick = 10;
std::vector<std::string> events;

INT_PTR PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: events.push_back("init"); return TRUE;
    case WM_COMMAND:
      if (LOWORD(static_cast<DWORD>(wParam)) == kTick) {
        events.push_back("tick " + std::to_string(IsDlgButtonChecked(page, kTick)));
        SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
      }
      return TRUE;
    case WM_NOTIFY: {
      auto* n = reinterpret_cast<PSHNOTIFY*>(lParam);
      const char* name = n->hdr.code == PSN_SETACTIVE    ? "setactive"
                         : n->hdr.code == PSN_KILLACTIVE ? "killactive"
                         : n->hdr.code == PSN_APPLY      ? "apply"
                         : n->hdr.code == PSN_RESET      ? "reset"
                                                         : nullptr;
      if (!name) return FALSE;
      events.push_back(std::string(name) + (n->hdr.code == PSN_APPLY ? " " + std::to_string(n->lParam) : ""));
      SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
      return TRUE;
    }
  }
  return FALSE;
}

LONG SheetFunction(PROPSHEETUI_INFO* info, LPARAM lParam) {
  if (info->Reason == PROPSHEETUI_REASON_INIT) {
    for (int number : {100, 101}) {
      PROPSHEETPAGEW page{sizeof(PROPSHEETPAGEW), 0, Module(), MAKEINTRESOURCEW(static_cast<WORD>(number)), nullptr, nullptr,
                          PageProc, number, nullptr, nullptr};
      info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&page), 0);
    }
  }
  if (info->Reason == PROPSHEETUI_REASON_GET_INFO_HEADER) {
    reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam)->pTitle = u"Printing Preferences";
  }
  if (info->Reason == PROPSHEETUI_REASON_DESTROY) info->Result = lParam == CPSUI_OK ? 1 : 2;
  return 1;
}

void RegisterPages() {
  events.clear();
  plat::RegisterDialogs(Module(), {{100, u"Basic", 200, 100, u"Sans", 8,
                                    {{kTick, ControlKind::kCheckBox, u"Collate", 10, 10, 80, 12},
                                     {11, ControlKind::kStatic, u"Copies:", 10, 30, 40, 10},
                                     {12, ControlKind::kEdit, u"1", 55, 28, 30, 12},
                                     {13, ControlKind::kComboList, u"", 10, 50, 80, 60},
                                     {14, ControlKind::kTrackBar, u"", 100, 50, 80, 14},
                                     {15, ControlKind::kEdit, u"", 55, 70, 30, 12, plat::kPassword}}},
                                   {101, u"Paper", 200, 100, u"Sans", 8,
                                    {{20, ControlKind::kStatic, u"Nothing here", 10, 10, 80, 10}}}});
}

// The notifications of: the check box clicked, Apply, OK.
const std::vector<std::string> kExpected = {"init", "setactive", "tick 1", "killactive", "apply 0", "killactive", "apply 1"};

TEST(UiGtkTest, HeadlessTwinOfTheSheetClickedThroughX) {
  setenv("QUORLEN_UI", "headless", 1);
  ui::ForgetScript();
  RegisterPages();
  ui::Script({ui::Click(kTick), ui::Apply(), ui::Ok()});
  DWORD result = 0;
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, SheetFunction, 0, &result), CPSUI_OK);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(events, kExpected);
}

TEST(UiGtkTest, ASheetClickedThroughTheXServerHearsWhatTheHeadlessOneHears) {
  testx::Xvfb& server = testx::Server();
  if (server.display().empty()) GTEST_SKIP() << "Xvfb cannot be started";
  std::string trace = testroot::Root() + "/ui-trace.txt";
  std::string shot = testroot::Root() + "/sheet.png";
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("QUORLEN_UI", "gtk", 1);
  setenv("QUORLEN_UI_TRACE", trace.c_str(), 1);
  RegisterPages();
  std::vector<std::string> steps;
  std::thread person([&] {
    auto step = [&](bool ok, const std::string& what) {
      steps.push_back((ok ? "" : "failed: ") + what);
      return ok;
    };
    // The trace is written before each wait: once shown, the places are known.
    std::string mapped = "DISPLAY=" + server.display() +
                         " timeout 60 xdotool search --sync --onlyvisible --name '^Printing Preferences$' >/dev/null";
    bool ok = step(testx::WaitTraced(trace, "100.visible", "1"), "sheet shown") &&
              step(std::system(mapped.c_str()) == 0, "sheet on the screen") &&
              step(testx::ClickAt(trace, "100.10"), "check box clicked") &&
              step(testx::WaitTraced(trace, "sheet.12321.enabled", "1"), "Apply enabled") &&
              step(std::system(("import -window root " + shot).c_str()) == 0, "screenshot") &&
              step(testx::ClickAt(trace, "sheet.12321"), "Apply clicked") &&
              step(testx::WaitTraced(trace, "sheet.12321.enabled", "0"), "Apply done") && step(testx::ClickAt(trace, "sheet.1"), "OK clicked");
    if (!ok) {
      // Let the sheet end rather than wait for a person forever: its close
      // box, posted to the window the trace names.
      std::ifstream in(trace);
      std::string header;
      std::getline(in, header);
      if (header.rfind("--- window ", 0) == 0) {
        PostMessageW(reinterpret_cast<HWND>(std::stoull(header.substr(11))), WM_CLOSE, 0, 0);
      }
    }
  });
  // Only a backend that fell back to headless reads this: it ends the sheet.
  ui::Script({ui::Cancel()});
  DWORD result = 0;
  LONG outcome = CommonPropertySheetUIW(nullptr, SheetFunction, 0, &result);
  person.join();
  EXPECT_EQ(steps, (std::vector<std::string>{"sheet shown", "sheet on the screen", "check box clicked", "Apply enabled", "screenshot",
                                             "Apply clicked", "Apply done", "OK clicked"}));
  EXPECT_EQ(outcome, CPSUI_OK);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(events, kExpected);
  EXPECT_EQ(testx::Traced(trace, "100.10.checked"), "1");
}

}  // namespace

namespace {

TEST(UiGtkTest, AMessageBoxWaitsForThePersonsKey) {
  testx::Xvfb& server = testx::Server();
  if (server.display().empty()) GTEST_SKIP() << "Xvfb cannot be started";
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("QUORLEN_UI", "gtk", 1);
  bool pressed = false;
  std::thread person([&] {
    std::string find = "DISPLAY=" + server.display() +
                       " timeout 10 xdotool search --sync --name '^Job$' windowfocus --sync key Return";
    pressed = std::system(find.c_str()) == 0;
  });
  int answer = MessageBoxW(nullptr, u"Delete the job?", u"Job", MB_OKCANCEL | MB_ICONQUESTION);
  person.join();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(answer, IDOK);  // Return: the default button
  EXPECT_EQ(ui::MessageBoxes(), std::vector<std::u16string>{u"Job: Delete the job?"});
}

}  // namespace

namespace {

std::chrono::steady_clock::time_point timer_fired;

INT_PTR TimedProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    SetTimer(dialog, 1, 400, nullptr);
    return TRUE;
  }
  if (message == WM_TIMER) {
    timer_fired = std::chrono::steady_clock::now();
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  return FALSE;
}

TEST(UiGtkTest, ATimerSetAtTheStartComesDueAfterItsTime) {
  testx::Xvfb& server = testx::Server();
  if (server.display().empty()) GTEST_SKIP() << "Xvfb cannot be started";
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("QUORLEN_UI", "gtk", 1);
  plat::RegisterDialogs(Module(), {{300, u"Timed", 60, 30, u"Sans", 8, {}}});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DialogBoxParamW(Module(), MAKEINTRESOURCEW(300), nullptr, TimedProc, 0), IDOK);
  // Timers count whole milliseconds of the clock, so one may come due up
  // to a millisecond before 400 ms of real time have passed.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(timer_fired - start).count(), 399);
}

}  // namespace
