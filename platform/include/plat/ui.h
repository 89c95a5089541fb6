// The desktop host's driving side: which backend shows the dialogs, the
// actions of a user that drive them without a display, and every control
// read back as `name = value` lines.
//
// Headless, a thread's loops (modal dialogs, message boxes, GetMessageW)
// take the next action of the thread's script whenever their queue is
// empty; time is virtual and moves only when an action waits for a timer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <win/winuser.h>

namespace plat::ui {

enum class Backend { kHeadless, kGtk };
// QUORLEN_UI=headless|gtk; without it GTK when a display is there.
Backend Chosen();
// Whether someone would answer a dialog of this thread now: GTK serves it
// (loaded here when chosen and the display opens), or the thread has a
// script. A program without either should not wait for an answer.
bool Attended();

enum class ActionKind {
  kClick,      // a button, check box or radio button
  kChoose,     // list item `index` of a combo list or list box
  kType,       // replaces an edit field's text (focus moves to it)
  kLeave,      // the focus leaves the focused control
  kBar,        // a track bar dragged to `value`
  kArrow,      // up-down arrows: `value` steps (negative: down)
  kOk,
  kCancel,
  kApply,      // property sheets only
  kClose,      // the window's close box
  kPage,       // property sheets: the tab of page `index`
  kWaitTimer,  // time runs until the next timer is due
  kAnswer,     // the button `value` of a message box
};

struct Action {
  ActionKind kind;
  int control = 0;
  int index = 0;
  int value = 0;
  std::u16string text;
};

Action Click(int control);
Action Choose(int control, int index);
Action Type(int control, std::u16string text);
Action Leave();
Action Bar(int control, int value);
Action Arrow(int control, int steps);
Action Ok();
Action Cancel();
Action Apply();
Action Close();
Action Page(int index);
Action WaitTimer();
Action Answer(int button);

// A script as text, one action a line (`#` starts a comment):
//   click ID | choose ID INDEX | type ID TEXT... | leave | bar ID VALUE |
//   arrow ID STEPS | ok | cancel | apply | close | page INDEX |
//   wait-timer | answer BUTTON
// Nothing, with "line N: why" in *error, when a line is none of these.
std::optional<std::vector<Action>> ParseScript(std::string_view text, std::string* error);

// Appends actions to this thread's script.
void Script(std::vector<Action> actions);
// Performs an action now on this thread's active window (the last shown
// enabled dialog or sheet). False when it cannot be done (no such control,
// disabled, hidden, out of range); the reason goes to Failures().
bool Perform(const Action& action);
// Actions that could not be done and loops that ran out of script, in
// order, one line each.
std::vector<std::string> Failures();
// Forgets this thread's script, its failures, the message boxes it
// answered and the notifications it sent: a new person at the desk (tests
// start each case so).
void ForgetScript();

// The window and its controls (for a sheet: its buttons and created pages)
// as lines `PREFIX.ATTR = VALUE`, PREFIX the dialog number and control id
// ("100.502.checked = 1"). Attributes: kind, text, value, checked,
// selected, items, enabled, visible, rect (x,y,w,h in the dialog), screen
// (x,y,w,h on the screen). Password texts read as stars.
std::string Describe(HWND window);

// The picture of an owner-drawn control as its last WM_DRAWITEM left it,
// or of a dialog drawn on through GetDC, written as a PNG file; false for
// windows without one or when it cannot be written.
bool SavePicture(HWND control, const std::string& path);

// Message boxes shown on this thread so far: "caption: text".
std::vector<std::u16string> MessageBoxes();

// The desktop's tray and notifications, served where GTK shows the windows:
// a tray icon (StatusNotifier, Ayatana AppIndicator) whose menu items post
// WM_COMMAND with their command to the owner window, and desktop
// notifications (libnotify). Headless there is no tray; notifications are
// only recorded.
struct TrayItem {
  UINT command;
  std::u16string text;
};
// Shows (or replaces) owner's tray icon; false where the desktop has no
// tray (no StatusNotifier host on the session bus).
bool SetTrayIcon(HWND owner, const std::u16string& title, const std::vector<TrayItem>& menu);
void RemoveTrayIcon(HWND owner);
// Sends a notification; false where none can be shown.
bool Notify(const std::u16string& title, const std::u16string& body);
// Notifications sent on this thread so far: "title: body".
std::vector<std::u16string> Notifications();

}  // namespace plat::ui
