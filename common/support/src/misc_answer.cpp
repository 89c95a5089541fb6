// One-time keys that seal the passwords a dialog hands the driver through
// the printer's data. Nothing here traces a value.
#include <support/answer.h>

#include <sys/random.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr WCHAR kPrefix[] = u"sealed:";
constexpr DWORD kPrefixChars = 7;

int HexValue(unsigned c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

// n bytes from 2n hex characters of text (of any character type); false
// at the first one that is no lower-case hex digit.
template <typename Char>
bool FromHex(const Char* text, BYTE* out, DWORD n) {
  for (DWORD i = 0; i < n; ++i) {
    int hi = HexValue(static_cast<unsigned>(text[2 * i])), lo = HexValue(static_cast<unsigned>(text[2 * i + 1]));
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<BYTE>(hi << 4 | lo);
  }
  return true;
}

void ToHex(const BYTE* bytes, DWORD n, LPWSTR out) {
  for (DWORD i = 0; i < n; ++i) {
    out[2 * i] = static_cast<WCHAR>(kHex[bytes[i] >> 4]);
    out[2 * i + 1] = static_cast<WCHAR>(kHex[bytes[i] & 15]);
  }
}

const BYTE* Tag(const MISC_AnswerKey* key) { return key->bytes + MISC_ANSWER_PAD_BYTES; }

}  // namespace

void MISC_Forget(void* data, DWORD cb) {
  if (!data) return;
  volatile BYTE* p = static_cast<volatile BYTE*>(data);
  for (DWORD i = 0; i < cb; ++i) p[i] = 0;
}

int MISC_NewAnswerKey(MISC_AnswerKey* key) {
  if (!key) return 0;
  DWORD got = 0;
  while (got < MISC_ANSWER_KEY_BYTES) {
    ssize_t n = getrandom(key->bytes + got, MISC_ANSWER_KEY_BYTES - got, 0);
    if (n <= 0) {
      MISC_Forget(key, sizeof *key);
      return 0;
    }
    got += static_cast<DWORD>(n);
  }
  return 1;
}

int MISC_TakeAnswerKey(MISC_AnswerKey* key) {
  if (!key) return 0;
  char* text = std::getenv(MISC_ANSWER_KEY_ENV);
  if (!text) return 0;
  bool ok = std::strlen(text) == 2 * MISC_ANSWER_KEY_BYTES && FromHex(text, key->bytes, MISC_ANSWER_KEY_BYTES);
  MISC_Forget(text, static_cast<DWORD>(std::strlen(text)));
  unsetenv(MISC_ANSWER_KEY_ENV);
  if (!ok) MISC_Forget(key, sizeof *key);
  return ok ? 1 : 0;
}

int MISC_SealAnswer(const MISC_AnswerKey* key, LPCWSTR secret, LPWSTR out, DWORD cch) {
  if (!key || !secret || !out || cch < MISC_SEALED_CHARS) return 0;
  BYTE plain[MISC_ANSWER_PAD_BYTES] = {};
  DWORD units = 0;
  for (; secret[units]; ++units) {
    if (units >= MISC_ANSWER_PAD_BYTES / 2) {
      MISC_Forget(plain, sizeof plain);
      return 0;
    }
    plain[2 * units] = static_cast<BYTE>(secret[units] & 0xFF);
    plain[2 * units + 1] = static_cast<BYTE>(secret[units] >> 8);
  }
  for (DWORD i = 0; i < MISC_ANSWER_PAD_BYTES; ++i) plain[i] ^= key->bytes[i];
  std::memcpy(out, kPrefix, kPrefixChars * sizeof(WCHAR));
  ToHex(Tag(key), MISC_ANSWER_TAG_BYTES, out + kPrefixChars);
  out[kPrefixChars + 2 * MISC_ANSWER_TAG_BYTES] = u':';
  ToHex(plain, MISC_ANSWER_PAD_BYTES, out + kPrefixChars + 2 * MISC_ANSWER_TAG_BYTES + 1);
  out[MISC_SEALED_CHARS - 1] = 0;
  MISC_Forget(plain, sizeof plain);
  return 1;
}

int MISC_OpenAnswer(const MISC_AnswerKey* key, LPCWSTR sealed, LPWSTR out, DWORD cch) {
  if (!out || cch == 0) return 0;
  out[0] = 0;
  if (!key || !sealed) return 0;
  DWORD length = 0;
  while (length < MISC_SEALED_CHARS && sealed[length]) ++length;
  if (length != MISC_SEALED_CHARS - 1 || std::memcmp(sealed, kPrefix, kPrefixChars * sizeof(WCHAR)) != 0 ||
      sealed[kPrefixChars + 2 * MISC_ANSWER_TAG_BYTES] != u':') {
    return 0;
  }
  BYTE tag[MISC_ANSWER_TAG_BYTES];
  BYTE plain[MISC_ANSWER_PAD_BYTES];
  if (!FromHex(sealed + kPrefixChars, tag, MISC_ANSWER_TAG_BYTES) ||
      std::memcmp(tag, Tag(key), MISC_ANSWER_TAG_BYTES) != 0 ||
      !FromHex(sealed + kPrefixChars + 2 * MISC_ANSWER_TAG_BYTES + 1, plain, MISC_ANSWER_PAD_BYTES)) {
    return 0;
  }
  for (DWORD i = 0; i < MISC_ANSWER_PAD_BYTES; ++i) plain[i] ^= key->bytes[i];
  DWORD units = 0;
  bool ended = false, ok = true;
  for (DWORD i = 0; i < MISC_ANSWER_PAD_BYTES / 2; ++i) {
    WCHAR c = static_cast<WCHAR>(plain[2 * i] | plain[2 * i + 1] << 8);
    if (!c) {
      ended = true;
    } else if (ended) {
      ok = false;  // the fill after the secret is zero
    } else {
      ++units;
    }
  }
  ok = ok && units < cch;
  for (DWORD i = 0; ok && i < units; ++i) out[i] = static_cast<WCHAR>(plain[2 * i] | plain[2 * i + 1] << 8);
  out[ok ? units : 0] = 0;
  MISC_Forget(plain, sizeof plain);
  return ok ? 1 : 0;
}
