// A port monitor for the language monitor's tests: it keeps the job bytes
// it is given, answers the status and capability requests with the virtual
// printer's replies for a state the test scripts, and can stop answering or
// refuse writes. One printer in the spooler stands behind it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <langmon/lm.h>
#include <stream_builder.h>
#include <vprinter/vprinter.h>
#include <win/winerror.h>
#include <win/winspool.h>
#include <win/winspool_jobs.h>

namespace lmtest {

using sb::Bytes;

struct PortDouble {
  std::mutex m;
  Bytes sink;                      // job bytes in the order taken
  int statusRequests = 0, capabilityRequests = 0;
  vprinter::PrinterState state;
  vprinter::PrinterConfig config;
  int trayPaper = 2;
  std::deque<Bytes> replies;
  bool answer = true;              // false: the printer stops answering
  bool readFails = false;
  bool refuseWrites = false;       // the connection is gone
  size_t paperOutAt = 0;           // paper-out once the sink holds this many bytes (0: never)
  size_t failAt = 0;               // a write past this many sink bytes takes what fits, then fails (once)
  int opens = 0, startDocs = 0, endDocs = 0, closes = 0;

  PortDouble() { config.trays = 2; }
};

inline PortDouble* g_double = nullptr;

inline BOOL DOpen(LPWSTR, HANDLE* h) {
  *h = g_double;
  std::lock_guard l(g_double->m);
  ++g_double->opens;
  return TRUE;
}
inline BOOL DStart(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) {
  std::lock_guard l(g_double->m);
  ++g_double->startDocs;
  return TRUE;
}
inline BOOL DWrite(HANDLE h, LPBYTE b, DWORD cb, LPDWORD w) {
  auto* d = static_cast<PortDouble*>(h);
  std::lock_guard l(d->m);
  *w = 0;
  if (d->refuseWrites) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  if (cb == sizeof LM_STATUS_REQUEST && std::memcmp(b, LM_STATUS_REQUEST, cb) == 0) {
    ++d->statusRequests;
    if (d->answer) d->replies.push_back(vprinter::StatusReply(d->state, d->config, d->trayPaper));
  } else if (cb == sizeof LM_CAPABILITY_REQUEST && std::memcmp(b, LM_CAPABILITY_REQUEST, cb) == 0) {
    ++d->capabilityRequests;
    if (d->answer) d->replies.push_back(vprinter::CapabilityReply(d->config));
  } else {
    if (d->failAt && d->sink.size() + cb > d->failAt) {
      size_t fits = d->failAt - std::min(d->failAt, d->sink.size());
      d->sink.insert(d->sink.end(), b, b + fits);
      *w = static_cast<DWORD>(fits);
      d->failAt = 0;
      SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
    d->sink.insert(d->sink.end(), b, b + cb);
    if (d->paperOutAt && d->sink.size() >= d->paperOutAt) {
      d->state.condition = vprinter::Condition::kPaperOut;
      d->paperOutAt = 0;
    }
  }
  *w = cb;
  return TRUE;
}
inline BOOL DRead(HANDLE h, LPBYTE b, DWORD cb, LPDWORD r) {
  auto* d = static_cast<PortDouble*>(h);
  std::lock_guard l(d->m);
  *r = 0;
  if (d->readFails) {
    SetLastError(ERROR_SEM_TIMEOUT);
    return FALSE;
  }
  if (d->replies.empty()) return TRUE;
  Bytes reply = d->replies.front();
  d->replies.pop_front();
  *r = static_cast<DWORD>(std::min<size_t>(cb, reply.size()));
  std::memcpy(b, reply.data(), *r);
  return TRUE;
}
inline BOOL DEnd(HANDLE) {
  std::lock_guard l(g_double->m);
  ++g_double->endDocs;
  return TRUE;
}
inline BOOL DClose(HANDLE) {
  std::lock_guard l(g_double->m);
  ++g_double->closes;
  return TRUE;
}

inline MONITOR DoubleMonitor() {
  MONITOR m{};
  m.pfnOpenPort = DOpen;
  m.pfnStartDocPort = DStart;
  m.pfnWritePort = DWrite;
  m.pfnReadPort = DRead;
  m.pfnEndDocPort = DEnd;
  m.pfnClosePort = DClose;
  return m;
}

// Waits without pauses: the pacing of the port is not what these tests check.
inline LM_Tuning Fast(DWORD buffer = 1 << 20) {
  LM_Tuning t = LM_DefaultTuning();
  t.bufferSize = buffer;
  t.packetPauseMs = t.parseWaitMs = t.queryWaitMs = 0;
  return t;
}

// A spooler printer on a port name, with jobs started on its own handles.
struct Printer {
  std::u16string name;
  HANDLE handle = nullptr;
  explicit Printer(std::u16string n, std::u16string port) : name(std::move(n)) {
    std::u16string driver = u"Quorlen GDI";
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pDriverName = driver.data();
    info.pPortName = port.data();
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    handle = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    EXPECT_NE(handle, nullptr);
  }
  ~Printer() {
    for (HANDLE h : jobHandles) ClosePrinter(h);
    if (handle) ClosePrinter(handle);
  }
  // A new spooler job (on its own handle), as the spooler would have it.
  DWORD NewJob() {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    jobHandles.push_back(h);
    std::u16string doc = u"doc";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    return StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&info));
  }
  std::vector<HANDLE> jobHandles;
};

struct JobRun {
  BOOL started = FALSE;
  BOOL writesOk = TRUE;
  DWORD error = 0;
};

// One document through the monitor's entries, written in chunks as the
// spooler writes: what a write does not take is offered again.
inline JobRun RunDocument(HANDLE port, const std::u16string& printer, DWORD jobId, const Bytes& stream,
                          size_t chunk) {
  JobRun run;
  std::u16string name = printer, doc = u"doc";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  run.started = PJLMonStartDocPort(port, name.data(), jobId, 1, reinterpret_cast<BYTE*>(&info));
  if (!run.started) return run;
  size_t at = 0;
  int idle = 0;
  while (at < stream.size() && idle < 1000) {
    DWORD len = static_cast<DWORD>(std::min(chunk, stream.size() - at)), written = 0;
    BOOL ok = PL_WritePort(port, const_cast<BYTE*>(stream.data() + at), len, &written);
    at += written;
    idle = written ? 0 : idle + 1;
    if (!ok) {
      run.writesOk = FALSE;
      run.error = GetLastError();
      break;
    }
  }
  PJLMonEndDocPort(port);
  return run;
}

inline std::u16string Ini(const char16_t* section, const char16_t* key) {
  WCHAR buf[512] = {};
  GetPrivateProfileStringW(section, key, u"<none>", buf, 512, LM_ExchangePath());
  return buf;
}

// A printer reply of the type with the entries (tag, element type, count,
// data) and the element bytes behind them.
inline Bytes Reply(int type, std::vector<std::array<int, 4>> entries, Bytes extra = {}) {
  Bytes b(6 + 8 * entries.size(), 0);
  auto put = [&](size_t at, int v) {
    b[at] = static_cast<BYTE>(v & 0xFF);
    b[at + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
  };
  put(2, type);
  put(4, static_cast<int>(entries.size()));
  for (size_t k = 0; k < entries.size(); ++k) {
    for (int f = 0; f < 4; ++f) put(6 + 8 * k + 2 * f, entries[k][f]);
  }
  b.insert(b.end(), extra.begin(), extra.end());
  return b;
}

// A test on a port state of its own, made current for the test's thread,
// as a port's document has it.
class PortStateTest : public ::testing::Test {
 protected:
  PortStateTest() : state_((LM_SetTuning(Fast()), LM_NewPortState())), scope_(state_) {}
  ~PortStateTest() override { LM_FreePortState(state_); }
  LM_PortState* state_;
  LM_PortScope scope_;
};

inline Bytes QueueBlock(int waiting) {
  char line[64];
  std::snprintf(line, sizeof line, "@PJL SET SPOOLERJOB = %03d\r\n", waiting);
  std::string s = sb::kUel + line + sb::kUel;
  return Bytes(s.begin(), s.end());
}

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace lmtest
