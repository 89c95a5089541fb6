// The language monitor: the entries it gives the spooler above the printer's
// port monitor, the unit cutter of the pass-through, the printer's status
// and the exchange file shared with the status monitor. One document is
// processed at a time in the whole process; the state of a document belongs
// to its port.
#pragma once

#include <win/winbase.h>
#include <win/winsplp.h>

// ---- the port and job records ------------------------------------------------

inline constexpr DWORD LM_PORT_SIGNATURE = 0x4F4A;  // "JO"
inline constexpr DWORD LM_PORT_DOC = 0x1;           // a document is in progress
inline constexpr DWORD LM_JOB_ACTIVE = 0x1;

struct LM_Event;      // auto-reset, one document at a time per port
struct LM_PortState;  // below

struct MonitorJob {
  MonitorJob* next;
  WCHAR printerName[MAX_PATH + 1];
  HANDLE printer;
  DWORD jobId;
  DWORD flags;
};

struct MonitorPort {
  DWORD signature;
  MonitorPort* next;
  LPWSTR portName;
  DWORD status;
  MonitorJob* jobs;
  HANDLE port;
  LM_Event* event;
  MONITOR below;
  LM_PortState* state;  // its documents' state; made at open, gone at close
};

// ---- the entries ------------------------------------------------------------

BOOL PJLMonOpenPortEx(LPWSTR portName, LPWSTR printerName, HANDLE* port, MONITOR* below);
BOOL PJLMonStartDocPort(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo);
// Takes bytes into the pass-through and forwards every unit it can; blocks
// while the printer holds. FALSE when the port below refused a write or the
// buffer is full of bytes that make no unit.
BOOL PL_WritePort(HANDLE port, LPBYTE buf, DWORD cb, LPDWORD written);
BOOL PJLMonReadPort(HANDLE port, LPBYTE buf, DWORD cb, LPDWORD read);
BOOL PJLMonEndDocPort(HANDLE port);
BOOL PJLMonClosePort(HANDLE port);
BOOL PJLMonGetPrinterDataFromPort(HANDLE port, DWORD controlId, LPWSTR valueName, LPWSTR inBuf, DWORD cbIn,
                                  LPWSTR outBuf, DWORD cbOut, LPDWORD returned);
MONITOREX* LM_InitializePrintMonitor(LPWSTR registryPath);

// Port types.
inline constexpr BYTE LM_PORT_LPT = 0, LM_PORT_USB = 1, LM_PORT_OTHER = 2, LM_PORT_IP = 3, LM_PORT_NUL = 4;
BYTE LM_GetPortType(LPCWSTR portName);

// One write to the port below; TRUE when it took at least cb bytes.
BOOL LM_WritePortNoAlignment(MonitorPort* port, const BYTE* buf, DWORD cb, DWORD* written);

// ---- the unit cutter ----------------------------------------------------------
// Caller-owned; fed the bytes waiting at the start of the caller's buffer,
// it names the next unit or asks for more. It never reads past count.

// Parser states.
inline constexpr DWORD LM_STATE_NONE = 0;
inline constexpr DWORD RASTER_IMAGE_CMD = 12;
inline constexpr DWORD RASTER_IMAGE_DATA_CMD = 13;
inline constexpr DWORD START_JOB_CMD = 32;
inline constexpr DWORD END_JOB_CMD = 33;
inline constexpr DWORD CAPABILITY_CMD = 34;
inline constexpr DWORD DONE_JOB_CMD = 35;
// A wake-up request before a job (the preheat job: PJL commands up to its
// EOJ and exit, then zero bytes); passed on whole, no job of its own.
inline constexpr DWORD WAKEUP_CMD = 36;

struct LM_Cutter {
  DWORD state;
  BOOL headerSeen;
  BOOL encrypted;       // the header asks for encrypted page data
  BOOL duplex, autoSelect, stored;
  INT pageCount;
  BYTE paperId, curTray;
  DWORD pageLeft;       // bytes of a page larger than the buffer still to come
  DWORD need;           // after a 0: the length of the unit begun, when its header tells (else 0)
  BOOL padding;         // zero bytes after a wake-up request pass as they are
  WCHAR jobName[MAX_PATH + 1];
};

void LM_CutterInit(LM_Cutter* cutter);
// The length of the unit at the start of buf (count bytes buffered, the
// buffer holding at most capacity), or 0 when more bytes are needed. A page
// record longer than the capacity is given in pieces once the buffer is
// full: each piece is a unit, the first in state RASTER_IMAGE_CMD, the
// others in RASTER_IMAGE_DATA_CMD.
DWORD LM_ParseCommandEx(LM_Cutter* cutter, const BYTE* buf, DWORD count, DWORD capacity);
// Reads the job header's values (duplex, automatic tray, stored job, name).
void LM_ParsePJL(LM_Cutter* cutter, const BYTE* buf, DWORD count);
// The state after the unit that made the current state was forwarded.
void LM_CutterForwarded(LM_Cutter* cutter);

// ---- the printer's status ------------------------------------------------------

inline constexpr DWORD LM_STATUS_REPLY_MAX = 96;
inline constexpr DWORD LM_CAPABILITY_REPLY_MAX = 512;
inline constexpr DWORD LM_STATUS_TEXT_MAX = 259;
extern const BYTE LM_STATUS_REQUEST[17];
extern const BYTE LM_CAPABILITY_REQUEST[42];

// The status of a reply as a status text (at most 259 characters, cut at
// an entry); the error count. Also updates the tray values and firmware
// values of the status state. Uses the current job's values.
int LM_ParseStatus(const BYTE* reply, DWORD len, LPWSTR text);
// The element i of entry k of a reply; 0 when it lies outside the reply.
LONG GetStatusValue(const BYTE* reply, DWORD len, DWORD entry, DWORD index);
BOOL ConvertStatus(int tag, DWORD index, LONG value, int* code);
void LM_RemoveErrCode(LPWSTR text, int* count, int code);
BOOL LM_FindErrCode(LPCWSTR text);
// Writes the capability entries of a type-20 reply into the exchange file.
void LM_ParseCapability(const BYTE* reply, DWORD len);
BOOL LM_UpdateDeviceStatus(MonitorPort* port);

// ---- the status monitor link -----------------------------------------------------

inline constexpr WORD WM_SM_EXIT = 1026;
inline constexpr WORD WM_SM_PSTATUS = 1027;
int LM_Initialize(LPCWSTR baseName);
BOOL LM_CallSM(WORD message, LPCWSTR text);
BOOL LM_CloseSM();
// The exchange file's path.
LPCWSTR LM_ExchangePath();

// ---- the state of a port's documents ------------------------------------------

struct LM_Tuning {
  DWORD bufferSize;     // the pass-through buffer (10 MiB)
  DWORD packetMax;      // bytes per write to the port (4096)
  DWORD packetPauseMs;  // pause after each packet (20)
  DWORD parseWaitMs;    // pause when no unit is recognised (50)
  DWORD queryWaitMs;    // wait for the printer's reply (250)
  DWORD mismatchMs;     // a lone paper mismatch holds this long (30000)
};
// The tuning used from the next document on; the defaults above when never set.
void LM_SetTuning(const LM_Tuning& tuning);
LM_Tuning LM_DefaultTuning();

struct LM_Status {
  LONG trayPaper[5];
  LONG trayCount;
  LONG trayQuantity[6];
  LONG trayOpen[6];
  SHORT firmwareTray = 255, firmwarePaper = 128;  // 255 until the firmware picks a tray; its paper is read only then
  WCHAR firmwareJobName[MAX_PATH + 1];
  BOOL firmwareCancel;
  BOOL renameReported, renameActive;
  DWORD mismatchTimer;
  WCHAR remembered[MAX_PATH + 1];
};

struct LM_Job {
  WCHAR printerName[MAX_PATH + 1];
  HANDLE printer;  // open on printerName while the document runs (job status checks)
  DWORD jobId;
  BYTE portType;
  INT simulate;
  BYTE* buffer;
  DWORD capacity;
  DWORD start;     // the waiting bytes begin here in the buffer
  DWORD buffered;  // and are this many
  DWORD ready;
  DWORD pageDataLen;
  LM_Cutter cutter;
  BOOL finished;
  BOOL endHandled;
  BOOL directFailed;  // a write forwarded straight to the port failed
  FILE* dataFile;
  LM_Tuning tuning;
};

// Everything a port's documents keep between units and between documents.
// A print server serves many printers for days: nothing of one port's
// printer may reach another's job.
struct LM_PortState {
  LM_Job job{};
  LM_Status status{};
  WCHAR exchangePath[MAX_PATH + 1]{};       // empty until looked up
  WCHAR statusMonitorPath[MAX_PATH + 1]{};
  WORD versionCode = 1;
  // The spooler's last answer on the job's status word.
  DWORD jobStatusJob = 0, jobStatusTick = 0, jobStatusWord = 0;
  BOOL haveJobStatus = FALSE;
  // When the continue signal was last looked for.
  DWORD continueTick = 0;
  BOOL continueRead = FALSE;
};

// A state with the next document's tuning; freed with its buffer, data
// file and printer handle.
LM_PortState* LM_NewPortState();
void LM_FreePortState(LM_PortState* state);

// Makes a port's state the one the calling thread works on while the scope
// lasts (every entry of a port runs in one); a null state changes nothing.
class LM_PortScope {
 public:
  explicit LM_PortScope(LM_PortState* state);
  ~LM_PortScope();
  LM_PortScope(const LM_PortScope&) = delete;
  LM_PortScope& operator=(const LM_PortScope&) = delete;

 private:
  LM_PortState* previous_;
};

// The state of the port the calling thread serves; a thread outside every
// port's entries (a tool, a test) has one of its own.
LM_PortState* LM_CurrentPortState();
// True while the calling thread is in a port's scope.
BOOL LM_ServesPort();
LM_Job* LM_CurrentJob();
LM_Status* LM_CurrentStatus();
