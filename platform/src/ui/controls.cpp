// The built-in behaviour of the control kinds: texts, check state, list
// contents and selection, bar and arrow positions, edit limits.
#include <algorithm>
#include <cstring>

#include <win/commctrl.h>

#include "ui_internal.h"

namespace plat::ui {
namespace {

std::u16string TextOf(LPARAM lParam) {
  auto text = reinterpret_cast<LPCWSTR>(lParam);
  // A null pointer counts as empty text, so WM_SETTEXT with null clears the control.
  return text ? std::u16string(text) : std::u16string();
}

// Copies into a caller's buffer of cch characters, cut and terminated.
LRESULT CopyOut(const std::u16string& text, WPARAM cch, LPARAM lParam) {
  auto buf = reinterpret_cast<LPWSTR>(lParam);
  if (!buf || cch == 0) return 0;
  // The count includes the terminator, so one place is kept for it: "Hello" into 4 characters
  // copies "Hel" and returns 3.
  size_t n = std::min<size_t>(text.size(), cch - 1);
  std::memcpy(buf, text.data(), n * sizeof(char16_t));
  buf[n] = 0;
  return static_cast<LRESULT>(n);
}

// The parent's handler runs inside this call, so the control's new state must be in place before
// it.
void Notify(Window& control, WORD code) {
  SendMessageW(control.parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control.id), code),
               reinterpret_cast<LPARAM>(control.handle));
}

// The item messages of combo lists and list boxes, by meaning.
enum class ListOp { kNone, kAdd, kInsert, kDelete, kReset, kSetSel, kGetSel, kGetText, kGetTextLen, kCount,
                    kGetData, kSetData, kFindExact };

ListOp ListOpOf(ControlKind kind, UINT message) {
  struct Row {
    UINT combo, list;
    ListOp op;
  };
  static const Row rows[] = {
      {CB_ADDSTRING, LB_ADDSTRING, ListOp::kAdd},         {CB_INSERTSTRING, LB_INSERTSTRING, ListOp::kInsert},
      {CB_DELETESTRING, LB_DELETESTRING, ListOp::kDelete}, {CB_RESETCONTENT, LB_RESETCONTENT, ListOp::kReset},
      {CB_SETCURSEL, LB_SETCURSEL, ListOp::kSetSel},       {CB_GETCURSEL, LB_GETCURSEL, ListOp::kGetSel},
      {CB_GETLBTEXT, LB_GETTEXT, ListOp::kGetText},        {CB_GETLBTEXTLEN, LB_GETTEXTLEN, ListOp::kGetTextLen},
      {CB_GETCOUNT, LB_GETCOUNT, ListOp::kCount},          {CB_GETITEMDATA, LB_GETITEMDATA, ListOp::kGetData},
      {CB_SETITEMDATA, LB_SETITEMDATA, ListOp::kSetData},  {CB_FINDSTRINGEXACT, LB_FINDSTRINGEXACT, ListOp::kFindExact},
  };
  for (const Row& r : rows) {
    // Combo lists and list boxes use different numbers for the same operation, and the kind picks
    // the column. A message meant for the other kind gives kNone.
    if (message == (kind == ControlKind::kComboList ? r.combo : r.list)) return r.op;
  }
  return ListOp::kNone;
}

// Only A to Z are folded; other letters must match exactly.
bool SameTextIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

LRESULT ListProc(Window& w, ListOp op, WPARAM wParam, LPARAM lParam) {
  auto& items = w.items;
  // The signed type turns the caller's -1 back into -1; as an unsigned WPARAM it would be a huge
  // index.
  auto index = static_cast<LONG_PTR>(wParam);
  bool inRange = index >= 0 && index < static_cast<LONG_PTR>(items.size());
  switch (op) {
    case ListOp::kAdd:
      // New items go to the end, without sorting, and start with data 0.
      items.push_back(ListItem{TextOf(lParam), 0});
      return static_cast<LRESULT>(items.size() - 1);
    case ListOp::kInsert:
      // An index of -1 appends, and so does one equal to the count; anything beyond fails.
      if (index == -1) index = static_cast<LONG_PTR>(items.size());
      if (index < 0 || index > static_cast<LONG_PTR>(items.size())) return CB_ERR;
      items.insert(items.begin() + index, ListItem{TextOf(lParam), 0});
      // Keeps the selection on the same item: with item 2 selected, an insertion at 1 makes it 3.
      // No selection, -1, is below every valid index and stays.
      if (w.selected >= index) ++w.selected;
      return index;
    case ListOp::kDelete:
      if (!inRange) return CB_ERR;
      items.erase(items.begin() + index);
      // Deleting the selected item leaves none selected; deleting one before it moves the
      // selection down by one.
      if (w.selected == index) w.selected = -1;
      else if (w.selected > index) --w.selected;
      return static_cast<LRESULT>(items.size());
    case ListOp::kReset:
      items.clear();
      w.selected = -1;
      return 0;
    case ListOp::kSetSel:
      // Any index out of range, -1 included, clears the selection and returns CB_ERR. The parent
      // is not told; only user actions notify it.
      w.selected = inRange ? static_cast<int>(index) : -1;
      return inRange ? index : CB_ERR;
    case ListOp::kGetSel: return w.selected;
    // The message carries no buffer size, so the caller must provide room for the text and its
    // terminator. kGetTextLen gives the length without the terminator.
    case ListOp::kGetText: return inRange ? CopyOut(items[index].text, 0x7FFFFFFF, lParam) : CB_ERR;
    case ListOp::kGetTextLen: return inRange ? static_cast<LRESULT>(items[index].text.size()) : CB_ERR;
    case ListOp::kCount: return static_cast<LRESULT>(items.size());
    case ListOp::kGetData: return inRange ? items[index].data : CB_ERR;
    case ListOp::kSetData:
      if (!inRange) return CB_ERR;
      items[index].data = lParam;
      return 0;
    case ListOp::kFindExact: {
      std::u16string wanted = TextOf(lParam);
      // The search starts after the given item, wraps round and tests that item last: index 1 of
      // three items gives the order 2, 0, 1. An index of -1 starts at the top.
      size_t start = index < 0 || !inRange ? 0 : static_cast<size_t>(index) + 1;
      for (size_t k = 0; k < items.size(); ++k) {
        size_t i = (start + k) % items.size();
        if (SameTextIgnoringCase(items[i].text, wanted)) return static_cast<LRESULT>(i);
      }
      return CB_ERR;
    }
    case ListOp::kNone: break;
  }
  return 0;
}

void Clamp(Window& w) {
  // The ends may be given in either order, but std::clamp requires the lower one first.
  int lo = std::min(w.low, w.high), hi = std::max(w.low, w.high);
  w.pos = std::clamp(w.pos, lo, hi);
}

LRESULT BarProc(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case TBM_GETPOS: return w.pos;
    case TBM_GETRANGEMIN: return w.low;
    case TBM_GETRANGEMAX: return w.high;
    case TBM_SETPOS: w.pos = static_cast<int>(lParam); break;
    case TBM_SETRANGE:
      // Both halves are read as signed 16-bit values, so negative ends survive: 0xFFF6 in the low
      // word is -10.
      w.low = static_cast<SHORT>(LOWORD(static_cast<DWORD>(lParam)));
      w.high = static_cast<SHORT>(HIWORD(static_cast<DWORD>(lParam)));
      break;
    case TBM_SETRANGEMIN: w.low = static_cast<int>(lParam); break;
    case TBM_SETRANGEMAX: w.high = static_cast<int>(lParam); break;
    default: return 0;
  }
  (void)wParam;
  // The setters end here, so a new range also pulls in the position: at 80, a new maximum of 50
  // moves it to 50. The getters have returned before.
  Clamp(w);
  return 0;
}

LRESULT ArrowsProc(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case UDM_SETRANGE:
      // The order is the reverse of the track bar's: the low word holds the upper end and the high
      // word the lower.
      w.high = static_cast<SHORT>(LOWORD(static_cast<DWORD>(lParam)));
      w.low = static_cast<SHORT>(HIWORD(static_cast<DWORD>(lParam)));
      Clamp(w);
      return 0;
    case UDM_GETRANGE: return MAKELPARAM(static_cast<WORD>(w.high), static_cast<WORD>(w.low));
    case UDM_SETRANGE32:
      w.low = static_cast<int>(wParam);
      w.high = static_cast<int>(lParam);
      Clamp(w);
      return 0;
    case UDM_GETRANGE32:
      // Either pointer may be null when the caller wants just one end.
      if (auto* lo = reinterpret_cast<int*>(wParam)) *lo = w.low;
      if (auto* hi = reinterpret_cast<int*>(lParam)) *hi = w.high;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      int before = w.pos;
      // The older message carries a signed 16-bit position in the low word, the newer one the
      // whole value. Both return the position held before.
      w.pos = static_cast<int>(message == UDM_SETPOS ? static_cast<SHORT>(LOWORD(static_cast<DWORD>(lParam))) : lParam);
      Clamp(w);
      return before;
    }
    // The position comes back as an unsigned 16-bit word, so -1 reads as 65535 unless the caller
    // casts it to a signed short. UDM_GETPOS32 keeps the sign.
    case UDM_GETPOS: return static_cast<LRESULT>(static_cast<WORD>(w.pos));
    case UDM_GETPOS32: return w.pos;
    case UDM_SETBUDDY: {
      HWND before = w.buddy;
      w.buddy = reinterpret_cast<HWND>(wParam);
      return reinterpret_cast<LRESULT>(before);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(w.buddy);
  }
  return 0;
}

// Radio buttons of one group: from the nearest group start at or before the
// control to the next group start.
void CheckInGroup(Window& radio) {
  Window* dialog = Find(radio.parent);
  if (!dialog) return;
  auto& kids = dialog->children;
  auto at = std::find(kids.begin(), kids.end(), radio.handle);
  auto first = at;
  // Walks back to the control that starts the group; if none is marked, the group begins with the
  // dialog's first child.
  while (first != kids.begin()) {
    Window* c = Find(*first);
    if (c && (c->style & kGroupStart)) break;
    --first;
  }
  for (auto it = first; it != kids.end(); ++it) {
    Window* c = Find(*it);
    if (!c) continue;
    // The first control may carry the mark itself, so only a later mark ends the group.
    if (it != first && (c->style & kGroupStart)) break;
    // Checks the clicked button and clears the group's others in one pass. Controls of other kinds
    // keep their state.
    if (c->control == ControlKind::kRadioButton) c->check = c == &radio;
  }
}

}  // namespace

// Script clicks, Enter and BM_CLICK all come through here, so they share the same refusals and
// messages.
bool ClickControl(Window& c) {
  if (!IsWindowVisible(c.handle) || !c.enabled) {
    Fail("control " + std::to_string(c.id) + " cannot be clicked");
    return false;
  }
  switch (c.control) {
    // The state changes before BN_CLICKED is sent, so a handler that asks for it gets the new one.
    case ControlKind::kCheckBox: c.check = !c.check; break;
    case ControlKind::kRadioButton: CheckInGroup(c); break;
    case ControlKind::kButton:
    case ControlKind::kDefaultButton:
    case ControlKind::kPicture:  // owner-drawn pictures answer clicks (links)
      break;
    default:
      Fail("control " + std::to_string(c.id) + " is no button");
      return false;
  }
  SetFocus(c.handle);
  Notify(c, BN_CLICKED);
  return true;
}

LRESULT ControlProc(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT:
      w.text = TextOf(lParam);
      // Sent for each set text, even an equal one. A handler that sets the text of the same field
      // again comes back here before it has finished.
      if (w.control == ControlKind::kEdit) Notify(w, EN_CHANGE);
      return TRUE;
    case WM_GETTEXT: return CopyOut(w.text, wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w.text.size());
    case BM_GETCHECK: return w.check;
    case BM_SETCHECK: w.check = static_cast<int>(wParam); return 0;
    case BM_CLICK: ClickControl(w); return 0;
    // Zero asks for the largest limit. It binds typing only: TypeInto stops there, while
    // WM_SETTEXT above stores a longer text whole.
    case EM_LIMITTEXT: w.limit = wParam ? wParam : 0x7FFFFFFE; return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(w.limit);
    case EM_SETREADONLY:
      w.style = wParam ? (w.style | kReadOnly) : (w.style & ~kReadOnly);
      return TRUE;
    case EM_SETSEL: return 0;  // the caret is the backend's
  }
  if (w.control == ControlKind::kComboList || w.control == ControlKind::kListBox) {
    ListOp op = ListOpOf(w.control, message);
    // Messages that are no list operation fall through to the final 0, as unknown ones do for the
    // other kinds.
    if (op != ListOp::kNone) return ListProc(w, op, wParam, lParam);
  }
  if (w.control == ControlKind::kTrackBar) return BarProc(w, message, wParam, lParam);
  if (w.control == ControlKind::kUpDown) return ArrowsProc(w, message, wParam, lParam);
  return 0;
}

}  // namespace plat::ui
