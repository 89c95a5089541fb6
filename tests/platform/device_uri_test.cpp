// Device URIs as CUPS users write them: what the one parser accepts (with
// the fields it reads), what it refuses (and says why), that what it writes
// reads back the same; and USB ports that name their device by serial
// number alone or by the make and model of its device ID, down to the
// bytes reaching the simulated device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <plat/codepage.h>
#include <plat/device_uri.h>
#include <plat/portsink.h>
#include <plat/usb.h>
#include <win/winspool.h>
#include <win/winspool_ports.h>

#include "printer_fixture.h"

namespace {

using Scheme = plat::DeviceUri::Scheme;

// The outcome one URI must parse to. Parts a scheme does not use stay at their empty values: a
// file or USB case expects port 0 and an empty host, and a socket case expects an empty queue and
// a USB identity of zeros and empty strings.
struct Fields {
  Scheme scheme;
  std::string path, host;
  std::uint16_t port;
  std::string queue;
  plat::UsbDeviceIdentity usb;
};

// Compares field by field with EXPECT rather than ASSERT, so one wrong URI reports each field that
// differs. It runs twice per case, on the first parse and on the parse of the rewritten text,
// which makes a field lost in writing show up as well as one misread.
void ExpectFields(const plat::DeviceUri& u, const Fields& f) {
  EXPECT_EQ(u.scheme, f.scheme);
  EXPECT_EQ(u.path, f.path);
  EXPECT_EQ(u.host, f.host);
  EXPECT_EQ(u.port, f.port);
  EXPECT_EQ(u.queue, f.queue);
  EXPECT_EQ(u.usb.vendorId, f.usb.vendorId);
  EXPECT_EQ(u.usb.productId, f.usb.productId);
  EXPECT_EQ(u.usb.serialNumber, f.usb.serialNumber);
  EXPECT_EQ(u.usb.make, f.usb.make);
  EXPECT_EQ(u.usb.model, f.usb.model);
}

// Builds an identity in the member order of the aggregate. In the tables below, 0 for both IDs or
// an empty string means "not named", so Usb(0, 0, "S1") asks for a serial number alone.
plat::UsbDeviceIdentity Usb(std::uint16_t v, std::uint16_t p, std::string serial, std::string make = "",
                            std::string model = "") {
  return {v, p, std::move(serial), std::move(make), std::move(model)};
}

TEST(DeviceUri, WhatIsAcceptedAndItsFields) {
  const struct {
    std::string text;
    Fields want;
    std::string written;  // FormatDeviceUri of the record
  } kCases[] = {
      {"socket://10.0.0.5", {Scheme::kSocket, "", "10.0.0.5", 9100, "", {}}, "socket://10.0.0.5:9100"},
      {"socket://printer-1.example:9101", {Scheme::kSocket, "", "printer-1.example", 9101, "", {}},
       "socket://printer-1.example:9101"},
      {"SOCKET://host/", {Scheme::kSocket, "", "host", 9100, "", {}}, "socket://host:9100"},
      {"socket://[::1]", {Scheme::kSocket, "", "::1", 9100, "", {}}, "socket://[::1]:9100"},
      {"socket://[fe80::1]:65535", {Scheme::kSocket, "", "fe80::1", 65535, "", {}}, "socket://[fe80::1]:65535"},
      {"lpd://host/queue1", {Scheme::kLpd, "", "host", 515, "queue1", {}}, "lpd://host/queue1"},
      {"lpd://[::1]:1515/raw%21q", {Scheme::kLpd, "", "::1", 1515, "raw!q", {}}, "lpd://[::1]:1515/raw!q"},
      {"usb://1a2b:3C4D", {Scheme::kUsb, "", "", 0, "", Usb(0x1a2b, 0x3c4d, "")}, "usb://1a2b:3c4d"},
      {"usb://1a2b:3c4d?serial=QL42", {Scheme::kUsb, "", "", 0, "", Usb(0x1a2b, 0x3c4d, "QL42")},
       "usb://1a2b:3c4d?serial=QL42"},
      {"usb://?serial=QL42", {Scheme::kUsb, "", "", 0, "", Usb(0, 0, "QL42")}, "usb://?serial=QL42"},
      {"usb://Quorlen/QL-2200dn?serial=QLVP0001",
       {Scheme::kUsb, "", "", 0, "", Usb(0, 0, "QLVP0001", "Quorlen", "QL-2200dn")},
       "usb://Quorlen/QL-2200dn?serial=QLVP0001"},
      {"usb://HP/LaserJet%201020", {Scheme::kUsb, "", "", 0, "", Usb(0, 0, "", "HP", "LaserJet 1020")},
       "usb://HP/LaserJet%201020"},
      {"usb://Acme%20Corp/Model%2F9?serial=A%26B",
       {Scheme::kUsb, "", "", 0, "", Usb(0, 0, "A&B", "Acme Corp", "Model/9")},
       "usb://Acme%20Corp/Model%2F9?serial=A%26B"},
      {"file:///tmp/out.prn", {Scheme::kFile, "/tmp/out.prn", "", 0, "", {}}, "file:///tmp/out.prn"},
      {"file:/tmp/out.prn", {Scheme::kFile, "/tmp/out.prn", "", 0, "", {}}, "file:///tmp/out.prn"},
      {"file:///tmp/my%20job%3F.prn", {Scheme::kFile, "/tmp/my job?.prn", "", 0, "", {}},
       "file:///tmp/my%20job%3F.prn"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string reason;
    auto uri = plat::ParseDeviceUri(c.text, &reason);
    // ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(uri) << reason;
    ExpectFields(*uri, c.want);
    std::string written = plat::FormatDeviceUri(*uri);
    EXPECT_EQ(written, c.written);
    auto again = plat::ParseDeviceUri(written, &reason);
    ASSERT_TRUE(again) << reason;
    ExpectFields(*again, c.want);
  }
}

TEST(DeviceUri, RefusalsSayWhatIsWrong) {
  const struct {
    std::string text;
    std::string because;  // a piece of the reason
  } kCases[] = {
      {"", "empty"},
      {"printer.local", "no scheme"},
      {"ipp://printer.local/ipp/print", "raw TCP"},
      {"ipps://printer.local/ipp/print", "not over IPP"},
      {"dnssd://Office._ipp._tcp.local/", "dnssd:// is not a port"},
      {"http://host/", "unknown scheme \"http\""},
      {"socket:host", "needs \"//\""},
      {"socket://", "no host"},
      {"socket://bad_host", "bad host \"bad_host\""},
      {"socket://h:0", "bad port number \"0\""},
      {"socket://h:65536", "bad port number"},
      {"socket://h:", "bad port number \"\""},
      {"socket://h:9100/queue", "takes no path"},
      {"socket://h?waiteof=false", "takes no options"},
      {"socket://::1", "in brackets"},
      {"socket://[::1", "no closing"},
      {"socket://[zz]", "\"zz\" is not an IPv6 address"},
      {"socket://[1::2::3]", "not an IPv6 address"},
      {"socket://[::1]9100", "only \":PORT\""},
      {"socket://" + std::string(49, 'h'), "longer than 48"},
      {"lpd://host", "needs a queue"},
      {"lpd://host/", "needs a queue"},
      {"lpd://host/a%20b", "holds a space"},
      {"lpd://host/" + std::string(33, 'q'), "longer than 32"},
      {"lpd://host/q?format=l", "takes no options"},
      {"usb://", "names no device"},
      {"usb://nothing", "neither VVVV:PPPP"},
      {"usb://1a2b:3c4dx", "neither VVVV:PPPP"},
      {"usb://0000:0000", "names no device"},
      {"usb://1a2b:3c4d?serial=", "serial number must have 1 to"},
      {"usb://1a2b:3c4d?location=1", "only ?serial=SERIAL, not \"location=1\""},
      {"usb://HP/Officejet?serial=CN1&interface=1", "leave \"interface=1\" out"},
      {"usb://Make/Model?serial=A&serial=B", "one serial number"},
      {"usb://Make/", "model must have 1 to"},
      {"usb:///Model", "make must have 1 to"},
      {"usb://Make/Mod%2", "not followed by two hexadecimal digits"},
      {"usb://Make/Mod%0Ael", "control character"},
      {"usb://Make/" + std::string(127, 'm'), "1 to 126"},
      {"usb://HP/LaserJet 1020", "space at position 18"},
      {"file://relative", "names no host (\"relative\")"},
      {"file://host/tmp/x", "names no host"},
      {"file:relative", "absolute path"},
      {"file:///tmp/a%00b", "control character"},
      {"file:///" + std::string(259, 'p'), "longer than 259"},
      {"file:///tmp/x#frag", "\"#\""},
      {"socket://h\n", "control character"},
      {"usb://?serial=" + std::string(2048, 'S'), "longer than 2048"},
  };
  for (const auto& c : kCases) {
    // Declared inside the loop, so text left by an earlier refusal cannot satisfy the search for
    // this one.
    std::string reason;
    EXPECT_FALSE(plat::ParseDeviceUri(c.text, &reason)) << c.text;
    EXPECT_NE(reason.find(c.because), std::string::npos) << c.text << ": " << reason;
  }
}

TEST(UsbDeviceId, MakeAndModelOfTheDeviceId) {
  std::string make, model;
  // The fields stand in no fixed order, and keys other than the make and the model are passed
  // over.
  plat::ReadIeee1284Id("MFG:Quorlen;CMD:PJL;MDL:QL-2200dn;CLS:PRINTER;SN:X;", &make, &model);
  EXPECT_EQ(make, "Quorlen");
  EXPECT_EQ(model, "QL-2200dn");
  // The long key names in lower case count as well. Blanks around keys and values are trimmed, but
  // the one inside "LaserJet 1020" is part of the value.
  plat::ReadIeee1284Id(" manufacturer : Hewlett-Packard ; model: LaserJet 1020 ;", &make, &model);
  EXPECT_EQ(make, "Hewlett-Packard");
  EXPECT_EQ(model, "LaserJet 1020");
  // Both strings still hold the values of the previous call, so this checks that missing fields
  // clear the outputs instead of leaving them alone.
  plat::ReadIeee1284Id("CMD:PJL;garbage", &make, &model);
  EXPECT_EQ(make, "");
  EXPECT_EQ(model, "");
}

TEST(UsbDeviceId, WhatAPortAsksOfADevice) {
  // The attached side of each comparison, with its identity complete. A wanted identity matches
  // when each part it names agrees; make and model ignore case, unlike the serial number.
  auto device = Usb(0x3f1a, 0x0105, "S1", "Quorlen", "QL-2200dn");
  const struct {
    plat::UsbDeviceIdentity wanted;
    bool matches;
  } kCases[] = {
      {Usb(0x3f1a, 0x0105, "S1"), true},
      {Usb(0x3f1a, 0x0105, ""), true},
      {Usb(0x3f1a, 0x0106, "S1"), false},
      {Usb(0, 0, "S1"), true},
      {Usb(0, 0, "s1"), false},  // serial numbers are compared exactly
      {Usb(0, 0, "", "quorlen", "ql-2200DN"), true},
      {Usb(0, 0, "S1", "Quorlen", "QL-2200dn"), true},
      {Usb(0, 0, "S2", "Quorlen", "QL-2200dn"), false},
      {Usb(0, 0, "", "Quorlen", "QL-4200"), false},
  };
  for (const auto& c : kCases) {
    // The wanted identity is printed as a URI, so a failure shows which row it came from.
    EXPECT_EQ(plat::UsbDeviceMatches(c.wanted, device), c.matches) << plat::FormatDeviceUri({Scheme::kUsb, "", "", 0, "", c.wanted});
  }
  // A device without a device ID has no make to match.
  EXPECT_FALSE(plat::UsbDeviceMatches(Usb(0, 0, "", "Quorlen", "QL-2200dn"), Usb(0x3f1a, 0x0105, "S1")));
}

// Two printers of one model on the simulated bus: each port reaches the
// device its URI names, and nothing else.
TEST(UsbDeviceId, PortSinksFindTheirDevice) {
  auto bus = std::make_shared<plat::SimulatedUsbBus>();
  // OpenPortSink takes no bus argument, so the simulated one has to be installed before a port is
  // opened.
  plat::SetUsbTransport(bus);
  // This printer and the next differ only in serial number and location. A URI without a serial
  // number fits both, and the table expects the one attached first, "1-1".
  bus->Attach({Usb(0x3f1a, 0x0105, "ONE", "Quorlen", "QL-2200dn"), "1-1"}, {});
  bus->Attach({Usb(0x3f1a, 0x0105, "TWO", "Quorlen", "QL-2200dn"), "1-2"}, {});
  bus->Attach({Usb(0x04b8, 0x0005, "E1", "Acme Corp", "Laser 9"), "1-3"}, {});
  const struct {
    const char* uri;
    const char* location;  // empty: none is attached
  } kCases[] = {
      {"usb://?serial=TWO", "1-2"},
      {"usb://Quorlen/QL-2200dn?serial=TWO", "1-2"},
      {"usb://Quorlen/QL-2200dn", "1-1"},
      {"usb://Acme%20Corp/Laser%209", "1-3"},
      {"usb://3f1a:0105?serial=ONE", "1-1"},
      {"usb://?serial=THREE", ""},
      {"usb://Quorlen/QL-4200?serial=ONE", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.uri);
    DWORD error = 0;
    std::string reason;
    auto sink = plat::OpenPortSink(c.uri, plat::PortJob{}, &error, &reason);
    if (!*c.location) {
      EXPECT_FALSE(sink);
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
      EXPECT_NE(reason.find("is attached"), std::string::npos) << reason;
      // There is no sink to write to in these cases, so the rest of the loop body must not run.
      continue;
    }
    ASSERT_TRUE(sink) << reason;
    // The URI is part of the payload, so each case sends different bytes and a job from another
    // case cannot pass for this one.
    const std::string data = std::string("job for ") + c.uri;
    EXPECT_EQ(sink->Write(reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), &error),
              static_cast<long>(data.size()));
    EXPECT_TRUE(sink->Finish(true));
    auto got = bus->BulkData(c.location);
    EXPECT_EQ(std::string(got.end() - static_cast<std::ptrdiff_t>(data.size()), got.end()), data);
  }
  DWORD error = 0;
  std::string reason;
  // A URI the parser refuses gives a different error from a well-formed one whose device is
  // absent, and the parser's reason comes through to the caller.
  EXPECT_FALSE(plat::OpenPortSink("ipp://host/ipp/print", plat::PortJob{}, &error, &reason));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_NE(reason.find("raw TCP"), std::string::npos) << reason;
  plat::SetUsbTransport(nullptr);
}

// A printer installed on a port named by part of the identity: the port
// keeps what was named, and the device manager's instance of the printer is
// that of the attached device that has it (the capability query finds the
// device through it).
TEST(UsbDeviceId, PortsNamedByPartOfTheIdentity) {
  auto bus = std::make_shared<plat::SimulatedUsbBus>();
  plat::SetUsbTransport(bus);
  bus->Attach({Usb(0x3f1a, 0x0105, "QLVP7", "Quorlen", "QL-2200dn"), "1-1"}, {});
  for (const char* uri : {"usb://?serial=QLVP7", "usb://Quorlen/QL-2200dn?serial=QLVP7", "usb://Quorlen/QL-2200dn"}) {
    SCOPED_TRACE(uri);
    std::u16string name = u"P " + plat::FromUtf8(uri);
    for (char16_t& c : name) c = c == u'/' || c == u',' ? u'_' : c;
    HANDLE h = testprinter::Install(name, "ql2200dn", uri);
    ASSERT_NE(h, nullptr);
    DWORD needed = 0;
    // The first call has no buffer and is there only to learn the size, so its result is not
    // checked.
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), needed, &needed));
    // The name is copied out because pPortName is a pointer held in the structure that lives in
    // buf.
    std::u16string port = reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pPortName;
    EXPECT_EQ(plat::PortDeviceUri(port), uri);
    WCHAR id[MAX_PATH] = {};
    DWORD type = 0;
    ASSERT_EQ(GetPrinterDataExW(h, u"PnPData", u"DeviceInstanceId", &type, reinterpret_cast<BYTE*>(id), sizeof id,
                                &needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(plat::ToUtf8(id), "USBPRINT\\QUORLEN\\vid_3f1a&pid_0105&QLVP7&0&" + plat::ToUtf8(port));
    ClosePrinter(h);
  }
  // Removed and made again, a port keeps nothing of the device before.
  std::u16string name = u"USB050", monitor = PORT_MONITOR_USB;
  // The structure points into name's own buffer and serves both AddPortExW calls, so name must
  // stay unchanged until the second one.
  PORT_INFO_1W info{name.data()};
  ASSERT_TRUE(AddPortExW(nullptr, 1, reinterpret_cast<BYTE*>(&info), monitor.data()));
  ASSERT_TRUE(plat::SetUsbPortDevice(name, Usb(0, 0, "", "Acme", "Laser")));
  EXPECT_EQ(plat::PortDeviceUri(name), "usb://Acme/Laser");
  // Setting a device replaces the whole identity: the make and model from before do not linger
  // beside the new serial number.
  ASSERT_TRUE(plat::SetUsbPortDevice(name, Usb(0, 0, "X")));
  EXPECT_EQ(plat::PortDeviceUri(name), "usb://?serial=X");
  // Gives the port a device again, so that the deletion below has something to forget.
  ASSERT_TRUE(plat::SetUsbPortDevice(name, Usb(0, 0, "", "Acme", "Laser")));
  ASSERT_TRUE(DeletePortW(nullptr, nullptr, name.data()));
  ASSERT_TRUE(AddPortExW(nullptr, 1, reinterpret_cast<BYTE*>(&info), monitor.data()));
  EXPECT_FALSE(plat::GetUsbPortDevice(name));
  plat::SetUsbTransport(nullptr);
}

}  // namespace
