// The pass-through of the job stream: the unit cutter, the buffer between
// the spooler's writes and the port, the forwarding of units when the
// printer allows, and the queue block after the job. Runs on the one thread
// that holds the document, on its port's state.
#include <langmon/lm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <plat/codepage.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winerror.h>
#include <win/winnls.h>
#include <win/winspool.h>
#include <win/winspool_jobs.h>

#include "lm_private.h"

namespace {

LM_Tuning g_tuning = LM_DefaultTuning();

constexpr char kCapabilityRequest[] = "\033%-12345X@PJL\r\n@PJL INFO CONFIG\r\n\033%-12345X";
constexpr char kLanguageSwitch[] = "@PJL ENTER LANGUAGE=TXGDI\r\n";
constexpr char kUel[] = "\033%-12345X";
static_assert(sizeof kCapabilityRequest - 1 == 42 && sizeof kLanguageSwitch - 1 == 27);

// The length of the text at buf: up to the first zero byte, at most count.
DWORD TextLength(const BYTE* buf, DWORD count) {
  const void* zero = std::memchr(buf, 0, count);
  return zero ? static_cast<DWORD>(static_cast<const BYTE*>(zero) - buf) : count;
}

// Offset of the marker in buf[from, len), or -1.
long Find(const BYTE* buf, DWORD len, const char* marker, DWORD from = 0) {
  DWORD m = static_cast<DWORD>(std::strlen(marker));
  if (len < m || from > len - m) return -1;
  const BYTE* end = buf + len;
  const BYTE* hit = std::search(buf + from, end, marker, marker + m);
  return hit == end ? -1 : static_cast<long>(hit - buf);
}

DWORD Le32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

enum class Pass { kOk, kCancelled, kWriteFailed, kStuck };

void EndOfJob(MonitorPort* p);
void WriteExtraInfo(MonitorPort* p);

}  // namespace

const BYTE LM_CAPABILITY_REQUEST[42] = {
    0x1B, '%', '-', '1', '2', '3', '4', '5', 'X', '@', 'P', 'J', 'L', '\r', '\n', '@', 'P', 'J', 'L', ' ', 'I',
    'N',  'F', 'O', ' ', 'C', 'O', 'N', 'F', 'I', 'G', '\r', '\n', 0x1B, '%', '-', '1', '2', '3', '4', '5', 'X'};

LM_Tuning LM_DefaultTuning() { return LM_Tuning{10485760, 4096, 20, 50, 250, 30000}; }

void LM_SetTuning(const LM_Tuning& tuning) {
  g_tuning = tuning;
  if (g_tuning.bufferSize < 64) g_tuning.bufferSize = 64;
  if (g_tuning.packetMax == 0) g_tuning.packetMax = 1;
  // Until a document starts, the status code reads the job's copy.
  LM_Job* j = LM_CurrentJob();
  if (!j->buffer) j->tuning = g_tuning;
}

LM_Tuning LM_NextTuning() { return g_tuning; }

void LM_Pause(DWORD ms) {
  if (ms) Sleep(ms);
}

// ---- the cutter ----------------------------------------------------------------

void LM_CutterInit(LM_Cutter* c) {
  *c = LM_Cutter{};
  c->state = START_JOB_CMD;
}

void LM_ParsePJL(LM_Cutter* c, const BYTE* buf, DWORD count) {
  DWORD len = TextLength(buf, count);
  if (Find(buf, len, "DUPLEX=ON") >= 0) {
    c->duplex = TRUE;
    Dbg_Trace(u"LM_ParsePJL", u"is duplex job");
  }
  if (Find(buf, len, "@PJL SET AUTOSELECT=ON") >= 0) {
    c->autoSelect = TRUE;
    Dbg_Trace(u"LM_ParsePJL", u"Auto select tray on");
  }
  if (Find(buf, len, "TYPE=STOREPRN") >= 0) {
    c->stored = TRUE;
    Dbg_Trace(u"LM_ParsePJL", u"security job on");
  }
  long e = Find(buf, len, "@PJL SET ENCRYPTION");
  if (e >= 0) {
    long eol = Find(buf, len, "\r\n", static_cast<DWORD>(e));
    c->encrypted = eol < 0 || Find(buf, static_cast<DWORD>(eol), "OFF", static_cast<DWORD>(e)) < 0;
  }
  c->jobName[0] = 0;
  long n = Find(buf, len, "JOBNAME=");
  if (n < 0) return;
  DWORD start = static_cast<DWORD>(n) + 8, end = start;
  bool found = false;
  if (start < len && buf[start] == '"') {
    ++start;
    for (end = start; end < len && buf[end] != '"'; ++end) {}
    found = end < len;
  } else {
    for (end = start; end < len && buf[end] != '\r'; ++end) {}
    found = end < len;
  }
  if (!found) return;
  DWORD cb = std::min<DWORD>(end - start, MAX_PATH - 1);
  char ansi[MAX_PATH] = {};
  std::memcpy(ansi, buf + start, cb);
  int wrote = MultiByteToWideChar(CP_ACP, 0, ansi, static_cast<int>(cb), c->jobName, MAX_PATH);
  c->jobName[wrote > 0 ? wrote : 0] = 0;
  if (c->jobName[0]) Dbg_Trace(u"LM_ParsePJL", u"job name is %s", c->jobName);
}

DWORD LM_ParseCommandEx(LM_Cutter* c, const BYTE* buf, DWORD count, DWORD capacity) {
  c->need = 0;
  if (!count) return 0;
  // The rest of a page longer than the buffer passes through as it comes.
  if (c->pageLeft) {
    DWORD piece = std::min(count, c->pageLeft);
    c->pageLeft -= piece;
    c->state = RASTER_IMAGE_DATA_CMD;
    return piece;
  }
  // A job end was forwarded: what follows is the next job of the document.
  if (c->state == DONE_JOB_CMD) c->headerSeen = FALSE;
  DWORD len = TextLength(buf, count);
  long at = Find(buf, len, kCapabilityRequest);
  if (at >= 0) {
    c->state = CAPABILITY_CMD;
    Dbg_Trace(u"LM_ParseCommandEx", u"Capability_CMD got");
    return static_cast<DWORD>(at) + 42;
  }
  if (!c->headerSeen) {
    if (c->padding && buf[0] == 0) {
      DWORD zeros = 1;
      while (zeros < count && buf[zeros] == 0) ++zeros;
      c->state = WAKEUP_CMD;
      return zeros;
    }
    c->padding = FALSE;
    at = Find(buf, len, kLanguageSwitch);
    long wake = Find(buf, len, "@PJL WAKEUP");
    if (wake >= 0 && (at < 0 || wake < at)) {
      long end = Find(buf, len, "@PJL EOJ", static_cast<DWORD>(wake));
      long uel = end >= 0 ? Find(buf, len, kUel, static_cast<DWORD>(end)) : -1;
      if (uel < 0) return 0;
      c->state = WAKEUP_CMD;
      c->padding = TRUE;
      Dbg_Trace(u"LM_ParseCommandEx", u"wake-up request got");
      return static_cast<DWORD>(uel) + 9;
    }
    if (at < 0) return 0;
    DWORD unit = static_cast<DWORD>(at) + 27;
    c->headerSeen = TRUE;
    c->state = START_JOB_CMD;
    LM_ParsePJL(c, buf, unit);
    Dbg_Trace(u"LM_ParseCommandEx", u"PJL header got");
    return unit;
  }
  bool bigPage = false;
  unsigned long long need = 0;
  DWORD hint = 0;
  // A page header after the job end belongs to the next job of the document.
  long eoj = Find(buf, len, "@PJL EOJ");
  at = Find(buf, len, "GDI");
  if (at >= 0 && (eoj < 0 || at < eoj) && count >= static_cast<DWORD>(at) + 32) {
    DWORD d = static_cast<DWORD>(at);
    DWORD D = Le32(buf + d + 16);
    need = static_cast<unsigned long long>(d) + 32 + D;
    bool known = true;
    if (c->encrypted) {
      // Encrypted data carry their length after the header; blank pages
      // (FF 02...) never match the padded length.
      if (count < d + 36) {
        known = false;
      } else {
        DWORD L = Le32(buf + d + 32);
        if (L == (D / 16 + 1) * 16) need = static_cast<unsigned long long>(d) + 36 + L;
      }
    }
    if (known && need <= count) {
      c->state = RASTER_IMAGE_CMD;
      c->paperId = buf[d + 24];
      if (c->pageCount == 0) c->curTray = buf[d + 26];
      ++c->pageCount;
      Dbg_Trace(u"LM_ParseCommandEx", u"GDI header and whole page data got");
      return static_cast<DWORD>(need);
    }
    bigPage = known && need > capacity;
    if (known) hint = static_cast<DWORD>(std::min<unsigned long long>(need, 0xFFFFFFFF));
    Dbg_Trace(u"LM_ParseCommandEx", u"GDI page data lenght deficient! current=%d need=%d", static_cast<int>(count),
              static_cast<int>(std::min<unsigned long long>(need, 0x7FFFFFFF)));
  }
  if (eoj >= 0) {
    long uel = Find(buf, len, kUel, static_cast<DWORD>(eoj));
    if (uel >= 0) {
      c->state = END_JOB_CMD;
      Dbg_Trace(u"LM_ParseCommandEx", u"END_JOB_CMD got");
      return static_cast<DWORD>(uel) + 9;
    }
  }
  // A page that can never fit: its first piece is the full buffer.
  if (bigPage && count >= capacity) {
    c->state = RASTER_IMAGE_CMD;
    c->paperId = buf[at + 24];
    if (c->pageCount == 0) c->curTray = buf[at + 26];
    ++c->pageCount;
    c->pageLeft = static_cast<DWORD>(need - count);
    Dbg_Trace(u"LM_ParseCommandEx", u"page larger than the buffer, forwarded in pieces");
    return count;
  }
  c->need = hint;
  return 0;
}

void LM_CutterForwarded(LM_Cutter* c) {
  if (c->state == RASTER_IMAGE_CMD) c->state = RASTER_IMAGE_DATA_CMD;
  if (c->state == END_JOB_CMD && !c->pageLeft) c->state = DONE_JOB_CMD;
}

// ---- the job ---------------------------------------------------------------------

void LM_ResetJob(LM_Job* j) {
  LM_FreeBuffer(j);
  j->tuning = g_tuning;
  j->capacity = j->tuning.bufferSize;
  // Never read past the waiting bytes, so never filled: only the pages
  // that units pass through are ever touched.
  j->buffer = new (std::nothrow) BYTE[j->capacity];
  if (!j->buffer) j->capacity = 0;
  j->start = j->buffered = j->ready = j->pageDataLen = 0;
  LM_CutterInit(&j->cutter);
  j->finished = j->endHandled = j->directFailed = FALSE;
}

void LM_FreeBuffer(LM_Job* j) {
  delete[] j->buffer;
  j->buffer = nullptr;
  j->capacity = j->start = j->buffered = j->ready = 0;
}

BOOL LM_WritePortNoAlignment(MonitorPort* p, const BYTE* buf, DWORD cb, DWORD* written) {
  *written = 0;
  if (!cb) return TRUE;
  BOOL ok = p->below.pfnWritePort(p->port, const_cast<BYTE*>(buf), cb, written);
  return ok && *written >= cb;
}

namespace {

// Status word of the current job, through the spooler, on the handle the
// job keeps open (or one opened for the call).
bool GetJobStatus(DWORD* status) {
  // The spooler's answer is kept for 20 ms: every unit asks, and a query is a
  // read of the spooler's store; a cancel is still seen within 20 ms.
  LM_PortState* s = LM_CurrentPortState();
  const LM_Job& job = s->job;
  DWORD now = GetTickCount();
  if (s->haveJobStatus && s->jobStatusJob == job.jobId && now - s->jobStatusTick < LM_STATUS_RECHECK_MS) {
    *status = s->jobStatusWord;
    return true;
  }
  HANDLE printer = job.printer;
  if (!printer && !OpenPrinterW(job.printerName, &printer, nullptr)) return false;
  // Most records fit the first buffer: one query of the spooler, not two.
  BYTE first[1024];
  DWORD needed = 0;
  bool ok = false;
  if (GetJobW(printer, job.jobId, 1, first, sizeof first, &needed)) {
    *status = reinterpret_cast<const JOB_INFO_1W*>(first)->Status;
    ok = true;
  } else if (needed >= sizeof(JOB_INFO_1W) && needed > sizeof first) {
    std::vector<BYTE> info(needed);
    if (GetJobW(printer, job.jobId, 1, info.data(), needed, &needed)) {
      *status = reinterpret_cast<const JOB_INFO_1W*>(info.data())->Status;
      ok = true;
    }
  }
  if (printer != job.printer) ClosePrinter(printer);
  s->haveJobStatus = ok;
  if (ok) {
    s->jobStatusJob = job.jobId;
    s->jobStatusTick = now;
    s->jobStatusWord = *status;
  }
  return ok;
}

// Drops n forwarded (or answered) bytes from the front of the waiting ones.
void Consume(LM_Job* j, DWORD n) {
  j->start += n;
  j->buffered -= n;
  if (j->buffered == 0) j->start = 0;
}

// Puts n bytes behind the waiting ones; the waiting bytes move to the
// buffer's start only when the new ones would not fit behind them.
void Append(LM_Job* j, const BYTE* buf, DWORD n) {
  if (!n) return;
  if (j->start + j->buffered + n > j->capacity) {
    std::memmove(j->buffer, j->buffer + j->start, j->buffered);
    j->start = 0;
  }
  std::memcpy(j->buffer + j->start + j->buffered, buf, n);
  j->buffered += n;
}

// How many of avail new bytes the unit waiting in the buffer is given before
// the next try: what its header says it lacks, else a probe that doubles
// with the bytes waiting (so a long text without a unit is searched a few
// times, not once per probe).
DWORD BytesForWaitingUnit(const LM_Job* j, DWORD avail) {
  DWORD room = j->capacity - j->buffered;
  DWORD want = j->cutter.need > j->buffered ? j->cutter.need - j->buffered : std::max<DWORD>(4096, j->buffered);
  return std::min({avail, room, want});
}

// Cuts units from data[0, len) and forwards each when the printer allows;
// *used counts the bytes forwarded (or answered). Stops at bytes that make
// no whole unit yet, after a capability request, or on a failure. The
// data are the buffer's waiting bytes or, when none wait, the spooler's own
// block: a unit that lies whole in it goes out without a copy.
Pass ParseAndWrite(MonitorPort* p, const BYTE* data, DWORD len, DWORD* used) {
  LM_Job* j = LM_CurrentJob();
  *used = 0;
  for (;;) {
    if (*used == len) return Pass::kOk;
    if (LM_IsJobStopped()) return Pass::kCancelled;
    const BYTE* unit = data + *used;
    if (j->ready == 0) {
      j->ready = LM_ParseCommandEx(&j->cutter, unit, len - *used, j->capacity);
      if (!j->ready) return Pass::kOk;
      DWORD st = j->cutter.state;
      j->pageDataLen = st == RASTER_IMAGE_CMD || st == RASTER_IMAGE_DATA_CMD ? j->ready : 0;
      if (st == START_JOB_CMD) j->finished = j->endHandled = FALSE;
    }
    if (!LM_UpdateDeviceStatus(p)) {
      Dbg_Trace(u"LM_ParseAndWrite", u"status error!");
      continue;
    }
    if (j->cutter.state == CAPABILITY_CMD) {
      WriteExtraInfo(p);
      // Answered: the request itself never goes to the printer.
      *used += j->ready;
      j->ready = 0;
      j->finished = TRUE;
      return Pass::kOk;
    }
    // Only the unit's bytes in this window: the rest of a unit whose write
    // failed earlier may be longer than what came back.
    DWORD sent = 0, here = std::min(j->ready, len - *used);
    bool failed = false;
    while (sent < here) {
      DWORD n = here - sent;
      if (j->pageDataLen && j->pageDataLen < n) n = j->pageDataLen;
      n = std::min(n, j->tuning.packetMax);
      Dbg_Trace(u"LM_ParseAndWrite", u"dwPacketLen = %d", static_cast<int>(n));
      DWORD took = 0;
      BOOL ok = p->below.pfnWritePort(p->port, const_cast<BYTE*>(unit + sent), n, &took);
      took = std::min(took, n);
      sent += took;
      if (j->pageDataLen) j->pageDataLen -= std::min(took, j->pageDataLen);
      if (!ok || took == 0) {
        // A port that refuses or takes nothing ends the job rather than
        // holding the spooler's write for ever.
        Dbg_TraceError(u"LM_ParseAndWrite", u"write error, cancel job!!");
        WCHAR text[8];
        StringCchPrintfW(text, 8, u"%4d|", 117);
        LM_CallSM(WM_SM_PSTATUS, text);
        if (ok) SetLastError(ERROR_WRITE_FAULT);
        failed = true;
        break;
      }
      LM_Pause(j->tuning.packetPauseMs);
    }
    if (j->dataFile && sent) fwrite(unit, 1, sent, j->dataFile);
    *used += sent;
    j->ready -= sent;
    if (failed) return Pass::kWriteFailed;
    if (j->ready) return Pass::kOk;
    // A document of wake-up requests only is whole once they are out.
    if (j->cutter.state == WAKEUP_CMD && !j->cutter.headerSeen) j->finished = TRUE;
    LM_CutterForwarded(&j->cutter);
    // Each job of the document gets its queue block right after its end,
    // whatever follows in the same block.
    if (j->cutter.state == DONE_JOB_CMD && !j->endHandled) EndOfJob(p);
  }
}

// One block of the spooler through the pass-through; *taken counts the
// bytes forwarded or kept in the buffer.
Pass PassBlock(MonitorPort* p, const BYTE* buf, DWORD cb, DWORD* taken) {
  LM_Job* j = LM_CurrentJob();
  DWORD at = 0, used = 0;
  Pass r = Pass::kOk;
  // A unit begun in an earlier block is completed in the buffer with just
  // the bytes it lacks.
  while (j->buffered) {
    DWORD add = j->ready ? 0 : BytesForWaitingUnit(j, cb - at);
    Append(j, buf + at, add);
    at += add;
    r = ParseAndWrite(p, j->buffer + j->start, j->buffered, &used);
    Consume(j, used);
    if (r != Pass::kOk || (add == 0 && used == 0)) break;
  }
  if (r == Pass::kOk && !j->buffered && at < cb) {
    r = ParseAndWrite(p, buf + at, cb - at, &used);
    at += used;
    // What makes no whole unit yet waits for the next block, and so does
    // the rest of a unit whose write failed: the block is the spooler's.
    if ((r == Pass::kOk || (r == Pass::kWriteFailed && j->ready)) && at < cb) {
      DWORD add = std::min(r == Pass::kOk ? cb - at : j->ready, j->capacity - j->buffered);
      Append(j, buf + at, add);
      at += add;
    }
  }
  *taken = at;
  if (r != Pass::kOk) return r;
  if (j->buffered && !j->ready) {
    LM_Pause(j->tuning.parseWaitMs);
    if (j->buffered >= j->capacity) return Pass::kStuck;
  }
  return Pass::kOk;
}

void WriteExtraInfo(MonitorPort* p) {
  // On the handle the document keeps open, else one opened for the call.
  LM_Job* j = LM_CurrentJob();
  HANDLE printer = j->printer;
  if (!printer && !OpenPrinterW(j->printerName, &printer, nullptr)) return;
  // Most records fit the first buffer: one query of the spooler, not two.
  std::vector<BYTE> info(4096);
  DWORD needed = 0;
  bool ok = GetPrinterW(printer, 2, info.data(), static_cast<DWORD>(info.size()), &needed);
  if (!ok && needed > info.size()) {
    info.resize(needed);
    ok = GetPrinterW(printer, 2, info.data(), needed, &needed);
  }
  if (printer != j->printer) ClosePrinter(printer);
  if (!ok || needed < sizeof(PRINTER_INFO_2W)) return;
  DWORD jobs = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->cJobs;
  char line[48];
  std::snprintf(line, sizeof line, "@PJL SET SPOOLERJOB = %03d\r\n", jobs > 0 ? static_cast<int>(jobs - 1) : 0);
  DWORD written = 0;
  for (const char* part : {kUel, static_cast<const char*>(line), kUel}) {
    if (!LM_WritePortNoAlignment(p, reinterpret_cast<const BYTE*>(part), static_cast<DWORD>(std::strlen(part)),
                                 &written)) {
      Dbg_TraceError(u"LM_WriteExtraInfo", u"write err 3");
      return;
    }
  }
}

void EndOfJob(MonitorPort* p) {
  WriteExtraInfo(p);
  LM_Job* j = LM_CurrentJob();
  j->finished = TRUE;
  j->endHandled = TRUE;
  while (!LM_UpdateDeviceStatus(p)) {
    LM_Pause(200);
    Dbg_Trace(u"LM_ParseAndWrite", u"Wait Ready");
    if (LM_IsJobStopped()) break;
  }
}

}  // namespace

BOOL LM_IsJobCancel() {
  DWORD status = 0;
  if (!GetJobStatus(&status) || !(status & JOB_STATUS_DELETING)) return FALSE;
  Dbg_Trace(u"LM_IsJobCancel", u"pc cancel job!");
  return TRUE;
}

BOOL LM_IsJobStopped() {
  DWORD status = 0;
  if (!GetJobStatus(&status)) return FALSE;
  if (status & JOB_STATUS_DELETING) {
    Dbg_Trace(u"LM_IsJobCancel", u"pc cancel job!");
    return TRUE;
  }
  if (status & JOB_STATUS_RESTART) {
    Dbg_Trace(u"LM_IsJobRestart", u"pc restart job!");
    return TRUE;
  }
  return FALSE;
}

BOOL LM_IsJobRestart() {
  DWORD status = 0;
  if (!GetJobStatus(&status) || !(status & JOB_STATUS_RESTART)) return FALSE;
  Dbg_Trace(u"LM_IsJobRestart", u"pc restart job!");
  return TRUE;
}

BOOL PL_WritePort(HANDLE handle, LPBYTE buf, DWORD cb, LPDWORD written) {
  auto* p = static_cast<MonitorPort*>(handle);
  if (!written || !p || p->signature != LM_PORT_SIGNATURE || (!buf && cb)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *written = 0;
  LM_PortScope scope(p->state);
  Dbg_Trace(u"PL_WritePort", u"%d bytes in", static_cast<int>(cb));
  LM_Job* j = LM_CurrentJob();
  BYTE t = j->portType;
  if (t == LM_PORT_USB || t == LM_PORT_IP || t == LM_PORT_NUL || j->simulate) {
    if (!j->buffer) {
      SetLastError(j->capacity ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    Pass r = PassBlock(p, buf, cb, written);
    Dbg_Trace(u"PL_WritePort", u"%d bytes in temp buffer", static_cast<int>(j->buffered));
    switch (r) {
      case Pass::kOk:
        return TRUE;
      case Pass::kCancelled:
        SetLastError(ERROR_PRINT_CANCELLED);
        return FALSE;
      case Pass::kWriteFailed:
        return FALSE;
      case Pass::kStuck:
        // A full buffer that holds no unit would take no byte ever again.
        Dbg_TraceError(u"PL_WritePort", u"buffer full without a unit");
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    return TRUE;
  }
  Dbg_Trace(u"PL_WritePort", u"NOT USB_PORT");
  BOOL ok = p->below.pfnWritePort(p->port, buf, cb, written);
  if (!ok || *written < cb) j->directFailed = TRUE;
  Dbg_Trace(u"PL_WritePort", u"%d bytes written", static_cast<int>(*written));
  return t == LM_PORT_LPT ? TRUE : ok;
}
