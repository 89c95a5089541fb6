// The language monitor's entries above the port monitor: the port and job
// records, the serialisation of documents, and the set-up and teardown of a
// document. Built for the spooler calling from several threads.
#include <langmon/lm.h>

#include <atomic>
#include <iterator>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <plat/private_file.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winerror.h>
#include <win/winreg.h>
#include <win/winspool.h>

#include "lm_private.h"

// Passes one document at a time from the spooler to the port monitor below. Opening a port builds
// a record with its own document state and a copy of the lower monitor's function table, and later
// calls on the handle go through that copy. Starting a document takes g_busy, then the port's
// document flag, then its event; ending gives them back as flag, event, g_busy. The event starts
// signalled and a wait uses the signal up, so a port's first document passes at once and a later
// one needs the Set of the one before.
struct LM_Event {
  std::mutex mutex;
  std::condition_variable cv;
  bool signalled = true;
  void Set() {
    { std::lock_guard lock(mutex); signalled = true; }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex. A Set with nobody waiting is kept in signalled, and two in a row count as one.
    cv.notify_one();
  }
  void Wait() {
    std::unique_lock lock(mutex);
    // The predicate is tested before sleeping and after each wake-up, so an earlier Set is not
    // missed and a spurious wake-up does not let the caller through.
    cv.wait(lock, [&] { return signalled; });
    // Cleared while the mutex is still held, so one Set lets exactly one waiter pass.
    signalled = false;
  }
};

namespace {

// Guards g_ports and the links of the ports' job lists. Calls into the port monitor below are made
// without it, so a slow port does not block the other ports' list work.
std::mutex g_section;           // the module's critical section
MonitorPort* g_ports = nullptr;  // newest first
// Holds 0 or 1. Unlike a mutex it may be released by another thread than the one that took it,
// which matters when the spooler starts and ends a document on different threads.
std::atomic<DWORD> g_busy{0};    // a document is in progress somewhere

// Static, because the spooler is given a pointer to it and keeps calling through it. A null slot
// is an entry this monitor does not offer; ports are opened through pfnOpenPortEx, which also
// receives the monitor below.
MONITOREX g_monitorEx = {
    sizeof(MONITOREX),
    {
        nullptr,                       // pfnEnumPorts
        nullptr,                       // pfnOpenPort
        PJLMonOpenPortEx,              // pfnOpenPortEx
        PJLMonStartDocPort,            // pfnStartDocPort
        PL_WritePort,                  // pfnWritePort
        PJLMonReadPort,                // pfnReadPort
        PJLMonEndDocPort,              // pfnEndDocPort
        PJLMonClosePort,               // pfnClosePort
        nullptr, nullptr, nullptr, nullptr,  // add, add ex, configure, delete
        PJLMonGetPrinterDataFromPort,  // pfnGetPrinterDataFromPort
        nullptr, nullptr, nullptr, nullptr,  // time-outs, transceiver
    }};

// Gives null for a null handle or a record without the signature. The entries here call it before
// they use any other field of the port.
MonitorPort* CheckedPort(HANDLE h) {
  auto* p = static_cast<MonitorPort*>(h);
  return p && p->signature == LM_PORT_SIGNATURE ? p : nullptr;
}

void FreeJob(MonitorJob* job) {
  if (job->printer) ClosePrinter(job->printer);
  delete job;
}

// The caller must already have taken the record out of g_ports. The lower port handle is not
// closed here; jobs are still listed when a port is closed in mid-document.
void FreePort(MonitorPort* p) {
  while (p->jobs) {
    MonitorJob* next = p->jobs->next;
    FreeJob(p->jobs);
    p->jobs = next;
  }
  LM_FreePortState(p->state);
  delete p->event;
  delete[] p->portName;
  p->signature = 0;
  delete p;
}

// Takes the process-wide document flag, polling every 500 ms.
void TakeBusy() {
  for (;;) {
    // Must be set again on each round: a failed exchange writes the value it found, 1, into
    // expected, and the next try would then succeed on a busy flag.
    DWORD expected = 0;
    if (g_busy.compare_exchange_strong(expected, 1)) return;
    Sleep(500);
  }
}

// Base name of a path: after the last backslash or slash, cut at the last dot.
void BaseName(LPCWSTR path, LPWSTR out, DWORD cch) {
  LPCWSTR start = path;
  for (LPCWSTR s = path; *s; ++s) {
    if (*s == u'\\' || *s == u'/') start = s + 1;
  }
  StringCchCopyW(out, cch, start);
  // Searched in the copied name, not the path, so a dot in a folder name does not count.
  // "a.b/job.v2.spl" gives "job.v2", and a path that ends in a slash gives an empty name.
  LPWSTR dot = nullptr;
  for (LPWSTR s = out; *s; ++s) {
    if (*s == u'.') dot = s;
  }
  if (dot) *dot = 0;
}

const BYTE kCancelSequence[] = "\033E\033%-12345X@PJL CANCEL\r\n@PJL EOJ\r\n\033%-12345X";
const BYTE kEojSequence[] = "\033E\033%-12345X@PJL EOJ\r\n\033%-12345X";
// sizeof counts the closing zero, which must not go to the printer; hence the minus 1 here and at
// the writes. The cancel text is 2 + 9 + 13 + 10 + 9 = 43 bytes, and the other lacks the 13 of the
// CANCEL line, so 30.
static_assert(sizeof kCancelSequence - 1 == 43 && sizeof kEojSequence - 1 == 30);

}  // namespace

MONITOREX* LM_InitializePrintMonitor(LPWSTR registryPath) {
  if (!registryPath || !registryPath[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, registryPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  DWORD type = 0, value = 0, cb = sizeof value;
  bool ok = true;
  // An existing DWORD is left as it is. A missing value or one of another type is replaced by
  // 60000, and if that cannot be stored the monitor is not handed out at all.
  if (RegQueryValueExW(key, u"EOJTimeout", nullptr, &type, reinterpret_cast<BYTE*>(&value), &cb) != ERROR_SUCCESS ||
      type != REG_DWORD) {
    value = 60000;
    ok = RegSetValueExW(key, u"EOJTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return ok ? &g_monitorEx : nullptr;
}

BYTE LM_GetPortType(LPCWSTR name) {
  // The longest prefix below has three characters, so this check also keeps the comparison inside
  // the name. A null name counts as LM_PORT_OTHER.
  if (!name || lstrlenW(name) <= 2) return LM_PORT_OTHER;
  auto starts = [&](LPCWSTR prefix) {
    for (int i = 0; prefix[i]; ++i) {
      WCHAR c = name[i];
      // Only a to z are folded, since the prefixes are plain capitals: "usb001" matches "USB".
      if (c >= u'a' && c <= u'z') c = static_cast<WCHAR>(c - 32);
      if (c != prefix[i]) return false;
    }
    return true;
  };
  if (starts(u"LPT")) return LM_PORT_LPT;
  if (starts(u"USB")) return LM_PORT_USB;
  if (starts(u"NUL")) return LM_PORT_NUL;  // also "NULL"
  if (starts(u"IP")) return LM_PORT_IP;
  return LM_PORT_OTHER;
}

BOOL PJLMonOpenPortEx(LPWSTR portName, LPWSTR printerName, HANDLE* handle, MONITOR* below) {
  (void)printerName;
  // Only the lower entries used without a further test are demanded. pfnEndDocPort and
  // pfnGetPrinterDataFromPort may be null and are tested where they are called.
  if (!handle || !below || !below->pfnOpenPort || !below->pfnStartDocPort || !below->pfnWritePort ||
      !below->pfnReadPort || !below->pfnClosePort) {
    Dbg_TraceError(u"PJLMonOpenPortEx", u"Invalid port monitors passed to OpenPortEx");
    SetLastError(ERROR_INVALID_PRINT_MONITOR);
    return FALSE;
  }
  MonitorPort* p = nullptr;
  {
    // The search and the insertion share one lock; otherwise two threads could both find the name
    // free and open the same port twice. Names are compared without regard to case.
    std::lock_guard lock(g_section);
    if (portName) {
      for (MonitorPort* q = g_ports; q; q = q->next) {
        if (lstrcmpiW(q->portName, portName) == 0) {
          Dbg_TraceError(u"PJLMonOpenPortEx", u"ERROR_BUSY");
          SetLastError(ERROR_BUSY);
          return FALSE;
        }
      }
    }
    p = new MonitorPort{};
    p->signature = LM_PORT_SIGNATURE;
    p->event = new LM_Event;
    p->state = LM_NewPortState();
    int len = portName ? lstrlenW(portName) : 0;
    p->portName = new WCHAR[len + 1]{};
    if (portName) StringCchCopyW(p->portName, len + 1, portName);
    // Listed before the port below is opened, so a second open of the same name gets ERROR_BUSY
    // even while this one is still under way. A failed open must therefore unlink it again.
    p->next = g_ports;
    g_ports = p;
  }
  if (!below->pfnOpenPort(portName, &p->port)) {
    // Saved first, because the tracing and clean-up that follow may change the last error the
    // spooler is to see.
    DWORD error = GetLastError();
    Dbg_TraceError(u"PJLMonOpenPortEx", u"OpenPort Failed");
    std::lock_guard lock(g_section);
    // Walks the links rather than the records, so removing the head of the list needs no special
    // case.
    for (MonitorPort** q = &g_ports; *q; q = &(*q)->next) {
      if (*q == p) {
        *q = p->next;
        break;
      }
    }
    FreePort(p);
    SetLastError(error);
    return FALSE;
  }
  // Copied by value, so the caller's table need not outlive this call.
  p->below = *below;
  *handle = p;
  return TRUE;
}

BOOL PJLMonStartDocPort(HANDLE handle, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo) {
  // Taken before the handle is even checked, so every failure below must leave through fail, which
  // gives the flag back. A plain return would block all later documents.
  TakeBusy();
  MonitorPort* p = CheckedPort(handle);
  MonitorJob* job = nullptr;
  // Frees a job that is not yet in the port's list. An error of 0 means that no last error is set
  // here.
  auto fail = [&](DWORD error) {
    if (job) FreeJob(job);
    g_busy = 0;
    if (error) SetLastError(error);
    return FALSE;
  };
  if (!p || !docInfo || !printerName || !printerName[0]) return fail(ERROR_INVALID_PARAMETER);
  if (level != 1) return fail(ERROR_INVALID_LEVEL);
  if (p->status & LM_PORT_DOC) return fail(ERROR_BUSY);
  job = new MonitorJob{};
  StringCchCopyW(job->printerName, MAX_PATH + 1, printerName);
  if (!OpenPrinterW(job->printerName, &job->printer, nullptr)) {
    job->printer = nullptr;
    Dbg_TraceError(u"PJLMonStartDocPort", u"OpenPrinter failed for %s, last error %d", printerName,
                   static_cast<int>(GetLastError()));
    return fail(0);
  }
  Dbg_Trace(u"PJLMonStartDocPort", u"OpenPrinter succ.");
  // Set before the lower monitor starts the document and taken back if it refuses;
  // PJLMonEndDocPort runs the full teardown only when this flag is set.
  p->status |= LM_PORT_DOC;
  if (!p->below.pfnStartDocPort(p->port, printerName, jobId, 1, docInfo)) {
    DWORD error = GetLastError();
    p->status &= ~LM_PORT_DOC;
    Dbg_TraceError(u"PJLMonStartDocPort", u"(pfnStartDocPort) ERR %d", static_cast<int>(error));
    return fail(error);
  }
  PL_StartDocPort(p, printerName, jobId, 1);
  job->flags |= LM_JOB_ACTIVE;
  job->jobId = jobId;
  {
    // From here the port owns the job: PJLMonEndDocPort or FreePort frees it, no longer fail.
    std::lock_guard lock(g_section);
    job->next = p->jobs;
    p->jobs = job;
  }
  p->event->Wait();
  return TRUE;
}

void PL_StartDocPort(MonitorPort* p, LPCWSTR printerName, DWORD jobId, DWORD level) {
  // Must come first: the current job, the current status and the exchange path all depend on which
  // state the thread is serving.
  LM_PortScope scope(p->state);
  LM_Job* j = LM_CurrentJob();
  LM_Status* s = LM_CurrentStatus();
  OutputDebugStringW(u"20150821");
  // One handle on the printer for the whole document: its trace settings,
  // its data file's name, and the job status checks.
  if (j->printer) ClosePrinter(j->printer);
  j->printer = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(printerName), &j->printer, nullptr)) j->printer = nullptr;
  HANDLE printer = j->printer;
  bool hasComma = false;
  for (LPCWSTR c = printerName; *c; ++c) hasComma |= *c == u',';
  if (!hasComma && printer) Dbg_Init(TRACE_MODULE_LM, printer);
  WCHAR base[MAX_PATH + 1] = {};
  if (printer) {
    WCHAR dataFile[MAX_PATH + 1] = {};
    MISC_GetPrinterDataString(printer, u"DataFile", dataFile, sizeof dataFile);
    BaseName(dataFile, base, MAX_PATH + 1);
    Dbg_Trace(u"PL_StartDocPort", u"FieldName = %s", base);
  }
  // Clears the port's kept exchange path and looks it up afresh, so it has to run before the first
  // LM_ExchangePath below.
  LM_Initialize(base);
  LM_CloseDataCopy(j);
  if (GetDebugLevel() != 0) {
    WCHAR path[MAX_PATH + 1] = {};
    if (MISC_GetPathName(path, MAX_PATH, PATH_SHARED_DOCS | PATH_EXT_SPL)) {
      Dbg_Trace(u"PL_StartDocPort", u"save job data to %s", path);
      // The stream carries the job's secrets: only its owner reads it.
      j->dataFile = plat::OpenPrivateFile(path, u"wb+");
      if (j->dataFile) StringCchCopyW(j->dataPath, MAX_PATH + 1, path);
    }
  }
  j->portType = LM_GetPortType(p->portName);
  Dbg_Trace(u"PL_StartDocPort", u"Through %s port R/W", p->portName);
  Dbg_Trace(u"PL_StartDocPort", u"Through port PortType = %d", j->portType);
  // The present value is also the default, so a missing key keeps the setting of the port's
  // previous document.
  j->simulate = static_cast<INT>(GetPrivateProfileIntW(u"Debug", u"LMSimulate", j->simulate, LM_ExchangePath()));
  StringCchCopyW(j->printerName, MAX_PATH + 1, printerName);
  j->jobId = jobId;
  LM_ResetJob(j);
  // A restarted job comes again under its number: the spooler is asked afresh.
  p->state->haveJobStatus = FALSE;
  s->firmwareJobName[0] = 0;
  s->firmwareCancel = FALSE;
  s->renameReported = s->renameActive = FALSE;
  s->mismatchTimer = 0;
  WCHAR job[16], levelText[16];
  StringCchPrintfW(job, 16, u"%ld", static_cast<long>(jobId));
  StringCchPrintfW(levelText, 16, u"%ld", static_cast<long>(level));
  // One write resets all eight keys, so a page number, message or continue signal of the previous
  // job is not taken for this one's.
  const plat::ProfileEntry keys[] = {
      {u"Job Information", u"JobID", job},           {u"Job Information", u"dwLevel", levelText},
      {u"Job Information", u"PageNo", u"0"},         {u"Job Information", u"LMRun", u"1"},
      {u"Printer Information", u"ContinuePrint", u"0"}, {u"Printer Information", u"Message", u"0"},
      {u"Printer Information", u"Status", u"0"},     {u"Printer Information", u"LastMsg", u"0"}};
  LM_WriteExchange(keys, std::size(keys));
}

void PL_EndDocPort(MonitorPort* p) {
  LM_PortScope scope(p->state);
  LM_Job* j = LM_CurrentJob();
  LM_Status* s = LM_CurrentStatus();
  LM_CloseDataCopy(j);
  LM_FreeBuffer(j);
  // A document whose last unit was a capability command also counts as finished, and no cancel is
  // sent for it.
  bool finished = j->finished || j->cutter.state == CAPABILITY_CMD;
  // Bytes forwarded straight were never cut into units, so the end of the
  // job was never seen: only a job the spooler cancelled counts as unfinished.
  bool direct = !(j->portType == LM_PORT_USB || j->portType == LM_PORT_IP || j->portType == LM_PORT_NUL || j->simulate);
  // An LPT1 job without simulation is judged here: with no failed write and no cancel by the
  // spooler it is finished, whatever the cutter says.
  if (direct) finished = !LM_IsJobCancel() && !j->directFailed;
  bool cancel = false;
  if (!finished) {
    Dbg_Trace(u"PL_EndDocPort", u"not finish job!");
    cancel = true;
  }
  bool firmwareCancel = s->firmwareCancel;
  if (firmwareCancel) {
    Dbg_Trace(u"PL_EndDocPort", u"firmware cancel job!");
    // The printer's own cancel wins over an unfinished job: only the shorter end-of-job sequence
    // is sent, not the cancel command.
    cancel = false;
  }
  DWORD written = 0;
  if (cancel) {
    Dbg_Trace(u"PL_EndDocPort", u"send cancel command!");
    LM_WritePortNoAlignment(p, kCancelSequence, sizeof kCancelSequence - 1, &written);
  } else if (firmwareCancel) {
    Dbg_Trace(u"PL_EndDocPort", u"hardware cancel job!");
    LM_WritePortNoAlignment(p, kEojSequence, sizeof kEojSequence - 1, &written);
  }
  // The job's keys cleared and the status monitor told to close, in one
  // write (a cleared status right before the close would show nothing).
  WCHAR numbers[2][16];
  plat::ProfileEntry message[3];
  LM_MessageEntries(WM_SM_EXIT, u"", numbers, message);
  // JobCancel is cleared only after a cancel sequence went out.
  const plat::ProfileEntry keys[] = {message[0],
                                     message[1],
                                     message[2],
                                     {u"Job Information", u"LMRun", u"0"},
                                     {u"Job Information", u"JobID", u"0"},
                                     {u"Job Information", u"PageNo", u"0"},
                                     {u"Job Information", u"JobCancel", u"0"}};
  // JobCancel must stay last in the array, because it is left out by shortening the count: 7
  // entries after a cancel of either kind, otherwise 6.
  LM_WriteExchange(keys, std::size(keys) - (cancel || firmwareCancel ? 0 : 1));
  s->remembered[0] = 0;
  j->cutter.state = LM_STATE_NONE;
  s->mismatchTimer = 0;
  s->renameReported = s->renameActive = FALSE;
  j->cutter.stored = FALSE;
  // Closed only now, since the job status check further up may still need the handle.
  if (j->printer) ClosePrinter(j->printer);
  j->printer = nullptr;
  Dbg_Trace(u"PL_EndDocPort", u"==========================END DOC=======================");
}

BOOL PJLMonReadPort(HANDLE handle, LPBYTE buf, DWORD cb, LPDWORD read) {
  MonitorPort* p = CheckedPort(handle);
  if (!p) {
    Dbg_TraceError(u"PJLMonReadPort", u"ERROR_INVALID_PARAMETER");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return p->below.pfnReadPort(p->port, buf, cb, read);
}

BOOL PJLMonEndDocPort(HANDLE handle) {
  MonitorPort* p = CheckedPort(handle);
  if (!p) {
    g_busy = 0;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Without a document of its own the port must not end another's.
  if (!(p->status & LM_PORT_DOC)) {
    if (p->below.pfnEndDocPort) p->below.pfnEndDocPort(p->port);
    return TRUE;
  }
  // Runs before the lower monitor ends its document, because it may still have to write a cancel
  // or end-of-job sequence to the port.
  PL_EndDocPort(p);
  MonitorJob* first;
  {
    std::lock_guard lock(g_section);
    first = p->jobs;
  }
  if (!first) Dbg_Trace(u"PJLMonEndDocPort", u"No jobs?");
  if (p->below.pfnEndDocPort) p->below.pfnEndDocPort(p->port);
  {
    std::lock_guard lock(g_section);
    // The list is detached under the lock and freed after it, so ClosePrinter is not called while
    // other ports wait for g_section.
    p->jobs = nullptr;
  }
  while (first) {
    MonitorJob* next = first->next;
    FreeJob(first);
    first = next;
  }
  // Cleared before g_busy: a start waiting in TakeBusy could otherwise get through, find the flag
  // still set and fail with ERROR_BUSY.
  p->status &= ~LM_PORT_DOC;
  p->event->Set();
  g_busy = 0;
  return TRUE;
}

BOOL PJLMonClosePort(HANDLE handle) {
  MonitorPort* p = CheckedPort(handle);
  if (!p) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A port closed in the middle of a document never ends it: the other
  // ports' documents must not wait for it for ever.
  if (p->status & LM_PORT_DOC) g_busy = 0;
  p->status &= ~LM_PORT_DOC;
  p->event->Set();
  // Needs the port's handle and function table, so it comes before FreePort, and it runs before
  // g_section is taken.
  p->below.pfnClosePort(p->port);
  std::lock_guard lock(g_section);
  for (MonitorPort** q = &g_ports; *q; q = &(*q)->next) {
    if (*q == p) {
      *q = p->next;
      break;
    }
  }
  FreePort(p);
  return TRUE;
}

BOOL PJLMonGetPrinterDataFromPort(HANDLE handle, DWORD controlId, LPWSTR valueName, LPWSTR inBuf, DWORD cbIn,
                                  LPWSTR outBuf, DWORD cbOut, LPDWORD returned) {
  MonitorPort* p = CheckedPort(handle);
  // A bad handle, a control id of 0 and a lower monitor without this entry all end in the same
  // ERROR_INVALID_PARAMETER.
  if (p && controlId != 0 && p->below.pfnGetPrinterDataFromPort) {
    return p->below.pfnGetPrinterDataFromPort(p->port, controlId, valueName, inBuf, cbIn, outBuf, cbOut, returned);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}
