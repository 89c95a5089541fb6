// Code page conversions: UTF-8 by hand (it is on every path), Windows-1252
// through iconv without transliteration, so no best-fit look-alikes appear.
#include <win/winnls.h>
#include <win/winbase.h>

#include <iconv.h>

#include <array>
#include <string>

#include <plat/codepage.h>
#include <win/strsafe.h>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string EncodeUtf8(std::u16string_view s, bool& bad) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t c = s[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      bad = true;
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// One code point as one unit or a surrogate pair.
void AppendUtf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

// Malformed sequences (overlong, surrogates, cut short) become U+FFFD.
std::u16string DecodeUtf8(std::string_view s, bool& bad) {
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int extra;
    char32_t c;
    if (b < 0x80) { extra = 0; c = b; }
    else if ((b & 0xE0) == 0xC0) { extra = 1; c = b & 0x1F; }
    else if ((b & 0xF0) == 0xE0) { extra = 2; c = b & 0x0F; }
    else if ((b & 0xF8) == 0xF0) { extra = 3; c = b & 0x07; }
    else { extra = -1; c = 0; }
    bool ok = extra >= 0 && i + static_cast<size_t>(extra) < s.size();
    for (int k = 1; ok && k <= extra; ++k) {
      unsigned char t = static_cast<unsigned char>(s[i + k]);
      ok = (t & 0xC0) == 0x80;
      c = (c << 6) | (t & 0x3F);
    }
    if (ok) ok = c >= kMin[extra] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    if (!ok) {
      bad = true;
      out += kReplacement;
      ++i;
      continue;
    }
    i += static_cast<size_t>(extra) + 1;
    AppendUtf16(out, c);
  }
  return out;
}

// The Windows-1252 table, built once from iconv. Bytes iconv leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same value, as
// the system maps them.
struct Cp1252 {
  std::array<char16_t, 256> toWide{};
  std::array<std::int16_t, 0x2200> fromWide{};  // covers every mapped character

  Cp1252() {
    iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1252");
    for (int b = 0; b < 256; ++b) {
      toWide[b] = static_cast<char16_t>(b);
      if (cd == reinterpret_cast<iconv_t>(-1)) continue;
      char in = static_cast<char>(b);
      char out[4];
      char* ip = &in;
      char* op = out;
      size_t il = 1, ol = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == 2) {
        toWide[b] = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                          (static_cast<unsigned char>(out[1]) << 8));
      }
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    fromWide.fill(-1);
    for (int b = 255; b >= 0; --b) {
      if (toWide[b] < fromWide.size()) fromWide[toWide[b]] = static_cast<std::int16_t>(b);
    }
  }
  int ToByte(char16_t c) const { return c < fromWide.size() ? fromWide[c] : -1; }
};

const Cp1252& Table() {
  static const Cp1252 table;
  return table;
}

bool KnownCodePage(UINT cp) { return cp == CP_ACP || cp == CP_UTF8 || cp == 1252; }

}  // namespace

namespace plat {

std::string ToUtf8(std::u16string_view s) {
  bool bad = false;
  return EncodeUtf8(s, bad);
}

std::u16string FromUtf8(std::string_view s) {
  bool bad = false;
  return DecodeUtf8(s, bad);
}

std::u16string FromUtf32(std::u32string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char32_t c : s) AppendUtf16(out, c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? static_cast<char32_t>(kReplacement) : c);
  return out;
}

}  // namespace plat

UINT GetACP() { return 1252; }

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbMultiByte, LPWSTR dst,
                        int cchWideChar) {
  if (!src || cbMultiByte == 0 || cchWideChar < 0 || (cchWideChar > 0 && !dst) ||
      !KnownCodePage(codePage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string_view in(src, cbMultiByte < 0 ? std::char_traits<char>::length(src) + 1
                                          : static_cast<size_t>(cbMultiByte));
  std::u16string out;
  if (codePage == CP_UTF8) {
    bool bad = false;
    out = DecodeUtf8(in, bad);
    if (bad && (flags & MB_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    const Cp1252& t = Table();
    out.reserve(in.size());
    for (char c : in) out += t.toWide[static_cast<unsigned char>(c)];
  }
  if (cchWideChar == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cchWideChar)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::char_traits<char16_t>::copy(dst, out.data(), out.size());
  return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, LPCWSTR src, int cchWideChar, LPSTR dst,
                        int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar) {
  if (!src || cchWideChar == 0 || cbMultiByte < 0 || (cbMultiByte > 0 && !dst) ||
      !KnownCodePage(codePage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string_view in(src, cchWideChar < 0 ? std::char_traits<char16_t>::length(src) + 1
                                              : static_cast<size_t>(cchWideChar));
  std::string out;
  bool usedDefault = false;
  if (codePage == CP_UTF8) {
    out = EncodeUtf8(in, usedDefault);
    usedDefault = false;  // UTF-8 has no default character
  } else {
    const Cp1252& t = Table();
    char def = lpDefaultChar && *lpDefaultChar ? *lpDefaultChar : '?';
    out.reserve(in.size());
    for (char16_t c : in) {
      int b = t.ToByte(c);
      if (b < 0) {
        usedDefault = true;
        out += def;
      } else {
        out += static_cast<char>(b);
      }
    }
  }
  if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
  if (cbMultiByte == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cbMultiByte)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::char_traits<char>::copy(dst, out.data(), out.size());
  return static_cast<int>(out.size());
}
