// The exchange with the pay-print terminal at a document's start: the job
// information and the login request written to the shared blocks, the
// terminal program started and waited for, its answer read back; and the
// same through the terminal's script with an answer file.
#include <render/pay_print.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <support/misc.h>
#include <support/trace.h>
#include <win/memoryapi.h>
#include <win/shellapi.h>
#include <win/strsafe.h>
#include <win/winnls.h>

#include "pay_internal.h"

namespace {

constexpr const char* kLogin = "{\"urlType\":\"Login\"}";
constexpr const char* kNoAnswer = "Dummy";
// Exchanges of jobs that run at once (a print server, two print commands)
// take turns: they share the blocks, and one job must never read the
// answer its terminal gave another.
constexpr LPCWSTR kExchangeMutex = u"PayPrintTerminalExchange";
constexpr DWORD kTurnWaitMs = 2 * PAY_WAIT_MS + 10000;

bool FileExists(LPCWSTR path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Fails the document with its reason on the spooler job.
int Fail(PDEV* pdev, DWORD error, const char* reason) {
  Prnt_FailJob(pdev, error, reason);
  SetLastError(error);
  return 0;
}

// Appends arg to the command line as one argument that the program gets
// back exactly: quoted, with quotes and the backslashes before them (and
// before the closing quote) escaped as the command-line rules read them.
void AppendQuoted(std::u16string& line, LPCWSTR arg) {
  line += u'"';
  size_t backslashes = 0;
  for (LPCWSTR p = arg; *p; ++p) {
    if (*p == u'\\') {
      ++backslashes;
      continue;
    }
    if (*p == u'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, u'\\');
    backslashes = 0;
    line += *p;
  }
  line.append(backslashes * 2, u'\\');
  line += u'"';
}

// Holds the turn of the exchange between jobs while it lives.
class ExchangeTurn {
 public:
  ExchangeTurn() : mutex_(CreateMutexW(nullptr, FALSE, kExchangeMutex)) {
    held_ = mutex_ && WaitForSingleObject(mutex_, kTurnWaitMs) == WAIT_OBJECT_0;
  }
  ~ExchangeTurn() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
  }
  bool held() const { return held_; }

 private:
  HANDLE mutex_;
  bool held_ = false;
};

// The order of an earlier document of this device context is no order for
// this one.
void ForgetOrder(PDEV* pdev) {
  for (char* field : {pdev->ATM_AUTHCODE, pdev->ATM_ORDERNO, pdev->ATM_APPIP, pdev->ATM_APPPORT, pdev->ATM_NOTIFYURL,
                      pdev->ATM_CHECKURL, pdev->PRINTTYPE, pdev->PATHNAME}) {
    std::memset(field, 0, PDEV_ATM_TEXT);
  }
  pdev->ATM_COPIES = 0;
  pdev->ATM_STATUS = 0;
}

}  // namespace

int Page_CreateJsonInfo2Mirel(const PDEV* pdev, char* out, size_t cap) {
  // The document name: ANSI without best fit, at most 259 bytes, made safe
  // to stand inside the quotes.
  char ansi[MAX_PATH * 2] = {};
  if (pdev->pwDocName[0] && WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, pdev->pwDocName, -1, ansi,
                                                 sizeof ansi, nullptr, nullptr) <= 0) {
    ansi[0] = 0;
  }
  ansi[PAY_STRING_BYTES] = 0;
  char name[PAY_STRING_BYTES * 2 + 1];
  size_t n = 0;
  for (const char* p = ansi; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') name[n++] = '\\';
    name[n++] = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
  }
  name[n] = 0;
  size_t used = std::strlen(out);
  int len = std::snprintf(out + used, cap - used, "{\"%s\":\"%d\",\"%s\":\"%d\",\"%s\":\"%s\"}", "duplexType",
                          pdev->dm.pdm.DuplexEnable ? 2 : 1, "copyCount", pdev->dm.dm.dmCopies, "printFileName", name);
  if (len < 0 || static_cast<size_t>(len) >= cap - used) {
    out[used] = 0;
    return 0;
  }
  Dbg_Trace(u"Page_CreateJsonInfo2Mirel", u"JobInfo size %d", len);
  return 1;
}

int Page_WriteMsgToMemFile(LPCSTR name, const char* text, DWORD length) {
  constexpr LPCWSTR kName = u"Page_WriteMsgToMemFile";
  Dbg_Trace(kName, u"len = %d", length);
  HANDLE block = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
  if (!block) block = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, PAY_BLOCK_BYTES, name);
  if (!block) {
    Dbg_TraceError(kName, u"CreateFileMapping Failed, Error = %d", GetLastError());
    return 0;
  }
  void* view = MapViewOfFile(block, FILE_MAP_ALL_ACCESS, 0, 0, PAY_BLOCK_BYTES);
  if (!view) {
    Dbg_TraceError(kName, u"MapViewOfFile Failed, Error = %d", GetLastError());
    CloseHandle(block);
    return 0;
  }
  DWORD n = length < PAY_BLOCK_BYTES ? length : PAY_BLOCK_BYTES;
  std::memcpy(view, text, n);
  std::memset(static_cast<char*>(view) + n, 0, PAY_BLOCK_BYTES - n);
  UnmapViewOfFile(view);
  // The handle stays open: the block lives as long as the driver's process.
  Dbg_Trace(kName, u"out,rc = %d", 1);
  return 1;
}

int Page_ReadMsgFromMemFile(char out[PAY_BLOCK_BYTES]) {
  constexpr LPCWSTR kName = u"Page_ReadMsgFromMemFile";
  HANDLE block = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "orderInfo");
  if (!block) {
    Dbg_TraceError(kName, u"OpenFileMapping Failed, Error = %d", GetLastError());
    return 0;
  }
  const void* view = MapViewOfFile(block, FILE_MAP_ALL_ACCESS, 0, 0, PAY_BLOCK_BYTES);
  if (!view) {
    Dbg_TraceError(kName, u"MapViewOfFile Failed, Error = %d", GetLastError());
    CloseHandle(block);
    return 0;
  }
  std::memcpy(out, view, PAY_BLOCK_BYTES);
  UnmapViewOfFile(view);
  return 1;
}

int Page_ExecuteATM_EXE(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_ExecuteATM_EXE";
  Dbg_Trace(kName, u"lpDevice->MirelWorkType = %d", pdev->MirelWorkType);
  ExchangeTurn turn;
  if (!turn.held()) return Fail(pdev, ERROR_TIMEOUT, "another job's exchange with the pay-print terminal did not end");
  ForgetOrder(pdev);

  char info[PAY_BLOCK_BYTES] = {};
  Page_CreateJsonInfo2Mirel(pdev, info, sizeof info);
  Page_WriteMsgToMemFile("printInfo", info, static_cast<DWORD>(std::strlen(info)));

  WCHAR program[MAX_PATH];
  UINT n = GetSystemWow64DirectoryW(program, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || FAILED(StringCchCatW(program, MAX_PATH, u"/ATM.exe"))) program[0] = 0;
  Dbg_Trace(kName, u"ATMExePath = %s", program);
  Dbg_Trace(kName, u"LoginStr = %S", kLogin);
  Dbg_Trace(kName, u"OrderStr = %S", kNoAnswer);
  if (!program[0] || !FileExists(program) ||
      !Page_WriteMsgToMemFile("loginInfo", kLogin, static_cast<DWORD>(std::strlen(kLogin))) ||
      !Page_WriteMsgToMemFile("orderInfo", kNoAnswer, static_cast<DWORD>(std::strlen(kNoAnswer)))) {
    return 1;  // no terminal: an ordinary job
  }

  SHELLEXECUTEINFOW run{};
  run.cbSize = sizeof run;
  run.fMask = SEE_MASK_NOCLOSEPROCESS;
  run.lpVerb = u"open";
  run.lpFile = program;
  run.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&run) || !run.hProcess) {
    Dbg_TraceError(kName, u"ATM file not exist!");
    return Fail(pdev, ERROR_FILE_NOT_FOUND, "the pay-print terminal program could not be started");
  }
  if (WaitForSingleObject(run.hProcess, PAY_WAIT_MS) != WAIT_OBJECT_0) {
    // Ended, so that it cannot answer into the block of the next job.
    TerminateProcess(run.hProcess, 1);
    CloseHandle(run.hProcess);
    Dbg_TraceError(kName, u"read ATM data time out!");
    return Fail(pdev, ERROR_TIMEOUT, "the pay-print terminal did not answer within 60 seconds");
  }
  CloseHandle(run.hProcess);

  char answer[PAY_BLOCK_BYTES];
  char text[192];
  const char* why = nullptr;
  if (!Page_ReadMsgFromMemFile(answer)) {
    why = "the pay-print terminal's answer could not be read";
  } else if (!std::memchr(answer, 0, sizeof answer)) {
    why = "the pay-print terminal's answer fills its whole block without an end";
  } else if (std::strcmp(answer, kNoAnswer) == 0) {
    why = "the pay-print terminal ended without an order (cancelled)";
  } else if (!Page_ParseJason(pdev, answer, &why)) {
    std::snprintf(text, sizeof text, "the pay-print terminal's answer was refused: %s", why);
    why = text;
  }
  if (why) {
    Dbg_TraceError(kName, u"read ATM data fail!");
    return Fail(pdev, ERROR_INVALID_DATA, why);
  }
  if (!pdev->ATM_AUTHCODE[0] || !pdev->ATM_ORDERNO[0]) {
    std::snprintf(text, sizeof text, "the pay-print terminal gave no order (status %u)",
                  static_cast<unsigned>(pdev->ATM_STATUS));
    Dbg_TraceError(kName, u"no authorization code or order number");
    return Fail(pdev, ERROR_CANCELLED, text);
  }
  long printType = Pay_Integer(pdev->PRINTTYPE, std::strlen(pdev->PRINTTYPE));
  Dbg_Trace(kName, u"lpDevice->PRINTTYPE = %d", static_cast<int>(printType));
  Dbg_Trace(kName, u"lpDevice->MirelWorkType = %d", pdev->MirelWorkType);
  return 1;
}

int Page_ExecuteATM_BAT(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_ExecuteATM_BAT";
  WCHAR script[MAX_PATH];
  if (!MISC_GetPathName(script, MAX_PATH, PATH_SYSTEM | PATH_DIRECTORY) ||
      FAILED(StringCchCatW(script, MAX_PATH, u"ATM.bat"))) {
    script[0] = 0;
  }
  Dbg_Trace(kName, u"ATMExePath = %s", script);
  WCHAR answerFile[MAX_PATH];
  if (!MISC_GetPathName(answerFile, MAX_PATH, PATH_SHARED_DOCS | PATH_EXT_TXT)) answerFile[0] = 0;
  Dbg_Trace(kName, u"ATMInfoPath = %s", answerFile);
  if (!script[0] || !FileExists(script)) return 1;
  if (!answerFile[0]) {
    Dbg_TraceError(kName, u"read ATM data fail!");
    return 0;
  }

  std::u16string parameters = u"-f ";
  AppendQuoted(parameters, answerFile);
  parameters += u" -n ";
  AppendQuoted(parameters, pdev->pwDocName);
  if (!MISC_ShellExecute(PAY_WAIT_MS, script, parameters.c_str(), pdev->DriverType)) {
    Dbg_TraceError(kName, u"ATM file not exist!");
    return 0;
  }

  // The answer file whole; a missing file is an empty answer, one larger
  // than its limit is refused.
  char answer[PAY_BLOCK_BYTES] = {};
  bool fits = true;
  if (FILE* f = _wfopen(answerFile, u"rb")) {
    size_t got = std::fread(answer, 1, sizeof answer, f);
    fits = got < sizeof answer;
    answer[fits ? got : 0] = 0;
    std::fclose(f);
  }
  const char* why = fits ? nullptr : "the script's answer is longer than 4,095 bytes";
  if (!fits || !Page_ParseJason(pdev, answer, &why)) {
    Dbg_TraceError(kName, u"read ATM data fail! %S", why ? why : "");
    return 0;
  }
  pdev->MirelWorkType = static_cast<DWORD>(Pay_Integer(pdev->PRINTTYPE, std::strlen(pdev->PRINTTYPE)));
  Dbg_Trace(kName, u"lpDevice->MirelWorkType = %d", pdev->MirelWorkType);
  if (!GetDebugLevel()) MISC_Remove(answerFile);
  return 1;
}
