// A user's actions on dialogs, as the messages a real one causes, and the
// windows read back as lines (for tests and the trace file).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include <plat/codepage.h>
#include <win/commctrl.h>

#include "ui_internal.h"

namespace plat::ui {
namespace {

// The window a user works on now: the last shown, enabled top window of
// this thread.
Window* Active() {
  auto tops = TopWindowsOfThisThread();
  // The list is walked from its end because the window shown last stands there. Disabled windows
  // are passed over, as a user could not work on them.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    Window* w = Find(*it);
    if (w && w->visible && w->enabled && !w->ended) return w;
  }
  return nullptr;
}

// The control of that id the user can reach in the active window (for a
// sheet: its current page, then its own buttons).
Window* Reachable(Window& active, int id) {
  if (active.kind == WindowKind::kSheet) {
    // The page is asked first, so an id used both on the page and on the sheet means the page's
    // control.
    if (Window* c = Find(GetDlgItem(CurrentPage(active), id))) return c;
  }
  return Find(GetDlgItem(active.handle, id));
}

// The message is sent, not posted: the parent's handler has run when this returns. Callers
// therefore change the control's state first, so that the handler reads the new one.
void Command(Window& control, WORD code) {
  SendMessageW(control.parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control.id), code),
               reinterpret_cast<LPARAM>(control.handle));
}

// Records the reason and returns false, so that a caller can refuse in a single return statement.
bool Refuse(const std::string& why) {
  Fail(why);
  return false;
}

std::string Name(const Action& a) { return "control " + std::to_string(a.control); }

// The null test must come first, since the others read the control. The first reason that applies
// is the one reported.
bool Usable(Window* c, const Action& a) {
  if (!c) return Refuse(Name(a) + " is not in the active window");
  if (!IsWindowVisible(c->handle)) return Refuse(Name(a) + " is hidden");
  if (!c->enabled) return Refuse(Name(a) + " is disabled");
  return true;
}

bool TypeInto(Window& edit, const Action& a) {
  if (edit.control != ControlKind::kEdit) return Refuse(Name(a) + " takes no typing");
  if (edit.style & kReadOnly) return Refuse(Name(a) + " is read-only");
  SetFocus(edit.handle);
  std::u16string text;
  // The typed text replaces the old content and is not added to it. Dropped characters do not
  // count towards the limit: "1a2345" in a number field with limit 3 becomes "123".
  for (char16_t ch : a.text) {
    if ((edit.style & kNumber) && (ch < u'0' || ch > u'9')) continue;  // the field drops what is no digit
    if (text.size() >= edit.limit) break;
    text += ch;
  }
  SetWindowTextW(edit.handle, text.c_str());  // EN_CHANGE
  return true;
}

bool ChooseIn(Window& list, const Action& a) {
  if (list.control != ControlKind::kComboList && list.control != ControlKind::kListBox) {
    return Refuse(Name(a) + " is no list");
  }
  // An index of -1 is refused too, so a script cannot clear a selection this way.
  if (a.index < 0 || a.index >= static_cast<int>(list.items.size())) {
    return Refuse(Name(a) + " has no item " + std::to_string(a.index));
  }
  SetFocus(list.handle);
  // Set before the notification, because handlers usually ask for the selection at once. The
  // notification goes out even when the same item is chosen again.
  list.selected = a.index;
  Command(list, list.control == ControlKind::kComboList ? CBN_SELCHANGE : LBN_SELCHANGE);
  return true;
}

bool DragBar(Window& bar, const Action& a) {
  if (bar.control != ControlKind::kTrackBar) return Refuse(Name(a) + " is no track bar");
  SetFocus(bar.handle);
  // A bar may have its low end above its high end, while std::clamp needs ordered bounds. With low
  // 10 and high 0, a value of 15 becomes 10.
  bar.pos = std::clamp(a.value, std::min(bar.low, bar.high), std::max(bar.low, bar.high));
  auto scroll = [&](WORD code) {
    // The message has room for 16 bits of the position only; the full value is in the control.
    SendMessageW(bar.parent, WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(bar.pos)), reinterpret_cast<LPARAM>(bar.handle));
  };
  // The three codes follow the order of a real drag: moving, letting go, end of scrolling. A
  // handler that listens for just one of them still gets it.
  scroll(TB_THUMBTRACK);
  scroll(TB_THUMBPOSITION);
  scroll(TB_ENDSCROLL);
  return true;
}

bool PressArrows(Window& arrows, const Action& a) {
  if (arrows.control != ControlKind::kUpDown) return Refuse(Name(a) + " is no up-down control");
  int step = a.value < 0 ? -1 : 1;
  // Each step is a press of its own with its own messages, so -3 asks the parent three times. A
  // value of 0 sends nothing and still succeeds.
  for (int n = std::abs(a.value); n > 0; --n) {
    NMUPDOWN change{{arrows.handle, static_cast<UINT_PTR>(arrows.id), UDN_DELTAPOS}, arrows.pos, step};
    // The parent is asked before the move and sees the old position. A non-zero answer forbids
    // this step only; the next one is asked about again.
    if (SendMessageW(arrows.parent, WM_NOTIFY, static_cast<WPARAM>(arrows.id), reinterpret_cast<LPARAM>(&change))) continue;
    // At the end of the range the position stays put, yet the buddy text and the scroll message
    // below still follow.
    arrows.pos = std::clamp(arrows.pos + step, std::min(arrows.low, arrows.high), std::max(arrows.low, arrows.high));
    if ((arrows.style & kBuddyInt) && arrows.buddy) {
      std::u16string text = FromUtf8(std::to_string(arrows.pos));
      // The buddy is updated before WM_VSCROLL, so a handler of that message finds text and
      // position in agreement. If the buddy is an edit field, this also causes its EN_CHANGE.
      SetWindowTextW(arrows.buddy, text.c_str());
    }
    SendMessageW(arrows.parent, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(arrows.pos)),
                 reinterpret_cast<LPARAM>(arrows.handle));
  }
  return true;
}

// Enter on a plain dialog: its default button, else IDOK.
bool PressEnter(Window& dialog) {
  for (HWND child : dialog.children) {
    Window* c = Find(child);
    // Children may be dialogs as well as controls, hence the test of the kind. A hidden or
    // disabled default button makes ClickControl fail, and Enter then fails with it; there is no
    // fallback to IDOK.
    if (c && c->control == ControlKind::kDefaultButton && c->kind == WindowKind::kControl) return ClickControl(*c);
  }
  SendMessageW(dialog.handle, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog.handle, IDOK)));
  return true;
}

const char* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::kStatic: return "static";
    case ControlKind::kPicture: return "picture";
    case ControlKind::kGroupBox: return "group";
    case ControlKind::kButton: return "button";
    case ControlKind::kDefaultButton: return "default-button";
    case ControlKind::kCheckBox: return "check";
    case ControlKind::kRadioButton: return "radio";
    case ControlKind::kEdit: return "edit";
    case ControlKind::kComboList: return "combo";
    case ControlKind::kListBox: return "list";
    case ControlKind::kUpDown: return "updown";
    case ControlKind::kTrackBar: return "trackbar";
  }
  // Reached only by a value outside the enumeration, as each kind listed above returns its own
  // word.
  return "?";
}

// Writes left, top, width and height, not the right and bottom edges: a rectangle from (10,20) to
// (110,50) gives "10,20,100,30".
std::string Box(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) + "," +
         std::to_string(r.bottom - r.top);
}

void DescribeControl(const Window& c, const std::string& prefix, std::string& out) {
  auto line = [&](const char* attr, const std::string& value) { out += prefix + attr + " = " + value + "\n"; };
  line("kind", KindName(c.control));
  // A password shows as one star for each UTF-16 unit, so its length reaches the trace but its
  // characters do not.
  std::string text = (c.style & kPassword) ? std::string(c.text.size(), '*') : ToUtf8(c.text);
  line("text", text);
  switch (c.control) {
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton: line("checked", std::to_string(c.check)); break;
    case ControlKind::kComboList:
    case ControlKind::kListBox: {
      std::string items;
      // The separator goes before every item but the first, so an empty list gives an empty value.
      for (size_t i = 0; i < c.items.size(); ++i) items += (i ? "|" : "") + ToUtf8(c.items[i].text);
      line("items", items);
      // This is -1 when nothing is selected.
      line("selected", std::to_string(c.selected));
      break;
    }
    case ControlKind::kTrackBar:
    case ControlKind::kUpDown:
      line("value", std::to_string(c.pos));
      line("range", std::to_string(c.low) + ".." + std::to_string(c.high));
      break;
    default: break;
  }
  line("enabled", c.enabled ? "1" : "0");
  line("visible", c.visible ? "1" : "0");
  line("rect", Box(c.rect));
  RECT screen;
  GetWindowRect(c.handle, &screen);
  line("screen", Box(screen));
}

void DescribeDialog(const Window& d, const std::string& prefix, std::string& out) {
  out += prefix + "caption = " + ToUtf8(d.text) + "\n";
  RECT screen;
  GetWindowRect(d.handle, &screen);
  out += prefix + "screen = " + Box(screen) + "\n";
  out += prefix + "visible = " + (d.visible ? "1" : "0") + "\n";
  for (HWND child : d.children) {
    const Window* c = Find(child);
    if (!c) continue;
    if (c->kind == WindowKind::kControl) {
      // A control's id is added to its dialog's prefix: control 5 in dialog 101 gives lines such
      // as "101.5.text = ...".
      DescribeControl(*c, prefix + std::to_string(c->id) + ".", out);
    } else {
      // A nested dialog starts a fresh prefix from its own id. Page 101 of a sheet is thus written
      // as "101.", not "sheet.101.".
      DescribeDialog(*c, std::to_string(c->id) + ".", out);
    }
  }
}

}  // namespace

// The fields are kind, control, index, value and text. Choose and Page put their number in the
// index; Bar, Arrow and Answer put it in the value. The code that performs the action reads the
// same field.
Action Click(int control) { return Action{ActionKind::kClick, control, 0, 0, {}}; }
Action Choose(int control, int index) { return Action{ActionKind::kChoose, control, index, 0, {}}; }
Action Type(int control, std::u16string text) { return Action{ActionKind::kType, control, 0, 0, std::move(text)}; }
Action Leave() { return Action{ActionKind::kLeave, 0, 0, 0, {}}; }
Action Bar(int control, int value) { return Action{ActionKind::kBar, control, 0, value, {}}; }
Action Arrow(int control, int steps) { return Action{ActionKind::kArrow, control, 0, steps, {}}; }
Action Ok() { return Action{ActionKind::kOk, 0, 0, 0, {}}; }
Action Cancel() { return Action{ActionKind::kCancel, 0, 0, 0, {}}; }
Action Apply() { return Action{ActionKind::kApply, 0, 0, 0, {}}; }
Action Close() { return Action{ActionKind::kClose, 0, 0, 0, {}}; }
Action Page(int index) { return Action{ActionKind::kPage, 0, index, 0, {}}; }
Action WaitTimer() { return Action{ActionKind::kWaitTimer, 0, 0, 0, {}}; }
Action Answer(int button) { return Action{ActionKind::kAnswer, 0, 0, button, {}}; }

std::optional<std::vector<Action>> ParseScript(std::string_view text, std::string* error) {
  std::vector<Action> actions;
  std::istringstream in{std::string(text)};
  std::string line;
  // Blank and comment lines are counted too, so the number in an error is the line's place in the
  // text.
  for (int number = 1; std::getline(in, line); ++number) {
    // The cut comes before the words are read, so "#" cannot be part of typed text either.
    if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string verb;
    if (!(words >> verb)) continue;
    // The first bad line ends the parse: the caller gets no actions at all, not those read so far.
    // The error pointer may be null.
    auto refuse = [&](const std::string& why) {
      if (error) *error = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    auto integer = [&](int* out) { return static_cast<bool>(words >> *out); };
    int a = 0, b = 0;
    if (verb == "click" || verb == "leave" || verb == "ok" || verb == "cancel" || verb == "apply" || verb == "close" ||
        verb == "wait-timer") {
      if (verb == "click" && !integer(&a)) return refuse("click needs a control number");
      actions.push_back(verb == "click"    ? Click(a)
                        : verb == "leave"  ? Leave()
                        : verb == "ok"     ? Ok()
                        : verb == "cancel" ? Cancel()
                        : verb == "apply"  ? Apply()
                        : verb == "close"  ? Close()
                                           : WaitTimer());
    } else if (verb == "choose" || verb == "bar" || verb == "arrow") {
      if (!integer(&a) || !integer(&b)) return refuse(verb + " needs a control number and a number");
      actions.push_back(verb == "choose" ? Choose(a, b) : verb == "bar" ? Bar(a, b) : Arrow(a, b));
    } else if (verb == "page" || verb == "answer") {
      if (!integer(&a)) return refuse(verb + " needs a number");
      actions.push_back(verb == "page" ? Page(a) : Answer(a));
    } else if (verb == "type") {
      if (!integer(&a)) return refuse("type needs a control number");
      std::string rest;
      std::getline(words, rest);
      // Blanks around the text are dropped and those inside are kept; "\r" goes too, for scripts
      // with Windows line ends. With nothing left, the action types an empty text, which empties
      // the field.
      size_t start = rest.find_first_not_of(" \t"), end = rest.find_last_not_of(" \t\r");
      actions.push_back(Type(a, FromUtf8(start == std::string::npos ? "" : rest.substr(start, end - start + 1))));
    } else {
      return refuse("no action \"" + verb + "\"");
    }
    std::string extra;
    // "type" has taken the rest of its line already. For the other verbs a leftover word is an
    // error, so "ok 5" is refused.
    if (verb != "type" && (words >> extra)) return refuse("\"" + extra + "\" is too much");
  }
  return actions;
}

void Script(std::vector<Action> actions) {
  auto& self = ThisThread();
  // The flag stays set after the last action is taken. The headless driver then reports that the
  // script ran out instead of waiting for another thread. New actions are added behind those still
  // queued.
  self.scripted = true;
  for (auto& a : actions) self.script.push_back(std::move(a));
}

std::vector<std::u16string> MessageBoxes() { return ThisThread().messageBoxes; }

bool Perform(const Action& a) {
  // Waiting for a timer needs no window, so it is handled before the active window is looked up.
  if (a.kind == ActionKind::kWaitTimer) return RunToNextTimer() || Refuse("no timer to wait for");
  // The headless Ask takes an answer off the script while a message box is open. One that arrives
  // here has met no box.
  if (a.kind == ActionKind::kAnswer) return Refuse("no message box to answer");
  Window* active = Active();
  if (!active) return Refuse("no active window");
  switch (a.kind) {
    case ActionKind::kClick:
    case ActionKind::kChoose:
    case ActionKind::kType:
    case ActionKind::kBar:
    case ActionKind::kArrow: {
      // Only actions on a control search by id; the others below go to the active window itself.
      Window* c = Reachable(*active, a.control);
      return c ? ActOn(c->handle, a) : Refuse(Name(a) + " is not in the active window");
    }
    default: return ActOn(active->handle, a);
  }
}

bool ActOn(HWND target, const Action& a) {
  Window* w = Find(target);
  if (!w) return Refuse("no such window");
  // A sheet handles its buttons and page changes itself. Leave and the control actions go on to
  // the common code below.
  if (w->kind == WindowKind::kSheet &&
      (a.kind == ActionKind::kOk || a.kind == ActionKind::kCancel || a.kind == ActionKind::kApply ||
       a.kind == ActionKind::kPage || a.kind == ActionKind::kClose)) {
    return SheetAction(*w, a);
  }
  switch (a.kind) {
    case ActionKind::kOk: return PressEnter(*w);
    case ActionKind::kCancel:
      SendMessageW(w->handle, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(w->handle, IDCANCEL)));
      return true;
    case ActionKind::kClose: SendMessageW(w->handle, WM_CLOSE, 0, 0); return true;
    // Taking the focus away lets the current control lose it without another one gaining it.
    case ActionKind::kLeave: SetFocus(nullptr); return true;
    case ActionKind::kApply:
    case ActionKind::kPage: return Refuse("the window is no property sheet");
    default: break;
  }
  // From here on the target must be a control. The test is made here as well as in Perform's
  // search, because a caller may pass a handle directly.
  if (!Usable(w, a)) return false;
  switch (a.kind) {
    case ActionKind::kClick: return ClickControl(*w);
    case ActionKind::kChoose: return ChooseIn(*w, a);
    case ActionKind::kType: return TypeInto(*w, a);
    case ActionKind::kBar: return DragBar(*w, a);
    case ActionKind::kArrow: return PressArrows(*w, a);
    default: return false;
  }
}

std::string Describe(HWND window) {
  const Window* w = Find(window);
  if (!w) return {};
  std::string out;
  if (w->kind == WindowKind::kControl) {
    DescribeControl(*w, std::to_string(w->id) + ".", out);
  } else {
    // A sheet is named by the word "sheet" and any other dialog by its id. An unknown window has
    // given an empty string above.
    DescribeDialog(*w, (w->kind == WindowKind::kSheet ? std::string("sheet") : std::to_string(w->id)) + ".", out);
  }
  return out;
}

void TraceShownWindows() {
  const char* path = std::getenv("QUORLEN_UI_TRACE");
  if (!path || !*path) return;
  // Each thread remembers its own windows, since it lists only those. No lock is needed for the
  // map.
  thread_local std::map<HWND, std::string> last;
  for (HWND top : TopWindowsOfThisThread()) {
    Window* w = Find(top);
    if (!w || !w->visible) continue;
    std::string now = Describe(top);
    // An unchanged window is not written again, so the file grows with changes and not with the
    // number of waits.
    if (last[top] == now) continue;
    last[top] = now;
    // Opened for appending and closed after each block, so the text is handed to the system before
    // the program goes on.
    if (FILE* f = std::fopen(path, "a")) {
      std::fputs(("--- window " + std::to_string(reinterpret_cast<std::uintptr_t>(top)) + "\n" + now).c_str(), f);
      std::fclose(f);
    }
  }
}

}  // namespace plat::ui
