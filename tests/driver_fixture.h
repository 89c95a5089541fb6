// Device contexts of the rendering driver made the way the engine makes them:
// DrvEnablePDEV on an installed printer with a settings record (the driver's
// whole derivation: papers, bands, features, compression, image threads),
// then, for tests that capture pages, DrvCompletePDEV and DrvEnableSurface
// on an engine device for the band and page buffers. A test sets the few
// fields it is about afterwards.
//
//   HANDLE printer = drvfix::InstallPrinter(u"Office");
//   DriverDevmode dm = drvfix::DefaultRecord(u"Office");
//   drvfix::Context ctx = drvfix::Enable(printer, &dm);
//   ctx.pdev->JobId = id;
//
// drvfix::Device is the one owner of such a record: it stops the surface and
// disables the device context as the engine does (DrvDisableSurface,
// DrvDisablePDEV), and frees what a test that drives the pipeline by hand
// leaves on it (page jobs, N-up sheets) and the engine device EnableSurface
// made. A test that runs the engine's side itself keeps its own engine
// device.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <models/models.h>
#include <plat/engine.h>
#include <render/core.h>
#include <render/flow.h>
#include <render/pipeline.h>
#include <render/output.h>
#include <settings/config.h>
#include <settings/devmode.h>
#include <win/winspool.h>

#include "printer_fixture.h"

namespace drvfix {

// Installs a printer of the model (driver settings, printer data, as the
// installation does) on FILE:, a port that names no device, so that the
// spooler keeps its jobs in the job file (plat::JobDataPath) where the test
// reads what the driver sent; answers its open handle.
inline HANDLE InstallPrinter(const std::u16string& name, const std::string& model = "ql2200dn") {
  std::string error;
  auto m = models::Find(model, &error);
  EXPECT_TRUE(m) << error;
  if (!m) return nullptr;
  EXPECT_TRUE(models::InstallDriverSettings(*m, &error)) << error;
  std::u16string printer = name, port = u"FILE:", driver = m->driver;
  PRINTER_INFO_2W info{};
  info.pPrinterName = printer.data();
  info.pDriverName = driver.data();
  info.pPortName = port.data();
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(MISC_SetPrinterInfo(printer.c_str()), 1);
  return h;
}

using testprinter::SetDword;
using testprinter::SetText;

// The printer's default settings record (A4 on every model).
inline DriverDevmode DefaultRecord(const std::u16string& printer) {
  DriverDevmode dm{};
  SetDefaultDevMode(&dm, printer.c_str(), TRUE);
  return dm;
}

struct DeviceDeleter {
  HDEV engine = nullptr;  // the engine device EnableSurface made, if it did
  void operator()(PDEV* p) const {
    for (PAGEJOB& job : p->lpJob) Band_FreePageResource(&job);
    NUP_ResourceFree(p);
    DrvDisableSurface(reinterpret_cast<DHPDEV>(p));
    DrvDisablePDEV(reinterpret_cast<DHPDEV>(p));
    if (engine) plat::EngDeleteDevice(engine);
  }
};
using Device = std::unique_ptr<PDEV, DeviceDeleter>;

// A device context with the capabilities and device information the driver
// answered the engine.
struct Context {
  Device pdev;
  GDIINFO caps{};
  DEVINFO info{};
};

// DrvEnablePDEV for the record on the printer; the device name is the
// printer's (the spooler's name wins when it has one). A null pdev when the
// driver refused.
inline Context Enable(HANDLE printer, DriverDevmode* dm, const std::u16string& device = u"") {
  Context c;
  std::u16string name = device.empty() ? std::u16string(dm->dm.dmDeviceName) : device;
  c.pdev.reset(reinterpret_cast<PDEV*>(DrvEnablePDEV(&dm->dm, nullptr, 0, nullptr, sizeof c.caps,
                                                     reinterpret_cast<ULONG*>(&c.caps), sizeof c.info, &c.info,
                                                     nullptr, name.data(), printer)));
  return c;
}

// A context of the printer's default record.
inline Device EnableDefault(HANDLE printer, const std::u16string& name) {
  DriverDevmode dm = DefaultRecord(name);
  return std::move(Enable(printer, &dm).pdev);
}

// The engine's completion of the context and its drawing surface: band and
// page buffers for the band layout the record holds now (a test may have
// changed it). False when the driver refused the surface.
inline bool EnableSurface(Context* c) {
  PDEV* p = c->pdev.get();
  HDEV hdev = plat::EngCreateDevice(Drv_HookTable(), DRV_HOOK_COUNT);
  c->pdev.get_deleter().engine = hdev;
  plat::EngSetDeviceInfo(hdev, reinterpret_cast<DHPDEV>(p), &c->caps, &c->info);
  DrvCompletePDEV(reinterpret_cast<DHPDEV>(p), hdev);
  return DrvEnableSurface(reinterpret_cast<DHPDEV>(p)) != nullptr;
}

}  // namespace drvfix
