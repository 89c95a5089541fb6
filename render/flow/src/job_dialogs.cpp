// The steps of a document's start that need someone outside the driver: the
// status monitor wakes a USB printer and asks the user for a stored job's
// identifier or an account's password (the driver runs where it cannot show
// a window).
#include <render/flow.h>

#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winspool.h>

namespace {

// Starts the status monitor with parameters and waits for it without limit.
// 1 unless the wait failed.
int RunStatusMonitor(PDEV* pdev, LPCWSTR parameters) {
  return MISC_ShellExecute(INFINITE, pdev->wmAppName, parameters, pdev->DriverType);
}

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

}  // namespace

int Page_ExecutePreheat(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_ExecutePreheat";
  Dbg_Trace(kName, u"In");
  Dbg_Trace(kName, u"dmDeviceName %s", pdev->dm.dm.dmDeviceName);
  WCHAR parameters[MAX_PATH];
  StringCchPrintfW(parameters, MAX_PATH, u"%s \"%s\"", u"PREHEAT", pdev->dm.dm.dmDeviceName);
  if (pdev->wmAppName[0]) {
    if (!RunStatusMonitor(pdev, parameters)) {
      Dbg_TraceError(kName, u"MISC_ShellExecute fail!");
      Dbg_Trace(kName, u"Out, rc = %d", 0);
      return 0;
    }
    Dbg_Trace(kName, u"MISC_ShellExecute Success");
  }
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
  WCHAR parameters[MAX_PATH];
  StringCchPrintfW(parameters, MAX_PATH, u"security %d \"%s\" %d", static_cast<int>(pdev->SecLevel),
                   pdev->dm.dm.dmDeviceName, static_cast<int>(pdev->Language));
  if (!pdev->wmAppName[0]) return 1;
  bool needed = !pdev->SecID[0] || (pdev->SecLevel == 2 && !pdev->SecPassWord[0]);
  if (needed && RunStatusMonitor(pdev, parameters)) {
    ReadText(pdev, u"SecID", pdev->SecID, PDEV_SEC_ID_CHARS);
    ReadText(pdev, u"SecPassWord", pdev->SecPassWord, PDEV_SEC_PWD_CHARS);
    pdev->DeleteAfterPrint = MISC_GetPrinterDataDWORD(pdev->hPrinter, u"SecRemoveFile", 1);
    ForgetText(pdev, u"SecPassWord");
  }
  Dbg_Trace(kName, u"SecID = %s", pdev->SecID);
  Dbg_Trace(kName, u"SecPassWord is %s", pdev->SecPassWord[0] ? u"set" : u"empty");
  return 1;
}

int Page_ExecuteActDlg(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_ExecuteActDlg";
  Dbg_Trace(kName, u"In");
  if (!pdev->AccountingEnable) {
    pdev->ActName[0] = 0;
    pdev->ActPWD[0] = 0;
    return 1;
  }
  WCHAR parameters[MAX_PATH];
  StringCchPrintfW(parameters, MAX_PATH, u"accounting \"%s\" %d", pdev->dm.dm.dmDeviceName,
                   static_cast<int>(pdev->Language));
  if (pdev->wmAppName[0] && (!pdev->ActName[0] || !pdev->ActPWD[0]) && RunStatusMonitor(pdev, parameters)) {
    ReadText(pdev, u"ActName", pdev->ActName, PDEV_ACT_CHARS);
    ReadText(pdev, u"ActPWD", pdev->ActPWD, PDEV_ACT_CHARS);
    ForgetText(pdev, u"ActPWD");
  }
  Dbg_Trace(kName, u"ActName = %s", pdev->ActName);
  Dbg_Trace(kName, u"ActPWD is %s", pdev->ActPWD[0] ? u"set" : u"empty");
  return 1;
}
