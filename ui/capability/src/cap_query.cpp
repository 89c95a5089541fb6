// The capability query's run: the one-hour rule, the choice between the USB
// and the network query, and the query state stored with the answers.
#include <ctime>
#include <vector>

#include <capability/capability.h>
#include <support/misc.h>
#include <support/net.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winnls.h>
#include <win/winspool.h>

namespace {

// Printer statuses from this bit up (off line, busy, ...) are not queried.
constexpr DWORD kStatusNotReady = 0x80;

// An open printer that closes itself.
struct OpenPrinterHandle {
  HANDLE h = nullptr;
  explicit OpenPrinterHandle(LPCWSTR name) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    // A failed open leaves h null, which callers test and which keeps the destructor from closing
    // anything.
    if (!OpenPrinterW(name, &h, &defaults)) h = nullptr;
  }
  ~OpenPrinterHandle() {
    if (h) ClosePrinter(h);
  }
};

// "LastTime": seconds since 1970 (a DWORD value reads as such too); 0 when
// missing.
LONGLONG ReadLastTime(HANDLE printer) {
  BYTE data[8] = {};
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(printer, u"LastTime", &type, data, sizeof data, &needed) != ERROR_SUCCESS) return 0;
  // The bytes are stored lowest first. The DWORD cast on the top byte makes the whole expression
  // unsigned, so a value of 0x80000000 or more does not turn negative when widened.
  if (needed == 4) return static_cast<LONGLONG>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24);
  if (needed != 8) return 0;
  ULONGLONG v = 0;
  // Starts with the highest byte, so bytes 2, 1, 0, 0, 0, 0, 0, 0 give 1 * 256 + 2 = 258. The
  // result does not depend on how the buffer is aligned.
  for (int i = 7; i >= 0; --i) v = v << 8 | data[i];
  return static_cast<LONGLONG>(v);
}

bool StartsWithNoCase(LPCWSTR text, LPCWSTR prefix) {
  for (; *prefix; ++text, ++prefix) {
    auto lower = [](WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c; };
    // The test for the end of text comes first, so a text shorter than the prefix returns false
    // before anything behind its zero is read. Only A to Z are folded.
    if (!*text || lower(*text) != lower(*prefix)) return false;
  }
  return true;
}

bool Contains(LPCWSTR text, WCHAR c) {
  for (; *text; ++text) {
    if (*text == c) return true;
  }
  return false;
}

// The host address of a standard TCP/IP port, through its transceiver.
bool PortAddress(LPCWSTR port, LPWSTR address, DWORD cch) {
  WCHAR name[MAX_PATH];
  // A port named IP_1 gives ",XcvPort IP_1", the name form under which OpenPrinter opens a port's
  // transceiver instead of a printer.
  if (FAILED(StringCchPrintfW(name, MAX_PATH, u",XcvPort %s", port))) return false;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  HANDLE xcv = nullptr;
  if (!OpenPrinterW(name, &xcv, &defaults)) return false;
  DWORD needed = 0, status = 0;
  BOOL ok = XcvDataW(xcv, u"IPAddress", nullptr, 0, reinterpret_cast<BYTE*>(address), cch * 2, &needed, &status);
  ClosePrinter(xcv);
  // Two results count: ok says whether the call reached the port monitor, status what the monitor
  // answered. An empty address is a failure too.
  return ok && status == ERROR_SUCCESS && address[0];
}

}  // namespace

// Runs in the caller's thread and returns when the query is over. It takes port, status and
// attributes from the level 2 printer data, then chooses the way by the port name: a "USB" prefix
// leads to the device query, any other port must yield an IP address. The result is 1 only when
// the chosen query succeeded; the time stamp is left to Cap_QueryCapability.
int Cap_QueryThread(LPCWSTR printerName) {
  constexpr LPCWSTR kName = u"Cap_QueryThread";
  Dbg_Trace(kName, u"In, %s", printerName ? printerName : u"");
  if (!printerName) return 0;
  OpenPrinterHandle printer(printerName);
  if (!printer.h) {
    Dbg_TraceError(kName, u"OpenPrinter fail! error = %d", static_cast<int>(GetLastError()));
    return 0;
  }
  DWORD needed = 0;
  // This call is expected to fail; it only fetches the size. The buffer below is never smaller
  // than the structure, even if no size came back.
  GetPrinterW(printer.h, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed > sizeof(PRINTER_INFO_2W) ? needed : sizeof(PRINTER_INFO_2W));
  if (!GetPrinterW(printer.h, 2, buf.data(), static_cast<DWORD>(buf.size()), &needed)) {
    Dbg_TraceError(kName, u"GetPrinter fail! error = %d", static_cast<int>(GetLastError()));
    return 0;
  }
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
  // The port name points into buf, so buf must stay alive and unchanged for the rest of the
  // function.
  LPCWSTR port = info->pPortName ? info->pPortName : u"";
  Dbg_Trace(kName, u"port %s, status 0x%x, attributes 0x%x", port, info->Status, info->Attributes);
  // Comparing the number is enough to find a high bit: the bits below 0x80 add up to 0x7F at most.
  // A paper jam (0x8) is therefore still queried, while printing (0x400) is not.
  if (info->Status >= kStatusNotReady || (info->Attributes & PRINTER_ATTRIBUTE_NETWORK)) {
    Dbg_TraceError(kName, u"share printer or printer off line");
    return 0;
  }

  int rc = 0;
  if (StartsWithNoCase(port, u"USB")) {
    // A name such as \\server\printer belongs to another machine, and so does its USB port; no
    // local device could match it.
    if (Contains(printerName, u'\\')) {
      Dbg_TraceError(kName, u"share printer or printer off line");
      return 0;
    }
    WCHAR instance[MAX_PATH] = {};
    DWORD type = 0;
    // Two bytes are held back from the size so that the last character of the zeroed buffer stays
    // zero, even if the stored text has no terminator.
    DWORD status = GetPrinterDataExW(printer.h, u"PnPData", u"DeviceInstanceId", &type,
                                     reinterpret_cast<BYTE*>(instance), sizeof instance - 2, &needed);
    if (status != ERROR_SUCCESS || type != REG_SZ) {
      Dbg_TraceError(kName, u"DeviceInstanceId fail! error = %d", static_cast<int>(status));
      return 0;
    }
    // Each attempt opens the device anew and sends the whole request again; the first success ends
    // the loop. An answer the parser rejects is retried as well.
    for (int attempt = 0; attempt < 3 && !rc; ++attempt) rc = Cap_USBQueryCapability(printer.h, instance, port);
  } else {
    WCHAR address[MAX_PATH] = {};
    // One character less than the buffer is offered, which keeps the zero at its end.
    if (!PortAddress(port, address, MAX_PATH - 1)) {
      Dbg_TraceError(kName, u"Not USB or Network");
      return 0;
    }
    char host[MAX_PATH] = {};
    WideCharToMultiByte(CP_ACP, 0, address, -1, host, MAX_PATH, nullptr, nullptr);
    int ping = Ping(host, 2);
    Dbg_Trace(kName, u"ping %s: %d", address, ping);
    // NET_PING_NO_SOCKET does not rule the printer out, so the SNMP get is tried in that case too.
    // Other results skip it and leave rc at 0.
    if (ping == NET_PING_ALL_ANSWERED || ping == NET_PING_NO_SOCKET) {
      rc = Cap_NETQueryCapability(printer.h, address);
    } else {
      Dbg_TraceError(kName, u"printer %s does not answer", address);
    }
  }
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

// Answers from the stored state when that is recent, else runs the query and stamps it. The early
// return needs both a LastTime within CAP_QUERY_INTERVAL and a QueryCapDone other than 0. A failed
// query writes neither value, so an expired stamp stays expired and the next call asks again.
int Cap_QueryCapability(LPCWSTR printerName) {
  constexpr LPCWSTR kName = u"Cap_QueryCapability";
  Dbg_Trace(kName, u"In, %s", printerName ? printerName : u"");
  if (!printerName || Contains(printerName, u',')) {
    Dbg_Trace(kName, u"Out, remote printer");
    return 0;
  }
  // Taken before the query, so the stored stamp marks its start and the time spent on retries
  // counts toward the interval.
  LONGLONG now = static_cast<LONGLONG>(std::time(nullptr));
  {
    // The inner block closes this handle before Cap_QueryThread opens its own.
    OpenPrinterHandle printer(printerName);
    if (!printer.h) {
      Dbg_TraceError(kName, u"OpenPrinter fail! error = %d", static_cast<int>(GetLastError()));
      return 0;
    }
    LONGLONG last = ReadLastTime(printer.h);
    // A time stamp ahead of the clock (the clock was set back) does not
    // make the answers current.
    if (now - last >= 0 && now - last <= CAP_QUERY_INTERVAL &&
        MISC_GetPrinterDataDWORD(printer.h, u"QueryCapDone", 0) != 0) {
      Dbg_Trace(kName, u"Out, queried %d seconds ago", static_cast<int>(now - last));
      return 1;
    }
  }
  int rc = Cap_QueryThread(printerName);
  OpenPrinterHandle printer(printerName);
  if (!printer.h) {
    Dbg_TraceError(kName, u"OpenPrinter fail! error = %d", static_cast<int>(GetLastError()));
    return rc;
  }
  DWORD type = 0, needed = 0;
  // Probes for the value without reading it: with no buffer, ERROR_MORE_DATA means that PAPER
  // exists. If it does not, no stamp is written and the next call queries again, though rc keeps
  // the query's result.
  DWORD paper = GetPrinterDataW(printer.h, u"PAPER", &type, nullptr, 0, &needed);
  if (rc && (paper == ERROR_SUCCESS || paper == ERROR_MORE_DATA)) {
    DWORD done = 1;
    ULONGLONG stamp = static_cast<ULONGLONG>(now);
    BYTE stampBytes[8];
    // Writes the lowest byte first, the order in which ReadLastTime puts the value together again.
    for (int i = 0; i < 8; ++i) stampBytes[i] = static_cast<BYTE>(stamp >> (8 * i));
    DWORD e1 = SetPrinterDataW(printer.h, u"QueryCapDone", REG_DWORD, reinterpret_cast<const BYTE*>(&done), sizeof done);
    DWORD e2 = SetPrinterDataW(printer.h, u"LastTime", REG_QWORD, stampBytes, sizeof stampBytes);
    if (e1 != ERROR_SUCCESS || e2 != ERROR_SUCCESS) {
      Dbg_TraceError(kName, u"SetPrinterData fail! error = %d", static_cast<int>(e1 != ERROR_SUCCESS ? e1 : e2));
      rc = 0;
    } else {
      rc = 1;
    }
  }
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}
