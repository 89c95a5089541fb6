// The network helpers that work on a printer and its port, where no packet
// has to leave the process: port number correction, the port's address,
// and the early answers of the segment check and the address correction.
#include <gtest/gtest.h>

#include <string>

#include <support/net.h>
#include <win/strsafe.h>
#include <win/winspool.h>

#include "printer_fixture.h"

namespace {

struct PortSpec {
  DWORD protocol;
  DWORD number;
};

struct Made {
  HANDLE printer;
  std::u16string port;
};

// A printer on a port of the kind given: the TCP/IP port of host, or a file
// port.
Made MakePrinter(const std::u16string& name, DWORD attributes, const PortSpec* tcp,
                 const std::string& host = "10.1.2.3") {
  std::u16string port;
  if (tcp) {
    port = testprinter::TcpPort(host, tcp->protocol, tcp->number);
  } else {
    port = u"/tmp/" + name + u".prn";
    PORT_INFO_1W info{port.data()};
    EXPECT_TRUE(AddPortExW(nullptr, 1, reinterpret_cast<BYTE*>(&info), const_cast<LPWSTR>(PORT_MONITOR_LOCAL)));
  }
  return {testprinter::Add(name, port, attributes), port};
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
    int i = static_cast<int>(&c - cases);
    // A host of its own for each printer, so that no two share a port.
    Made p = MakePrinter(c.name, c.attributes, c.port, "10.1.2." + std::to_string(10 + i));
    ASSERT_NE(p.printer, nullptr);
    EXPECT_EQ(MISC_ChkAndModifyByHandle(p.printer, c.wanted), c.rc) << i;
    if (c.port) {
      EXPECT_EQ(testprinter::TcpPortData(p.port).dwPortNumber, c.after) << i;
    }
    ClosePrinter(p.printer);
  }
}

TEST(NetPrinter, PortNameAndAddress) {
  const PortSpec raw{PORT_PROTOCOL_RAWTCP, 9100};
  HANDLE tcp = MakePrinter(u"Tcp", PRINTER_ATTRIBUTE_LOCAL, &raw, "10.1.2.3").printer;
  HANDLE file = MakePrinter(u"File", PRINTER_ATTRIBUTE_LOCAL, nullptr).printer;
  HANDLE shared = MakePrinter(u"Shared", PRINTER_ATTRIBUTE_NETWORK, &raw).printer;
  ASSERT_TRUE(tcp && file && shared);

  SHORT flag = -1;
  WCHAR port[64], address[64];
  EXPECT_EQ(MISC_GetPrinterInfo(tcp, &flag, port, 64, address, 64), 1);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(std::u16string(port), u"IP_10.1.2.3");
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
  Made made = MakePrinter(u"Local", PRINTER_ATTRIBUTE_LOCAL, &raw);
  HANDLE local = made.printer;
  HANDLE shared = MakePrinter(u"Shared", PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_NETWORK, &raw).printer;
  HANDLE remote = MakePrinter(u"Remote", 0, &raw).printer;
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
  EXPECT_EQ(std::u16string(testprinter::TcpPortData(made.port).sztHostAddress), u"10.1.2.3");
  for (HANDLE h : {local, shared, remote}) ClosePrinter(h);
}

}  // namespace
