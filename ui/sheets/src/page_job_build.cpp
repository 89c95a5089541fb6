// The "Job Build" page: pages of several documents collected in a record
// file (named by the printer data "Job Build") and printed together; the
// page shows how many are collected and erases them.
#include <string>
#include <vector>

#include <support/misc.h>
#include <support/trace.h>

#include <sheets/job_pages.h>

namespace {

using plat::ControlKind;

constexpr LPCWSTR kRecordName = u"Job Build";
constexpr DWORD kNameBytes = MAX_PATH * sizeof(WCHAR);

void RecordFile(const UIDATA* r, WCHAR* name) {
  name[0] = 0;
  MISC_GetPrinterDataString(r->hPrinter, kRecordName, name, kNameBytes);
  name[MAX_PATH - 1] = 0;
}

void StoreRecordFile(const UIDATA* r, WCHAR* name) {
  if (DWORD e = SetPrinterDataW(r->hPrinter, kRecordName, REG_SZ, reinterpret_cast<const BYTE*>(name), kNameBytes)) {
    Dbg_TraceError(u"BuildDlgInit", u"GetPrinterData KEYNAME_JOB_BUILD_NAME fail! error = %d", static_cast<int>(e));
  }
}

// A new name in the system's temporary folder (its "Low" subfolder when
// there is one), made unique by the system and left unused.
void MakeTemporaryName(const UIDATA* r) {
  WCHAR folder[MAX_PATH] = {}, name[MAX_PATH] = {};
  DWORD n = GetTempPathW(MAX_PATH, folder);
  if (n == 0 || n + 5 >= MAX_PATH) return;
  std::u16string low = std::u16string(folder) + u"Low" + folder[n - 1];
  DWORD attributes = GetFileAttributesW(low.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    for (size_t i = 0; i <= low.size(); ++i) folder[i] = i < low.size() ? low[i] : 0;
  }
  if (!GetTempFileNameW(folder, u"$", 0, name)) return;
  MISC_Remove(name);
  StoreRecordFile(r, name);
}

// Whoever may set printer data may name any file: only a file directly in
// the folders record files are made in is deleted.
bool InRecordFolder(const std::u16string& name) {
  size_t cut = name.find_last_of(u"/\\");
  if (cut == std::u16string::npos || name.find(u"..") != std::u16string::npos) return false;
  std::u16string folder = name.substr(0, cut + 1);
  WCHAR temp[MAX_PATH] = {}, shared[MAX_PATH] = {};
  DWORD n = GetTempPathW(MAX_PATH, temp);
  std::vector<std::u16string> folders;
  if (n > 0 && n < MAX_PATH) {
    folders.push_back(temp);
    folders.push_back(std::u16string(temp) + u"Low" + temp[n - 1]);
  }
  if (MISC_GetPathName(shared, MAX_PATH, PATH_SHARED_DOCS | PATH_DIRECTORY)) {
    std::u16string s = shared;
    if (!s.empty() && s.back() != u'/' && s.back() != u'\\') s += folder.back();
    folders.push_back(s);
  }
  for (const std::u16string& f : folders) {
    if (f == folder) return true;
  }
  return false;
}

// The count in the record file's header, 0 when it cannot be read.
DWORD CollectedPages(LPCWSTR file) {
  HANDLE h = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BYTE head[4] = {};
  DWORD read = 0;
  DWORD pages = ReadFile(h, head, sizeof head, &read, nullptr) && read == sizeof head
                    ? static_cast<DWORD>(head[0] | head[1] << 8 | head[2] << 16 | static_cast<DWORD>(head[3]) << 24)
                    : 0;
  CloseHandle(h);
  return pages;
}

void UpdatePages(HWND page, const UIDATA* r) {
  WCHAR name[MAX_PATH];
  RecordFile(r, name);
  DWORD pages = name[0] ? CollectedPages(name) : 0;
  std::u16string text = u"Save Pages: ";
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + pages % 10));
    pages /= 10;
  } while (pages);
  text += digits;
  SetDlgItemTextW(page, IDC_BUILD_PAGES, text.c_str());
}

void Fill(HWND page, UIDATA* r) {
  CheckDlgButton(page, IDC_BUILD_ENABLE, r->WorkDevmode.pdm.JobBuildEnable ? BST_CHECKED : BST_UNCHECKED);
  WCHAR name[MAX_PATH];
  RecordFile(r, name);
  if (!name[0]) MakeTemporaryName(r);
  UpdatePages(page, r);
}

void Erase(HWND page, UIDATA* r) {
  WCHAR name[MAX_PATH];
  RecordFile(r, name);
  if (name[0]) {
    if (InRecordFolder(name)) {
      DeleteFileW(name);
    } else {
      Dbg_TraceError(u"Build_CmdProc", u"record file outside the record folders kept: %s", name);
    }
    UpdatePages(page, r);
    return;
  }
  if (!MISC_GetPathName(name, MAX_PATH, PATH_SHARED_DOCS | PATH_EXT_SPL)) {
    Dbg_TraceError(u"Build_CmdProc", u"GetTemp Name for Spooler fail");
    return;
  }
  StoreRecordFile(r, name);
}

// A command of a control; true when a change is to be reported.
bool Command(HWND page, UIDATA* r, int control, WORD code) {
  if (code != BN_CLICKED) return false;
  switch (control) {
    case IDC_BUILD_ENABLE: {
      BYTE on = IsDlgButtonChecked(page, control) == BST_CHECKED ? 1 : 0;
      r->WorkDevmode.pdm.JobBuildEnable = on;
      r->ConflictFlag = (r->ConflictFlag & ~(CF_JOB_BUILD_ON | CF_JOB_BUILD_OFF)) | (on ? CF_JOB_BUILD_ON : CF_JOB_BUILD_OFF);
      return true;
    }
    case IDC_BUILD_ERASE: Erase(page, r); return false;
  }
  return false;
}

}  // namespace

plat::DialogResource UI_JobBuildDialog() {
  std::vector<plat::ControlResource> c = {
      {IDC_BUILD_GROUP, ControlKind::kGroupBox, u"Job Build", 6, 4, 150, 72},
      {IDC_BUILD_ENABLE, ControlKind::kCheckBox, u"Enable Job Build", 14, 16, 120, 10},
      {IDC_BUILD_PAGES, ControlKind::kStatic, u"Save Pages:", 14, 34, 120, 9},
      {IDC_BUILD_ERASE, ControlKind::kButton, u"Erase", 14, 52, 60, 14},
      {IDC_BUILD_PRINT, ControlKind::kButton, u"Print", 84, 52, 60, 14},
  };
  UI_CommonPictures(c);
  return {DLG_JOB_BUILD, u"Job Build", 270, 222, u"Sans", 8, std::move(c)};
}

INT_PTR JobBuildDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  static const JobPage kPage{Fill, Command, nullptr, false};
  return UI_JobPageProc(kPage, page, message, wParam, lParam);
}
