// Starting programs and waiting for them; character rules; text encodings.
#include <support/misc.h>

#include <string>
#include <string_view>
#include <vector>
#include <locale.h>
#include <wctype.h>

#include <plat/process.h>
#include <support/answer.h>
#include <support/trace.h>
#include <win/shellapi.h>
#include <win/strsafe.h>
#include <win/winnls.h>

namespace {

// The fax driver waits without limit when the fax front end's string file
// ("str.ini" in the shared documents folder) says "Number" = 0 or nothing.
bool FaxWaitsForever() {
  WCHAR path[MAX_PATH];
  // With no path to the string file there is no number to read, so this counts as waiting without
  // limit, just as a missing "Number" does through the default 0.
  if (!FAX_GetPathName(path, FAX_STRING_FILE)) return true;
  return GetPrivateProfileIntW(u"Edit Number", u"Number", 0, path) == 0;
}

// ASCII and Latin-1 are decided by hand, so they don't depend on a locale; characters above 0xFF
// go to the C library.
bool IsLetter(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) return true;
  if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
  // Between 0xC0 and 0xFF only the multiplication and division signs are not letters.
  if (c <= 0xFF) return c != 0xD7 && c != 0xF7;
  // Made once, at the first character above 0xFF, and kept for the life of the process. If it
  // can't be made, no character above 0xFF counts as a letter.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8 && iswalpha_l(static_cast<wint_t>(c), utf8);
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsAsciiLetterOrDigit(char16_t c) {
  return IsDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// True means the character breaks the rule. An unknown rule number rejects nothing.
bool Fails(char16_t c, int rule) {
  switch (rule) {
    case CHECK_PRINTABLE_ASCII: return c < 32 || c > 126;
    case CHECK_NO_LETTER: return IsLetter(c);
    case CHECK_NO_DIGIT: return IsDigit(c);
    case CHECK_ID_CHARS:
      return !IsAsciiLetterOrDigit(c) && std::u16string_view(u" #-.;@_").find(c) == std::u16string_view::npos;
    case CHECK_DIAL_CHARS:
      return !IsDigit(c) && std::u16string_view(u"!#*Pp").find(c) == std::u16string_view::npos;
    case CHECK_NO_BAR: return c == u'|';
    default: return false;
  }
}

}  // namespace

namespace {

// Starts the program hidden and waits for it; extra, when given, is added
// to its environment. 1 unless the wait timed out.
int Execute(DWORD timeoutMs, LPCWSTR program, LPCWSTR parameters, DWORD driverType,
            const std::vector<std::string>* extra) {
  constexpr LPCWSTR kName = u"MISC_ShellExecute";
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Without this flag hProcess stays empty and there would be nothing to wait for.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = u"open";
  info.lpFile = program;
  info.lpParameters = parameters;
  info.nShow = SW_HIDE;
  if (!(extra ? plat::ShellExecuteWithEnvironment(&info, *extra) : ShellExecuteExW(&info))) {
    Dbg_TraceError(kName, u"ShellExecuteEx error!");
    // A null handle skips the wait below, so a failed start also answers 1.
    info.hProcess = nullptr;
  }
  DWORD wait = timeoutMs;
  if ((driverType & 0x200) && FaxWaitsForever()) {
    Dbg_Trace(kName, u"INFINITE time out");
    wait = INFINITE;
  }
  int rc = 1;
  if (info.hProcess) {
    // A timeout doesn't end the program; it runs on and only our handle is closed.
    if (WaitForSingleObject(info.hProcess, wait) == WAIT_TIMEOUT) rc = 0;
    CloseHandle(info.hProcess);
  }
  Dbg_Trace(kName, u"rc = %d", rc);
  return rc;
}

}  // namespace

int MISC_ShellExecute(DWORD timeoutMs, LPCWSTR program, LPCWSTR parameters, DWORD driverType) {
  return Execute(timeoutMs, program, parameters, driverType, nullptr);
}

// Passes the key as one "name=hex" environment entry, two lower-case digits per byte: 0xA7 becomes
// "a7". key must not be null.
int MISC_ShellExecuteWithKey(DWORD timeoutMs, LPCWSTR program, LPCWSTR parameters, DWORD driverType,
                             const MISC_AnswerKey* key) {
  static const char kHex[] = "0123456789abcdef";
  std::vector<std::string> extra(1, std::string(MISC_ANSWER_KEY_ENV) + "=");
  for (BYTE b : key->bytes) {
    extra[0] += kHex[b >> 4];
    extra[0] += kHex[b & 15];
  }
  int rc = Execute(timeoutMs, program, parameters, driverType, &extra);
  // Has to come after Execute, which reads the entry, and before the vector frees its memory.
  MISC_Forget(extra[0].data(), static_cast<DWORD>(extra[0].size()));
  return rc;
}

// Looks at no more than length characters and stops at the terminating zero. Null text, empty text
// or a length of 0 passes.
int MISC_CheckString(LPCWSTR text, int length, int rule) {
  int rc = 1;
  for (int i = 0; text && i < length && text[i]; ++i) {
    if (Fails(text[i], rule)) {
      Dbg_Trace(u"MISC_CheckString", u"char %d fails rule %d", i, rule);
      rc = 0;
      break;
    }
  }
  // Runs on every path, null text included, so checking many strings costs at least 20 ms each.
  Sleep(20);
  return rc;
}

int MISC_AsciiToUTF8(LPCSTR ansi, LPSTR out, DWORD cbOut) {
  constexpr LPCWSTR kName = u"MISC_AsciiToUTF8";
  if (!ansi || !out || cbOut == 0) return 0;
  // The length -1 makes the terminating zero part of the count, here and in the UTF-8 size below.
  int wide = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
  std::u16string w(static_cast<size_t>(wide > 0 ? wide : 1), u'\0');
  if (wide <= 0 || !MultiByteToWideChar(CP_ACP, 0, ansi, -1, w.data(), wide)) return 0;
  Dbg_Trace(kName, u"string len = %d", wide);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
  Dbg_Trace(kName, u"string len = %d", bytes);
  // bytes includes the zero: a text of one two-byte character needs cbOut of 3, and with 2 the
  // output is emptied and 0 answered.
  if (bytes <= 0 || static_cast<DWORD>(bytes) > cbOut) {
    Dbg_TraceError(kName, u"output buffer too small!");
    out[0] = 0;
    return 0;
  }
  WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, out, bytes, nullptr, nullptr);
  return 1;
}
