// Which backend shows the windows, and the headless one: the thread's
// script is the user, the trace file the screen.
#include <cstdlib>
#include <string>

#include "ui_internal.h"

namespace plat::ui {
namespace {

class Headless : public Driver {
 public:
  bool Wait() override {
    DrawDueControls();
    TraceShownWindows();
    auto& self = ThisThread();
    if (!self.script.empty()) {
      Action next = self.script.front();
      self.script.pop_front();
      Perform(next);
      return true;
    }
    if (self.scripted) {
      Fail("the script ran out while a loop waited");
      return false;
    }
    WaitForPost();  // unscripted: only another thread can wake this one
    return true;
  }
};

// The GTK backend is not built yet: every choice runs headless.
struct Installer {
  Installer() {
    static Headless headless;
    InstallDriver(&headless);
  }
} installer;

}  // namespace

Backend Chosen() {
  const char* want = std::getenv("QUORLEN_UI");
  if (want && std::string(want) == "headless") return Backend::kHeadless;
  if (want && std::string(want) == "gtk") return Backend::kGtk;
  const char* display = std::getenv("DISPLAY");
  return display && *display ? Backend::kGtk : Backend::kHeadless;
}

}  // namespace plat::ui
