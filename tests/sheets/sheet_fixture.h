// What the sheet tests share: a page made from its dialog procedure
// outside a sheet, the fields of the record a change touched, a test
// printer per case.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <plat/ui.h>
#include <settings/devmode.h>

#include <sheets/job_pages.h>
#include <sheets/pages.h>
#include "printer_fixture.h"

namespace sheettest {

namespace ui = plat::ui;

inline const int headless = setenv("QUORLEN_UI", "headless", 1);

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

// Prepares the sheet record before the page opens.
using PrepareRecord = void (*)(UIDATA*);
// Prepares the working settings before the page opens; the conflict word
// follows them as a sheet's would.
using PrepareSettings = void (*)(DriverDevmode&);

// One page of a document sheet made from its dialog procedure, outside a
// sheet: the person's actions go to it, its record is read back.
class PageRun {
 public:
  PageRun(HANDLE printer, int dialog, DLGPROC proc, PrepareRecord prepare = nullptr) {
    Open(printer, dialog, proc, prepare, nullptr);
  }
  PageRun(HANDLE printer, int dialog, DLGPROC proc, PrepareSettings prepare) {
    Open(printer, dialog, proc, nullptr, prepare);
  }
  ~PageRun() {
    if (page_) DestroyWindow(page_);
    UI_DestroyHeap(record_);
  }
  PageRun(const PageRun&) = delete;
  PageRun& operator=(const PageRun&) = delete;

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
  // The item index of a list whose data is the code, or -1.
  int Item(int list, LONG code) const {
    LRESULT n = SendDlgItemMessageW(page_, list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      if (SendDlgItemMessageW(page_, list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == code) return static_cast<int>(i);
    }
    return -1;
  }
  std::vector<LONG> Codes(int list) const {
    std::vector<LONG> codes;
    LRESULT n = SendDlgItemMessageW(page_, list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) codes.push_back(static_cast<LONG>(SendDlgItemMessageW(page_, list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
    return codes;
  }

 private:
  void Open(HANDLE printer, int dialog, DLGPROC proc, PrepareRecord prepareRecord, PrepareSettings prepareSettings) {
    ui::ForgetScript();
    record_ = PSUI_FillUiData(printer, nullptr);
    if (!record_) return;
    record_->SheetMode = SHEET_DOCUMENT_EDIT;
    record_->pfnSaveUISetting = PSUI_SaveUISetting;
    if (prepareRecord) prepareRecord(record_);
    if (prepareSettings) {
      prepareSettings(record_->WorkDevmode);
      record_->ConflictFlag = PSUI_InitConflictFlag(record_->WorkDevmode);
    }
    UI_RegisterResources();
    description_.dwSize = sizeof description_;
    description_.lParam = reinterpret_cast<LPARAM>(record_);
    page_ = CreateDialogParamW(static_cast<HINSTANCE>(UI_ProcessState().module),
                               MAKEINTRESOURCEW(static_cast<WORD>(dialog)), nullptr, proc,
                               reinterpret_cast<LPARAM>(&description_));
  }

  UIDATA* record_ = nullptr;
  PROPSHEETPAGEW description_{};
  HWND page_ = nullptr;
};

class Sheets : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ForgetScript();
    h_ = testprinter::Install(name_, model_);
  }
  void TearDown() override {
    if (h_) ClosePrinter(h_);
  }
  std::u16string name_ = u"QL";
  std::string model_ = "ql2200dn";
  HANDLE h_ = nullptr;
};

struct ControlCase {
  const char* what;
  std::vector<ui::Action> actions;
  std::set<std::string> fields;  // the settings that change
  ULONGLONG conflictBit;         // set by the change (0: none)
};

}  // namespace sheettest
