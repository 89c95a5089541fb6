// The network helpers that work on a printer: its TCP/IP port's
// configuration through the port monitor's transceiver, the stored hardware
// address ("MacAddr"), the segment check and the address correction.
#include <cstring>
#include <vector>

#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winnls.h>

#include "net_internal.h"

namespace {

// Printer information level 2 in buf; null on failure.
PRINTER_INFO_2W* PrinterInfo2(HANDLE printer, std::vector<BYTE>& buf) {
  // The first call fails by design and only reports the size; needed stays too small when the
  // printer cannot be queried at all. The strings the returned structure points to lie in the same
  // buffer, so buf must outlive the pointer and must not be resized while it is in use.
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return nullptr;
  buf.assign(needed, 0);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return nullptr;
  return reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
}

// "MacAddr": 1 with the 6 bytes, 0 when missing or of another size.
int ReadMac(HANDLE printer, BYTE mac[NET_MAC_BYTES]) {
  DWORD type = 0, needed = 0;
  BYTE value[NET_MAC_BYTES] = {};
  // The buffer holds exactly 6 bytes: a longer value makes the call fail, a shorter one is caught
  // by needed. mac is left alone in both cases.
  if (GetPrinterDataW(printer, u"MacAddr", &type, value, sizeof value, &needed) != ERROR_SUCCESS ||
      needed != NET_MAC_BYTES) {
    return 0;
  }
  std::memcpy(mac, value, NET_MAC_BYTES);
  return 1;
}

// Tells a stored but empty address from a usable one. The callers answer it differently: the
// segment check returns 1, the address correction 0.
bool AllZero(const BYTE* mac) {
  for (int i = 0; i < NET_MAC_BYTES; ++i) {
    if (mac[i]) return false;
  }
  return true;
}

// The port's record of a printer's TCP/IP port; the open channel in *xcv
// (closed by the caller). 0 when the port is no standard TCP/IP port.
int ReadPrinterPort(LPCWSTR caller, const PRINTER_INFO_2W* info, HANDLE* xcv, PORT_DATA_1* data) {
  *xcv = info->pPortName ? NET_OpenPortXcv(info->pPortName) : nullptr;
  // The channel is handed over before the record is read, so it can be open although the result is
  // 0. Callers therefore decide on closing by the handle and not by the result.
  if (!*xcv) {
    Dbg_TraceError(caller, u"OpenPrinter XcvPort fail! error = %d", static_cast<int>(GetLastError()));
    return 0;
  }
  return NET_GetPortConfig(caller, *xcv, data);
}

}  // namespace

// The ",XcvPort " prefix makes OpenPrinterW open the port itself instead of a printer. A name too
// long for the buffer is refused, since a cut one could mean another port. Administer access is
// requested even by callers that only read, so an account without that right gets null. The handle
// is closed with ClosePrinter.
HANDLE NET_OpenPortXcv(LPCWSTR portName) {
  WCHAR name[MAX_PATH];
  if (FAILED(StringCchPrintfW(name, MAX_PATH, u",XcvPort %s", portName))) return nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  HANDLE xcv = nullptr;
  if (!OpenPrinterW(name, &xcv, &defaults)) return nullptr;
  return xcv;
}

int NET_GetPortConfig(LPCWSTR caller, HANDLE xcv, PORT_DATA_1* data) {
  CONFIG_INFO_DATA_1 request{};
  request.dwVersion = 1;
  DWORD needed = 0, status = 0;
  // Failure can show in two places: the call itself may fail, or it may succeed and carry the port
  // monitor's error in status. Both are tested, and the trace prefers status when it is set.
  if (!XcvDataW(xcv, u"GetConfigInfo", reinterpret_cast<BYTE*>(&request), sizeof request,
                reinterpret_cast<BYTE*>(data), sizeof *data, &needed, &status) ||
      status != ERROR_SUCCESS) {
    Dbg_TraceError(caller, u"GetConfigInfo error = %d", static_cast<int>(status ? status : GetLastError()));
    return 0;
  }
  return 1;
}

// The whole record is sent, not a single field. Callers therefore pass the record they got from
// NET_GetPortConfig with one field changed; one built from scratch would send zeros for the rest.
int NET_SetPortConfig(LPCWSTR caller, HANDLE xcv, PORT_DATA_1* data) {
  DWORD needed = 0, status = 0;
  if (!XcvDataW(xcv, u"ConfigPort", reinterpret_cast<BYTE*>(data), sizeof *data, nullptr, 0, &needed,
                &status) ||
      status != ERROR_SUCCESS) {
    Dbg_TraceError(caller, u"ConfigPort error = %d", static_cast<int>(status ? status : GetLastError()));
    return 0;
  }
  return 1;
}

// Compares the stored hardware address with the one ARP gives for each own and gateway address. A
// match answers 0; no match, or an empty local list, answers 1. A missing "MacAddr" answers 0.
// Each local entry tried costs one ARP query, so the call can take a while.
int MISC_IsSameSegment(HANDLE printer) {
  constexpr LPCWSTR kName = u"MISC_IsSameSegment";
  Dbg_Trace(kName, u"In");
  BYTE mac[NET_MAC_BYTES] = {};
  if (!ReadMac(printer, mac)) {
    Dbg_TraceError(kName, u"GetPrinterData fail!");
    return 0;
  }
  Dbg_Trace(kName, u"mac addr %0x %0x %0x %0x %0x %0x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  if (AllZero(mac)) {
    Dbg_TraceError(kName, u"wrong MAC!");
    return 1;
  }
  char local[NET_LOCAL_LIST_ROOM][NET_IP_TEXT] = {};
  int count = MISC_GetHostIPAndGetway(local, NET_LOCAL_LIST_ROOM);
  for (int i = 0; i < count; ++i) {
    BYTE other[NET_MAC_BYTES] = {};
    // The printer's address is this computer's or a gateway's: it was
    // reached through a router.
    if (MISC_GetMacAddr(local[i], other) && std::memcmp(other, mac, NET_MAC_BYTES) == 0) {
      Dbg_Trace(kName, u"Out, rc = %d (%hs)", 0, local[i]);
      return 0;
    }
  }
  Dbg_Trace(kName, u"Out, rc = %d", 1);
  return 1;
}

// Looks up the address that the stored hardware address has now, writes it into the port's record
// and then notes it as "ServerPrinterIP". A shared connection, a printer that is not local and one
// without a stored "MacAddr" count as having nothing to correct and give 1. An all-zero hardware
// address, or one not found among the neighbours, gives 0.
int MISC_ChkAndModifyIP(HANDLE printer) {
  constexpr LPCWSTR kName = u"MISC_ChkAndModifyIP";
  Dbg_Trace(kName, u"In");
  std::vector<BYTE> buf;
  PRINTER_INFO_2W* info = PrinterInfo2(printer, buf);
  if (!info) {
    Dbg_TraceError(kName, u"GetPrinter fail!");
    return 0;
  }
  // Tested before the local attribute, so a printer that carries both is treated as a shared
  // connection and its port is not touched.
  if (info->Attributes & PRINTER_ATTRIBUTE_NETWORK) {
    Dbg_Trace(kName, u"PRINTER_ATTRIBUTE_NETWORK, Is connect share printer");
    return 1;
  }
  if (!(info->Attributes & PRINTER_ATTRIBUTE_LOCAL)) {
    Dbg_Trace(kName, u"not local printer");
    return 1;
  }
  BYTE mac[NET_MAC_BYTES] = {};
  if (!ReadMac(printer, mac)) {
    Dbg_TraceError(kName, u"GetPrinterData fail!");
    return 1;
  }
  if (AllZero(mac)) {
    Dbg_TraceError(kName, u"wrong MAC!");
    return 0;
  }
  char ip[NET_IP_TEXT] = {};
  if (!MISC_GetIPbyMAC(mac, ip)) {
    Dbg_TraceError(kName, u"wrong IP!");
    return 0;
  }
  HANDLE xcv = nullptr;
  PORT_DATA_1 data{};
  int rc = 0;
  if (ReadPrinterPort(kName, info, &xcv, &data)) {
    Dbg_Trace(kName, u"sztHostAddress = %s", data.sztHostAddress);
    WCHAR found[NET_IP_TEXT] = {};
    // Dotted text is plain ASCII, so widening each character is a full conversion. At most 15 are
    // copied, and the zero-filled array supplies the closing zero.
    for (int i = 0; ip[i] && i < NET_IP_TEXT - 1; ++i) found[i] = static_cast<WCHAR>(ip[i]);
    bool isAddress = false;
    // A dot marks the port's host as an address. A port set up with a plain name such as
    // "printer1" is left alone, because the name can still lead to the printer after its address
    // has changed.
    for (const WCHAR* p = data.sztHostAddress; *p && !isAddress; ++p) isAddress = *p == u'.';
    if (lstrcmpW(data.sztHostAddress, found) != 0 && isAddress) {
      Dbg_Trace(kName, u"ConfigPort, modify IP");
      StringCchCopyW(data.sztHostAddress, MAX_NETWORKNAME_LEN, found);
      // The printer data is written only after the port has accepted the record, so
      // "ServerPrinterIP" is not set to an address the port refused.
      if (NET_SetPortConfig(kName, xcv, &data)) {
        // Stored as the port keeps it: its length in bytes, no zero.
        DWORD bytes = static_cast<DWORD>(lstrlenW(found)) * sizeof(WCHAR);
        if (SetPrinterDataW(printer, u"ServerPrinterIP", REG_SZ, reinterpret_cast<const BYTE*>(found), bytes) !=
            ERROR_SUCCESS) {
          Dbg_TraceError(kName, u"SetPrinterData fail!");
        } else {
          rc = 1;
        }
      }
    } else {
      Dbg_Trace(kName, u"same IP or host name");
      rc = 1;
    }
  }
  if (xcv) ClosePrinter(xcv);
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

int MISC_ChkAndModifyByHandle(HANDLE printer, DWORD port) {
  constexpr LPCWSTR kName = u"MISC_ChkAndModifyByHandle";
  Dbg_Trace(kName, u"In");
  Dbg_Trace(kName, u"port = %d", static_cast<int>(port));
  std::vector<BYTE> buf;
  PRINTER_INFO_2W* info = PrinterInfo2(printer, buf);
  if (!info || !(info->Attributes & PRINTER_ATTRIBUTE_LOCAL)) {
    Dbg_Trace(kName, u"not local printer");
    return 0;
  }
  HANDLE xcv = nullptr;
  PORT_DATA_1 data{};
  int rc = 0;
  if (ReadPrinterPort(kName, info, &xcv, &data)) {
    // Reading the record is already a success: a port that has the wanted number, or uses neither
    // of the two protocols below, keeps this 1. Once a change is needed, the result of the write
    // replaces it.
    rc = 1;
    if (data.dwProtocol == PORT_PROTOCOL_RAWTCP) {
      if (data.dwPortNumber != port) {
        data.dwPortNumber = port;
        rc = NET_SetPortConfig(kName, xcv, &data);
      }
    } else if (data.dwProtocol == PORT_PROTOCOL_LPR) {
      if (data.dwPortNumber != port) {
        data.dwPortNumber = PORT_LPR_DEFAULT_PORT_NUMBER;
        rc = NET_SetPortConfig(kName, xcv, &data);
      }
    }
  }
  if (xcv) ClosePrinter(xcv);
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

int MISC_GetPrinterInfo(HANDLE printer, SHORT* flag, LPWSTR portName, DWORD cchPortName, LPWSTR address,
                        DWORD cchAddress) {
  constexpr LPCWSTR kName = u"MISC_GetPrinterInfo";
  Dbg_Trace(kName, u"In");
  // The outputs are cleared before anything can fail, so an early return leaves flag 0 and empty
  // texts. The arguments are validated only further down, which is why each pointer is tested
  // here.
  if (flag) *flag = 0;
  if (address && cchAddress) address[0] = 0;
  if (portName && cchPortName) portName[0] = 0;
  std::vector<BYTE> buf;
  PRINTER_INFO_2W* info = PrinterInfo2(printer, buf);
  if (!info || !flag || !portName || !cchPortName || !address || !cchAddress) {
    Dbg_TraceError(kName, u"GetPrinter fail!");
    return 0;
  }
  StringCchCopyW(portName, cchPortName, info->pPortName ? info->pPortName : u"");  // cut when longer
  Dbg_Trace(kName, u"pwPortName = %s", portName);
  if (info->Attributes & PRINTER_ATTRIBUTE_NETWORK) {
    *flag = 1;
    // The flag is 1 although the result is 0, because no port record was read. Callers have to
    // look at the flag separately from the result.
    Dbg_Trace(kName, u"Out, rc = %d", 0);
    return 0;
  }
  int rc = 0;
  if (info->Attributes & PRINTER_ATTRIBUTE_LOCAL) {
    HANDLE xcv = nullptr;
    PORT_DATA_1 data{};
    if (ReadPrinterPort(kName, info, &xcv, &data)) {
      // A cut address would name another host: refuse it whole.
      if (static_cast<DWORD>(lstrlenW(data.sztHostAddress)) >= cchAddress) {
        // With cchAddress 16, a host of 15 characters still passes and one of 16 is refused. The
        // refusal leaves the address empty, the flag 0 and the result 0.
        Dbg_TraceError(kName, u"address does not fit");
      } else {
        StringCchCopyW(address, cchAddress, data.sztHostAddress);
        Dbg_Trace(kName, u"pwPrinterIP = %s", address);
        // An empty host address still gives result 1, since the record was read, but the flag
        // stays 0.
        if (address[0]) {
          *flag = 1;
          Dbg_Trace(kName, u"check IP, Is network printer");
        }
        rc = 1;
      }
    }
    if (xcv) ClosePrinter(xcv);
  }
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

// Goes from printer name to port record, host address, echo and ARP, and stores the hardware
// address only when every step worked. Otherwise the value already stored stays as it was, and the
// caller learns of the failure only through the trace.
void MISC_SetMACbyIP(LPCWSTR printerName) {
  constexpr LPCWSTR kName = u"MISC_SetMACbyIP";
  Dbg_Trace(kName, u"In");
  HANDLE printer = nullptr;
  if (!printerName || !OpenPrinterW(printerName, &printer, nullptr)) {
    Dbg_TraceError(kName, u"OpenPrinter fail! error = %d", static_cast<int>(GetLastError()));
    return;
  }
  std::vector<BYTE> buf;
  PRINTER_INFO_2W* info = PrinterInfo2(printer, buf);
  HANDLE xcv = nullptr;
  PORT_DATA_1 data{};
  // The order matters: info is tested before it is used, and the port is opened only for a local
  // printer. xcv can thus be null or open inside this block, but it is open whenever the code gets
  // past it.
  if (!info || !(info->Attributes & PRINTER_ATTRIBUTE_LOCAL) || !ReadPrinterPort(kName, info, &xcv, &data)) {
    if (xcv) ClosePrinter(xcv);
    ClosePrinter(printer);
    Dbg_Trace(kName, u"Out");
    return;
  }
  // Closed before the ping, so the port's channel is not held through waits of up to a second per
  // request.
  ClosePrinter(xcv);
  // Two bytes for each wide character leave room for double-byte code pages. A text that does not
  // fit makes the conversion return 0 and is not cut.
  char ascii[MAX_NETWORKNAME_LEN * 2] = {};
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, data.sztHostAddress, -1, ascii, sizeof ascii,
                              nullptr, nullptr);
  if (n <= 0) {
    Dbg_TraceError(kName, u"convert to unicode fail! err code = %d", static_cast<int>(GetLastError()));
  } else {
    Dbg_Trace(kName, u"convert %d TCHAR to char!", n);
    // Both requests must be answered; one lost reply is enough to leave "MacAddr" unchanged.
    if (Ping(ascii, 2) != NET_PING_ALL_ANSWERED) {
      Dbg_Trace(kName, u"AsciiIP = %hs", ascii);
    } else {
      BYTE mac[NET_MAC_BYTES] = {};
      if (MISC_GetMacAddr(ascii, mac)) {
        Dbg_Trace(kName, u"MAC size %d", NET_MAC_BYTES);
        // Exactly 6 bytes are stored because ReadMac rejects a value of any other size.
        if (SetPrinterDataW(printer, u"MacAddr", REG_BINARY, mac, NET_MAC_BYTES) != ERROR_SUCCESS) {
          Dbg_TraceError(kName, u"SetPrinterData fail!");
        }
      } else {
        Dbg_TraceError(kName, u"MISC_GetMacAddr fail!");
      }
    }
  }
  ClosePrinter(printer);
  Dbg_Trace(kName, u"Out");
}
