// Printers of the installed models and device contexts of the rendering
// driver, for the driver's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <render/core.h>
#include <settings/config.h>
#include <win/winreg.h>
#include <win/winspool.h>

#include "printer_fixture.h"

namespace drvtest {

// Installs a printer of the model (on the virtual printer's file port: no
// network set-up runs for it) and answers its open handle.
inline HANDLE InstallPrinter(const std::u16string& name, const std::string& model = "ql2200dn") {
  return testprinter::Install(name, model);
}

using testprinter::SetDword;
using testprinter::SetText;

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
