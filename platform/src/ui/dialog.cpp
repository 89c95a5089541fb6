// Dialogs: the modules' resource records, windows made from them, modal
// and modeless runs, the dialog item calls and message boxes.
#include <algorithm>
#include <map>
#include <mutex>

#include <plat/codepage.h>

#include "ui_internal.h"

namespace plat {
namespace {

using ui::kScreenHeight;
using ui::kScreenWidth;

std::mutex resources_lock;
std::map<std::pair<HINSTANCE, int>, DialogResource> resources;

}  // namespace

void RegisterDialogs(HINSTANCE module, const std::vector<DialogResource>& dialogs) {
  std::lock_guard<std::mutex> hold(resources_lock);
  for (const auto& d : dialogs) resources[{module, d.id}] = d;
}

const DialogResource* FindDialog(HINSTANCE module, int id) {
  std::lock_guard<std::mutex> hold(resources_lock);
  auto it = resources.find({module, id});
  return it == resources.end() ? nullptr : &it->second;  // records stay where they are until replaced
}

POINT DialogUnitsToPixels(const DialogResource& dialog, int x, int y) {
  // The average character of a face of n points is about 6n/8 pixels wide
  // and 13n/8 high on a 96 dpi screen.
  int size = std::max(dialog.fontSize, 1);
  int baseX = (size * 6 + 4) / 8, baseY = (size * 13 + 4) / 8;
  return POINT{x * baseX / 4, y * baseY / 8};
}

}  // namespace plat

namespace plat::ui {
namespace {

int TemplateNumber(LPCWSTR name) {
  auto value = reinterpret_cast<ULONG_PTR>(name);
  return value <= 0xFFFF ? static_cast<int>(value) : -1;  // dialogs are named by number only
}

POINT Centred(const DialogResource& resource) {
  POINT size = DialogUnitsToPixels(resource, resource.width, resource.height);
  return POINT{std::max<LONG>(0, (kScreenWidth - size.x) / 2), std::max<LONG>(0, (kScreenHeight - size.y) / 2)};
}

// The control that takes the focus when a dialog opens: the first enabled,
// visible one that can hold it.
HWND FirstFocusable(HWND dialog) {
  Window* d = Find(dialog);
  if (!d) return nullptr;
  for (HWND child : d->children) {
    Window* c = Find(child);
    if (!c || !c->enabled || !c->visible) continue;
    switch (c->control) {
      case ControlKind::kStatic:
      case ControlKind::kPicture:
      case ControlKind::kGroupBox: continue;
      default: return child;
    }
  }
  return nullptr;
}

// A dialog's procedure first, the default handling for what it leaves.
LRESULT DialogBehaviour(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND handle = w.handle;
  INT_PTR handled = w.proc ? w.proc(handle, message, wParam, lParam) : FALSE;
  Window* again = Find(handle);  // the procedure may have destroyed it
  if (!handled) return again ? DefDlgProcW(handle, message, wParam, lParam) : 0;
  if (message == WM_INITDIALOG || !again) return handled;
  return again->msgResult;
}

}  // namespace

HWND MakeDialog(const DialogResource& resource, HWND parent, HWND owner, DLGPROC proc, POINT origin) {
  auto dialog = std::make_unique<Window>();
  dialog->kind = WindowKind::kDialog;
  dialog->id = resource.id;
  dialog->text = resource.caption;
  dialog->parent = parent;
  dialog->owner = owner;
  dialog->proc = proc;
  dialog->behaviour = DialogBehaviour;
  dialog->visible = false;  // shown after WM_INITDIALOG
  POINT size = DialogUnitsToPixels(resource, resource.width, resource.height);
  dialog->rect = RECT{origin.x, origin.y, origin.x + size.x, origin.y + size.y};
  HWND handle = NewWindow(std::move(dialog));
  std::vector<HWND> children;
  HWND previous = nullptr;
  for (const ControlResource& c : resource.controls) {
    auto control = std::make_unique<Window>();
    control->kind = WindowKind::kControl;
    control->behaviour = ControlProc;
    control->control = c.kind;
    control->id = c.id;
    control->text = c.text;
    control->style = c.style;
    control->parent = handle;
    control->enabled = !(c.style & kDisabled);
    control->visible = !(c.style & kHidden);
    control->drawDue = (c.style & kOwnerDraw) != 0;
    POINT at = DialogUnitsToPixels(resource, c.x, c.y);
    POINT extent = DialogUnitsToPixels(resource, c.width, c.height);
    control->rect = RECT{at.x, at.y, at.x + extent.x, at.y + extent.y};
    Window* before = Find(previous);
    if (c.kind == ControlKind::kUpDown && before && before->control == ControlKind::kEdit) control->buddy = previous;
    previous = NewWindow(std::move(control));
    children.push_back(previous);
  }
  Find(handle)->children = std::move(children);
  return handle;
}

void InitDialog(HWND dialog, LPARAM param) {
  HWND first = FirstFocusable(dialog);
  if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && first && IsWindow(first)) {
    SetFocus(first);
  }
}

}  // namespace plat::ui

using plat::ui::Find;
using plat::ui::Window;
using plat::ui::WindowKind;

INT_PTR DialogBoxParamW(HINSTANCE module, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  const plat::DialogResource* resource = plat::FindDialog(module, plat::ui::TemplateNumber(templateName));
  if (!resource) return -1;
  HWND dialog = plat::ui::MakeDialog(*resource, nullptr, owner, proc, plat::ui::Centred(*resource));
  Find(dialog)->modal = true;
  bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  plat::ui::InitDialog(dialog, param);
  if (Window* w = Find(dialog); w && !w->ended) ShowWindow(dialog, SW_SHOW);
  INT_PTR result = -1;
  for (;;) {
    Window* w = Find(dialog);
    if (!w) break;  // destroyed by its own procedure
    if (w->ended) {
      result = w->result;
      break;
    }
    MSG msg;
    int got = plat::ui::NextMessage(&msg);
    if (got == 1) {
      DispatchMessageW(&msg);
    } else if (got != 2) {
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));  // the outer loop ends too
      break;
    }
  }
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  DestroyWindow(dialog);
  return result;
}

HWND CreateDialogParamW(HINSTANCE module, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  const plat::DialogResource* resource = plat::FindDialog(module, plat::ui::TemplateNumber(templateName));
  if (!resource) return nullptr;
  HWND dialog = plat::ui::MakeDialog(*resource, nullptr, owner, proc, plat::ui::Centred(*resource));
  plat::ui::InitDialog(dialog, param);
  if (IsWindow(dialog) && !resource->hidden) ShowWindow(dialog, SW_SHOW);
  return IsWindow(dialog) ? dialog : nullptr;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  Window* w = Find(dialog);
  if (!w || w->kind == WindowKind::kControl) return FALSE;
  w->ended = true;
  w->result = result;
  ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTEXT || message == WM_GETTEXT || message == WM_GETTEXTLENGTH) {
    Window* w = Find(dialog);
    return w ? plat::ui::ControlProc(*w, message, wParam, lParam) : 0;  // the caption
  }
  if (message == WM_CLOSE) {
    // The close box means Cancel to a dialog.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
  }
  return 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SetWindowTextW(control, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buf, int cch) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) {
    if (buf && cch > 0) buf[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(control, buf, cch));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  std::string digits = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  std::u16string text = plat::FromUtf8(digits);
  return SetDlgItemTextW(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* ok, BOOL isSigned) {
  if (ok) *ok = FALSE;
  Window* control = Find(GetDlgItem(dialog, id));
  if (!control) return 0;
  const std::u16string& text = control->text;
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = isSigned && i < text.size() && text[i] == u'-';
  if (negative) ++i;
  if (i == text.size()) return 0;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return 0;
    value = value * 10 + (text[i] - u'0');
    if (value > (isSigned ? 0x80000000LL : 0xFFFFFFFFLL)) return 0;
  }
  if (negative) value = -value;
  if (isSigned && value > 0x7FFFFFFFLL) return 0;
  if (ok) *ok = TRUE;
  return static_cast<UINT>(value);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return FALSE;
  SendMessageW(control, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  Window* d = Find(dialog);
  if (!d) return FALSE;
  for (HWND child : d->children) {
    Window* c = Find(child);
    if (c && c->kind == WindowKind::kControl && c->id >= first && c->id <= last) c->check = c->id == check;
  }
  return TRUE;
}

int plat::ui::FirstButton(UINT type) {
  switch (type & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
  }
}

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::u16string title = caption ? caption : u"", body = text ? text : u"";
  plat::ui::ThisThread().messageBoxes.push_back(title + u": " + body);
  plat::ui::Driver* driver = plat::ui::InstalledDriver();
  return driver ? driver->Ask(title, body, type) : plat::ui::FirstButton(type);
}
