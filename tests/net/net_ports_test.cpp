// The spooler's ports: the TCP/IP monitor's transceiver, file and USB ports,
// the port list, and transceiver handles beside printer handles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <plat/ports.h>
#include <plat/codepage.h>
#include <win/strsafe.h>
#include <win/winspool.h>

namespace {

// Builds a valid version 1 record, raw on 9100 unless told otherwise; fields not set here are
// zero. The refusal cases start from it and spoil one thing at a time, so the status can be put
// down to that one thing.
PORT_DATA_1 PortData(const char16_t* name, const char16_t* host, DWORD protocol = PORT_PROTOCOL_RAWTCP,
                     DWORD number = 9100, const char16_t* queue = u"") {
  PORT_DATA_1 pd{};
  StringCchCopyW(pd.sztPortName, MAX_PORTNAME_LEN, name);
  StringCchCopyW(pd.sztHostAddress, MAX_NETWORKNAME_LEN, host);
  StringCchCopyW(pd.sztQueue, MAX_QUEUENAME_LEN, queue);
  pd.dwVersion = 1;
  pd.dwProtocol = protocol;
  pd.cbSize = sizeof pd;
  pd.dwPortNumber = number;
  return pd;
}

// Returns null when the name opens nothing, which the tests use as a result in its own right. The
// access asked for here decides later whether AddPort and ConfigPort are allowed. The caller
// closes the handle with ClosePrinter.
HANDLE OpenXcv(const std::u16string& name, bool admin = true) {
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, admin ? SERVER_ACCESS_ADMINISTER : PRINTER_ACCESS_USE};
  HANDLE h = nullptr;
  return OpenPrinterW(name.c_str(), &h, &defaults) ? h : nullptr;
}

// The status of one command.
template <typename In>
DWORD Xcv(HANDLE h, const char16_t* cmd, In* in, BYTE* out = nullptr, DWORD cbOut = 0, DWORD* needed = nullptr) {
  // Two results are kept apart: the return value of XcvDataW says the command was delivered,
  // status says how it went. Starting at 0xFFFF keeps a status that was never written from looking
  // like success. A null input is sent with size 0, and the caller must then name the type, as in
  // Xcv<BYTE>.
  DWORD status = 0xFFFF, got = 0;
  EXPECT_TRUE(XcvDataW(h, cmd, reinterpret_cast<BYTE*>(in), in ? sizeof *in : 0, out, cbOut,
                       needed ? needed : &got, &status));
  return status;
}

// A false result covers every status but success, so out is to be read only after true.
bool GetConfig(HANDLE h, PORT_DATA_1* out) {
  CONFIG_INFO_DATA_1 request{};
  request.dwVersion = 1;
  return Xcv(h, u"GetConfigInfo", &request, reinterpret_cast<BYTE*>(out), sizeof *out) == ERROR_SUCCESS;
}

// The copy is there because Xcv takes a pointer to non-const data. The monitor handle is closed
// before the status is judged, so a refused port leaves no handle open.
bool AddTcpPort(const PORT_DATA_1& pd) {
  HANDLE m = OpenXcv(u",XcvMonitor Standard TCP/IP Port");
  if (!m) return false;
  PORT_DATA_1 copy = pd;
  DWORD status = Xcv(m, u"AddPort", &copy);
  ClosePrinter(m);
  return status == ERROR_SUCCESS;
}

// The usual two calls: the first learns the size, the second fills the buffer. With no ports the
// first call succeeds and needed stays 0, so only a failure is checked for its error code.
std::vector<std::u16string> PortNames() {
  DWORD needed = 0, returned = 0;
  if (!EnumPortsW(nullptr, 1, nullptr, 0, &needed, &returned)) {
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  }
  std::vector<BYTE> buf(needed);
  EXPECT_TRUE(EnumPortsW(nullptr, 1, buf.data(), needed, &needed, &returned));
  std::vector<std::u16string> names;
  // The names point into buf, which ends with this function, so each is copied into a string of
  // its own.
  for (DWORD i = 0; i < returned; ++i) names.emplace_back(reinterpret_cast<PORT_INFO_1W*>(buf.data())[i].pName);
  return names;
}

// The casts only satisfy the structure's non-const members. Returns the new printer's handle,
// which the caller must close; deleting the printer does not do that.
HANDLE AddPrinter(const char16_t* name, const char16_t* port) {
  PRINTER_INFO_2W info{};
  info.pPrinterName = const_cast<LPWSTR>(name);
  info.pDriverName = const_cast<LPWSTR>(u"Quorlen GDI");
  info.pPortName = const_cast<LPWSTR>(port);
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  return AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
}

// Follows one port from creation to deletion. The exact port lists compared here and in the tests
// below hold only if each test starts with no ports.
TEST(NetPorts, TcpPortLifeThroughTheTransceiver) {
  ASSERT_TRUE(AddTcpPort(PortData(u"IP_10.0.0.7", u"10.0.0.7")));

  HANDLE port = OpenXcv(u",XcvPort IP_10.0.0.7");
  ASSERT_NE(port, nullptr);
  PORT_DATA_1 pd{};
  ASSERT_TRUE(GetConfig(port, &pd));
  EXPECT_EQ(std::u16string(pd.sztPortName), u"IP_10.0.0.7");
  EXPECT_EQ(std::u16string(pd.sztHostAddress), u"10.0.0.7");
  EXPECT_EQ(pd.dwProtocol, PORT_PROTOCOL_RAWTCP);
  EXPECT_EQ(pd.dwPortNumber, 9100u);
  EXPECT_EQ(pd.cbSize, sizeof(PORT_DATA_1));

  // Changed and read back, also through a second handle.
  StringCchCopyW(pd.sztHostAddress, MAX_NETWORKNAME_LEN, u"10.0.0.8");
  // Edits the record that was read back, so ConfigPort gets the port's own name and valid values
  // in the fields that do not change.
  pd.dwPortNumber = 9101;
  EXPECT_EQ(Xcv(port, u"ConfigPort", &pd), ERROR_SUCCESS);
  // The name differs in case and the handle has no administer access: ports are found regardless
  // of case, and reading the settings needs no special right.
  HANDLE again = OpenXcv(u",XcvPort ip_10.0.0.7", false);
  ASSERT_NE(again, nullptr);
  PORT_DATA_1 back{};
  ASSERT_TRUE(GetConfig(again, &back));
  EXPECT_EQ(std::u16string(back.sztHostAddress), u"10.0.0.8");
  EXPECT_EQ(back.dwPortNumber, 9101u);
  WCHAR ip[64] = {};
  DWORD needed = 0;
  EXPECT_EQ(Xcv<BYTE>(again, u"IPAddress", nullptr, reinterpret_cast<BYTE*>(ip), sizeof ip, &needed),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(ip), u"10.0.0.8");
  // Eight characters and the closing zero, 18 bytes in all.
  EXPECT_EQ(needed, 9u * sizeof(WCHAR));

  // Transceiver handles are no printers, and ClosePrinter closes them once.
  DWORD infoNeeded = 0;
  EXPECT_FALSE(GetPrinterW(again, 2, nullptr, 0, &infoNeeded));
  EXPECT_TRUE(ClosePrinter(again));
  EXPECT_FALSE(ClosePrinter(again));

  EXPECT_EQ(PortNames(), std::vector<std::u16string>{u"IP_10.0.0.7"});
  DELETE_PORT_DATA_1 del{};
  StringCchCopyW(del.psztPortName, MAX_PORTNAME_LEN, u"IP_10.0.0.7");
  del.dwVersion = 1;
  // The handle stays open across the deletion. Commands through it then report that the port is
  // not found, but it is still a handle and must still be closed.
  EXPECT_EQ(Xcv(port, u"DeletePort", &del), ERROR_SUCCESS);
  EXPECT_TRUE(PortNames().empty());
  EXPECT_EQ(Xcv(port, u"ConfigPort", &pd), ERROR_FILE_NOT_FOUND);  // the port is gone
  EXPECT_TRUE(ClosePrinter(port));
}

// The two ports must come out unchanged, which the reads at the end confirm after all the
// refusals.
TEST(NetPorts, TransceiverRefusals) {
  ASSERT_TRUE(AddTcpPort(PortData(u"IP_A", u"10.0.0.1")));
  ASSERT_TRUE(AddTcpPort(PortData(u"IP_B", u"10.0.0.2")));
  HANDLE monitor = OpenXcv(u",XcvMonitor Standard TCP/IP Port");
  HANDLE user = OpenXcv(u",XcvPort IP_A", false);
  HANDLE admin = OpenXcv(u",XcvPort IP_A");
  ASSERT_TRUE(monitor && user && admin);

  PORT_DATA_1 unterminated = PortData(u"IP_C", u"10.0.0.3");
  // Fills the whole array, so no zero is left to end the text. The monitor has to notice this
  // within the array's bounds.
  for (WCHAR& c : unterminated.sztHostAddress) c = u'1';
  PORT_DATA_1 badVersion = PortData(u"IP_C", u"10.0.0.3");
  badVersion.dwVersion = 2;
  PORT_DATA_1 lprNoQueue = PortData(u"IP_C", u"10.0.0.3", PORT_PROTOCOL_LPR, 515);
  // The order of the checks shows in the first and third rows: AddPort through a port handle is
  // denied for lack of access first, and only with access is the wrong kind of handle reported.
  // The duplicate differs from IP_A in case alone, and 65536 is the first number that does not fit
  // 16 bits.
  struct Case {
    const char* what;
    HANDLE h;
    const char16_t* cmd;
    PORT_DATA_1 data;
    DWORD status;
  } cases[] = {
      {"add without administer access", user, u"AddPort", PortData(u"IP_C", u"10.0.0.3"), ERROR_ACCESS_DENIED},
      {"config without administer access", user, u"ConfigPort", PortData(u"IP_A", u"10.0.0.9"),
       ERROR_ACCESS_DENIED},
      {"add through a port handle", admin, u"AddPort", PortData(u"IP_C", u"10.0.0.3"), ERROR_INVALID_PARAMETER},
      {"duplicate name", monitor, u"AddPort", PortData(u"ip_a", u"10.0.0.3"), ERROR_ALREADY_EXISTS},
      {"host without its zero", monitor, u"AddPort", unterminated, ERROR_INVALID_PARAMETER},
      {"empty host", monitor, u"AddPort", PortData(u"IP_C", u""), ERROR_INVALID_PARAMETER},
      {"version 2", monitor, u"AddPort", badVersion, ERROR_INVALID_PARAMETER},
      {"protocol 3", monitor, u"AddPort", PortData(u"IP_C", u"10.0.0.3", 3), ERROR_INVALID_PARAMETER},
      {"port number 0", monitor, u"AddPort", PortData(u"IP_C", u"10.0.0.3", 1, 0), ERROR_INVALID_PARAMETER},
      {"port number 65536", monitor, u"AddPort", PortData(u"IP_C", u"10.0.0.3", 1, 65536),
       ERROR_INVALID_PARAMETER},
      {"LPR without queue", monitor, u"AddPort", lprNoQueue, ERROR_INVALID_PARAMETER},
      {"comma in the name", monitor, u"AddPort", PortData(u"IP,C", u"10.0.0.3"), ERROR_INVALID_PARAMETER},
      {"config of another port", admin, u"ConfigPort", PortData(u"IP_B", u"10.0.0.9"), ERROR_INVALID_PARAMETER},
      {"unknown command", admin, u"Frobnicate", PortData(u"IP_A", u"10.0.0.9"), ERROR_NOT_SUPPORTED},
  };
  // Taken by non-const reference because Xcv wants a pointer it could write through.
  for (auto& c : cases) {
    EXPECT_EQ(Xcv(c.h, c.cmd, &c.data), c.status) << c.what;
  }
  // Short records are refused rather than read past.
  DWORD status = 0, needed = 0;
  // The record itself is valid and only the size given is 4 bytes short, so the size must be what
  // is refused. XcvDataW is called directly because Xcv always passes the full size. The call
  // succeeds; the refusal is in status.
  PORT_DATA_1 pd = PortData(u"IP_C", u"10.0.0.3");
  ASSERT_TRUE(XcvDataW(monitor, u"AddPort", reinterpret_cast<BYTE*>(&pd), sizeof pd - 4, nullptr, 0, &needed,
                       &status));
  EXPECT_EQ(status, ERROR_INVALID_PARAMETER);
  // An answer that does not fit says what it needs and writes nothing.
  CONFIG_INFO_DATA_1 request{};
  request.dwVersion = 1;
  // The fill pattern makes even a partial write into the short buffer visible.
  std::vector<BYTE> small(100, 0xAB);
  EXPECT_EQ(Xcv(user, u"GetConfigInfo", &request, small.data(), static_cast<DWORD>(small.size()), &needed),
            ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, sizeof(PORT_DATA_1));
  EXPECT_EQ(small, std::vector<BYTE>(100, 0xAB));

  PORT_DATA_1 a{};
  ASSERT_TRUE(GetConfig(admin, &a));
  EXPECT_EQ(std::u16string(a.sztHostAddress), u"10.0.0.1");  // no refused change went through
  // IP_C is absent, so none of the refused additions left a port behind.
  EXPECT_EQ(PortNames(), (std::vector<std::u16string>{u"IP_A", u"IP_B"}));
  for (HANDLE h : {monitor, user, admin}) EXPECT_TRUE(ClosePrinter(h));
}

// Adds one port of each kind and keeps them for all the steps below, so their order matters: the
// printer must exist before the busy check and be gone before IP_X can be deleted.
TEST(NetPorts, FileAndUsbPortsAndNamesThatOpenNothing) {
  PORT_INFO_1W usb{const_cast<LPWSTR>(u"USB001")};
  PORT_INFO_1W file{const_cast<LPWSTR>(u"/tmp/out.prn")};
  ASSERT_TRUE(AddPortExW(nullptr, 1, reinterpret_cast<BYTE*>(&usb), const_cast<LPWSTR>(PORT_MONITOR_USB)));
  ASSERT_TRUE(AddPortExW(nullptr, 1, reinterpret_cast<BYTE*>(&file), const_cast<LPWSTR>(PORT_MONITOR_LOCAL)));
  EXPECT_FALSE(AddPortExW(nullptr, 1, reinterpret_cast<BYTE*>(&usb), const_cast<LPWSTR>(PORT_MONITOR_USB)));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  PORT_INFO_1W tcp{const_cast<LPWSTR>(u"IP_X")};
  // A TCP/IP port cannot be added by name alone, as it needs a host; AddTcpPort passes the full
  // record through the transceiver instead.
  EXPECT_FALSE(AddPortExW(nullptr, 1, reinterpret_cast<BYTE*>(&tcp), const_cast<LPWSTR>(PORT_MONITOR_TCPIP)));
  ASSERT_TRUE(AddTcpPort(PortData(u"IP_X", u"printer-7")));

  DWORD needed = 0, returned = 0;
  // The result is ignored because this call is only made to learn the size.
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &returned);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(EnumPortsW(nullptr, 2, buf.data(), needed, &needed, &returned));
  ASSERT_EQ(returned, 3u);
  auto* info = reinterpret_cast<PORT_INFO_2W*>(buf.data());
  // The list is in name order, not the order of adding: USB001 was added first and comes last.
  EXPECT_EQ(std::u16string(info[0].pPortName), u"/tmp/out.prn");
  EXPECT_EQ(std::u16string(info[0].pMonitorName), PORT_MONITOR_LOCAL);
  EXPECT_EQ(std::u16string(info[1].pPortName), u"IP_X");
  EXPECT_EQ(std::u16string(info[1].pMonitorName), PORT_MONITOR_TCPIP);
  // A bit test, since the type is a set of flags and others may be set too.
  EXPECT_TRUE(info[1].fPortType & PORT_TYPE_NET_ATTACHED);
  EXPECT_EQ(std::u16string(info[2].pMonitorName), PORT_MONITOR_USB);

  // The device a USB port stands for.
  EXPECT_FALSE(plat::GetUsbPortDevice(u"USB001"));
  // Before this call the port has no device. Setting it as usb001 and reading it as USB001 shows
  // that case does not matter here either.
  ASSERT_TRUE(plat::SetUsbPortDevice(u"usb001", {0x1234, 0x5678, "SN-42"}));
  auto device = plat::GetUsbPortDevice(u"USB001");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->vendorId, 0x1234);
  EXPECT_EQ(device->productId, 0x5678);
  EXPECT_EQ(device->serialNumber, "SN-42");
  EXPECT_FALSE(plat::SetUsbPortDevice(u"IP_X", {1, 2, ""}));  // not a USB port

  // Only standard TCP/IP ports have a transceiver; printers keep opening.
  HANDLE printer = AddPrinter(u"Office", u"IP_X");
  ASSERT_NE(printer, nullptr);
  // A USB port, a file port, a TCP/IP port that does not exist, another monitor, and a prefix that
  // is neither XcvPort nor XcvMonitor.
  for (const char16_t* name : {u",XcvPort USB001", u",XcvPort /tmp/out.prn", u",XcvPort IP_Y",
                               u",XcvMonitor Local Port", u",Xcv IP_X"}) {
    EXPECT_EQ(OpenXcv(name), nullptr) << plat::ToUtf8(name);
  }
  HANDLE xcv = OpenXcv(u",XcvPort IP_X");
  ASSERT_NE(xcv, nullptr);
  HANDLE reopened = nullptr;
  EXPECT_TRUE(OpenPrinterW(u"office", &reopened, nullptr));

  // A port in use stays.
  EXPECT_FALSE(DeletePortW(nullptr, nullptr, const_cast<LPWSTR>(u"IP_X")));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  // Deleting the printer frees the port even though its two handles and the transceiver's are
  // still open, so the port deletion that follows succeeds.
  EXPECT_TRUE(DeletePrinter(printer));
  EXPECT_TRUE(DeletePortW(nullptr, nullptr, const_cast<LPWSTR>(u"IP_X")));
  EXPECT_TRUE(DeletePortW(nullptr, nullptr, const_cast<LPWSTR>(u"USB001")));
  EXPECT_FALSE(DeletePortW(nullptr, nullptr, const_cast<LPWSTR>(u"USB001")));
  EXPECT_EQ(PortNames(), std::vector<std::u16string>{u"/tmp/out.prn"});
  // Handles whose printer or port has been deleted still close successfully, once each.
  for (HANDLE h : {xcv, printer, reopened}) EXPECT_TRUE(ClosePrinter(h));
}

}  // namespace
