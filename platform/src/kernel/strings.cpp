// Wide string helpers and the bounded wide printf of the platform interface.
#include <win/strsafe.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <unicode/uchar.h>

#include <plat/codepage.h>

#include "internal.h"

namespace plat {

// Maps one UTF-16 unit to one unit, so folding never changes a string's length. ASCII is answered
// without ICU; halves of surrogate pairs, and letters whose capital does not fit one unit, come
// back unchanged.
char16_t UpperUnit(char16_t c) {
  if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  UChar32 u = u_toupper(static_cast<UChar32>(c));
  return u > 0xFFFF ? c : static_cast<char16_t>(u);
}

}  // namespace plat

namespace {

char16_t FoldCase(char16_t c) { return plat::UpperUnit(c); }

// Appends to a bounded destination; remembers whether anything was cut.
struct Sink {
  char16_t* dst;
  size_t cap;  // characters including the terminating zero
  // Stays at cap - 1 or below while cap is at least 1, so dst[len] is a valid place for the
  // terminating zero, which the caller of the formatter writes.
  size_t len = 0;
  bool cut = false;

  void Put(char16_t c) {
    // One place is kept for the zero: with cap 4 three characters are stored, and the fourth only
    // sets cut.
    if (len + 1 < cap) dst[len++] = c;
    else cut = true;
  }
  void PutAscii(const char* s, size_t n) {
    // Through unsigned char, or a byte from 0x80 up would be sign-extended into a wrong unit.
    for (size_t i = 0; i < n; ++i) Put(static_cast<unsigned char>(s[i]));
  }
};

enum class Length { None, Short, Long, LongLong, Size };

// Formats one conversion of a number or a narrow string with the C library
// (same flags, width and precision) and appends the result.
void PutWithSnprintf(Sink& out, const std::string& spec, char conv, Length len, va_list& ap) {
  std::string f = spec;
  char buf[512];
  int n = 0;
  switch (conv) {
    case 'd': case 'i': {
      long long v;
      if (len == Length::LongLong) v = va_arg(ap, long long);
      else if (len == Length::Size) v = static_cast<long long>(va_arg(ap, ptrdiff_t));
      else v = va_arg(ap, int);  // Windows "l" is 32 bits
      // Short arguments arrive promoted to int, so the cut to 16 bits happens here: 70000 with
      // "%hd" prints 4464.
      if (len == Length::Short) v = static_cast<short>(v);
      // v is a long long whatever length the format named, so the C library must be told "ll":
      // "%05d" is passed on as "%05lld".
      n = std::snprintf(buf, sizeof buf, (f + "ll" + conv).c_str(), v);
      break;
    }
    case 'u': case 'x': case 'X': case 'o': {
      unsigned long long v;
      if (len == Length::LongLong) v = va_arg(ap, unsigned long long);
      else if (len == Length::Size) v = va_arg(ap, size_t);
      else v = va_arg(ap, unsigned int);
      if (len == Length::Short) v = static_cast<unsigned short>(v);
      n = std::snprintf(buf, sizeof buf, (f + "ll" + conv).c_str(), v);
      break;
    }
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': {
      double v = va_arg(ap, double);
      n = std::snprintf(buf, sizeof buf, (f + conv).c_str(), v);
      break;
    }
    case 'p': {
      void* v = va_arg(ap, void*);
      // Sixteen upper-case digits without "0x", whatever flags or width the format gave: 0x1A2B
      // prints as 0000000000001A2B.
      n = std::snprintf(buf, sizeof buf, "%016llX",
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(v)));
      break;
    }
    default:
      return;
  }
  if (n < 0) return;
  // snprintf answers the length the full text would have, which can be more than buf holds.
  out.PutAscii(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

void PutPadded(Sink& out, std::u16string_view text, int width, bool left) {
  int pad = width > static_cast<int>(text.size()) ? width - static_cast<int>(text.size()) : 0;
  if (!left) for (int i = 0; i < pad; ++i) out.Put(u' ');
  for (char16_t c : text) out.Put(c);
  if (left) for (int i = 0; i < pad; ++i) out.Put(u' ');
}

// Reads each conversion into spec (flags, width and precision, but not the length prefix). Strings
// and characters are padded here by PutPadded; the other ASCII conversions pass spec to
// PutWithSnprintf.
void FormatWide(Sink& out, const char16_t* fmt, va_list ap_in) {
  va_list ap;
  // The local copy can be bound to the va_list reference of PutWithSnprintf; a va_list parameter
  // cannot where the type is an array.
  va_copy(ap, ap_in);
  for (const char16_t* p = fmt; *p; ++p) {
    if (*p != u'%') { out.Put(*p); continue; }
    // start keeps the '%' so that an unfinished or unknown conversion can be copied out as text.
    const char16_t* start = p++;
    if (*p == u'%') { out.Put(u'%'); continue; }
    std::string spec = "%";
    bool left = false;
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') {
      if (*p == u'-') left = true;
      spec += static_cast<char>(*p++);
    }
    int width = 0;
    if (*p == u'*') {
      width = va_arg(ap, int);
      // A negative width argument means left-aligned: -6 becomes the flag '-' and width 6, both in
      // spec and for PutPadded.
      if (width < 0) { left = true; width = -width; spec += '-'; }
      spec += std::to_string(width);
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') { width = width * 10 + (*p - u'0'); spec += static_cast<char>(*p++); }
    }
    // -1 stands for no precision; a '.' without digits means 0, so "%.s" prints nothing.
    int precision = -1;
    if (*p == u'.') {
      spec += '.';
      ++p;
      precision = 0;
      if (*p == u'*') {
        precision = va_arg(ap, int);
        spec += std::to_string(precision < 0 ? 0 : precision);
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') { precision = precision * 10 + (*p - u'0'); spec += static_cast<char>(*p++); }
      }
    }
    Length len = Length::None;
    bool narrow = false, wide = false;
    if (*p == u'h') { len = Length::Short; narrow = true; ++p; }
    else if (*p == u'l') {
      ++p; wide = true; len = Length::Long;
      if (*p == u'l') { len = Length::LongLong; ++p; }
    } else if (*p == u'I' && p[1] == u'6' && p[2] == u'4') { len = Length::LongLong; p += 3; }
    else if (*p == u'z' || *p == u'I') { len = Length::Size; ++p; }
    else if (*p == u'w') { wide = true; ++p; }
    char16_t conv = *p;
    if (conv == 0) {  // a lone '%' at the end: copy it as text
      for (const char16_t* q = start; *q; ++q) out.Put(*q);
      // Leaves the loop here, since its ++p would step past the terminating zero.
      break;
    }
    switch (conv) {
      case u's': case u'S': {
        // As in Windows wide formats, "%s" is a wide string and "%S" a narrow one; "%hs" forces
        // narrow, "%ls" and "%lS" wide.
        bool isNarrow = (conv == u'S') ? !wide : narrow;
        std::u16string text;
        if (isNarrow) {
          const char* s = va_arg(ap, const char*);
          text = s ? plat::FromUtf8(s) : u"(null)";
        } else {
          const char16_t* s = va_arg(ap, const char16_t*);
          text = s ? s : u"(null)";
        }
        // Precision counts UTF-16 units, after a narrow string has been converted.
        if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text.resize(precision);
        PutPadded(out, text, width, left);
        break;
      }
      case u'c': case u'C': {
        int c = va_arg(ap, int);
        char16_t ch = (conv == u'c' && narrow) || (conv == u'C' && !wide)
                          ? static_cast<char16_t>(static_cast<unsigned char>(c))
                          : static_cast<char16_t>(c);
        PutPadded(out, std::u16string_view(&ch, 1), width, left);
        break;
      }
      case u'n':  // never written through: a format cannot store into memory
        (void)va_arg(ap, void*);
        break;
      default:
        if (conv < 0x80) {
          PutWithSnprintf(out, spec, static_cast<char>(conv), len, ap);
        } else {
          for (const char16_t* q = start; q <= p; ++q) out.Put(*q);
        }
    }
  }
  va_end(ap);
}

}  // namespace

int lstrlenW(LPCWSTR s) {
  if (!s) return 0;
  int n = 0;
  while (s[n]) ++n;
  return n;
}

// Orders by the value of the UTF-16 units; null compares as an empty string.
int lstrcmpW(LPCWSTR a, LPCWSTR b) {
  if (!a) a = u"";
  if (!b) b = u"";
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

// Both sides are folded to upper case, which also sets the order: '_' (0x5F) sorts after "a",
// compared as 'A' (0x41).
int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  if (!a) a = u"";
  if (!b) b = u"";
  for (;; ++a, ++b) {
    char16_t ca = FoldCase(*a), cb = FoldCase(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

// max counts the zero, so at most max - 1 units are copied, and a longer source is cut without
// notice. A null source gives an empty string.
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max) {
  if (!dst || max <= 0) return dst;
  int i = 0;
  if (src) for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

HRESULT StringCchLengthW(LPCWSTR s, size_t cchMax, size_t* len) {
  if (!s) { if (len) *len = 0; return STRSAFE_E_INVALID_PARAMETER; }
  size_t n = 0;
  while (n < cchMax && s[n]) ++n;
  // n reaches cchMax only when no zero was found within it; the length is then reported as 0 along
  // with the error.
  if (len) *len = n < cchMax ? n : 0;
  return n < cchMax ? S_OK : STRSAFE_E_INVALID_PARAMETER;
}

HRESULT StringCchCopyNW(LPWSTR dst, size_t cchDest, LPCWSTR src, size_t cchToCopy) {
  if (!dst || cchDest == 0) return STRSAFE_E_INVALID_PARAMETER;
  size_t i = 0;
  if (src) for (; i < cchToCopy && src[i]; ++i) {
    // Reached only with a character still to store, so a cut copy keeps its beginning and its
    // zero. With cchDest 4, "abc" fits and "abcd" leaves "abc" and the error.
    if (i + 1 >= cchDest) { dst[i] = 0; return STRSAFE_E_INSUFFICIENT_BUFFER; }
    dst[i] = src[i];
  }
  dst[i] = 0;
  return S_OK;
}

HRESULT StringCchCopyW(LPWSTR dst, size_t cchDest, LPCWSTR src) {
  // The largest size_t as the count means only the source's zero or a full destination ends the
  // copy.
  return StringCchCopyNW(dst, cchDest, src, static_cast<size_t>(-1));
}

HRESULT StringCchCatW(LPWSTR dst, size_t cchDest, LPCWSTR src) {
  size_t len = 0;
  // A destination without a zero inside cchDest is refused, so at least one place remains for the
  // copy: "abc" in 5 places leaves 2, one character and the zero.
  if (!dst || FAILED(StringCchLengthW(dst, cchDest, &len))) return STRSAFE_E_INVALID_PARAMETER;
  return StringCchCopyW(dst + len, cchDest - len, src);
}

HRESULT StringCchVPrintfW(LPWSTR dst, size_t cchDest, LPCWSTR fmt, va_list args) {
  if (!dst || cchDest == 0) return STRSAFE_E_INVALID_PARAMETER;
  Sink out{dst, cchDest};
  if (fmt) FormatWide(out, fmt, args);
  // Also ends the text when the output was cut or fmt is null.
  dst[out.len] = 0;
  return out.cut ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

HRESULT StringCchPrintfW(LPWSTR dst, size_t cchDest, LPCWSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  HRESULT hr = StringCchVPrintfW(dst, cchDest, fmt, ap);
  va_end(ap);
  return hr;
}

HRESULT StringCchCopyA(LPSTR dst, size_t cchDest, LPCSTR src) {
  if (!dst || cchDest == 0) return STRSAFE_E_INVALID_PARAMETER;
  size_t i = 0;
  if (src) for (; src[i]; ++i) {
    if (i + 1 >= cchDest) { dst[i] = 0; return STRSAFE_E_INSUFFICIENT_BUFFER; }
    dst[i] = src[i];
  }
  dst[i] = 0;
  return S_OK;
}

HRESULT StringCchCatA(LPSTR dst, size_t cchDest, LPCSTR src) {
  if (!dst) return STRSAFE_E_INVALID_PARAMETER;
  size_t len = strnlen(dst, cchDest);
  // strnlen answers cchDest when it finds no zero; this also refuses a cchDest of 0.
  if (len >= cchDest) return STRSAFE_E_INVALID_PARAMETER;
  return StringCchCopyA(dst + len, cchDest - len, src);
}

HRESULT StringCchVPrintfA(LPSTR dst, size_t cchDest, LPCSTR fmt, va_list args) {
  if (!dst || cchDest == 0) return STRSAFE_E_INVALID_PARAMETER;
  int n = std::vsnprintf(dst, cchDest, fmt ? fmt : "", args);
  if (n < 0) { dst[0] = 0; return STRSAFE_E_INVALID_PARAMETER; }
  // vsnprintf cuts and terminates by itself but answers the full length: "abcd" into 4 places
  // stores "abc" and answers 4, which is reported as cut.
  return static_cast<size_t>(n) < cchDest ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER;
}

HRESULT StringCchPrintfA(LPSTR dst, size_t cchDest, LPCSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  HRESULT hr = StringCchVPrintfA(dst, cchDest, fmt, ap);
  va_end(ap);
  return hr;
}
