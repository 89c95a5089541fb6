// Which backend shows the windows, and the headless one: the thread's
// script is the user, the trace file the screen.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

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
  // The script's answer when it is next, else the first button.
  int Ask(const std::u16string&, const std::u16string&, UINT type) override {
    auto& self = ThisThread();
    if (!self.script.empty() && self.script.front().kind == ActionKind::kAnswer) {
      int answer = self.script.front().value;
      self.script.pop_front();
      return answer;
    }
    return FirstButton(type);
  }
  unsigned long long Now() override { return ThisThread().nowMs; }
  bool Tray(HWND, const std::u16string&, const std::vector<TrayItem>&) override { return false; }
  void RemoveTray(HWND) override {}
  bool Notify(const std::u16string&, const std::u16string&) override { return true; }
  bool Attended() override { return ThisThread().scripted; }
};

// Chooses at each wait until GTK is loaded, so that a program may set
// QUORLEN_UI first, and may run headless before it shows windows. The GTK
// backend is a module of its own, loaded only then: programs that never
// show a window never load GTK. GTK serves the thread that loaded it; other
// threads run headless.
class Chooser : public Driver {
 public:
  bool Wait() override { return ForThisThread().Wait(); }
  int Ask(const std::u16string& caption, const std::u16string& text, UINT type) override {
    return ForThisThread().Ask(caption, text, type);
  }
  unsigned long long Now() override { return ForThisThread().Now(); }
  bool Tray(HWND owner, const std::u16string& title, const std::vector<TrayItem>& menu) override {
    return ForThisThread().Tray(owner, title, menu);
  }
  void RemoveTray(HWND owner) override { ForThisThread().RemoveTray(owner); }
  bool Notify(const std::u16string& title, const std::u16string& body) override {
    return ForThisThread().Notify(title, body);
  }
  bool Attended() override { return ForThisThread().Attended(); }

 private:
  Driver& ForThisThread() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!gtk_ && !gtkFailed_ && Chosen() == Backend::kGtk) {
      gtk_ = LoadGtk();
      gtkFailed_ = !gtk_;
      owner_ = std::this_thread::get_id();
    }
    return gtk_ && std::this_thread::get_id() == owner_ ? *gtk_ : headless_;
  }
  static Driver* LoadGtk() {
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&Chosen), &self);
    std::string dir = self.dli_fname ? self.dli_fname : "";
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    void* module = dlopen((dir + "libplatform_ui_gtk.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto make = module ? reinterpret_cast<Driver* (*)()>(dlsym(module, "QuorlenGtkDriver")) : nullptr;
    Driver* gtk = make ? make() : nullptr;
    if (gtk) return gtk;
    const char* why = !module ? dlerror() : !make ? "the GTK module has no driver" : "no display to show windows on";
    std::fprintf(stderr, "quorlen: no GTK windows (%s); dialogs run headless\n", why);
    return nullptr;
  }
  std::mutex lock_;
  std::thread::id owner_;
  Driver* gtk_ = nullptr;
  bool gtkFailed_ = false;  // said once; dialogs then run headless
  Headless headless_;       // keeps no state of its own: threads share it
};

struct Installer {
  Installer() {
    static Chooser chooser;
    InstallDriver(&chooser);
  }
} installer;

}  // namespace

bool SetTrayIcon(HWND owner, const std::u16string& title, const std::vector<TrayItem>& menu) {
  return IsWindow(owner) && InstalledDriver()->Tray(owner, title, menu);
}

void RemoveTrayIcon(HWND owner) { InstalledDriver()->RemoveTray(owner); }

bool Notify(const std::u16string& title, const std::u16string& body) {
  ThisThread().notifications.push_back(title + u": " + body);
  return InstalledDriver()->Notify(title, body);
}

std::vector<std::u16string> Notifications() { return ThisThread().notifications; }

bool Attended() {
  Driver* driver = InstalledDriver();
  return driver && driver->Attended();
}

Backend Chosen() {
  const char* want = std::getenv("QUORLEN_UI");
  if (want && std::string(want) == "headless") return Backend::kHeadless;
  if (want && std::string(want) == "gtk") return Backend::kGtk;
  const char* display = std::getenv("DISPLAY");
  return display && *display ? Backend::kGtk : Backend::kHeadless;
}

}  // namespace plat::ui
