// Printers of the installed models and device contexts of the rendering
// driver, for the driver's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <models/models.h>
#include <render/enable.h>
#include <settings/config.h>
#include <win/winreg.h>
#include <win/winspool.h>

namespace drvtest {

// Installs a printer of the model on a USB port (no network set-up runs
// for it) and answers its open handle.
inline HANDLE InstallPrinter(const std::u16string& name, const std::string& model = "ql2200dn") {
  std::string error;
  auto m = models::Find(model, &error);
  EXPECT_TRUE(m) << error;
  if (!m) return nullptr;
  EXPECT_TRUE(models::InstallDriverSettings(*m, &error)) << error;
  std::u16string port = u"USB001";
  PRINTER_INFO_2W info{};
  info.pPrinterName = const_cast<LPWSTR>(name.c_str());
  info.pDriverName = m->driver.data();
  info.pPortName = port.data();
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(MISC_SetPrinterInfo(name.c_str()), 1);
  return h;
}

inline void SetDword(HANDLE printer, LPCWSTR name, DWORD value) {
  ASSERT_EQ(SetPrinterDataW(printer, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
            ERROR_SUCCESS);
}

inline void SetText(HANDLE printer, LPCWSTR name, const std::u16string& value) {
  ASSERT_EQ(SetPrinterDataW(printer, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * 2)),
            ERROR_SUCCESS);
}

// A default A4 record of the printer.
inline DriverDevmode A4Record(const std::u16string& printer) {
  DriverDevmode dm{};
  SetDefaultDevMode(&dm, printer.c_str(), TRUE);
  return dm;
}

// A device context as the engine makes one, with its capabilities and
// device information.
struct Context {
  PDEV* pdev = nullptr;
  GDIINFO caps{};
  DEVINFO info{};
};

inline Context Enable(HANDLE printer, DriverDevmode* dm, const std::u16string& name) {
  Context c;
  std::u16string device = name;
  c.pdev = reinterpret_cast<PDEV*>(DrvEnablePDEV(&dm->dm, nullptr, 0, nullptr, sizeof c.caps,
                                                 reinterpret_cast<ULONG*>(&c.caps), sizeof c.info,
                                                 &c.info, nullptr, device.data(), printer));
  return c;
}

}  // namespace drvtest
