// The network helpers that work on a printer and its port, where no packet
// has to leave the process: port number correction, the port's address,
// and the early answers of the segment check and the address correction.
#include <gtest/gtest.h>

#include <string>

#include <support/net.h>
#include <win/strsafe.h>
#include <win/winspool.h>

namespace {

struct PortSpec {
  DWORD protocol;
  DWORD number;
};

// A printer on a port of the kind given: a TCP/IP port "IP_<name>" with
// host, or a file port.
HANDLE MakePrinter(const char16_t* name, DWORD attributes, const PortSpec* tcp, const char16_t* host = u"10.1.2.3") {
  std::u16string port = std::u16string(u"IP_") + name;
  if (tcp) {
    PORT_DATA_1 pd{};
    StringCchCopyW(pd.sztPortName, MAX_PORTNAME_LEN, port.c_str());
    StringCchCopyW(pd.sztHostAddress, MAX_NETWORKNAME_LEN, host);
    StringCchCopyW(pd.sztQueue, MAX_QUEUENAME_LEN, u"lp");
    pd.dwVersion = 1;
    pd.dwProtocol = tcp->protocol;
    pd.dwPortNumber = tcp->number;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    HANDLE m = nullptr;
    DWORD needed = 0, status = 1;
    EXPECT_TRUE(OpenPrinterW(u",XcvMonitor Standard TCP/IP Port", &m, &admin));
    EXPECT_TRUE(XcvDataW(m, u"AddPort", reinterpret_cast<BYTE*>(&pd), sizeof pd, nullptr, 0, &needed, &status));
    EXPECT_EQ(status, ERROR_SUCCESS);
    ClosePrinter(m);
  } else {
    port = std::u16string(u"/tmp/") + name + u".prn";
    PORT_INFO_1W info{port.data()};
    EXPECT_TRUE(AddPortExW(nullptr, 1, reinterpret_cast<BYTE*>(&info), const_cast<LPWSTR>(PORT_MONITOR_LOCAL)));
  }
  PRINTER_INFO_2W info{};
  info.pPrinterName = const_cast<LPWSTR>(name);
  info.pDriverName = const_cast<LPWSTR>(u"Quorlen GDI");
  info.pPortName = port.data();
  info.Attributes = attributes;
  return AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
}

PORT_DATA_1 PortOf(const std::u16string& port) {
  PORT_DATA_1 pd{};
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  HANDLE x = nullptr;
  std::u16string name = u",XcvPort " + port;
  EXPECT_TRUE(OpenPrinterW(name.c_str(), &x, &admin));
  CONFIG_INFO_DATA_1 request{};
  request.dwVersion = 1;
  DWORD needed = 0, status = 1;
  XcvDataW(x, u"GetConfigInfo", reinterpret_cast<BYTE*>(&request), sizeof request, reinterpret_cast<BYTE*>(&pd),
           sizeof pd, &needed, &status);
  EXPECT_EQ(status, ERROR_SUCCESS);
  ClosePrinter(x);
  return pd;
}

void SetMac(HANDLE printer, std::initializer_list<BYTE> bytes) {
  std::basic_string<BYTE> value(bytes);
  ASSERT_EQ(SetPrinterDataW(printer, u"MacAddr", REG_BINARY, value.data(), static_cast<DWORD>(value.size())),
            ERROR_SUCCESS);
}

TEST(NetPrinter, PortNumberFollowsTheWantedOne) {
  const PortSpec raw9100{PORT_PROTOCOL_RAWTCP, 9100}, raw9101{PORT_PROTOCOL_RAWTCP, 9101},
      lpr{PORT_PROTOCOL_LPR, 515};
  struct Case {
    const char16_t* name;
    DWORD attributes;
    const PortSpec* port;
    DWORD wanted;
    int rc;
    DWORD after;  // port number afterwards (TCP/IP ports)
  } cases[] = {
      {u"Raw", PRINTER_ATTRIBUTE_LOCAL, &raw9100, 9101, 1, 9101},
      {u"RawSame", PRINTER_ATTRIBUTE_LOCAL, &raw9101, 9101, 1, 9101},
      {u"Lpr", PRINTER_ATTRIBUTE_LOCAL, &lpr, 9101, 1, 515},
      {u"OutOfRange", PRINTER_ATTRIBUTE_LOCAL, &raw9100, 70000, 0, 9100},
      {u"NotLocal", 0, &raw9100, 9101, 0, 9100},
      {u"FilePort", PRINTER_ATTRIBUTE_LOCAL, nullptr, 9101, 0, 0},
  };
  for (const Case& c : cases) {
    HANDLE p = MakePrinter(c.name, c.attributes, c.port);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MISC_ChkAndModifyByHandle(p, c.wanted), c.rc) << static_cast<int>(&c - cases);
    if (c.port) {
      EXPECT_EQ(PortOf(std::u16string(u"IP_") + c.name).dwPortNumber, c.after);
    }
    ClosePrinter(p);
  }
}

TEST(NetPrinter, PortNameAndAddress) {
  const PortSpec raw{PORT_PROTOCOL_RAWTCP, 9100};
  HANDLE tcp = MakePrinter(u"Tcp", PRINTER_ATTRIBUTE_LOCAL, &raw, u"10.1.2.3");
  HANDLE file = MakePrinter(u"File", PRINTER_ATTRIBUTE_LOCAL, nullptr);
  HANDLE shared = MakePrinter(u"Shared", PRINTER_ATTRIBUTE_NETWORK, &raw);
  ASSERT_TRUE(tcp && file && shared);

  SHORT flag = -1;
  WCHAR port[64], address[64];
  EXPECT_EQ(MISC_GetPrinterInfo(tcp, &flag, port, 64, address, 64), 1);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(std::u16string(port), u"IP_Tcp");
  EXPECT_EQ(std::u16string(address), u"10.1.2.3");

  EXPECT_EQ(MISC_GetPrinterInfo(file, &flag, port, 64, address, 64), 0);  // no transceiver answers
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(std::u16string(port), u"/tmp/File.prn");

  EXPECT_EQ(MISC_GetPrinterInfo(shared, &flag, port, 64, address, 64), 0);
  EXPECT_EQ(flag, 1);

  // Buffers are bounds: the port name is cut, an address that does not fit
  // is refused whole.
  WCHAR shortPort[4], shortAddress[8];
  EXPECT_EQ(MISC_GetPrinterInfo(tcp, &flag, shortPort, 4, shortAddress, 8), 0);
  EXPECT_EQ(std::u16string(shortPort), u"IP_");
  EXPECT_EQ(std::u16string(shortAddress), u"");
  for (HANDLE h : {tcp, file, shared}) ClosePrinter(h);
}

TEST(NetPrinter, AnswersBeforeAnyNetworkIsAsked) {
  const PortSpec raw{PORT_PROTOCOL_RAWTCP, 9100};
  HANDLE local = MakePrinter(u"Local", PRINTER_ATTRIBUTE_LOCAL, &raw);
  HANDLE shared = MakePrinter(u"Shared", PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_NETWORK, &raw);
  HANDLE remote = MakePrinter(u"Remote", 0, &raw);
  ASSERT_TRUE(local && shared && remote);

  // Without "MacAddr": not on the segment, and nothing to correct.
  EXPECT_EQ(MISC_IsSameSegment(local), 0);
  EXPECT_EQ(MISC_ChkAndModifyIP(local), 1);
  // A value of another size is no hardware address either.
  SetMac(local, {1, 2, 3, 4});
  EXPECT_EQ(MISC_IsSameSegment(local), 0);
  // All zero: "wrong MAC!": taken to be on the segment, but no correction.
  SetMac(local, {0, 0, 0, 0, 0, 0});
  EXPECT_EQ(MISC_IsSameSegment(local), 1);
  EXPECT_EQ(MISC_ChkAndModifyIP(local), 0);
  // Shared network and non-local printers are left alone.
  EXPECT_EQ(MISC_ChkAndModifyIP(shared), 1);
  EXPECT_EQ(MISC_ChkAndModifyIP(remote), 1);
  EXPECT_EQ(std::u16string(PortOf(u"IP_Local").sztHostAddress), u"10.1.2.3");
  for (HANDLE h : {local, shared, remote}) ClosePrinter(h);
}

}  // namespace
