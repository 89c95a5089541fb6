// The "Device" page of the printer sheet: the printer's photo, the
// company's logo, the driver's version and the maker's web address as a
// link.
#include "open_link.h"
#include <sheets/pages.h>

namespace {

// Shows the driver's version, the pictures and the web link, and edits no print settings.
// DeviceDlgProc stores the sheet record and fills the version text once at WM_INITDIALOG; the
// pictures and the link are painted from the record whenever WM_DRAWITEM asks for them. A click on
// the link passes the record's address to UI_OpenAddress. Notify answers the sheet itself, without
// the refilling and conflict table of UI_DocumentNotify.
void Fill(HWND page, UIDATA* r) {
  WCHAR version[64] = {};
  int n = 0;
  // Both loops share n and stop at 63, so the last element stays zero and ends the text; an
  // overlong version is cut off.
  for (LPCWSTR t = UI_TEXT_VERSION; *t && n < 63; ++t) version[n++] = *t;
  for (LPCWSTR t = r->szUIVersion; *t && n < 63; ++t) version[n++] = *t;
  SetDlgItemTextW(page, IDC_VERSION, version);
}

BOOL Notify(HWND page, UIDATA* r, const NMHDR* header, LPARAM lParam) {
  switch (header->code) {
    case PSN_APPLY:
      r->Confirm = reinterpret_cast<const PSHNOTIFY*>(lParam)->lParam ? UI_OK : UI_APPLY;
      // Confirm has to be set first, so that the saving code can tell OK from Apply.
      if (r->pfnSaveUISetting) r->pfnSaveUISetting(r);
      break;
    case PSN_RESET: r->Confirm = UI_CANCELLED; break;
    // These need no work but count as handled; the zero answer below also lets the page be left.
    case PSN_SETACTIVE:
    case PSN_KILLACTIVE:
    case PSN_HELP: break;
    default: return FALSE;
  }
  SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
  return TRUE;
}

}  // namespace

INT_PTR DeviceDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    if (UIDATA* r = UI_StoreRecord(page, lParam)) Fill(page, r);
    return TRUE;
  }
  UIDATA* r = UI_PageRecord(page);
  if (!r) return FALSE;
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(static_cast<DWORD>(wParam)) == IDC_WEB_ADDRESS && HIWORD(static_cast<DWORD>(wParam)) == BN_CLICKED) {
        // The result is not used: an address refused by UI_OpenAddress leaves a trace message and
        // the page as it is.
        UI_OpenAddress(r->szUIWebAddress);
      }
      return TRUE;
    case WM_NOTIFY: return Notify(page, r, reinterpret_cast<const NMHDR*>(lParam), lParam);
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      switch (item->CtlID) {
        case IDC_PRINTER_PHOTO:
          Util_DrawLogo(r, item, r->PrinterPhoto, r->PrinterPhoto ? r->PrinterPhoto + 1 : 0,
                        PLACE_CENTRE_ACROSS | PLACE_CENTRE_DOWN);
          return TRUE;
        case IDC_COMPANY_LOGO:
          Util_DrawLogo(r, item, r->CompanyLogo, r->CompanyLogo ? r->CompanyLogo + 1 : 0, PLACE_CENTRE_DOWN);
          return TRUE;
        case IDC_WEB_ADDRESS:
          // Has to come before the text, which it would otherwise wipe out.
          Util_DrawLogo(r, item, 0, 0, 0);  // clears it
          Util_DrawDlgItemText(page, IDC_WEB_ADDRESS, 0x0000FF, TEXT_UNDERLINE, r->szUIWebAddress, nullptr);
          return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}
