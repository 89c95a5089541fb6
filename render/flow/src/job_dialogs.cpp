// The steps of a document's start that reach outside the driver: a USB
// printer is woken before the job; the status monitor asks the user for a
// stored job's identifier or an account's password (the driver runs where
// it cannot show a window).
#include <render/flow.h>

#include <plat/jobs.h>
#include <render/output.h>
#include <support/answer.h>
#include <support/preheat.h>
#include <support/misc.h>
#include <support/trace.h>
#include <vector>

#include <win/strsafe.h>
#include <win/winspool.h>

namespace {

// A printer-data text into field (cch characters; empty when missing).
void ReadText(PDEV* pdev, LPCWSTR name, LPWSTR field, DWORD cch) {
  WCHAR value[260] = {};
  MISC_GetPrinterDataString(pdev->hPrinter, name, value, sizeof value);
  StringCchCopyW(field, cch, value);
}

// Passwords leave the printer data as soon as the job has them.
void ForgetText(PDEV* pdev, LPCWSTR name) {
  const WCHAR empty[1] = {};
  SetPrinterDataW(pdev->hPrinter, name, REG_SZ, reinterpret_cast<const BYTE*>(empty), sizeof empty);
}

// The printer's own name: the settings' device name keeps 31 characters
// only, and the status monitor opens the printer by name.
void PrinterName(PDEV* pdev, LPWSTR out, DWORD cch) {
  StringCchCopyW(out, cch, pdev->dm.dm.dmDeviceName);
  DWORD needed = 0;
  GetPrinterW(pdev->hPrinter, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return;
  std::vector<BYTE> buf(needed);
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  if (GetPrinterW(pdev->hPrinter, 2, buf.data(), needed, &needed) && info->pPrinterName) {
    StringCchCopyW(out, cch, info->pPrinterName);
  }
}

// The jobs of a printer ask one at a time: the answers come back through
// the printer's data, which every job of the printer reads.
class DialogTurn {
 public:
  explicit DialogTurn(LPCWSTR printer) {
    WCHAR name[MAX_PATH];
    StringCchPrintfW(name, MAX_PATH, u"QuorlenJobDialog %s", printer);
    mutex_ = CreateMutexW(nullptr, FALSE, name);
    if (mutex_ && WaitForSingleObject(mutex_, INFINITE) != WAIT_OBJECT_0) {
      CloseHandle(mutex_);
      mutex_ = nullptr;
    }
  }
  ~DialogTurn() {
    if (!mutex_) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  DialogTurn(const DialogTurn&) = delete;
  DialogTurn& operator=(const DialogTurn&) = delete;

 private:
  HANDLE mutex_ = nullptr;
};

// Runs a dialog of the status monitor with a fresh key and takes back the
// password it sealed (passwordValue) into password (cch characters). The
// stored value is emptied whatever it held. 0 when nobody answered: the
// dialog was cancelled, no desktop could show it, or the program did not
// run (a value left from an earlier dialog is not this one's answer).
int AskStatusMonitor(PDEV* pdev, LPCWSTR parameters, LPCWSTR passwordValue, LPWSTR password, DWORD cch) {
  MISC_AnswerKey key;
  if (!MISC_NewAnswerKey(&key)) {
    Dbg_TraceError(u"AskStatusMonitor", u"no random key");
    return 0;
  }
  int answered = 0;
  if (MISC_ShellExecuteWithKey(INFINITE, pdev->wmAppName, parameters, pdev->DriverType, &key)) {
    WCHAR sealed[MISC_SEALED_CHARS] = {};
    MISC_GetPrinterDataString(pdev->hPrinter, passwordValue, sealed, sizeof sealed);
    answered = MISC_OpenAnswer(&key, sealed, password, cch);
  }
  ForgetText(pdev, passwordValue);
  MISC_Forget(&key, sizeof key);
  return answered;
}

// A secure job without its PIN would be stored for anybody to print: it
// fails with the reason. 1 otherwise.
int SecureJobHasItsPin(PDEV* pdev, LPCWSTR name) {
  if (pdev->SecLevel != 2 || pdev->SecPassWord[0]) return 1;
  Dbg_TraceError(name, u"secure job without a PIN");
  Prnt_FailJob(pdev, ERROR_CANCELLED, "a secure job needs its PIN (-o job-password)");
  return 0;
}

// A job that needs an answer nobody gave fails with the reason.
int Unanswered(PDEV* pdev, LPCWSTR name, const char* what) {
  Dbg_TraceError(name, u"the dialog was not answered");
  char why[256];
  StringCchPrintfA(why, sizeof why,
                   "the job needs %s and nobody gave it: the dialog was cancelled or there is no desktop to ask on",
                   what);
  Prnt_FailJob(pdev, ERROR_CANCELLED, why);
  return 0;
}

}  // namespace

// The job that asks for the preheat holds its port's turn from its start
// to its end, so a preheat job of its own would wait for it for ever: the
// preheat goes out first on the job's own port instead, and the printer
// warms up while the pages are drawn.
int Page_ExecutePreheat(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_ExecutePreheat";
  Dbg_Trace(kName, u"In");
  Dbg_Trace(kName, u"dmDeviceName %s", pdev->dm.dm.dmDeviceName);
  if (!pdev->JobId || !plat::JobGoesToPort(pdev->JobId)) return 1;  // to a file: nothing to wake
  LPCWSTR why = nullptr;
  if (!MISC_PreheatWanted(pdev->hPrinter, &why)) {
    Dbg_Trace(kName, u"%s", why);
    return 1;
  }
  BYTE job[MISC_PREHEAT_JOB_BYTES];
  DWORD size = MISC_PreheatJob(job, sizeof job), written = 0;
  if (!WritePrinter(pdev->hPrinter, job, size, &written) || written != size) {
    Dbg_TraceError(kName, u"WritePrinter error, code = %d!", static_cast<int>(GetLastError()));
    Dbg_Trace(kName, u"Out, rc = %d", 0);
    return 0;
  }
  Dbg_Trace(kName, u"preheat sent");
  return 1;
}

int Page_ExecuteSecDlg(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_ExecuteSecDlg";
  Dbg_Trace(kName, u"In");
  if (pdev->SecLevel == 0) {
    pdev->SecID[0] = 0;
    pdev->SecPassWord[0] = 0;
    pdev->DeleteAfterPrint = 0;
    return 1;
  }
  WCHAR printer[MAX_PATH], parameters[MAX_PATH];
  PrinterName(pdev, printer, MAX_PATH);
  StringCchPrintfW(parameters, MAX_PATH, u"security %d \"%s\" %d", static_cast<int>(pdev->SecLevel), printer,
                   static_cast<int>(pdev->Language));
  if (!pdev->wmAppName[0]) return SecureJobHasItsPin(pdev, kName);
  bool needed = !pdev->SecID[0] || (pdev->SecLevel == 2 && !pdev->SecPassWord[0]);
  if (needed) {
    DialogTurn turn(printer);
    WCHAR answer[PDEV_SEC_PWD_CHARS] = {};
    if (!AskStatusMonitor(pdev, parameters, u"SecPassWord", answer, PDEV_SEC_PWD_CHARS)) {
      return Unanswered(pdev, kName, pdev->SecLevel == 2 ? "a secure job's name and password (-o stored-job-name, -o job-password)"
                                                         : "a stored job's name (-o stored-job-name)");
    }
    ReadText(pdev, u"SecID", pdev->SecID, PDEV_SEC_ID_CHARS);
    StringCchCopyW(pdev->SecPassWord, PDEV_SEC_PWD_CHARS, answer);
    MISC_Forget(answer, sizeof answer);
    pdev->DeleteAfterPrint = MISC_GetPrinterDataDWORD(pdev->hPrinter, u"SecRemoveFile", 1);
  }
  Dbg_Trace(kName, u"SecID = %s", pdev->SecID);
  Dbg_Trace(kName, u"SecPassWord is %s", pdev->SecPassWord[0] ? u"set" : u"empty");
  return SecureJobHasItsPin(pdev, kName);
}

int Page_ExecuteActDlg(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_ExecuteActDlg";
  Dbg_Trace(kName, u"In");
  if (!pdev->AccountingEnable) {
    pdev->ActName[0] = 0;
    pdev->ActPWD[0] = 0;
    return 1;
  }
  WCHAR printer[MAX_PATH], parameters[MAX_PATH];
  PrinterName(pdev, printer, MAX_PATH);
  StringCchPrintfW(parameters, MAX_PATH, u"accounting \"%s\" %d", printer, static_cast<int>(pdev->Language));
  if (pdev->wmAppName[0] && (!pdev->ActName[0] || !pdev->ActPWD[0])) {
    DialogTurn turn(printer);
    WCHAR answer[PDEV_ACT_CHARS] = {};
    if (!AskStatusMonitor(pdev, parameters, u"ActPWD", answer, PDEV_ACT_CHARS)) {
      return Unanswered(pdev, kName, "the user name and password of the printer's authentication (ActName, ActPWD)");
    }
    ReadText(pdev, u"ActName", pdev->ActName, PDEV_ACT_CHARS);
    StringCchCopyW(pdev->ActPWD, PDEV_ACT_CHARS, answer);
    MISC_Forget(answer, sizeof answer);
  }
  Dbg_Trace(kName, u"ActName = %s", pdev->ActName);
  Dbg_Trace(kName, u"ActPWD is %s", pdev->ActPWD[0] ? u"set" : u"empty");
  return 1;
}
