// The pay-print terminal's answer: its quoted strings read as the terminal
// writes them (no escapes, the first closing brace ends it), checked against
// the limits as a whole, and only then taken into the device context key by
// key in the order they came.
#include <render/pay_print.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winnls.h>

#include "pay_internal.h"

namespace {

constexpr LPCWSTR kName = u"Page_ParseJason";
// The longest suffix a copy file adds to the path ("-header", "-32767").
constexpr size_t kCopySuffixBytes = 7;

struct Token {
  const char* text;
  size_t length;
};

struct Tokens {
  Token at[PAY_STRINGS];
  int count = 0;
  // The value of token j: the next token, empty after the last.
  Token After(int j) const { return j + 1 < count ? at[j + 1] : Token{"", 0}; }
};

bool Is(const Token& t, std::string_view key) {
  if (t.length != key.size()) return false;
  for (size_t i = 0; i < t.length; ++i) {
    char a = t.text[i], b = key[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// The keys whose value the job uses as text; they end in PJL lines or a
// file name, where a control character would end a line or a name early.
constexpr std::string_view kTextKeys[] = {"authCode", "checkAuthCodeUrl", "printOrderNo", "appIp", "appPort",
                                          "notifyUrl", "printType", "ACCTPASS", "PATHNAME"};

bool IsTextKey(const Token& t) {
  for (std::string_view k : kTextKeys) {
    if (Is(t, k)) return true;
  }
  return false;
}

// The value after a key names no secret in the trace or the debug file.
bool HidesNext(const Token& t) { return Is(t, "authCode") || Is(t, "ACCTPASS"); }

// The answer's strings between the first "{" and the first "}" after it.
// 0 with the reason when there is no such object or it breaks a limit.
const char* Split(const char* answer, Tokens* tokens) {
  if (!answer[0]) return "the answer is empty";
  bool open = false;
  for (const char* p = answer; *p; ++p) {
    if (*p == '{') {
      open = true;
    } else if (*p == '}' && open) {
      return nullptr;
    } else if (*p == '"' && open) {
      const char* end = std::strchr(p + 1, '"');
      if (!end) break;  // a string without its end ends the scan
      if (tokens->count == PAY_STRINGS) return "the answer has more than 50 strings";
      size_t length = static_cast<size_t>(end - (p + 1));
      if (length > PAY_STRING_BYTES) return "a string of the answer is longer than 259 bytes";
      tokens->at[tokens->count++] = {p + 1, length};
      p = end;
    }
  }
  return "the answer is not an object (no closing brace after an opening one)";
}

bool HasControl(const Token& t) {
  for (size_t i = 0; i < t.length; ++i) {
    auto c = static_cast<unsigned char>(t.text[i]);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Whether a path component is one that could leave the folder.
bool LeavesFolder(std::string_view component) { return component.empty() || component == "." || component == ".."; }

// The copy files' path: a name (or relative path) inside the shared
// documents folder, or an absolute path into it; never a "." or ".."
// component. The full path in out. 0 with the reason.
const char* CopyPath(const Token& v, char* out, size_t cap) {
  out[0] = 0;
  if (v.length == 0) return nullptr;
  WCHAR wide[MAX_PATH];
  char folder[MAX_PATH * 2];
  if (!MISC_GetPathName(wide, MAX_PATH, PATH_SHARED_DOCS | PATH_DIRECTORY) ||
      !WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, folder, sizeof folder, nullptr, nullptr)) {
    return "the shared documents folder for the copy files is not known";
  }
  std::string_view path(v.text, v.length), rest = path;
  if (path.front() == '/') {
    size_t n = std::strlen(folder);
    if (path.size() <= n || path.compare(0, n, folder) != 0) {
      return "the copy path lies outside the shared documents folder";
    }
    rest = path.substr(n);
  }
  for (size_t from = 0;;) {
    size_t slash = rest.find('/', from);
    if (LeavesFolder(rest.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from))) {
      return "the copy path has an empty, \".\" or \"..\" part";
    }
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  int n = std::snprintf(out, cap, "%s%.*s", folder, static_cast<int>(rest.size()), rest.data());
  if (n < 0 || static_cast<size_t>(n) + kCopySuffixBytes >= MAX_PATH || static_cast<size_t>(n) >= cap) {
    out[0] = 0;
    return "the copy path is too long for its files";
  }
  return nullptr;
}

void CopyToken(char* field, const Token& v) {
  std::memcpy(field, v.text, v.length);  // at most PAY_STRING_BYTES < PDEV_ATM_TEXT
  field[v.length] = 0;
}

void TraceToken(int j, const Token& t, bool hidden) {
  if (hidden) {
    Dbg_Trace(kName, u"JasonStr[%d] = (hidden)", j);
  } else {
    char text[PAY_STRING_BYTES + 1];
    CopyToken(text, t);
    Dbg_Trace(kName, u"JasonStr[%d] = %S", j, text);
  }
}

// In debug mode the strings also go to "jason.txt" of the temporary folder,
// one a line.
void DumpTokens(const Tokens& tokens) {
  WCHAR path[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, path) || FAILED(StringCchCatW(path, MAX_PATH, u"jason.txt"))) return;
  FILE* f = _wfopen(path, u"ab");
  if (!f) {
    Dbg_TraceError(kName, u"error code %d", GetLastError());
    return;
  }
  for (int j = 0; j < tokens.count; ++j) {
    bool hidden = j > 0 && HidesNext(tokens.at[j - 1]);
    if (!hidden) std::fwrite(tokens.at[j].text, 1, tokens.at[j].length, f);
    std::fputs("\r\n", f);
  }
  std::fclose(f);
}

}  // namespace

long Pay_Integer(const char* text, size_t length) {
  size_t i = 0;
  while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = i < length && text[i] == '-';
  if (i < length && (text[i] == '-' || text[i] == '+')) ++i;
  long v = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (v < 1000000000L) v = v * 10 + (text[i] - '0');  // far past any count: no overflow
  }
  return negative ? -v : v;
}

int Page_ParseJason(PDEV* pdev, const char* answer, const char** why) {
  const char* refused = nullptr;
  auto refuse = [&](const char* reason) {
    Dbg_TraceError(kName, u"answer refused: %S", reason);
    if (why) *why = reason;
    Dbg_Trace(kName, u"out,rc = %d", 0);
    return 0;
  };
  if (!answer) return refuse("there is no answer");
  Tokens tokens;
  if ((refused = Split(answer, &tokens))) return refuse(refused);

  // Every check first, so that a refused answer leaves the device context
  // as it was.
  char scratch[PDEV_ATM_TEXT];
  for (int j = 0; j < tokens.count; ++j) {
    const Token v = tokens.After(j);
    if (!IsTextKey(tokens.at[j])) continue;
    if (HasControl(v)) return refuse("a value of the answer holds a control character");
    if (Is(tokens.at[j], "PATHNAME") && (refused = CopyPath(v, scratch, sizeof scratch))) return refuse(refused);
  }
  if (GetDebugLevel()) DumpTokens(tokens);

  bool duplexOrdered = false;
  for (int j = 0; j < tokens.count; ++j) {
    const Token& t = tokens.at[j];
    const Token v = tokens.After(j);
    bool hidden = j > 0 && HidesNext(tokens.at[j - 1]);
    TraceToken(j, t, hidden);
    if (Is(t, "Status")) {
      pdev->ATM_STATUS = static_cast<DWORD>(Pay_Integer(v.text, v.length));
    } else if (Is(t, "authCode")) {
      CopyToken(pdev->ATM_AUTHCODE, v);
    } else if (Is(t, "checkAuthCodeUrl")) {
      CopyToken(pdev->ATM_CHECKURL, v);
    } else if (Is(t, "printOrderNo") || Is(t, "ACCTPASS")) {
      CopyToken(pdev->ATM_ORDERNO, v);
    } else if (Is(t, "appIp")) {
      CopyToken(pdev->ATM_APPIP, v);
    } else if (Is(t, "appPort")) {
      CopyToken(pdev->ATM_APPPORT, v);
    } else if (Is(t, "notifyUrl")) {
      CopyToken(pdev->ATM_NOTIFYURL, v);
    } else if (Is(t, "printType")) {
      CopyToken(pdev->PRINTTYPE, v);
    } else if (Is(t, "DUPLEX")) {
      SHORT e = Is(v, "ON") ? 1 : 0;
      pdev->ATM_DUPLEXENABLE = e;
      pdev->DuplexEnable = e;
      pdev->dm.pdm.DuplexEnable = e;
      duplexOrdered = true;
      Dbg_Trace(kName, u"DUPLEX = %S", e ? "ON" : "OFF");
    } else if (Is(t, "DUPLEXTYPE")) {
      SHORT m = Is(v, "CALENDAR") ? 172 : 171;
      pdev->DuplexMode = m;
      pdev->ATM_DUPLEXMODE = m;
      duplexOrdered = true;
      Dbg_Trace(kName, u"DUPLEX = %S", m == 172 ? "CALENDAR" : "BOOKLET");
    } else if (Is(t, "COPIES")) {
      long n = Pay_Integer(v.text, v.length);
      Dbg_Trace(kName, u"COPIES = %d", static_cast<int>(n));
      if (n >= 1 && n <= 999) {
        pdev->ATM_COPIES = static_cast<DWORD>(n);
        pdev->epPageCollate = 1;
        pdev->cCopies = static_cast<DWORD>(n);
        pdev->fMySpool = Enable_SaveToFileCheck(pdev);
      }
    } else if (Is(t, "PATHNAME")) {
      // Every PATHNAME passed the check; the last one's full path stands.
      if (v.length) CopyPath(v, pdev->PATHNAME, sizeof pdev->PATHNAME);
      else pdev->PATHNAME[0] = 0;
      Dbg_Trace(kName, u"PATHNAME[%d] = %S", j, pdev->PATHNAME);
    } else {
      continue;
    }
    TraceToken(j, t, hidden);
  }
  // The output path follows the ordered duplex as it follows the job's own
  // (a two-sided job sends its first copy's sheets while it is drawn): the
  // paper's duplex unit checked first, as for the job's own settings.
  if (duplexOrdered) {
    pdev->DuplexEnable = Page_DuplexEnableCheck(pdev);
    if (Enable_QuickTwoPageOneCopy(pdev)) pdev->flag |= PDEV_QUICK2PAGE_ONECOPY;
    else pdev->flag &= ~PDEV_QUICK2PAGE_ONECOPY;
  }
  Dbg_Trace(kName, u"out,rc = %d", 1);
  return 1;
}
