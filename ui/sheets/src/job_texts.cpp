// The checked text fields of the storage and authentication pages and the
// last text of each kind that passed its rule.
#include <sheets/job_pages.h>

#include <support/misc.h>

namespace {

// Keeps the last text of each kind that passed its rule, so that UI_CheckJobText can put it back
// when an edit is refused, while UI_JobPageProc passes the messages of both pages to the callbacks
// in JobPage.
WCHAR g_lastTexts[4][JOB_TEXT_CHARS] = {};

int Rule(JobText kind) {
  return kind == JobText::kStorageId || kind == JobText::kUserName ? CHECK_ID_CHARS : CHECK_PRINTABLE_ASCII;
}

int Length(const WCHAR* text) {
  int n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

bool UI_CheckJobText(HWND page, int edit, JobText kind, WCHAR* accepted) {
  WCHAR* last = g_lastTexts[static_cast<int>(kind)];
  WCHAR text[JOB_TEXT_CHARS] = {};
  GetDlgItemTextW(page, edit, text, JOB_TEXT_CHARS);
  int n = Length(text);
  if (MISC_CheckString(text, n, Rule(kind))) {
    // Runs up to and including n, so the NUL is copied too.
    for (int i = 0; i <= n; ++i) last[i] = accepted[i] = text[i];
    return true;
  }
  SetDlgItemTextW(page, edit, last);
  int end = Length(last);
  // Replacing the text moves the caret, so it is set behind the last character again.
  SendDlgItemMessageW(page, edit, EM_SETSEL, static_cast<WPARAM>(end), end);
  return false;
}

INT_PTR UI_JobPageProc(const JobPage& job, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    UIDATA* r = UI_StoreRecord(page, lParam);
    if (!r) return TRUE;
    job.fill(page, r);
    UI_ApplyConflicts(page, r->ConflictFlag);
    // FALSE tells the dialog manager that the page has set the focus itself.
    return job.setsFocus ? FALSE : TRUE;
  }
  UIDATA* r = UI_PageRecord(page);
  if (!r) return FALSE;
  WORD low = LOWORD(static_cast<DWORD>(wParam)), high = HIWORD(static_cast<DWORD>(wParam));
  switch (message) {
    case WM_COMMAND:
      // The page counts as changed when its command callback says so.
      if (job.command(page, r, low, high)) UI_PageChanged(page, r);
      return TRUE;
    case WM_HSCROLL:
      if (!job.scrolled) return FALSE;
      job.scrolled(page, r, low, high);
      return TRUE;
    case WM_NOTIFY: return UI_DocumentNotify(page, r, reinterpret_cast<const NMHDR*>(lParam), lParam, job.fill);
    case WM_DRAWITEM: return UI_DrawCommonItem(page, r, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
  }
  return FALSE;
}
