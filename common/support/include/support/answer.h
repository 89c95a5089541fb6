// Passwords that a dialog of the status monitor gives the rendering driver
// through the printer's data, which the store keeps in a file: each dialog
// run gets a one-time key from the driver (in its environment, never on
// its command line), and the password is stored only sealed with it, so
// that no file holds it in the clear and a value left from another run is
// recognised as no answer.
//
// A key is MISC_ANSWER_PAD_BYTES of random pad and MISC_ANSWER_TAG_BYTES
// of random tag. A sealed value is the text "sealed:" + tag (hex) + ":" +
// (pad XOR the secret's UTF-16LE units, zero-filled to the pad) (hex): the
// tag says which run sealed it, the pad is used for that one secret only.
#pragma once

#include <win/windef.h>

inline constexpr DWORD MISC_ANSWER_PAD_BYTES = 64;  // a secret of up to 32 UTF-16 units
inline constexpr DWORD MISC_ANSWER_TAG_BYTES = 16;
inline constexpr DWORD MISC_ANSWER_KEY_BYTES = MISC_ANSWER_PAD_BYTES + MISC_ANSWER_TAG_BYTES;
// "sealed:", the tag, ":", the sealed pad, the zero.
inline constexpr DWORD MISC_SEALED_CHARS = 7 + 2 * MISC_ANSWER_TAG_BYTES + 1 + 2 * MISC_ANSWER_PAD_BYTES + 1;
// The environment entry that carries the key to the status monitor.
inline constexpr char MISC_ANSWER_KEY_ENV[] = "QUORLEN_ANSWER_KEY";

struct MISC_AnswerKey {
  BYTE bytes[MISC_ANSWER_KEY_BYTES];
};

// A fresh random key. 1; 0 when the system gives no random bytes.
int MISC_NewAnswerKey(MISC_AnswerKey* key);
// The key this program was started with, taken out of its environment (so
// that programs it starts do not inherit it). 1; 0 when it has none or the
// entry is not a key.
int MISC_TakeAnswerKey(MISC_AnswerKey* key);
// Seals secret (at most 32 units) into out (cch characters, at least
// MISC_SEALED_CHARS). 1; 0 for a secret too long or a buffer too small.
int MISC_SealAnswer(const MISC_AnswerKey* key, LPCWSTR secret, LPWSTR out, DWORD cch);
// Opens a value sealed with key into out (cch characters). 1; 0 when the
// value is not one sealed with this key (out is then empty).
int MISC_OpenAnswer(const MISC_AnswerKey* key, LPCWSTR sealed, LPWSTR out, DWORD cch);
// Zeroes a key or a secret's buffer so that the compiler keeps the stores.
void MISC_Forget(void* data, DWORD cb);
// MISC_ShellExecute, with the key in the started program's environment.
int MISC_ShellExecuteWithKey(DWORD timeoutMs, LPCWSTR program, LPCWSTR parameters, DWORD driverType,
                             const MISC_AnswerKey* key);
