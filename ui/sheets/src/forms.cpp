// The driver's own paper forms in the spooler: the four form callbacks of
// the sheet record (the custom paper dialog adds, changes and removes them).
#include <sheets/setui.h>

#include <cstring>
#include <string_view>
#include <vector>

#include <settings/devmode.h>
#include <support/trace.h>
#include <win/winspool_forms.h>

namespace {

// The spooler's forms (level 1) in buf; false when they cannot be listed.
bool ListForms(HANDLE printer, std::vector<BYTE>* buf, DWORD* count) {
  // The first call passes no buffer to learn the size. If it succeeds, there are no forms and buf
  // stays empty with a count of 0; an error other than a short buffer is a real failure.
  DWORD needed = 0;
  *count = 0;
  if (EnumFormsW(printer, 1, nullptr, 0, &needed, count)) return true;
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  buf->resize(needed);
  return EnumFormsW(printer, 1, buf->data(), needed, &needed, count);
}

// The entries and the names they point to live in buf, so it must outlast them and not be resized.
const FORM_INFO_1W* Forms(const std::vector<BYTE>& buf) { return reinterpret_cast<const FORM_INFO_1W*>(buf.data()); }

bool IsDriverForm(const FORM_INFO_1W& f) { return f.ImageableArea.left == DRIVER_FORM_MARK; }

BOOL AddForm(HANDLE printer, LPCWSTR name, LONG cx, LONG cy, SHORT code) {
  WCHAR copy[32] = {};
  for (int i = 0; name && name[i] && i < 31; ++i) copy[i] = name[i];
  FORM_INFO_1W form{};
  form.Flags = FORM_USER;
  form.pName = copy;
  form.Size = {cx, cy};
  form.ImageableArea = {DRIVER_FORM_MARK, code, cx, cy};
  return AddFormW(printer, 1, reinterpret_cast<BYTE*>(&form));
}

}  // namespace

// With a null buffer it just counts, so a caller can ask for the needed bytes first.
BOOL EnumDriverForms(HANDLE printer, BYTE* buffer, DWORD cbBuffer, DWORD* bytesOut, DWORD* countOut) {
  std::vector<BYTE> buf;
  DWORD returned = 0;
  if (bytesOut) *bytesOut = 0;
  if (countOut) *countOut = 0;
  if (!ListForms(printer, &buf, &returned)) {
    Dbg_TraceError(u"EnumDriverForms", u"EnumForms fail! error = %d", static_cast<int>(GetLastError()));
    return FALSE;
  }
  DWORD bytes = 0, count = 0;
  for (DWORD i = 0; i < returned; ++i) {
    const FORM_INFO_1W& f = Forms(buf)[i];
    if (!IsDriverForm(f)) continue;
    if (buffer) {
      // The check keeps bytes at or below cbBuffer, so the subtraction cannot wrap. A full buffer
      // ends the list, and the call still succeeds with the records that fitted.
      if (cbBuffer - bytes < sizeof(DRIVER_FORM)) break;
      DRIVER_FORM record{};
      for (int k = 0; f.pName && f.pName[k] && k < 31; ++k) record.Name[k] = f.pName[k];
      record.cx = f.Size.cx;
      record.cy = f.Size.cy;
      record.Code = static_cast<SHORT>(f.ImageableArea.top);
      std::memcpy(buffer + bytes, &record, sizeof record);
    }
    bytes += sizeof(DRIVER_FORM);
    ++count;
  }
  if (bytesOut) *bytesOut = bytes;
  if (countOut) *countOut = count;
  return TRUE;
}

// Gives the form the lowest free code from DRIVER_FORM_FIRST_CODE on.
BOOL AddDriverForm(HANDLE printer, DRIVER_FORM* form, SHORT* code) {
  if (!form) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<BYTE> buf;
  DWORD returned = 0;
  if (!ListForms(printer, &buf, &returned)) return FALSE;
  SHORT next = DRIVER_FORM_FIRST_CODE;
  // A code found in use sends the scan back to the first form, since the list is unsorted. If the
  // first code and the third are taken, the second is chosen.
  for (bool taken = true; taken;) {
    taken = false;
    for (DWORD i = 0; i < returned && !taken; ++i) {
      taken = IsDriverForm(Forms(buf)[i]) && Forms(buf)[i].ImageableArea.top == next;
    }
    if (taken) ++next;
  }
  if (!AddForm(printer, form->Name, form->cx, form->cy, next)) {
    Dbg_TraceError(u"AddDriverForm", u"AddForm fail! error = %d", static_cast<int>(GetLastError()));
    return FALSE;
  }
  // The caller's record gets its code once the spooler has accepted the form.
  form->Code = next;
  if (code) *code = next;
  return TRUE;
}

BOOL DeleteDriverForm(HANDLE printer, LPCWSTR name) { return DeleteFormW(printer, name); }

BOOL SetDriverForm(HANDLE printer, const DRIVER_FORM* form) {
  if (!form) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The spooler replaces a form by removing it and adding the new one; the
  // old form is put back when the new one is refused.
  std::vector<BYTE> buf;
  DWORD returned = 0;
  if (!ListForms(printer, &buf, &returned)) return FALSE;
  WCHAR name[32] = {};
  std::memcpy(name, form->Name, sizeof form->Name);
  // Ends the name even if the caller's array is full.
  name[31] = 0;
  const FORM_INFO_1W* old = nullptr;
  for (DWORD i = 0; i < returned && !old; ++i) {
    const FORM_INFO_1W& f = Forms(buf)[i];
    if (f.pName && std::u16string_view(f.pName) == std::u16string_view(name)) old = &f;
  }
  if (!old || !DeleteFormW(printer, name)) return FALSE;
  if (AddForm(printer, name, form->cx, form->cy, form->Code)) return TRUE;
  // Kept because putting the old form back may change the last error; the caller is to see why the
  // new one was refused.
  DWORD error = GetLastError();
  // The copy still points to strings in buf, which is alive until the function returns.
  FORM_INFO_1W restore = *old;
  AddFormW(printer, 1, reinterpret_cast<BYTE*>(&restore));
  SetLastError(error);
  return FALSE;
}
