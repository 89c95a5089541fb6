// The watermark record: the empty item, the range check of stored items and
// the comparison used to drop duplicates.
#include <support/watermark.h>

#include <cstring>

#include <support/trace.h>
#include <win/strsafe.h>

namespace {

// Sets up, repairs, checks and compares watermark records in place, without allocating or keeping
// anything. Records may come from a file, so MISC_ParseWMStr64 first closes their strings through
// WM_TerminateStrings, then lets CheckText or CheckImage test the ranges of its kind, and marks a
// passing record as in use. WM_SetEmptyItem gives the starting values for a new record, and
// WM_IsTheSameTextWM decides whether two records count as duplicates.
template <size_t N>
void Terminate(WCHAR (&field)[N]) {
  field[N - 1] = 0;
}

bool CanOpen(LPCWSTR path) {
  // Opening the file proves that it can be read, not just that it exists. Sharing for writing lets
  // the test pass while another program has it open for writing.
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  CloseHandle(f);
  return true;
}

int CheckText(const TyWM* rec) {
  constexpr LPCWSTR kName = u"MISC_ParseWMStr64";
  // Density is a percentage for text but a step from 0 to 4 for images, so the two kinds cannot
  // share one check. Here the first bad value ends the test.
  if (rec->wDensity < 20 || rec->wDensity > 100) {
    Dbg_TraceError(kName, u"wDensity = %d out of range!", rec->wDensity);
    return WM_CHECK_TEXT_FAILED;
  }
  if (rec->wReserved != 0) {
    Dbg_TraceError(kName, u"reserved word = %d not 0!", rec->wReserved);
    return WM_CHECK_TEXT_FAILED;
  }
  if (rec->wFontSize == 0 || rec->wFontSize > 288) {
    Dbg_TraceError(kName, u"wFontSize = %d out of range!", rec->wFontSize);
    return WM_CHECK_TEXT_FAILED;
  }
  if (rec->wPlacement >= 2) {
    Dbg_TraceError(kName, u"wPlacement = %d out of range!", rec->wPlacement);
    return WM_CHECK_TEXT_FAILED;
  }
  if (rec->wAngleDegree > 360) {
    Dbg_TraceError(kName, u"wAngleDegree = %d out of range!", rec->wAngleDegree);
    return WM_CHECK_TEXT_FAILED;
  }
  // Values 0 to 3 cover the two style bits, bold and italic, that WM_MakeTextItemBitmap reads.
  if (rec->wStyle >= 4) {
    Dbg_TraceError(kName, u"wStyle = %d out of range!", rec->wStyle);
    return WM_CHECK_TEXT_FAILED;
  }
  return WM_CHECK_PASSED;
}

// Every finding is traced; any of them fails the record.
int CheckImage(const TyWM* rec) {
  constexpr LPCWSTR kName = u"MISC_ParseWMStr64";
  int rc = WM_CHECK_PASSED;
  if (rec->szString[0] == 0) {
    Dbg_TraceError(kName, u"ERROR szString is NULL!");
    rc = WM_CHECK_IMAGE_FAILED;
  } else if (!CanOpen(rec->szString)) {
    Dbg_TraceError(kName, u"ERROR file not exist!");
    rc = WM_CHECK_IMAGE_FAILED;
  }
  if (rec->wDensity > 4) {
    Dbg_TraceError(kName, u"ERROR wDensity out of range!");
    rc = WM_CHECK_IMAGE_FAILED;
  }
  if (rec->wResize > 2) {
    Dbg_TraceError(kName, u"ERROR wResize out of range!");
    rc = WM_CHECK_IMAGE_FAILED;
  }
  // Nine places, matching the 3 by 3 grid of WM_ApplyImageWaterMark.
  if (rec->wPosition > 8) {
    Dbg_TraceError(kName, u"ERROR wPosition out of range!");
    rc = WM_CHECK_IMAGE_FAILED;
  }
  if (rec->wThumbnailDensity > 4) {
    Dbg_TraceError(kName, u"ERROR wThumbnailDensity out of range!");
    rc = WM_CHECK_IMAGE_FAILED;
  }
  if (rec->wThumbnailResize >= 3) {
    Dbg_TraceError(kName, u"ERROR wThumbnailResize out of range!");
    rc = WM_CHECK_IMAGE_FAILED;
  }
  return rc;
}

}  // namespace

void WM_SetEmptyItem(TyWM* rec, int kind) {
  if (!rec) return;
  // Leaves the strings empty and dwInUse at 0, so the item counts as free until a caller fills it.
  std::memset(rec, 0, sizeof *rec);
  StringCchCopyW(rec->szFaceName, WM_FACE_CHARS, u"Arial");
  if (kind == WM_KIND_IMAGE) {
    rec->wDensity = 1;
    rec->wPlacement = 100;
  } else {
    // These values pass CheckText as they are, whereas a new image item fails CheckImage until
    // szString names a readable file.
    rec->wDensity = 60;
    rec->wFontSize = 72;
    rec->wAngleDegree = 45;
  }
}

void WM_TerminateStrings(TyWM* rec) {
  if (!rec) return;
  // The last character of each field is overwritten, so a text that fills its field completely
  // loses one character.
  Terminate(rec->szName);
  Terminate(rec->szString);
  Terminate(rec->szFaceName);
  Terminate(rec->szFileName);
  Terminate(rec->tcFileName);
}

int MISC_ParseWMStr64(TyWM* rec, int kind) {
  constexpr LPCWSTR kName = u"MISC_ParseWMStr64";
  if (!rec || (kind != WM_KIND_TEXT && kind != WM_KIND_IMAGE)) {
    Dbg_TraceError(kName, u"bad arguments, kind = %d", kind);
    return -1;
  }
  // Must come before the checks, as CheckImage opens szString as a path and needs its closing
  // zero.
  WM_TerminateStrings(rec);
  int rc = kind == WM_KIND_TEXT ? CheckText(rec) : CheckImage(rec);
  // The mark is set on success but not cleared on failure, so a caller must go by the return value
  // and not by dwInUse.
  if (rc == WM_CHECK_PASSED) rec->dwInUse = 1;
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

int WM_IsTheSameTextWM(const TyWM* a, const TyWM* b) {
  if (!a || !b) return 0;
  // Both records may come from a file: compare within their fields only.
  WCHAR nameA[WM_NAME_CHARS], nameB[WM_NAME_CHARS];
  WCHAR textA[WM_STRING_CHARS], textB[WM_STRING_CHARS];
  lstrcpynW(nameA, a->szName, WM_NAME_CHARS);
  lstrcpynW(nameB, b->szName, WM_NAME_CHARS);
  lstrcpynW(textA, a->szString, WM_STRING_CHARS);
  lstrcpynW(textB, b->szString, WM_STRING_CHARS);
  // Name and text must both match, ignoring case; font, density and the other settings do not
  // count. "Draft" and "DRAFT" with the same text are therefore duplicates.
  if (lstrcmpiW(nameA, nameB) == 0 && lstrcmpiW(textA, textB) == 0) return 1;
  Dbg_Trace(u"WM_IsTheSameTextWM", u"diff %s, %s", nameA, nameB);
  return 0;
}
