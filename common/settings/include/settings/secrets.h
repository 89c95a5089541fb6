// The page encryption key and initialisation vector of a printer, and the
// printer-data values that are secrets: what may never be traced, dumped or
// shown. The key and vector are configuration, not code: printer data of the
// printer first, then the driver settings key of its model (where the model
// file ships the values), 16 bytes each.
#pragma once

#include <win/winbase.h>

inline constexpr const char16_t* CIPHER_KEY_NAME = u"AESKey";
inline constexpr const char16_t* CIPHER_IV_NAME = u"AESIV";
inline constexpr DWORD CIPHER_VALUE_BYTES = 16;

// Results of the cipher value reads.
enum CipherValueResult : int {
  CIPHER_VALUE_OK = 1,
  CIPHER_VALUE_MISSING = 0,   // neither the printer nor its driver settings hold it
  CIPHER_VALUE_INVALID = -1,  // present, but not 16 bytes (or not ASCII text)
};

// A stored cipher value of the type (REG_SZ: exactly 16 ASCII characters,
// with or without its terminating zero; REG_BINARY: exactly 16 bytes) into
// out. CIPHER_VALUE_OK or CIPHER_VALUE_INVALID; never pads nor cuts.
int SET_ParseCipherValue(DWORD type, const BYTE* data, DWORD cb, BYTE out[CIPHER_VALUE_BYTES]);

// The printer's value of the name (CIPHER_KEY_NAME or CIPHER_IV_NAME):
// printer data, else the driver settings key. A value present in the
// printer data but invalid is refused, not replaced by the fallback.
int SET_GetCipherValue(HANDLE printer, LPCWSTR name, BYTE out[CIPHER_VALUE_BYTES]);

// A one-line reason for a result other than CIPHER_VALUE_OK.
const char* SET_CipherValueError(LPCWSTR name, int result);

// 1 when the printer-data value is a secret: shown only as "set" or "empty"
// (the cipher values, stored-job and accounting passwords).
int SET_IsSecretValue(LPCWSTR name);
