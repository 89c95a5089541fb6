// Private to the desktop host: the window record behind every HWND, the
// per-thread loop state, and the calls its files share.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <plat/dialog_resource.h>
#include <plat/ui.h>
#include <win/wingdi_draw.h>
#include <win/compstui.h>

namespace plat::ui {

enum class WindowKind { kDialog, kSheet, kControl };

struct ListItem {
  std::u16string text;
  LRESULT data = 0;
};

struct Sheet;
struct Window;

// The behaviour of a kind of window (controls, dialogs, sheets), set by
// whoever makes it.
using WindowProc = LRESULT (*)(Window& window, UINT message, WPARAM wParam, LPARAM lParam);

struct Window {
  HWND handle = nullptr;
  WindowKind kind = WindowKind::kDialog;
  ControlKind control = ControlKind::kStatic;
  int id = 0;  // control id, or the dialog's number
  HWND parent = nullptr;
  HWND owner = nullptr;
  std::vector<HWND> children;  // in template order
  std::u16string text;
  unsigned style = 0;
  RECT rect{};  // pixels: in the parent's client area, on the screen for top windows
  bool enabled = true;
  bool visible = true;
  bool topmost = false;  // kept above other windows (SetWindowPos HWND_TOPMOST)
  std::thread::id thread;
  WindowProc behaviour = nullptr;

  // Buttons, lists, bars and arrows.
  int check = 0;
  std::vector<ListItem> items;
  int selected = -1;
  int low = 0, high = 100, pos = 0;
  HWND buddy = nullptr;
  size_t limit = 30000;

  // Owner-drawn controls: their picture, drawn again (WM_DRAWITEM) when
  // due; dialogs drawn on through GetDC: their client area's.
  bool drawDue = false;
  HDC pictureDc = nullptr;
  HBITMAP picture = nullptr;

  // Dialogs.
  DLGPROC proc = nullptr;
  LONG_PTR msgResult = 0;
  LONG_PTR user = 0;
  LONG_PTR userData = 0;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  std::shared_ptr<Sheet> sheet;  // kSheet windows

  // Windows of a registered class (CreateWindowExW): their procedure and
  // the commands left in their system menu.
  WNDPROC windowProc = nullptr;
  std::vector<UINT> systemMenu;
};

struct Timer {
  HWND window;
  UINT_PTR id;
  UINT elapseMs;
  unsigned long long dueMs;
  TIMERPROC proc;
};

// What a thread's loops keep; only that thread touches it.
struct ThreadState {
  std::deque<Action> script;
  bool scripted = false;     // a script was given: running out of it ends the waiting
  unsigned long long nowMs = 0;  // virtual time of the headless backend
  std::vector<Timer> timers;
  HWND focus = nullptr;
  std::vector<std::string> failures;
  std::vector<std::u16string> messageBoxes;
  std::vector<std::u16string> notifications;
};
ThreadState& ThisThread();

// The record behind a handle of this process; null for stale or foreign
// handles.
Window* Find(HWND handle);
HWND NewWindow(std::unique_ptr<Window> window);
// Frees the window and its children (no messages).
void Forget(HWND handle);
// Top windows of this thread, in the order they were made.
std::vector<HWND> TopWindowsOfThisThread();

// What shows the windows and brings the user's doing: the headless
// script or a desktop toolkit. Installed once, when the host is loaded.
class Driver {
 public:
  virtual ~Driver() = default;
  // Brings the next event of this thread while no message is posted: true
  // when something happened (or a message may be there), false when there
  // is nothing more to wait for.
  virtual bool Wait() = 0;
  // A message box of MessageBoxW; the button the person chose.
  virtual int Ask(const std::u16string& caption, const std::u16string& text, UINT type) = 0;
  // The time timers count from, in milliseconds (virtual when headless).
  virtual unsigned long long Now() = 0;
  // The desktop's tray icon of owner, and its notifications; false where
  // the desktop has none.
  virtual bool Tray(HWND owner, const std::u16string& title, const std::vector<TrayItem>& menu) = 0;
  virtual void RemoveTray(HWND owner) = 0;
  virtual bool Notify(const std::u16string& title, const std::u16string& body) = 0;
  // Whether someone answers this thread's dialogs: a person at the display,
  // or the headless script.
  virtual bool Attended() = 0;
};
void InstallDriver(Driver* driver);
Driver* InstalledDriver();

// The answer of a message box nobody answers: its first button.
int FirstButton(UINT type);

// Blocks until another thread posts to this one.
void WaitForPost();

// The innermost waiting of this thread: 1 a posted message, 0 WM_QUIT,
// 2 an event was handled without a message (loops check their end), -1
// nothing more to wait for.
int NextMessage(MSG* msg);

// Moves the virtual clock to the next timer of this thread and posts its
// WM_TIMER; false when the thread has none.
bool RunToNextTimer();
// A user's click on a button, check box or radio button; false when it is
// disabled or hidden.
bool ClickControl(Window& control);

// Built-in behaviour of each control kind.
LRESULT ControlProc(Window& control, UINT message, WPARAM wParam, LPARAM lParam);
// A sheet's user action (OK, Cancel, Apply, a page); false when refused.
bool SheetAction(Window& sheet, const Action& action);
// The page a sheet shows now, and the titles of its tabs.
HWND CurrentPage(const Window& sheet);
std::vector<std::u16string> PageTitles(const Window& sheet);

// A dialog window of a resource, with its controls, not yet shown and
// without WM_INITDIALOG; `origin` is its top left corner (screen, or the
// parent's client area for pages).
HWND MakeDialog(const DialogResource& resource, HWND parent, HWND owner, DLGPROC proc, POINT origin);

// WM_INITDIALOG, and the focus to the first control unless it declines.
void InitDialog(HWND dialog, LPARAM param);

// The headless screen; top windows are centred on it.
inline constexpr int kScreenWidth = 1024;
inline constexpr int kScreenHeight = 768;

// A user's action on that window or control (Perform finds it in the
// active window); false when refused.
bool ActOn(HWND target, const Action& action);

// Sends WM_DRAWITEM for every shown owner-drawn control of this thread
// whose picture is due.
void DrawDueControls();
// The context of a window's picture (made at its client size); null for
// no size.
HDC WindowDc(HWND window);

void Fail(std::string reason);

// Appends a message to a thread's queue and wakes its loop.
void PostToThread(std::thread::id thread, const MSG& msg);

// Appends the shown windows whose lines changed to the trace file
// (QUORLEN_UI_TRACE), if any.
void TraceShownWindows();

}  // namespace plat::ui
