// The one reader of "%4d|" number lists: list texts of the printer data and
// the stored capability answers all go through it.
#include <support/misc.h>

#include <vector>

#include <support/trace.h>
#include <win/winspool.h>

int MISC_ParseNumberList(LPCWSTR text, size_t cch, LONGLONG* values, int max, DWORD flags) {
  if (!text || !values || max < 0) return 0;
  const bool isSigned = (flags & NUMLIST_SIGNED) != 0;
  const LONGLONG limit = isSigned ? 0x7FFFFFFFLL : 0xFFFFFFFFLL;
  int count = 0;
  size_t start = 0;
  for (size_t i = 0; i < cch && text[i]; ++i) {
    if (text[i] != u'|') continue;
    if (count == max) {
      Dbg_TraceError(u"MISC_ParseNumberList", u"more than %d numbers", max);
      return NUMLIST_TOO_MANY;
    }
    size_t p = start;
    while (p < i && (text[p] == u' ' || text[p] == u'\t')) ++p;
    bool negative = false;
    if (isSigned && p < i && (text[p] == u'-' || text[p] == u'+')) negative = text[p++] == u'-';
    LONGLONG v = 0;
    for (; p < i && text[p] >= u'0' && text[p] <= u'9'; ++p) {
      v = v * 10 + (text[p] - u'0');
      if (v > limit) v = limit;
    }
    values[count++] = negative ? -v : v;
    start = i + 1;
  }
  return count;
}

int MISC_GetPrinterDataNumbers(HANDLE printer, LPCWSTR name, DWORD cbMax, LONGLONG* values, int max,
                               DWORD flags) {
  constexpr LPCWSTR kName = u"MISC_GetPrinterDataNumbers";
  if (!name) return NUMLIST_MISSING;
  // Some writers store a text with a buffer larger than the text (a USB
  // answer is written with 4096 bytes): ask for the size first.
  DWORD type = 0, needed = 0;
  DWORD rc = GetPrinterDataW(printer, name, &type, nullptr, 0, &needed);
  if ((rc != ERROR_MORE_DATA && rc != ERROR_SUCCESS) || type != REG_SZ || needed < sizeof(WCHAR) ||
      needed > cbMax) {
    Dbg_Trace(kName, u"no %s (error = %d, %d bytes)", name, static_cast<int>(rc), static_cast<int>(needed));
    return NUMLIST_MISSING;
  }
  std::vector<WCHAR> text(needed / sizeof(WCHAR) + 1, 0);
  if (GetPrinterDataW(printer, name, &type, reinterpret_cast<BYTE*>(text.data()), needed, &needed) !=
      ERROR_SUCCESS) {
    Dbg_TraceError(kName, u"GetPrinterData %s fail!", name);
    return NUMLIST_MISSING;
  }
  return MISC_ParseNumberList(text.data(), text.size(), values, max, flags);
}
