// One job page of a document sheet made from its dialog procedure outside
// a sheet, for the job pages' tests.
#pragma once

#include <cstring>
#include <set>
#include <string>

#include <plat/ui.h>
#include <settings/devmode.h>
#include <sheets/job_pages.h>

namespace jobpage {

// The names of the record's fields whose bytes differ.
inline std::set<std::string> ChangedFields(const DriverDevmode& a, const DriverDevmode& b) {
  std::set<std::string> names;
  const auto* x = reinterpret_cast<const BYTE*>(&a);
  const auto* y = reinterpret_cast<const BYTE*>(&b);
  for (const DmField* f = DM_FieldTable(); f->name; ++f) {
    if (std::memcmp(x + f->offset, y + f->offset, f->size) != 0) names.insert(f->name);
  }
  return names;
}

// The working settings as prepared before a page opens: the conflict word
// follows them as a sheet's would.
using Prepare = void (*)(DriverDevmode&);

// One page made from its dialog procedure, without a sheet around it; its
// record is read back.
class PageRun {
 public:
  PageRun(HANDLE printer, int dialog, DLGPROC proc, Prepare prepare = nullptr) {
    plat::ui::ForgetScript();
    record_ = PSUI_FillUiData(printer, nullptr);
    if (!record_) return;
    record_->SheetMode = SHEET_DOCUMENT_EDIT;
    if (prepare) prepare(record_->WorkDevmode);
    record_->ConflictFlag = PSUI_InitConflictFlag(record_->WorkDevmode);
    UI_RegisterResources();
    description_.dwSize = sizeof description_;
    description_.lParam = reinterpret_cast<LPARAM>(record_);
    page_ = CreateDialogParamW(static_cast<HINSTANCE>(UI_ProcessState().module),
                               MAKEINTRESOURCEW(static_cast<WORD>(dialog)), nullptr, proc,
                               reinterpret_cast<LPARAM>(&description_));
  }
  ~PageRun() {
    if (page_) DestroyWindow(page_);
    UI_DestroyHeap(record_);
  }
  UIDATA* record() const { return record_; }
  HWND page() const { return page_; }
  bool Enabled(int control) const { return IsWindowEnabled(GetDlgItem(page_, control)) != FALSE; }
  bool Visible(int control) const { return IsWindowVisible(GetDlgItem(page_, control)) != FALSE; }
  bool Checked(int control) const { return IsDlgButtonChecked(page_, control) == BST_CHECKED; }
  std::u16string Text(int control) const {
    WCHAR text[300] = {};
    GetDlgItemTextW(page_, control, text, 300);
    return text;
  }

 private:
  UIDATA* record_ = nullptr;
  PROPSHEETPAGEW description_{};
  HWND page_ = nullptr;
};

}  // namespace jobpage
