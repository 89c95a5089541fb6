// Windows of the desktop host: the handle registry, sent and posted
// messages, each thread's queue and loop, timers, and the calls that read
// and change any window (text, state, place).
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

#include <plat/codepage.h>

#include "ui_internal.h"

namespace plat::ui {
namespace {

// Keeps the window records behind handles and moves messages to them. SendMessageW calls a
// window's behaviour directly, while posted messages and due timers pass through the thread's
// queue, from which NextMessage takes them for GetMessageW or a modal loop to dispatch. The
// registry and the queues are shared between threads under locks; timers, focus and script results
// belong to one thread and need none. The remaining calls look a record up with Find, change its
// fields and send the matching notification where there is one.
struct Registry {
  std::mutex lock;
  std::map<HWND, std::unique_ptr<Window>> windows;
  std::uintptr_t next = 0x10000;
};

Registry& Windows() {
  static Registry* registry = new Registry;  // outlives static destructors of callers
  return *registry;
}

// A thread's queue of posted messages; other threads post into it.
struct Queue {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<MSG> messages;
};

// Guards only the map. Each queue has its own lock, so threads posting to different queues hold
// each other up only for the lookup.
std::mutex queues_lock;
std::map<std::thread::id, std::shared_ptr<Queue>> queues;

// Creates the queue on first use from either side, so a message can be posted to a thread before
// it first waits.
std::shared_ptr<Queue> QueueOf(std::thread::id thread) {
  std::lock_guard<std::mutex> hold(queues_lock);
  auto& q = queues[thread];
  if (!q) q = std::make_shared<Queue>();
  return q;
}

bool PopPosted(MSG* msg) {
  auto q = QueueOf(std::this_thread::get_id());
  std::lock_guard<std::mutex> hold(q->lock);
  if (q->messages.empty()) return false;
  *msg = q->messages.front();
  q->messages.pop_front();
  return true;
}

void Push(std::thread::id thread, const MSG& msg) {
  auto q = QueueOf(thread);
  {
    std::lock_guard<std::mutex> hold(q->lock);
    q->messages.push_back(msg);
  }
  // Notified after the lock is released, so the woken thread can take it at once.
  q->wake.notify_all();
}

// The timer due first on this thread, or null.
Timer* NextTimer() {
  auto& timers = ThisThread().timers;
  auto it = std::min_element(timers.begin(), timers.end(),
                             [](const Timer& a, const Timer& b) { return a.dueMs < b.dueMs; });
  return it == timers.end() ? nullptr : &*it;
}

// Not owned here. While it is null, NextMessage waits for posts alone.
Driver* driver = nullptr;

}  // namespace

void PostToThread(std::thread::id thread, const MSG& msg) { Push(thread, msg); }

void InstallDriver(Driver* d) { driver = d; }

Driver* InstalledDriver() { return driver; }

// The condition is tested under the lock, so a message posted before the wait is not missed. The
// message stays queued for the next PopPosted.
void WaitForPost() {
  auto q = QueueOf(std::this_thread::get_id());
  std::unique_lock<std::mutex> hold(q->lock);
  q->wake.wait(hold, [&] { return !q->messages.empty(); });
}

void Fail(std::string reason) { ThisThread().failures.push_back(std::move(reason)); }

std::vector<std::string> Failures() { return ThisThread().failures; }

// Clears the script and what it recorded; timers, focus and the virtual clock stay as they are.
void ForgetScript() {
  ThreadState& self = ThisThread();
  self.script.clear();
  self.scripted = false;
  self.failures.clear();
  self.messageBoxes.clear();
  self.notifications.clear();
}

ThreadState& ThisThread() {
  thread_local ThreadState state;
  return state;
}

// The lock covers the lookup, not the use of the record. The pointer is good until Forget runs for
// that handle, which a message handler may cause.
Window* Find(HWND handle) {
  auto& r = Windows();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.windows.find(handle);
  return it == r.windows.end() ? nullptr : it->second.get();
}

HWND NewWindow(std::unique_ptr<Window> window) {
  auto& r = Windows();
  std::lock_guard<std::mutex> hold(r.lock);
  // Handles count up in steps of 0x10 (0x10000, 0x10010, ...) and are not given out again, so a
  // stale handle does not find a newer window.
  HWND handle = reinterpret_cast<HWND>(r.next);
  r.next += 0x10;
  window->handle = handle;
  window->thread = std::this_thread::get_id();
  r.windows[handle] = std::move(window);
  return handle;
}

// Children go first, and the registry lock is taken only at the end: Find and the nested calls
// lock the same mutex, which is not recursive. The parent's child list is left alone;
// DestroyWindow takes care of that.
void Forget(HWND handle) {
  Window* w = Find(handle);
  if (!w) return;
  for (HWND child : std::vector<HWND>(w->children)) Forget(child);
  auto& timers = ThisThread().timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == handle; }),
               timers.end());
  if (ThisThread().focus == handle) ThisThread().focus = nullptr;
  // The context goes before the bitmap, because a bitmap still selected into a context cannot be
  // deleted.
  if (w->pictureDc) DeleteDC(w->pictureDc);
  if (w->picture) DeleteObject(w->picture);
  auto& r = Windows();
  std::lock_guard<std::mutex> hold(r.lock);
  r.windows.erase(handle);
}

std::vector<HWND> TopWindowsOfThisThread() {
  auto& r = Windows();
  std::lock_guard<std::mutex> hold(r.lock);
  std::vector<HWND> out;
  for (auto& [handle, w] : r.windows) {
    // Only a parent rules a window out; dialogs and sheets that merely have an owner count as top
    // windows.
    if (!w->parent && w->thread == std::this_thread::get_id()) out.push_back(handle);
  }
  return out;  // handles grow, so the map's order is the order of making
}

// Posted messages come before anything the driver brings. A result of 2 sends the caller back
// round its loop, where it can check its own end before asking again.
int NextMessage(MSG* msg) {
  if (PopPosted(msg)) return msg->message == WM_QUIT ? 0 : 1;
  if (!driver) {
    WaitForPost();
    return 2;
  }
  return driver->Wait() ? 2 : -1;
}

// Moves the virtual clock to the next timer and posts its WM_TIMER.
bool RunToNextTimer() {
  Timer* t = NextTimer();
  if (!t) return false;
  auto& self = ThisThread();
  // The clock never runs backwards. With now 100, due 150 and an interval of 50, it moves to 150
  // and the next due time is 200; if now were already 180, it would stay there and the next would
  // be 230.
  self.nowMs = std::max(self.nowMs, t->dueMs);
  // At least 1 ms is added; an interval of 0 would keep this timer first for good and stop the
  // clock for the others.
  t->dueMs = self.nowMs + std::max<UINT>(t->elapseMs, 1);
  Push(std::this_thread::get_id(),
       MSG{t->window, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc), static_cast<DWORD>(self.nowMs), {0, 0}});
  return true;
}

}  // namespace plat::ui

using plat::ui::Find;
using plat::ui::ThisThread;
using plat::ui::Window;
using plat::ui::WindowKind;

// Runs the behaviour at once on the calling thread, whichever thread made the window. An unknown
// handle gives 0.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(window);
  return w && w->behaviour ? w->behaviour(*w, message, wParam, lParam) : 0;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(GetDlgItem(dialog, id), message, wParam, lParam);
}

// Queued like any other message, so those posted earlier are still handled first.
void PostQuitMessage(int exitCode) {
  plat::ui::Push(std::this_thread::get_id(), MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0, 0, {0, 0}});
}

BOOL GetMessageW(MSG* msg, HWND, UINT, UINT) {
  int got;
  // Events without a message are swallowed here; the caller sees 1, 0 for WM_QUIT, or -1 when
  // nothing more can come.
  while ((got = plat::ui::NextMessage(msg)) == 2) {
  }
  return got;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }  // no keyboard messages reach the queue

LRESULT DispatchMessageW(const MSG* msg) {
  // A timer's callback travels in lParam and replaces the window's own WM_TIMER handling.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Keyboard navigation is the backend's; no queued message needs the dialog.
BOOL IsDialogMessageW(HWND, MSG*) { return FALSE; }

BOOL IsWindow(HWND window) { return Find(window) != nullptr; }

BOOL DestroyWindow(HWND window) {
  Window* w = Find(window);
  if (!w) return FALSE;
  // Children that are windows of their own (a sheet's pages) hear it too.
  for (HWND child : std::vector<HWND>(w->children)) {
    if (Window* c = Find(child); c && c->kind != WindowKind::kControl) DestroyWindow(child);
  }
  // Controls still exist at this point, so a WM_DESTROY handler can read them; Forget frees them
  // afterwards.
  SendMessageW(window, WM_DESTROY, 0, 0);
  if (Window* parent = Find(w->parent)) {
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
  }
  plat::ui::Forget(window);
  return TRUE;
}

HWND GetParent(HWND window) {
  Window* w = Find(window);
  // The owner stands in for a missing parent, as for a top dialog.
  return w ? (w->parent ? w->parent : w->owner) : nullptr;
}

int GetDlgCtrlID(HWND control) {
  Window* w = Find(control);
  // For a dialog, id holds the dialog's number, so other kinds give 0.
  return w && w->kind == WindowKind::kControl ? w->id : 0;
}

// Searches direct child controls only. A button on a sheet's page is therefore not mistaken for
// the sheet's own button with the same id.
HWND GetDlgItem(HWND dialog, int id) {
  Window* w = Find(dialog);
  if (!w) return nullptr;
  for (HWND child : w->children) {
    Window* c = Find(child);
    if (c && c->kind == WindowKind::kControl && c->id == id) return child;
  }
  return nullptr;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
}

int GetWindowTextW(HWND window, LPWSTR buf, int cch) {
  return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(cch), reinterpret_cast<LPARAM>(buf)));
}

int GetWindowTextLengthW(HWND window) { return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)); }

// Returns whether the window was disabled before, not whether the call worked. WM_ENABLE is sent
// only on a real change, after the focus has been taken from a window being disabled.
BOOL EnableWindow(HWND window, BOOL enable) {
  Window* w = Find(window);
  if (!w) return FALSE;
  BOOL wasDisabled = !w->enabled;
  if (w->enabled != (enable != 0)) {
    w->enabled = enable != 0;
    if (!w->enabled && ThisThread().focus == window) SetFocus(nullptr);
    SendMessageW(window, WM_ENABLE, enable, 0);
  }
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
  Window* w = Find(window);
  return w && w->enabled;
}

BOOL ShowWindow(HWND window, int command) {
  Window* w = Find(window);
  if (!w) return FALSE;
  BOOL was = w->visible;
  bool show = command != SW_HIDE;
  if (w->visible != show) {
    w->visible = show;
    // An owner-drawn control that appears needs its picture drawn; hiding leaves a pending draw
    // pending.
    w->drawDue = w->drawDue || (show && (w->style & plat::kOwnerDraw));
    SendMessageW(window, WM_SHOWWINDOW, show, 0);
  }
  return was;
}

// A window counts as visible only if it and all its parents are; an owner's state does not matter.
BOOL IsWindowVisible(HWND window) {
  for (Window* w = Find(window); w; w = Find(w->parent)) {
    if (!w->visible) return FALSE;
    if (!w->parent) return TRUE;
  }
  return FALSE;
}

// Refuses negative sizes and sends no message; an owner-drawn control is only marked for drawing.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  Window* w = Find(window);
  if (!w || width < 0 || height < 0) return FALSE;
  w->rect = RECT{x, y, x + width, y + height};
  if (w->style & plat::kOwnerDraw) w->drawDue = true;
  return TRUE;
}

BOOL SetWindowPos(HWND window, HWND after, int x, int y, int width, int height, UINT flags) {
  Window* w = Find(window);
  if (!w) return FALSE;
  if (after == HWND_TOPMOST) w->topmost = true;
  RECT r = w->rect;
  // MoveWindow sets place and size together, so the part to be kept is filled in from the present
  // rectangle: 10, 20, 110, 70 with SWP_NOSIZE gives 100 by 50.
  if (flags & SWP_NOMOVE) {
    x = r.left;
    y = r.top;
  }
  if (flags & SWP_NOSIZE) {
    width = r.right - r.left;
    height = r.bottom - r.top;
  }
  if (!MoveWindow(window, x, y, width, height, TRUE)) return FALSE;
  if (flags & SWP_SHOWWINDOW) ShowWindow(window, SW_SHOW);
  return TRUE;
}

int GetSystemMetrics(int index) {
  return index == SM_CXSCREEN ? plat::ui::kScreenWidth : index == SM_CYSCREEN ? plat::ui::kScreenHeight : 0;
}

BOOL ClientToScreen(HWND window, POINT* point) {
  Window* w = Find(window);
  if (!w || !point) return FALSE;
  // Adds up the corners along the parent chain. A control at 10, 5 on a page at 8, 28 in a sheet
  // at 354, 250 has its origin at 372, 283. Window and client area share one corner, as no frame
  // is counted.
  for (; w; w = Find(w->parent)) {
    point->x += w->rect.left;
    point->y += w->rect.top;
  }
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  POINT origin{0, 0};
  if (!point || !ClientToScreen(window, &origin)) return FALSE;
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  Window* w = Find(window);
  POINT origin{0, 0};
  if (!w || !rect || !ClientToScreen(window, &origin)) return FALSE;
  *rect = RECT{origin.x, origin.y, origin.x + (w->rect.right - w->rect.left),
               origin.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  Window* w = Find(window);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

HWND SetFocus(HWND window) {
  auto& self = ThisThread();
  HWND before = self.focus;
  if (before == window) return before;
  Window* w = Find(window);
  // A null window clears the focus; an unknown or disabled one leaves it where it was.
  if (window && (!w || !w->enabled)) return nullptr;
  // Stored before the notifications, so a handler calling GetFocus already sees the new window.
  self.focus = window;
  // Edit fields tell their dialog; the dialog's handler may move the focus again.
  if (Window* old = Find(before); old && old->control == plat::ControlKind::kEdit && old->kind == WindowKind::kControl) {
    SendMessageW(old->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(old->id), EN_KILLFOCUS),
                 reinterpret_cast<LPARAM>(before));
  }
  if (Window* now = Find(window); now && now->control == plat::ControlKind::kEdit && now->kind == WindowKind::kControl) {
    SendMessageW(now->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(now->id), EN_SETFOCUS),
                 reinterpret_cast<LPARAM>(window));
  }
  return before;
}

HWND GetFocus() { return ThisThread().focus; }

BOOL SetForegroundWindow(HWND window) { return IsWindow(window); }

BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
  Window* w = Find(window);
  if (!w) return FALSE;
  if (w->style & plat::kOwnerDraw) w->drawDue = true;
  // Only marks are set and no message is sent, so the child list cannot change during the walk.
  // Drawing waits for DrawDueControls.
  for (HWND child : w->children) InvalidateRect(child, nullptr, TRUE);
  return TRUE;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  Window* w = Find(window);
  if (!w) return 0;
  LONG_PTR* slot = index == DWLP_MSGRESULT ? &w->msgResult
                   : index == DWLP_USER    ? &w->user
                   : index == GWLP_USERDATA ? &w->userData
                                            : nullptr;
  // An index without a slot stores nothing and returns 0, the same as a slot that held 0.
  if (!slot) return 0;
  LONG_PTR before = *slot;
  *slot = value;
  return before;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  Window* w = Find(window);
  if (!w) return 0;
  return index == DWLP_MSGRESULT ? w->msgResult : index == DWLP_USER ? w->user : index == GWLP_USERDATA ? w->userData : 0;
}

// Setting a timer again for the same window and id restarts it with the new interval and callback.
// Set at 1000 for 250 ms, it is due at 1250.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  if (window && !Find(window)) return 0;
  auto& self = ThisThread();
  // Brings the thread's clock up to date first, as the due time is counted from it.
  if (plat::ui::Driver* d = plat::ui::InstalledDriver()) self.nowMs = d->Now();
  static thread_local UINT_PTR next_free_id = 0x7F00;
  // Without a window the given id is ignored and a fresh one is made, the first being 0x7F01.
  // KillTimer needs that returned id.
  if (!window) id = ++next_free_id;
  for (auto& t : self.timers) {
    if (t.window == window && t.id == id) {
      t = plat::ui::Timer{window, id, elapseMs, self.nowMs + elapseMs, proc};
      return id;
    }
  }
  self.timers.push_back(plat::ui::Timer{window, id, elapseMs, self.nowMs + elapseMs, proc});
  return id;
}

// Looks among the calling thread's timers only. A WM_TIMER already posted stays in the queue and
// will still arrive.
BOOL KillTimer(HWND window, UINT_PTR id) {
  auto& timers = ThisThread().timers;
  auto it = std::find_if(timers.begin(), timers.end(), [&](const plat::ui::Timer& t) { return t.window == window && t.id == id; });
  if (it == timers.end()) return FALSE;
  timers.erase(it);
  return TRUE;
}
