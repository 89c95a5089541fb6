// The stored capability answers: their names, reading them back as numbers,
// the capability word and the narrowing of the paper, media and tray lists.
#include <algorithm>
#include <vector>

#include <capability/capability.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winspool.h>

#include "cap_internal.h"

namespace {

constexpr LPCWSTR kKindNames[CAP_KIND_COUNT] = {u"MARGIN",      u"TRAY",     u"ACCESSORY", u"RESOLUTION",
                                                u"PERSONALITY", u"COLORMODE", u"BITDEPTH",  u"PAPER",
                                                u"MEDIATYPE",   u"FEATURE",  u"PPM"};

// Whether numbers holds the paper code, with or without its bit 7.
bool HasPaper(const int* numbers, int count, SHORT paperType) {
  int code = paperType & 0x7F;
  for (int i = 0; i < count; ++i) {
    if (numbers[i] >= 0 && numbers[i] <= 0xFF && (numbers[i] & 0x7F) == code) return true;
  }
  return false;
}

bool HasCode(const int* numbers, int count, int code) {
  for (int i = 0; i < count; ++i) {
    if (numbers[i] == code) return true;
  }
  return false;
}

}  // namespace

LPCWSTR Cap_KindName(int kind) {
  return kind >= 0 && kind < CAP_KIND_COUNT ? kKindNames[kind] : nullptr;
}

bool CAP_AppendNumber(LPWSTR buf, DWORD cch, DWORD* len, int value) {
  WCHAR item[16];
  StringCchPrintfW(item, 16, u"%4d|", value);
  DWORD n = static_cast<DWORD>(lstrlenW(item));
  if (*len + n + 1 > cch) return false;
  for (DWORD i = 0; i <= n; ++i) buf[*len + i] = item[i];
  *len += n;
  return true;
}

void CAP_TraceWriteFail(LPCWSTR caller, DWORD error) {
  Dbg_TraceError(caller, u"SetPrinterData fail! error = %d", static_cast<int>(error));
}

int Cap_GetCapability(HANDLE printer, int* numbers, int max, int* count, int kind) {
  constexpr LPCWSTR kName = u"Cap_GetCapability";
  Dbg_Trace(kName, u"In, kind = %d", kind);
  if (count) *count = 0;
  if (!numbers || !count || max <= 0) return 0;
  if (kind != CAP_KIND_TRAY && kind != CAP_KIND_ACCESSORY && kind != CAP_KIND_PAPER &&
      kind != CAP_KIND_MEDIATYPE && kind != CAP_KIND_FEATURE && kind != CAP_KIND_PPM) {
    Dbg_TraceError(kName, u"unknown kind %d", kind);
    return 0;
  }
  // Answers of a USB printer are written with their full buffer size, so
  // any size up to the largest a writer uses is read.
  std::vector<LONGLONG> values(static_cast<size_t>(max));
  int n = MISC_GetPrinterDataNumbers(printer, kKindNames[kind], CAP_VALUE_BYTES, values.data(), max,
                                     NUMLIST_SIGNED);
  if (n < 0) {
    Dbg_Trace(kName, u"Out, no %s%s", kKindNames[kind], n == NUMLIST_TOO_MANY ? u" (too many numbers)" : u"");
    return 0;
  }
  for (int i = 0; i < n; ++i) numbers[i] = static_cast<int>(values[i]);
  *count = n;
  Dbg_Trace(kName, u"Out, %s: %d numbers", kKindNames[kind], *count);
  return 1;
}

DWORD GetFeatureCapability(HANDLE printer) {
  constexpr LPCWSTR kName = u"GetFeatureCapability";
  Dbg_Trace(kName, u"In");
  std::vector<int> numbers(CAP_MAX_NUMBERS);
  int count = 0;
  DWORD word = 0;
  Cap_GetCapability(printer, numbers.data(), CAP_MAX_NUMBERS, &count, CAP_KIND_FEATURE);
  for (int i = 0; i < count; ++i) {
    int n = numbers[i];
    // Feature 6 has no bit.
    if (n >= 1 && n <= 5) word |= 1u << (n - 1);
    else if (n >= 7 && n <= 16) word |= 1u << (n - 2);
  }
  Dbg_Trace(kName, u"Out, capability = 0x%x", word);
  return word;
}

namespace {

SHORT CodeOf(const PaperEntry& e) { return e.PaperCode; }
SHORT CodeOf(const ItemEntry& e) { return e.Code; }
SHORT PrinterCodeOf(const PaperEntry& e) { return e.paper_type; }
SHORT PrinterCodeOf(const ItemEntry& e) { return e.PrinterCode; }

// The narrowing of one list by one stored answer: each entry (up to
// entries of them, the list ends at code 0) gets status 1 when enabled(numbers,
// count, index, entry) says so, else 0. A list stays as it is without an
// answer.
template <typename Entry, typename Enabled>
int NarrowList(HANDLE printer, LPCWSTR name, int kind, LPCWSTR label, Entry* list, int entries,
               Enabled enabled) {
  Dbg_Trace(name, u"In");
  std::vector<int> numbers(CAP_MAX_NUMBERS);
  int count = 0;
  Cap_GetCapability(printer, numbers.data(), CAP_MAX_NUMBERS, &count, kind);
  if (!list || count == 0) {
    Dbg_Trace(name, u"Out, no answer");
    return 0;
  }
  for (int i = 0; i < entries && CodeOf(list[i]) != 0; ++i) {
    list[i].status = enabled(numbers.data(), count, i, list[i]) ? 1 : 0;
    Dbg_Trace(name, u"%s %d (%d): status %d", label, CodeOf(list[i]), PrinterCodeOf(list[i]), list[i].status);
  }
  Dbg_Trace(name, u"Out, rc = %d", 1);
  return 1;
}

}  // namespace

int GetPaperCapability(HANDLE printer, PaperEntry* list) {
  return NarrowList(printer, u"GetPaperCapability", CAP_KIND_PAPER, u"paper", list, MAX_PAPER_LIST,
                    [](const int* numbers, int count, int, const PaperEntry& e) {
                      return HasPaper(numbers, count, e.paper_type);
                    });
}

int GetMediaCapability(HANDLE printer, ItemEntry* list) {
  return NarrowList(printer, u"GetMediaCapability", CAP_KIND_MEDIATYPE, u"media", list, MAX_MEDIA_LIST,
                    [](const int* numbers, int count, int, const ItemEntry& e) {
                      return HasCode(numbers, count, e.PrinterCode);
                    });
}

int GetTrayCapability(HANDLE printer, ItemEntry* list) {
  // Entry j stands for the j-th tray of the list; at most seven are looked
  // at, each enabled up to the reported tray count.
  return NarrowList(printer, u"GetTrayCapability", CAP_KIND_TRAY, u"tray", list, std::min(7, MAX_TRAY_LIST + 1),
                    [](const int* numbers, int, int j, const ItemEntry&) { return j <= numbers[0]; });
}
