// The common property sheet host: a caller's function adds pages; the
// sheet shows one page at a time and tells its pages of activation, apply
// and reset; PSM_CHANGED enables Apply; OK, Cancel and Apply close or
// confirm it.
#include <algorithm>
#include <deque>

#include "ui_internal.h"

namespace plat::ui {

// Runs a modal property sheet from start to outcome. CommonPropertySheetUIW makes the window, lets
// the caller's function add pages through HostFunction, lays the sheet out and loops until the
// shared Sheet state says closed. Clicks, PSM_ messages and WM_CLOSE reach SheetBehaviour, which
// hands them to Press and Select; these speak to the pages through Notify. Pages must be added
// before LayOut, which takes its size from them, and one must be selected before anything is
// applied. The caller's function hears the result only after the pages are destroyed.
struct SheetPage {
  PROPSHEETPAGEW description;  // its address is the page's WM_INITDIALOG parameter
  const DialogResource* resource;
  std::u16string title;
  HWND window = nullptr;  // made when first shown
};

// Shared by the sheet's Window and the loop in CommonPropertySheetUIW, so the loop can read it
// whatever happens to the window. Nothing sets confirmed back to false: Apply followed by Cancel
// still ends as CPSUI_OK.
struct Sheet {
  std::deque<SheetPage> pages;  // addresses stay while pages are added
  std::vector<HWND> changed;    // pages that sent PSM_CHANGED since the last apply
  // Index into pages; -1 until Select shows the first one.
  int current = -1;
  bool confirmed = false;  // OK or Apply went through
  bool closed = false;
};

namespace {

constexpr int kMargin = 8;
constexpr int kTabHeight = 28;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;

// The host's function: pages are added; a caller's set result with OK
// confirms the sheet as OK or Apply does.
LONG_PTR HostFunction(HCOMPROPSHEET handle, WORD function, LPARAM lParam1, LPARAM) {
  Window* w = Find(static_cast<HWND>(handle));
  if (w && w->sheet && function == CPSFUNC_SET_RESULT) {
    if (lParam1 == CPSUI_OK) w->sheet->confirmed = true;
    return 1;
  }
  auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam1);
  if (!w || !w->sheet || function != CPSFUNC_ADD_PROPSHEETPAGEW || !page) return 0;
  // A template value up to 0xFFFF is a resource number (MAKEINTRESOURCE). A larger one is a
  // pointer, which is not looked up, so the page is refused with 0.
  auto number = reinterpret_cast<ULONG_PTR>(page->pszTemplate);
  const DialogResource* resource = number <= 0xFFFF ? FindDialog(page->hInstance, static_cast<int>(number)) : nullptr;
  if (!resource) return 0;
  std::u16string title = (page->dwFlags & PSP_USETITLE) && page->pszTitle ? page->pszTitle : resource->caption;
  // The description is copied because WM_INITDIALOG gets its address later, when the page is first
  // shown. The new page count serves as the page's handle: 1 for the first page, 2 for the second,
  // leaving 0 for failure.
  w->sheet->pages.push_back(SheetPage{*page, resource, title, nullptr});
  return static_cast<LONG_PTR>(w->sheet->pages.size());
}

// The message is sent, not posted, so n can live on the stack and the page's answer is the return
// value.
LONG_PTR Notify(HWND sheet, HWND page, UINT code, LPARAM lParam) {
  PSHNOTIFY n{{sheet, 0, code}, lParam};
  return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// Makes the dialog on first use and returns the same window afterwards. The window is recorded and
// linked to the sheet before WM_INITDIALOG, so a handler that calls back into the sheet finds it
// there. CurrentPage still names the previous page at that moment.
HWND MakePage(Window& sheet, SheetPage& page) {
  if (!page.window) {
    page.window = MakeDialog(*page.resource, sheet.handle, nullptr, page.description.pfnDlgProc, POINT{kMargin, kTabHeight});
    sheet.children.push_back(page.window);
    InitDialog(page.window, reinterpret_cast<LPARAM>(&page.description));
  }
  return page.window;
}

// Shows page index, counted from 0. A nonzero answer to PSN_KILLACTIVE stops the change before
// anything is hidden or made, so the old page stays current. Choosing the current page again
// succeeds without any notification.
bool Select(Window& sheet, int index) {
  Sheet& s = *sheet.sheet;
  if (index < 0 || index >= static_cast<int>(s.pages.size())) return false;
  if (index == s.current) return true;
  if (s.current >= 0) {
    HWND old = s.pages[s.current].window;
    if (Notify(sheet.handle, old, PSN_KILLACTIVE, 0)) return false;  // the page keeps the focus
    ShowWindow(old, SW_HIDE);
  }
  HWND now = MakePage(sheet, s.pages[index]);
  s.current = index;
  Notify(sheet.handle, now, PSN_SETACTIVE, 0);
  ShowWindow(now, SW_SHOW);
  return true;
}

// Apply of every made page; false (and the refusing page shown) when the
// current page keeps the focus or a page finds its data invalid.
bool ApplyAll(Window& sheet, bool closing) {
  Sheet& s = *sheet.sheet;
  // Asked before any PSN_APPLY, so the current page can object to its input while nothing has been
  // applied yet. A page must be current here.
  if (Notify(sheet.handle, s.pages[s.current].window, PSN_KILLACTIVE, 0)) return false;
  for (size_t i = 0; i < s.pages.size(); ++i) {
    // A page never shown has no window, hence no edits to apply.
    if (!s.pages[i].window) continue;
    if (Notify(sheet.handle, s.pages[i].window, PSN_APPLY, closing) != PSNRET_NOERROR) {
      // Pages before this one have already applied and are not rolled back; changed and confirmed
      // keep their former values.
      Select(sheet, static_cast<int>(i));
      return false;
    }
  }
  s.confirmed = true;
  s.changed.clear();
  EnableWindow(GetDlgItem(sheet.handle, IDC_APPLYNOW), FALSE);
  return true;
}

// Common end of real clicks, PSM_PRESSBUTTON and WM_CLOSE. OK closes only if every made page
// accepted; Cancel closes without asking. Other ids do nothing.
void Press(Window& sheet, int button) {
  Sheet& s = *sheet.sheet;
  switch (button) {
    case IDOK:
      if (ApplyAll(sheet, true)) s.closed = true;
      break;
    case IDC_APPLYNOW:
      // PSM_PRESSBUTTON can arrive while the button is disabled, so its state is checked here too.
      if (IsWindowEnabled(GetDlgItem(sheet.handle, IDC_APPLYNOW))) ApplyAll(sheet, false);
      break;
    case IDCANCEL:
      for (auto& page : s.pages) {
        if (page.window) Notify(sheet.handle, page.window, PSN_RESET, 0);
      }
      s.closed = true;
      break;
  }
}

LRESULT SheetBehaviour(Window& sheet, UINT message, WPARAM wParam, LPARAM lParam);

// The sheet has an owner but no parent, which makes it a top window. It starts hidden and without
// size, because its pages are not known yet.
HWND MakeSheet(HWND owner, const std::u16string& title, std::shared_ptr<Sheet> state) {
  auto sheet = std::make_unique<Window>();
  sheet->kind = WindowKind::kSheet;
  sheet->behaviour = SheetBehaviour;
  sheet->text = title;
  sheet->owner = owner;
  sheet->visible = false;
  sheet->sheet = std::move(state);
  return NewWindow(std::move(sheet));
}

// Sized for its largest page, with OK, Cancel and Apply below it.
void LayOut(Window& sheet) {
  int width = 0, height = 0;
  for (auto& page : sheet.sheet->pages) {
    POINT size = DialogUnitsToPixels(*page.resource, page.resource->width, page.resource->height);
    width = std::max<int>(width, size.x);
    height = std::max<int>(height, size.y);
  }
  // The second value is the room three buttons need: 3 * 75 + 4 * 6 = 249. A page 300 by 200 gives
  // a sheet of 316 by 267, placed at 354, 250 on the 1024 by 768 screen.
  int sheetWidth = std::max(width + 2 * kMargin, 3 * kButtonWidth + 4 * kButtonGap);
  int sheetHeight = kTabHeight + height + kMargin + kButtonHeight + kMargin;
  int left = std::max(0, (kScreenWidth - sheetWidth) / 2), top = std::max(0, (kScreenHeight - sheetHeight) / 2);
  sheet.rect = RECT{left, top, left + sheetWidth, top + sheetHeight};
  struct Button {
    int id;
    ControlKind kind;
    const char16_t* text;
  };
  const Button buttons[] = {{IDOK, ControlKind::kDefaultButton, u"OK"},
                            {IDCANCEL, ControlKind::kButton, u"Cancel"},
                            {IDC_APPLYNOW, ControlKind::kButton, u"Apply"}};
  // Buttons are lined up from the right with one gap after the last. In a sheet 316 wide they
  // start at 73, 154 and 235, and Apply ends at 310.
  int x = sheetWidth - 3 * (kButtonWidth + kButtonGap);
  int y = sheetHeight - kMargin - kButtonHeight;
  for (const Button& b : buttons) {
    auto control = std::make_unique<Window>();
    control->kind = WindowKind::kControl;
    control->behaviour = ControlProc;
    control->control = b.kind;
    control->id = b.id;
    control->text = b.text;
    control->parent = sheet.handle;
    control->enabled = b.id != IDC_APPLYNOW;  // until a page changes
    control->rect = RECT{x, y, x + kButtonWidth, y + kButtonHeight};
    x += kButtonWidth + kButtonGap;
    sheet.children.push_back(NewWindow(std::move(control)));
  }
}

LRESULT SheetBehaviour(Window& sheet, UINT message, WPARAM wParam, LPARAM lParam) {
  Sheet& s = *sheet.sheet;
  switch (message) {
    case PSM_CHANGED:
      // Each page is listed once, however often it reports a change.
      if (std::find(s.changed.begin(), s.changed.end(), reinterpret_cast<HWND>(wParam)) == s.changed.end()) {
        s.changed.push_back(reinterpret_cast<HWND>(wParam));
      }
      EnableWindow(GetDlgItem(sheet.handle, IDC_APPLYNOW), TRUE);
      return 0;
    case PSM_UNCHANGED:
      s.changed.erase(std::remove(s.changed.begin(), s.changed.end(), reinterpret_cast<HWND>(wParam)), s.changed.end());
      // Apply stays enabled while another page still has changes: if A and B changed and A takes
      // its change back, B keeps it on.
      if (s.changed.empty()) EnableWindow(GetDlgItem(sheet.handle, IDC_APPLYNOW), FALSE);
      return 0;
    case PSM_QUERYSIBLINGS:
      for (auto& page : s.pages) {
        if (!page.window) continue;
        // Pages are asked in order, and the first nonzero answer ends the query.
        if (LRESULT r = SendMessageW(page.window, PSM_QUERYSIBLINGS, wParam, lParam)) return r;
      }
      return 0;
    case PSM_SETCURSEL: return Select(sheet, static_cast<int>(wParam));
    case PSM_GETCURRENTPAGEHWND: return reinterpret_cast<LRESULT>(CurrentPage(sheet));
    case PSM_PRESSBUTTON:
      // Any value other than PSBTN_OK and PSBTN_APPLYNOW acts as Cancel.
      Press(sheet, wParam == PSBTN_OK ? IDOK : wParam == PSBTN_APPLYNOW ? IDC_APPLYNOW : IDCANCEL);
      return 0;
    case WM_COMMAND:
      if (HIWORD(static_cast<DWORD>(wParam)) == BN_CLICKED) Press(sheet, LOWORD(static_cast<DWORD>(wParam)));
      return 0;
    case WM_CLOSE: Press(sheet, IDCANCEL); return 0;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: return ControlProc(sheet, message, wParam, lParam);  // the title
  }
  return 0;
}

}  // namespace

std::vector<std::u16string> PageTitles(const Window& sheet) {
  std::vector<std::u16string> titles;
  for (const auto& page : sheet.sheet->pages) titles.push_back(page.title);
  return titles;
}

HWND CurrentPage(const Window& sheet) {
  const Sheet& s = *sheet.sheet;
  return s.current >= 0 ? s.pages[s.current].window : nullptr;
}

// Plays a scripted or user action through the same buttons and messages a click would use, so the
// enabled checks apply here as well.
bool SheetAction(Window& sheet, const Action& a) {
  switch (a.kind) {
    case ActionKind::kPage:
      if (!Select(sheet, a.index)) {
        Fail("page " + std::to_string(a.index) + " cannot be shown");
        return false;
      }
      return true;
    case ActionKind::kApply:
      // Checked ahead of the click so that the refusal is recorded as a failure with its reason.
      if (!IsWindowEnabled(GetDlgItem(sheet.handle, IDC_APPLYNOW))) {
        Fail("Apply is disabled");
        return false;
      }
      [[fallthrough]];
    case ActionKind::kOk:
    case ActionKind::kCancel: {
      int id = a.kind == ActionKind::kOk ? IDOK : a.kind == ActionKind::kCancel ? IDCANCEL : IDC_APPLYNOW;
      Window* button = Find(GetDlgItem(sheet.handle, id));
      return button && ClickControl(*button);
    }
    case ActionKind::kClose: SendMessageW(sheet.handle, WM_CLOSE, 0, 0); return true;
    default: return false;
  }
}

}  // namespace plat::ui

using plat::ui::Find;

// Returns CPSUI_OK or CPSUI_CANCEL, or -1 when there is no function, it refuses to start, or it
// adds no page. The function is called for INIT, the header, the result and DESTROY, in that
// order, with the same info.
LONG CommonPropertySheetUIW(HWND owner, PFNPROPSHEETUI function, LPARAM lParam, LPDWORD result) {
  if (!function) return -1;
  auto state = std::make_shared<plat::ui::Sheet>();
  HWND sheet = plat::ui::MakeSheet(owner, u"", state);
  PROPSHEETUI_INFO info{sizeof(PROPSHEETUI_INFO), 0x0100, 0, PROPSHEETUI_REASON_INIT, sheet, plat::ui::HostFunction, lParam, 0, 0};
  // A function that refused its start has cleaned up after itself.
  if (function(&info, lParam) <= 0) {
    plat::ui::Forget(sheet);
    return -1;
  }
  // The result is copied out after the DESTROY call, the last chance for the function to set
  // info.Result. An outcome of -1 is told to the function as CPSUI_CANCEL.
  auto finish = [&](LONG outcome) {
    SETRESULT_INFO set{sizeof(SETRESULT_INFO), 0, sheet, outcome > 0 ? CPSUI_OK : CPSUI_CANCEL};
    info.Reason = PROPSHEETUI_REASON_SET_RESULT;
    function(&info, reinterpret_cast<LPARAM>(&set));
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    function(&info, outcome > 0 ? CPSUI_OK : CPSUI_CANCEL);
    if (result) *result = static_cast<DWORD>(info.Result);
    plat::ui::Forget(sheet);
    return outcome;
  };
  if (state->pages.empty()) return finish(-1);
  PROPSHEETUI_INFO_HEADER header{sizeof(PROPSHEETUI_INFO_HEADER), 0, nullptr, owner, nullptr, 0};
  info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  function(&info, reinterpret_cast<LPARAM>(&header));
  plat::ui::Window* w = Find(sheet);
  w->text = header.pTitle ? header.pTitle : u"Properties";
  plat::ui::LayOut(*w);

  // An owner that was already disabled, perhaps by another modal window, must not be enabled at
  // the end.
  bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  plat::ui::Select(*w, 0);
  ShowWindow(sheet, SW_SHOW);
  while (!state->closed) {
    MSG msg;
    int got = plat::ui::NextMessage(&msg);
    if (got == 1) DispatchMessageW(&msg);
    if (got == 1 || got == 2) continue;
    // WM_QUIT was taken off the queue here, so it is posted again for the caller's own loop to end
    // on.
    if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
    break;
  }
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  ShowWindow(sheet, SW_HIDE);
  // Pages go before the function frees what they point at.
  for (auto& page : state->pages) {
    // DestroyWindow also takes the page out of the sheet's children, leaving the buttons for
    // Forget.
    if (page.window) DestroyWindow(page.window);
  }
  return finish(state->confirmed ? CPSUI_OK : CPSUI_CANCEL);
}
