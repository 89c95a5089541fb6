// The stored capability answers: their names, reading them back as numbers,
// the capability word and the narrowing of the paper, media and tray lists.
#include <vector>

#include <capability/capability.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winspool.h>

#include "cap_internal.h"

namespace {

constexpr LPCWSTR kKindNames[CAP_KIND_COUNT] = {u"MARGIN",      u"TRAY",     u"ACCESSORY", u"RESOLUTION",
                                                u"PERSONALITY", u"COLORMODE", u"BITDEPTH",  u"PAPER",
                                                u"MEDIATYPE",   u"FEATURE",  u"PPM"};

// The numbers of an answer text: each part ended by "|", leading blanks
// allowed, its leading digits (with a sign) as the number.
int ParseNumbers(const WCHAR* text, size_t size, int* numbers, int max) {
  int count = 0;
  size_t start = 0;
  for (size_t i = 0; i < size && text[i] && count < max; ++i) {
    if (text[i] != u'|') continue;
    size_t p = start;
    while (p < i && (text[p] == u' ' || text[p] == u'\t')) ++p;
    bool negative = p < i && text[p] == u'-';
    if (p < i && (text[p] == u'-' || text[p] == u'+')) ++p;
    long long v = 0;
    while (p < i && text[p] >= u'0' && text[p] <= u'9') {
      if (v < 0x7FFFFFFF) v = v * 10 + (text[p] - u'0');
      ++p;
    }
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    numbers[count++] = static_cast<int>(negative ? -v : v);
    start = i + 1;
  }
  return count;
}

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
  // read whatever size the value has (up to the largest a writer uses).
  DWORD type = 0, needed = 0;
  DWORD rc = GetPrinterDataW(printer, kKindNames[kind], &type, nullptr, 0, &needed);
  if ((rc != ERROR_MORE_DATA && rc != ERROR_SUCCESS) || type != REG_SZ || needed < 2 ||
      needed > CAP_VALUE_BYTES) {
    Dbg_Trace(kName, u"Out, no %s (error = %d)", kKindNames[kind], static_cast<int>(rc));
    return 0;
  }
  std::vector<WCHAR> text(needed / 2 + 1, 0);
  if (GetPrinterDataW(printer, kKindNames[kind], &type, reinterpret_cast<BYTE*>(text.data()), needed, &needed) !=
      ERROR_SUCCESS) {
    Dbg_TraceError(kName, u"GetPrinterData %s fail!", kKindNames[kind]);
    return 0;
  }
  *count = ParseNumbers(text.data(), text.size(), numbers, max);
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

int GetPaperCapability(HANDLE printer, PaperEntry* list) {
  constexpr LPCWSTR kName = u"GetPaperCapability";
  Dbg_Trace(kName, u"In");
  std::vector<int> numbers(CAP_MAX_NUMBERS);
  int count = 0;
  Cap_GetCapability(printer, numbers.data(), CAP_MAX_NUMBERS, &count, CAP_KIND_PAPER);
  if (!list || count == 0) {
    Dbg_Trace(kName, u"Out, no answer");
    return 0;
  }
  for (int i = 0; i < MAX_PAPER_LIST && list[i].PaperCode != 0; ++i) {
    list[i].status = HasPaper(numbers.data(), count, list[i].paper_type) ? 1 : 0;
    Dbg_Trace(kName, u"paper %d (%d): status %d", list[i].PaperCode, list[i].paper_type, list[i].status);
  }
  Dbg_Trace(kName, u"Out, rc = %d", 1);
  return 1;
}

int GetMediaCapability(HANDLE printer, ItemEntry* list) {
  constexpr LPCWSTR kName = u"GetMediaCapability";
  Dbg_Trace(kName, u"In");
  std::vector<int> numbers(CAP_MAX_NUMBERS);
  int count = 0;
  Cap_GetCapability(printer, numbers.data(), CAP_MAX_NUMBERS, &count, CAP_KIND_MEDIATYPE);
  if (!list || count == 0) {
    Dbg_Trace(kName, u"Out, no answer");
    return 0;
  }
  for (int i = 0; i < MAX_MEDIA_LIST && list[i].Code != 0; ++i) {
    list[i].status = HasCode(numbers.data(), count, list[i].PrinterCode) ? 1 : 0;
    Dbg_Trace(kName, u"media %d (%d): status %d", list[i].Code, list[i].PrinterCode, list[i].status);
  }
  Dbg_Trace(kName, u"Out, rc = %d", 1);
  return 1;
}

int GetTrayCapability(HANDLE printer, ItemEntry* list) {
  constexpr LPCWSTR kName = u"GetTrayCapability";
  Dbg_Trace(kName, u"In");
  int numbers[CAP_MAX_NUMBERS];
  int count = 0;
  Cap_GetCapability(printer, numbers, CAP_MAX_NUMBERS, &count, CAP_KIND_TRAY);
  if (!list || count == 0) {
    Dbg_Trace(kName, u"Out, no answer");
    return 0;
  }
  // Entry j stands for the j-th tray of the list; at most seven are looked at.
  for (int j = 0; j <= 6 && j <= MAX_TRAY_LIST && list[j].Code != 0; ++j) {
    list[j].status = j <= numbers[0] ? 1 : 0;
    Dbg_Trace(kName, u"tray %d (%d): status %d", list[j].Code, list[j].PrinterCode, list[j].status);
  }
  Dbg_Trace(kName, u"Out, rc = %d", 1);
  return 1;
}
