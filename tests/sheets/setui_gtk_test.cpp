// The document sheet in a real window under an X server of the test's
// own: the "Paper" tab clicked, the next paper chosen with the mouse wheel
// on the paper list and OK clicked, all through the X server; the record
// the sheet returns holds the paper. Likewise a booklet on the "Duplex" tab.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <plat/ui.h>
#include <settings/devmode.h>

#include <sheets/pages.h>
#include "printer_fixture.h"
#include "test_root.h"
#include "xvfb_server.h"

extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

// The desktop host's tab strip: tabs of 90 pixels from 8 pixels in, 2 down.
bool ClickTab(const std::string& trace, int index) {
  int x, y, w, h;
  char comma;
  std::istringstream box(testx::Traced(trace, "sheet.screen"));
  if (!(box >> x >> comma >> y >> comma >> w >> comma >> h)) return false;
  std::string command = "xdotool mousemove --sync " + std::to_string(x + 8 + 90 * index + 45) + " " +
                        std::to_string(y + 2 + 12) + " click 1";
  return std::system(command.c_str()) == 0;
}

// One wheel step down over a control: a GTK combo list selects its next item.
bool WheelDown(const std::string& trace, const std::string& key) {
  int x, y, w, h;
  char comma;
  std::istringstream box(testx::Traced(trace, key + ".screen"));
  if (!(box >> x >> comma >> y >> comma >> w >> comma >> h)) return false;
  std::string command =
      "xdotool mousemove --sync " + std::to_string(x + w / 2) + " " + std::to_string(y + h / 2) + " click 5";
  return std::system(command.c_str()) == 0;
}

using Step = std::function<bool(bool ok, const std::string& what)>;

// Runs the document sheet of printer "QL" in a window while a person does
// the steps through the X server (after the sheet is on the screen); the
// record the sheet returns into out, the steps as done into steps.
LONG RunSheet(const std::function<bool(const std::string& trace, const Step& step)>& person,
              DriverDevmode* out, std::vector<std::string>* steps) {
  testx::Xvfb& server = testx::Server();
  HANDLE printer = testprinter::Install(u"QL");
  if (!printer) return -1;
  std::string trace = testroot::Root() + "/ui-trace.txt";
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("QUORLEN_UI", "gtk", 1);
  setenv("QUORLEN_UI_TRACE", trace.c_str(), 1);
  std::thread thread([&] {
    Step step = [&](bool ok, const std::string& what) {
      steps->push_back((ok ? "" : "failed: ") + what);
      return ok;
    };
    std::string mapped = "DISPLAY=" + server.display() +
                         " timeout 60 xdotool search --sync --onlyvisible --name '^Properties$' >/dev/null";
    bool ok = step(testx::WaitTraced(trace, "100.visible", "1"), "sheet shown") &&
              step(std::system(mapped.c_str()) == 0, "sheet on the screen") && person(trace, step) &&
              step(testx::ClickAt(trace, "sheet.1"), "OK clicked");
    if (!ok) {
      std::ifstream in(trace);
      std::string header;
      std::getline(in, header);
      if (header.rfind("--- window ", 0) == 0) {
        PostMessageW(reinterpret_cast<HWND>(std::stoull(header.substr(11))), WM_CLOSE, 0, 0);
      }
    }
  });
  plat::ui::ForgetScript();
  plat::ui::Script({plat::ui::Cancel()});  // read only by a backend that fell back to headless
  std::memset(out, 0, sizeof *out);
  std::u16string name = u"QL";
  LONG rc = DrvDocumentProperties(nullptr, printer, name.data(), &out->dm, nullptr, DM_PROMPT | DM_COPY);
  thread.join();
  ClosePrinter(printer);
  return rc;
}

TEST(SheetWindow, APaperChosenAndOkPressedThroughTheXServerIsInTheRecord) {
  if (testx::Server().display().empty()) GTEST_SKIP() << "Xvfb cannot be started";
  alignas(8) DriverDevmode out;
  std::vector<std::string> steps;
  LONG rc = RunSheet(
      [](const std::string& trace, const Step& step) {
        return step(ClickTab(trace, 1), "Paper tab") && step(testx::WaitTraced(trace, "101.visible", "1"), "Paper page shown") &&
               step(testx::WaitTraced(trace, "101.552.selected", "0"), "A4 selected") &&
               step(WheelDown(trace, "101.552"), "wheel on the paper list") &&
               step(testx::WaitTraced(trace, "101.552.selected", "1"), "Letter selected");
      },
      &out, &steps);
  EXPECT_EQ(steps, (std::vector<std::string>{"sheet shown", "sheet on the screen", "Paper tab", "Paper page shown",
                                             "A4 selected", "wheel on the paper list", "Letter selected", "OK clicked"}));
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(out.dm.dmPaperSize, 1);  // Letter
  EXPECT_EQ(out.dm.dmPaperWidth, 2159);
  EXPECT_EQ(out.dm.dmPaperLength, 2794);
}

TEST(SheetWindow, ABookletChosenOnTheDuplexTabThroughTheXServerIsInTheRecord) {
  if (testx::Server().display().empty()) GTEST_SKIP() << "Xvfb cannot be started";
  alignas(8) DriverDevmode out;
  std::vector<std::string> steps;
  LONG rc = RunSheet(
      [](const std::string& trace, const Step& step) {
        return step(ClickTab(trace, 4), "Duplex tab") && step(testx::WaitTraced(trace, "108.visible", "1"), "Duplex page shown") &&
               step(testx::ClickAt(trace, "108.781"), "Duplex ticked") &&
               step(testx::WaitTraced(trace, "108.785.enabled", "1"), "Booklet offered") &&
               step(testx::ClickAt(trace, "108.785"), "Booklet chosen") &&
               step(testx::WaitTraced(trace, "108.785.checked", "1"), "Booklet shown chosen");
      },
      &out, &steps);
  EXPECT_EQ(steps, (std::vector<std::string>{"sheet shown", "sheet on the screen", "Duplex tab", "Duplex page shown",
                                             "Duplex ticked", "Booklet offered", "Booklet chosen",
                                             "Booklet shown chosen", "OK clicked"}));
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(out.pdm.DuplexEnable, 1);
  EXPECT_EQ(out.pdm.Duplex, DMDUP_DUPLEX_WITH_BOOKLET);
}

}  // namespace
