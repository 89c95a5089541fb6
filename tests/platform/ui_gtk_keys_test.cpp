// The GTK backend's keyboard and radio buttons under the test's own X
// server: Escape cancels a dialog, Enter presses its default button, and
// radio buttons of one group click as GTK radio buttons with the dialog
// hearing only the click that turned one on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <plat/dialog_resource.h>
#include <plat/ui.h>

#include "test_root.h"
#include "xvfb_server.h"

namespace {

using plat::ControlKind;
namespace ui = plat::ui;

int module_anchor;
HINSTANCE Module() { return &module_anchor; }

constexpr int kDefault = 7;
constexpr int kGaveUp = 99;  // the test ended the dialog itself
std::vector<int> clicked;
std::atomic<HWND> shown{nullptr};

INT_PTR KeysProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) shown = dialog;
  if (message != WM_COMMAND) return message == WM_INITDIALOG;
  int id = LOWORD(static_cast<DWORD>(wParam));
  if (id == kDefault || id == IDCANCEL || id == kGaveUp) {
    shown = nullptr;
    EndDialog(dialog, id);
  } else if (HIWORD(static_cast<DWORD>(wParam)) == BN_CLICKED) {
    clicked.push_back(id);
  }
  return TRUE;
}

class UiGtkKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    testx::Xvfb& server = testx::Server();
    if (server.display().empty()) GTEST_SKIP() << "Xvfb cannot be started";
    display_ = server.display();
    trace_ = testroot::Root() + "/ui-trace.txt";
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("QUORLEN_UI", "gtk", 1);
    setenv("QUORLEN_UI_TRACE", trace_.c_str(), 1);
    clicked.clear();
    plat::RegisterDialogs(Module(), {{400, u"Keys", 160, 90, u"Sans", 8,
                                      {{31, ControlKind::kRadioButton, u"One of three", 10, 10, 80, 12, plat::kGroupStart},
                                       {32, ControlKind::kRadioButton, u"Two of three", 10, 24, 80, 12},
                                       {33, ControlKind::kRadioButton, u"Three of three", 10, 38, 80, 12},
                                       {34, ControlKind::kRadioButton, u"Alone", 100, 10, 50, 12, plat::kGroupStart},
                                       {kDefault, ControlKind::kDefaultButton, u"Print", 20, 60, 50, 14},
                                       {IDCANCEL, ControlKind::kButton, u"Cancel", 90, 60, 50, 14}}}});
    // Only a backend that fell back to headless reads this: it ends the dialog.
    ui::ForgetScript();
    ui::Script({ui::Cancel()});
  }
  // xdotool on the shown dialog: its window focused, then the keys.
  bool Keys(const std::string& keys) {
    std::string command = "DISPLAY=" + display_ +
                          " timeout 60 xdotool search --sync --onlyvisible --name '^Keys$' windowfocus --sync key " + keys;
    return testx::WaitTraced(trace_, "400.visible", "1") && std::system(command.c_str()) == 0;
  }
  // A dialog the keys did not end is ended with kGaveUp rather than waited
  // for forever.
  static void EndUnanswered() {
    for (int i = 0; i < 200 && shown.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (HWND dialog = shown.load()) PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kGaveUp, BN_CLICKED), 0);
  }
  std::string display_, trace_;
};

TEST_F(UiGtkKeys, EscapeCancelsAndEnterPressesTheDefaultButton) {
  for (const auto& [key, answer] : {std::pair<const char*, int>{"Escape", IDCANCEL}, {"Return", kDefault}}) {
    SCOPED_TRACE(key);
    std::remove(trace_.c_str());
    bool pressed = false;
    std::thread person([&] {
      pressed = Keys(key);
      EndUnanswered();
    });
    INT_PTR result = DialogBoxParamW(Module(), MAKEINTRESOURCEW(400), nullptr, KeysProc, 0);
    person.join();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(result, answer);
  }
}

// Tab goes from control to control (in GTK's focus order) and reaches
// Cancel, which as the focused push button takes Enter itself.
TEST_F(UiGtkKeys, TabReachesCancelWhichTakesEnter) {
  std::vector<INT_PTR> results;
  std::string keys;
  for (int tabs = 1; tabs <= 6 && (results.empty() || results.back() != IDCANCEL); ++tabs) {
    keys += "Tab ";
    std::remove(trace_.c_str());
    std::thread person([&] {
      Keys(keys + "Return");
      EndUnanswered();
    });
    results.push_back(DialogBoxParamW(Module(), MAKEINTRESOURCEW(400), nullptr, KeysProc, 0));
    person.join();
  }
  // Before it, Enter pressed the default button from wherever Tab had gone.
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.back(), IDCANCEL);
  for (size_t i = 0; i + 1 < results.size(); ++i) EXPECT_EQ(results[i], kDefault) << i + 1 << " tabs";
}

TEST_F(UiGtkKeys, RadioButtonsOfAGroupTurnEachOtherOff) {
  std::vector<std::string> steps;
  std::thread person([&] {
    auto step = [&](bool ok, const std::string& what) {
      steps.push_back((ok ? "" : "failed: ") + what);
      return ok;
    };
    step(testx::WaitTraced(trace_, "400.visible", "1"), "shown") &&
        step(testx::ClickAt(trace_, "400.32"), "two clicked") &&
        step(testx::WaitTraced(trace_, "400.32.checked", "1"), "two on") &&
        step(testx::ClickAt(trace_, "400.31"), "one clicked") &&
        step(testx::WaitTraced(trace_, "400.31.checked", "1"), "one on") &&
        step(testx::ClickAt(trace_, "400.34"), "alone clicked") &&
        step(testx::WaitTraced(trace_, "400.34.checked", "1"), "alone on");
    Keys("Escape");
    EndUnanswered();
  });
  EXPECT_EQ(DialogBoxParamW(Module(), MAKEINTRESOURCEW(400), nullptr, KeysProc, 0), IDCANCEL);
  person.join();
  EXPECT_EQ(steps, (std::vector<std::string>{"shown", "two clicked", "two on", "one clicked", "one on", "alone clicked",
                                             "alone on"}));
  EXPECT_EQ(clicked, (std::vector<int>{32, 31, 34}));
  EXPECT_EQ(testx::Traced(trace_, "400.32.checked"), "0");
  EXPECT_EQ(testx::Traced(trace_, "400.31.checked"), "1");  // another group's click leaves it
}

}  // namespace
