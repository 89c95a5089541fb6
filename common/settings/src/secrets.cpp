// The page encryption key and vector of a printer, and which printer-data
// values are secrets. Nothing here traces a value.
#include <settings/secrets.h>

#include <cstring>
#include <initializer_list>

#include <settings/config.h>
#include <win/winspool.h>

namespace {

bool EqualNoCase(LPCWSTR a, LPCWSTR b) {
  for (;; ++a, ++b) {
    WCHAR x = *a, y = *b;
    if (x >= u'A' && x <= u'Z') x = static_cast<WCHAR>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<WCHAR>(y + 32);
    if (x != y) return false;
    if (!x) return true;
  }
}

}  // namespace

int SET_ParseCipherValue(DWORD type, const BYTE* data, DWORD cb, BYTE out[CIPHER_VALUE_BYTES]) {
  if (!data || !out) return CIPHER_VALUE_INVALID;
  if (type == REG_BINARY) {
    if (cb != CIPHER_VALUE_BYTES) return CIPHER_VALUE_INVALID;
    std::memcpy(out, data, CIPHER_VALUE_BYTES);
    return CIPHER_VALUE_OK;
  }
  if (type != REG_SZ) return CIPHER_VALUE_INVALID;
  // UTF-16 units; a terminating zero may or may not be stored.
  DWORD units = cb / sizeof(WCHAR);
  if (cb % sizeof(WCHAR)) return CIPHER_VALUE_INVALID;
  auto unit = [&](DWORD i) { return static_cast<WCHAR>(data[2 * i] | (data[2 * i + 1] << 8)); };
  if (units == CIPHER_VALUE_BYTES + 1 && unit(CIPHER_VALUE_BYTES) == 0) units = CIPHER_VALUE_BYTES;
  if (units != CIPHER_VALUE_BYTES) return CIPHER_VALUE_INVALID;
  for (DWORD i = 0; i < units; ++i) {
    WCHAR c = unit(i);
    if (c == 0 || c > 0x7F) return CIPHER_VALUE_INVALID;
    out[i] = static_cast<BYTE>(c);
  }
  return CIPHER_VALUE_OK;
}

int SET_GetCipherValue(HANDLE printer, LPCWSTR name, BYTE out[CIPHER_VALUE_BYTES]) {
  if (!name || !out) return CIPHER_VALUE_INVALID;
  DWORD type = 0, needed = 0;
  BYTE data[64];
  DWORD rc = GetPrinterDataW(printer, name, &type, data, sizeof data, &needed);
  if (rc == ERROR_SUCCESS) return SET_ParseCipherValue(type, data, needed, out);
  if (rc == ERROR_MORE_DATA) return CIPHER_VALUE_INVALID;
  // The driver settings hold texts only; a longer text than fits here is
  // cut by the read, and so still refused for its length.
  WCHAR text[MAX_PATH];
  if (!MISC_GetStringFromDriverSetting(printer, name, text, sizeof text)) return CIPHER_VALUE_MISSING;
  DWORD units = 0;
  while (text[units]) ++units;
  int result = SET_ParseCipherValue(REG_SZ, reinterpret_cast<const BYTE*>(text), units * sizeof(WCHAR), out);
  std::memset(text, 0, sizeof text);
  return result;
}

const char* SET_CipherValueError(LPCWSTR name, int result) {
  bool key = name && EqualNoCase(name, CIPHER_KEY_NAME);
  if (result == CIPHER_VALUE_MISSING) {
    return key ? "no page encryption key (AESKey) configured" : "no page encryption vector (AESIV) configured";
  }
  return key ? "the page encryption key (AESKey) must be 16 ASCII characters or 16 bytes"
             : "the page encryption vector (AESIV) must be 16 ASCII characters or 16 bytes";
}

int SET_IsSecretValue(LPCWSTR name) {
  if (!name) return 0;
  for (LPCWSTR secret : {CIPHER_KEY_NAME, CIPHER_IV_NAME, u"SecPassWord", u"ActPWD"}) {
    if (EqualNoCase(name, secret)) return 1;
  }
  return 0;
}
