// The resident status monitor: its hidden main window and the timer that
// polls the exchange file, the status list and when it is shown, the
// status dialog's buttons, and what the monitor tells the spooler: the
// printer's status for queue views, and the deletion of a job.
#include <statmon/status.h>

#include <cstring>
#include <vector>

#include <plat/codepage.h>
#include <plat/jobs.h>
#include <plat/ui.h>
#include <statmon/statmon.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winspool.h>
#include <win/wingdi_draw.h>

SM_STATUS_STATE g_SMStatus;

namespace {

constexpr LPCWSTR kPrinterSection = u"Printer Information";
constexpr LPCWSTR kJobSection = u"Job Information";

int ReadInt(LPCWSTR section, LPCWSTR key, int def) {
  return static_cast<int>(GetPrivateProfileIntW(section, key, def, g_SM.StatusFile));
}

bool SameList(const LONG* a, const LONG* b) { return std::memcmp(a, b, sizeof(LONG) * SM_STATUS_CODES) == 0; }

// The printer the exchange file speaks of: "PrinterName" when the language
// monitor names it, else the printer of the job it holds.
void StatusPrinter(LPWSTR out, DWORD cch) {
  GetPrivateProfileStringW(kPrinterSection, u"PrinterName", u"", out, cch < 256 ? cch : 256, g_SM.StatusFile);
  if (out[0]) return;
  int id = ReadInt(kJobSection, u"JobID", 0);
  auto job = id > 0 ? plat::FindJob(static_cast<DWORD>(id)) : std::nullopt;
  if (job) lstrcpynW(out, plat::FromUtf8(job->printer).c_str(), static_cast<int>(cch));
}

void ForgetSpoolerStatus() {
  SM_SetSpoolerStatus(0);
  g_SMStatus.LastSpoolerStatus = -1;
}

bool Listed(const LONG* list, LONG code) {
  for (int i = 0; i < SM_STATUS_CODES && list[i]; ++i) {
    if (list[i] == code) return true;
  }
  return false;
}

// The texts of the codes of list that the shown list lacks, one a line;
// codes without a text are not worth telling.
std::u16string NewErrors(const LONG* list) {
  std::u16string body;
  for (int i = 0; i < SM_STATUS_CODES && list[i]; ++i) {
    WCHAR text[520];
    SM_StatusMessage(list[i], text, 520);
    if (Listed(g_SMStatus.Current, list[i]) || !text[0]) continue;
    body += (body.empty() ? u"" : u"\n") + std::u16string(text);
  }
  return body;
}

void MarkShown(const LONG* list) {
  for (StatusEntry& e : StatusPositionTable) e.shown = 0;
  for (int i = 0; i < SM_STATUS_CODES && list[i]; ++i) {
    for (StatusEntry& e : StatusPositionTable) {
      if (e.code == list[i]) e.shown = 1;
    }
  }
}

// The dialog for the list: made when not open, its texts, drawing and
// buttons; the list becomes the one shown. false when it cannot be made.
bool ShowDialog(const LONG* list) {
  WCHAR group[520], remove[520], go[520];
  GetPrivateProfileStringW(u"string", u"group", u"Status Message", group, 520, g_SM.LanguageFile);
  GetPrivateProfileStringW(u"string", u"btn001", u"Delete", remove, 520, g_SM.LanguageFile);
  GetPrivateProfileStringW(u"string", u"btn002", u"Continue", go, 520, g_SM.LanguageFile);
  HWND dialog = g_SMStatus.Dialog;
  if (!dialog) {
    dialog = CreateDialogParamW(SM_Module(), MAKEINTRESOURCEW(IDD_STATUS), g_SMStatus.Main, MsgDlgProc, 0);
    if (!dialog) {
      Dbg_TraceError(u"SM_ShowPrinterStatus", u"Create Dialog fail!");
      return false;
    }
    g_SMStatus.Dialog = dialog;
  } else if (g_SMStatus.Main) {
    ShowWindow(g_SMStatus.Main, SW_HIDE);
  }
  SetWindowTextW(dialog, u"MFP Status Monitor");
  SetDlgItemTextW(dialog, IDC_GROUP, group);
  SetDlgItemTextW(dialog, IDC_DELETE, remove);
  SetDlgItemTextW(dialog, IDC_CONTINUE, go);
  SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  SM_DrawStatus(dialog);
  bool answerable = list[0] == 35 || list[0] == 277;
  ShowWindow(GetDlgItem(dialog, IDC_CONTINUE), answerable ? SW_SHOW : SW_HIDE);
  SetFocus(GetDlgItem(dialog, answerable ? IDC_CONTINUE : IDC_DELETE));
  if (g_SMStatus.Main) ShowWindow(g_SMStatus.Main, SW_SHOW);
  SetForegroundWindow(dialog);
  if (list != g_SMStatus.Current) std::memcpy(g_SMStatus.Current, list, sizeof g_SMStatus.Current);
  return true;
}

}  // namespace

DWORD SM_SpoolerStatusOf(LONG code, BOOL* listed) {
  *listed = TRUE;
  switch (code) {
    case 1: return PRINTER_STATUS_USER_INTERVENTION;
    case 2: case 3: case 4: case 6: case 48: case 256: case 257: case 258: case 259: case 271: case 275: case 276:
    case 277: return PRINTER_STATUS_ERROR;
    case 5: case 265: case 266: case 267: case 268: return PRINTER_STATUS_DOOR_OPEN;
    case 7: return PRINTER_STATUS_NO_TONER;
    case 32: case 269: case 270: return PRINTER_STATUS_PAPER_OUT;
    case 33: case 260: case 261: case 262: case 263: case 264: return PRINTER_STATUS_PAPER_JAM;
    case 34: case 35: case 282: return PRINTER_STATUS_PAPER_PROBLEM;
    case 112: return PRINTER_STATUS_BUSY;
    case 126: return PRINTER_STATUS_OFFLINE;
    case 129: case 131: return 0;
    case 130: return PRINTER_STATUS_WARMING_UP;
    case 132: return PRINTER_STATUS_PRINTING;
    case 135: return PRINTER_STATUS_TONER_LOW;
    default: *listed = FALSE; return 0;
  }
}

void SM_SetSpoolerStatus(DWORD status) {
  constexpr LPCWSTR kName = u"SM_SetSpoolerStatus";
  if (g_SMStatus.SpoolerGuard || static_cast<LONG>(status) == g_SMStatus.LastSpoolerStatus) return;
  g_SMStatus.SpoolerGuard = 1;
  WCHAR printer[256] = {};
  StatusPrinter(printer, 256);
  // A reset after the job's end finds no job: it goes to the printer that
  // was set.
  if (!printer[0]) lstrcpynW(printer, g_SMStatus.SpoolerPrinter, 256);
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!printer[0] || !OpenPrinterW(printer, &h, &defaults)) {
    Dbg_TraceError(kName, u"OpenPrinter fail!");
  } else {
    if (SetPrinterW(h, 0, reinterpret_cast<BYTE*>(&status), PRINTER_CONTROL_SET_STATUS)) {
      g_SMStatus.LastSpoolerStatus = static_cast<LONG>(status);
      lstrcpynW(g_SMStatus.SpoolerPrinter, printer, 256);
    }
    ClosePrinter(h);
  }
  g_SMStatus.SpoolerGuard = 0;
}

BOOL SM_ControlJob(DWORD command) {
  constexpr LPCWSTR kName = u"SM_ControlJob";
  WCHAR printer[256] = {};
  StatusPrinter(printer, 256);
  if (command == JOB_CONTROL_DELETE) ForgetSpoolerStatus();
  HANDLE h = nullptr;
  if (!printer[0] || !OpenPrinterW(printer, &h, nullptr)) return FALSE;
  DWORD jobId = static_cast<DWORD>(ReadInt(kJobSection, u"JobID", 0));
  BOOL done = FALSE;
  DWORD needed = 0, count = 0;
  EnumJobsW(h, 0, 255, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buf(needed ? needed : 1);
  if (!EnumJobsW(h, 0, 255, 1, buf.data(), needed, &needed, &count)) {
    Dbg_TraceError(kName, u"EnumJobs fail!");
  } else {
    const auto* jobs = reinterpret_cast<const JOB_INFO_1W*>(buf.data());
    for (DWORD i = 0; i < count; ++i) {
      if (jobs[i].JobId == jobId && SetJobW(h, jobId, 0, nullptr, command)) done = TRUE;
    }
  }
  ClosePrinter(h);
  return done;
}

int SM_ReadStatusList(LPCWSTR text, LONG* list, LPWSTR storeName, DWORD cch) {
  std::memset(list, 0, sizeof(LONG) * SM_STATUS_CODES);
  int n = 0;
  std::u16string_view rest = text ? text : u"";
  bool nameNext = false;
  for (size_t bar; (bar = rest.find(u'|')) != std::u16string_view::npos; rest.remove_prefix(bar + 1)) {
    std::u16string item(rest.substr(0, bar));
    if (nameNext) {
      lstrcpynW(storeName, item.c_str(), static_cast<int>(cch));
      nameNext = false;
    } else if (item == u"StoreName") {
      nameNext = true;
      if (storeName && cch) storeName[0] = 0;
    } else {
      int code = SM_wtoi(item.c_str());
      if (code != 112 && n < SM_STATUS_CODES) list[n++] = code;
    }
  }
  // A store name without its bar is the rest of the text.
  if (nameNext) lstrcpynW(storeName, std::u16string(rest).c_str(), static_cast<int>(cch));
  return n;
}

void SM_CloseDialog(BOOL reset) {
  if (g_SMStatus.Dialog) {
    DestroyWindow(g_SMStatus.Dialog);
    g_SMStatus.Dialog = nullptr;
    Sleep(64);
  }
  if (reset) {
    MISC_WriteProfileString(kPrinterSection, u"Message", u"0", g_SM.StatusFile);
    ForgetSpoolerStatus();
    std::memset(g_SMStatus.Current, 0, sizeof g_SMStatus.Current);
    g_SMStatus.StoreName[0] = 0;
  }
  if (g_SMStatus.Main) ShowWindow(g_SMStatus.Main, SW_HIDE);
}

void SM_ShowPrinterStatus(const LONG* list) {
  if (ReadInt(kPrinterSection, u"ShowTvxSM", 1) == 0) return;
  if (SameList(list, g_SMStatus.Current)) return;
  MarkShown(list);
  std::u16string news = NewErrors(list);
  // Once per new error, also where no one looks at the window.
  if (ShowDialog(list) && !news.empty()) plat::ui::Notify(u"MFP Status Monitor", news);
}

void SM_ShowStatusWindow() {
  MarkShown(g_SMStatus.Current);
  ShowDialog(g_SMStatus.Current);
}

void SM_TimerTick() {
  int message = ReadInt(kPrinterSection, u"Message", 0);
  if (message == static_cast<int>(WM_SM_EXIT)) {
    std::memset(g_SMStatus.Current, 0, sizeof g_SMStatus.Current);
    SM_CloseDialog(TRUE);
    return;
  }
  if (message != static_cast<int>(WM_SM_PSTATUS)) return;
  LONG mark = ReadInt(kPrinterSection, u"LastMsg", 0);
  if (mark == 0 || mark == g_SMStatus.LastMsg) return;
  g_SMStatus.LastMsg = mark;
  WCHAR text[260];
  GetPrivateProfileStringW(kPrinterSection, u"Status", u"", text, 260, g_SM.StatusFile);
  LONG list[SM_STATUS_CODES];
  int n = SM_ReadStatusList(text, list, g_SMStatus.StoreName, 260);
  if (n == 0 || SameList(list, g_SMStatus.Current)) return;
  // The printer's own cancel or restart of the job needs no one's answer.
  BOOL controlled = FALSE;
  for (int i = 0; i < n; ++i) {
    if (list[i] == 117 && SM_ControlJob(JOB_CONTROL_DELETE)) controlled = TRUE;
    if (list[i] == 118 && SM_ControlJob(JOB_CONTROL_RESTART)) controlled = TRUE;
  }
  if (controlled) return;
  BOOL listed = FALSE;
  DWORD status = SM_SpoolerStatusOf(list[0], &listed);
  if (listed) SM_SetSpoolerStatus(status);
  SM_ShowPrinterStatus(list);
}

INT_PTR MsgDlgProc(HWND, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: return TRUE;  // the focus is the system's until the status is shown
    case WM_COMMAND:
      switch (LOWORD(static_cast<DWORD>(wParam))) {
        case IDC_DELETE:
          SM_ControlJob(JOB_CONTROL_DELETE);
          SM_CloseDialog(TRUE);
          return TRUE;
        case IDC_CONTINUE:
          if (!MISC_WriteProfileString(kPrinterSection, u"ContinuePrint", u"1", g_SM.StatusFile) &&
              ReadInt(kPrinterSection, u"ContinuePrint", 0) != 1) {
            return TRUE;  // not given: the dialog stays
          }
          SM_CloseDialog(FALSE);
          return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      SM_CloseDialog(FALSE);
      return TRUE;
  }
  return FALSE;
}

LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      GetPrivateProfileStringW(u"string", u"codepage", u"", g_SMStatus.CodePage, 32, g_SM.LanguageFile);
      SetTimer(window, SM_TIMER_ID, SM_TIMER_MS, nullptr);
      return 0;
    case WM_TIMER: SM_TimerTick(); return 0;
    case WM_SM_EXIT: DestroyWindow(window); return 0;
    case WM_SM_PSTATUS:
    case WM_LM_ALIVE: return 0;
    case WM_COMMAND:
      if (LOWORD(static_cast<DWORD>(wParam)) == IDM_TRAY_SHOW) SM_ShowStatusWindow();
      if (LOWORD(static_cast<DWORD>(wParam)) == IDM_TRAY_QUIT) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      KillTimer(window, SM_TIMER_ID);
      plat::ui::RemoveTrayIcon(window);
      SM_SetSpoolerStatus(0);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND SM_CreateMainWindow(LPCWSTR className) {
  HWND main = CreateWindowExW(0, className, u"MFP Status Monitor", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              SM_Module(), nullptr);
  if (!main) return nullptr;
  HMENU menu = GetSystemMenu(main, FALSE);
  for (UINT command : {SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE}) RemoveMenu(menu, command, MF_BYCOMMAND);
  ShowWindow(main, SW_HIDE);
  return main;
}

int SM_RunResident() {
  std::memset(&g_SMStatus, 0, sizeof g_SMStatus);
  g_SMStatus.LastSpoolerStatus = -1;
  WNDCLASSW wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = SM_Module();
  wc.hbrBackground = GetStockObject(WHITE_BRUSH);
  wc.lpszClassName = g_SM.ProgramName;
  if (!RegisterClassW(&wc)) {
    Dbg_TraceError(u"SM_RunResident", u"RegisterClass fail!");
    return 0;
  }
  g_SMStatus.Main = SM_CreateMainWindow(g_SM.ProgramName);
  if (!g_SMStatus.Main) Dbg_TraceError(u"SM_RunResident", u"CreateWindow fail!");
  // Where the desktop has a tray, its icon opens the status window.
  if (g_SMStatus.Main &&
      !plat::ui::SetTrayIcon(g_SMStatus.Main, u"MFP Status Monitor",
                             {{IDM_TRAY_SHOW, u"Printer status"}, {IDM_TRAY_QUIT, u"Quit the status monitor"}})) {
    Dbg_Trace(u"SM_RunResident", u"no tray: the status window opens on errors only");
  }
  MSG msg{};
  int got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
    if (g_SMStatus.Dialog && IsDialogMessageW(g_SMStatus.Dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (g_SMStatus.Dialog) SM_CloseDialog(FALSE);
  if (IsWindow(g_SMStatus.Main)) DestroyWindow(g_SMStatus.Main);
  UnregisterClassW(g_SM.ProgramName, SM_Module());
  return got == 0 ? static_cast<int>(msg.wParam) : 0;
}
