// Printers for tests, in the running test's own state root: bare spooler
// printers, printers on TCP/IP and USB ports (the ports made by the
// installation library, as `quorlen printer add` makes them), printers of a
// model installed whole, and typed printer-data access.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <install/install.h>
#include <plat/codepage.h>
#include <plat/state.h>
#include <plat/usb.h>
#include <win/winspool.h>
#include <win/winspool_ports.h>

namespace testprinter {

// A printer without a model: the spooler's record only, on any port name
// (the port need not exist). Null when the spooler refuses.
inline HANDLE Add(const std::u16string& name = u"Test Printer", const std::u16string& port = u"FILE:",
                  DWORD attributes = PRINTER_ATTRIBUTE_LOCAL, const std::u16string& driver = u"Quorlen GDI") {
  std::u16string n = name, p = port, d = driver;
  PRINTER_INFO_2W info{};
  info.pPrinterName = n.data();
  info.pDriverName = d.data();
  info.pPortName = p.data();
  info.Attributes = attributes;
  return AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
}

// The standard TCP/IP port of host, made (or found) as the installation
// makes it; empty, with a test failure, when it cannot be.
inline std::u16string TcpPort(const std::string& host, DWORD protocol = PORT_PROTOCOL_RAWTCP,
                              DWORD number = 9100, const std::string& queue = "lp") {
  std::string error;
  auto port = install::TcpPort(host, protocol, protocol == PORT_PROTOCOL_LPR ? 515 : number, queue, &error);
  EXPECT_TRUE(port) << error;
  return port.value_or(u"");
}

// A printer on the TCP/IP port of host.
inline HANDLE AddTcp(const std::u16string& name, const std::string& host, DWORD protocol = PORT_PROTOCOL_RAWTCP,
                     DWORD number = 9100, DWORD attributes = PRINTER_ATTRIBUTE_LOCAL) {
  HANDLE h = Add(name, TcpPort(host, protocol, number), attributes);
  EXPECT_NE(h, nullptr);
  return h;
}

// A printer on the USB port of the device ("USB001", "USB002", ... in the
// order devices are first seen), tied to the device as an installation
// ties it.
inline HANDLE AddUsb(const std::u16string& name, const plat::UsbDeviceIdentity& device) {
  std::string error;
  auto port = install::UsbPort(device, &error);
  EXPECT_TRUE(port) << error;
  if (!port) return nullptr;
  HANDLE h = Add(name, *port);
  EXPECT_NE(h, nullptr);
  EXPECT_TRUE(h && plat::BindUsbPrinter(h, device));
  return h;
}

// A printer of the model installed as `quorlen printer add` installs it
// (driver settings, printer data), on the port of uri (the virtual
// printer's file by default); its open handle, or null with a test failure.
inline HANDLE Install(const std::u16string& name, const std::string& model = "ql2200dn",
                      const std::string& uri = "") {
  install::Request request{name, model, uri};
  std::string error;
  EXPECT_EQ(install::AddPrinter(request, nullptr, &error), install::Status::kOk) << error;
  HANDLE h = nullptr;
  EXPECT_TRUE(OpenPrinterW(name.c_str(), &h, nullptr));
  return h;
}

inline void SetDword(HANDLE printer, const char16_t* name, DWORD value) {
  ASSERT_EQ(SetPrinterDataW(printer, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
            ERROR_SUCCESS)
      << plat::ToUtf8(name);
}

inline void SetText(HANDLE printer, const char16_t* name, const std::u16string& text) {
  ASSERT_EQ(SetPrinterDataW(printer, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * 2)),
            ERROR_SUCCESS)
      << plat::ToUtf8(name);
}

// A text value as UTF-8, "<missing>" when absent.
inline std::string Text(HANDLE printer, const char16_t* name) {
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(printer, name, &type, nullptr, 0, &needed) == ERROR_FILE_NOT_FOUND) return "<missing>";
  std::vector<BYTE> data(needed + 2, 0);
  GetPrinterDataW(printer, name, &type, data.data(), needed, &needed);
  return plat::ToUtf8(reinterpret_cast<const char16_t*>(data.data()));
}

// The standard TCP/IP port's record, as the transceiver gives it.
inline PORT_DATA_1 TcpPortData(const std::u16string& port) {
  PORT_DATA_1 pd{};
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  HANDLE x = nullptr;
  std::u16string name = u",XcvPort " + port;
  EXPECT_TRUE(OpenPrinterW(name.c_str(), &x, &admin)) << plat::ToUtf8(port);
  CONFIG_INFO_DATA_1 request{};
  request.dwVersion = 1;
  DWORD needed = 0, status = 1;
  XcvDataW(x, u"GetConfigInfo", reinterpret_cast<BYTE*>(&request), sizeof request, reinterpret_cast<BYTE*>(&pd),
           sizeof pd, &needed, &status);
  EXPECT_EQ(status, ERROR_SUCCESS);
  ClosePrinter(x);
  return pd;
}

}  // namespace testprinter
