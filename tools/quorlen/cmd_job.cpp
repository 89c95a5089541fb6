// quorlen job describe: loads the rendering driver as the graphics engine
// does (only its exported entry points and the hook table they hand out),
// enables a device context for a printer and a settings record, and prints
// the job description the driver derived: the engine's own view (device
// capabilities and information) and the driver's describe escape.
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <printdoc/options.h>
#include <engineapp/driver.h>
#include <settings/devmode.h>
#include <win/winddi.h>
#include <win/winspool.h>

#include "cli.h"

namespace {

// The driver's escape that answers its job description as text.
constexpr ULONG kEscDescribe = 0x5144;
constexpr ULONG kEscError = 0xFFFFFFFF;
constexpr size_t kMaxDevmodeFile = 1 << 20;

// The engine's side of one device context on the loaded driver.
int Describe(const std::string& printerName, std::vector<BYTE>& record) {
  std::u16string wname = cli::Wide(printerName);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(wname.c_str(), &printer, nullptr)) return cli::Refuse("no printer \"" + printerName + "\"");
  std::string reason;
  auto driver = engineapp::Driver::Load(engineapp::DriverPath(), &reason);
  if (!driver) {
    ClosePrinter(printer);
    return cli::Refuse(reason);
  }
  int rc = cli::kOk;
  const engineapp::DriverHooks& h = driver->hooks();
  if (!h.enablePDEV || !h.completePDEV || !h.disablePDEV || !h.escape) {
    rc = cli::Refuse("the driver's hook table lacks a device context hook");
  } else {
    // The engine's device: any unique handle will do for this engine.
    static int engineDevice;
    HDEV hdev = reinterpret_cast<HDEV>(&engineDevice);
    GDIINFO caps{};
    DEVINFO info{};
    DHPDEV pdev = h.enablePDEV(reinterpret_cast<DEVMODEW*>(record.data()), nullptr, 0, nullptr,
                               sizeof caps, reinterpret_cast<ULONG*>(&caps), sizeof info, &info,
                               hdev, wname.data(), printer);
    if (!pdev) {
      rc = cli::Refuse("the driver refused the device context");
    } else {
      h.completePDEV(pdev, hdev);
      SURFOBJ surface{};
      surface.dhpdev = pdev;
      surface.hdev = hdev;
      ULONG needed = h.escape(&surface, kEscDescribe, 0, nullptr, 0, nullptr);
      std::vector<char> text(needed == kEscError ? 0 : needed);
      if (needed == 0 || needed == kEscError ||
          h.escape(&surface, kEscDescribe, 0, nullptr, needed, text.data()) != needed) {
        rc = cli::Refuse("the driver gave no job description");
      } else {
        cli::PrintValue("engine.ulHorzRes", std::to_string(caps.ulHorzRes));
        cli::PrintValue("engine.ulVertRes", std::to_string(caps.ulVertRes));
        cli::PrintValue("engine.ulLogPixelsX", std::to_string(caps.ulLogPixelsX));
        cli::PrintValue("engine.cxHTPat", std::to_string(caps.cxHTPat));
        cli::PrintValue("engine.iDitherFormat", std::to_string(info.iDitherFormat));
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08x", info.flGraphicsCaps);
        cli::PrintValue("engine.flGraphicsCaps", hex);
        std::fputs(text.data(), stdout);
      }
      h.disablePDEV(pdev);
    }
  }
  driver.reset();
  ClosePrinter(printer);
  return rc;
}

int CmdDescribe(const cli::Args& args) {
  const cli::Args* parsed = &args;
  auto printer = parsed->Option("--printer");
  if (!printer || printer->empty()) return args.Usage("--printer is needed");
  std::vector<BYTE> record(DRIVER_DEVMODE_SIZE, 0);
  if (auto file = parsed->Option("--devmode")) {
    std::string reason;
    auto bytes = cli::ReadFileBytes(*file, kMaxDevmodeFile, &reason);
    if (!bytes) return cli::Refuse(reason);
    if (bytes->size() < DM_PUBLIC_SIZE) return cli::Refuse("\"" + *file + "\" is not a settings record");
    DEVMODEW head;
    std::memcpy(&head, bytes->data(), sizeof head);
    // The engine hands the driver a record as large as it says it is.
    if (bytes->size() < static_cast<size_t>(head.dmSize) + head.dmDriverExtra) {
      return cli::Refuse("\"" + *file + "\" is shorter than its sizes say");
    }
    record = *bytes;
    if (record.size() < DRIVER_DEVMODE_SIZE) record.resize(DRIVER_DEVMODE_SIZE, 0);
  } else {
    SetDefaultDevMode(reinterpret_cast<DriverDevmode*>(record.data()), cli::Wide(*printer).c_str(),
                      IsMetricCountry());
  }
  printdoc::HostOptions host;
  printdoc::PrinterCapabilities caps;
  HANDLE h = nullptr;
  if (OpenPrinterW(cli::Wide(*printer).c_str(), &h, nullptr)) {
    caps = printdoc::ReadPrinterCapabilities(h);
    ClosePrinter(h);
  }
  for (const std::string& option : parsed->All("--option")) {
    std::string reason;
    if (!printdoc::ApplyJobOption(option, record.data(), record.size(), &host, &reason, &caps)) {
      return args.Usage(reason);
    }
  }
  printdoc::ResolveBinding(host, record.data(), record.size());
  for (const auto& assignment : parsed->positional) {
    size_t eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0) return args.Usage("\"" + assignment + "\" is not FIELD=VALUE");
    char reason[256];
    if (!DM_SetField(record.data(), record.size(), assignment.substr(0, eq).c_str(), assignment.c_str() + eq + 1,
                     reason, sizeof reason)) {
      return cli::Refuse(reason);
    }
  }
  return Describe(*printer, record);
}

}  // namespace

// The spooler's jobs (cmd_spool.cpp).
int CmdJobList(const cli::Args& args);
int CmdJobCancel(const cli::Args& args);
// The language monitor's continue signal (cmd_monitor.cpp).
int CmdJobContinue(const cli::Args& args);

QUORLEN_COMMAND(job, {"job", "jobs as the rendering driver sees them",
                      {{"describe", "--printer NAME [--devmode FILE] [-o NAME=VALUE]... [FIELD=VALUE...]",
                        "the job description the driver derives", {{"printer", true}, {"devmode", true},
                        {"option", true, 'o'}}, CmdDescribe},
                       {"list", "[PRINTER]", "the spooler's jobs and its short history of ended ones", {}, CmdJobList},
                       {"cancel", "ID", "cancel a job (from any process)", {}, CmdJobCancel},
                       {"continue", "ID", "let a job the language monitor holds go on (as the status monitor's "
                        "Continue)", {}, CmdJobContinue}}});
