// quorlen job describe: loads the rendering driver as the graphics engine
// does (only its exported entry points and the hook table they hand out),
// enables a device context for a printer and a settings record, and prints
// the job description the driver derived: the engine's own view (device
// capabilities and information) and the driver's describe escape.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <win/winddi.h>
#include <win/winspool.h>

#include "cli.h"

namespace {

constexpr const char* kUsage = "quorlen job describe --printer NAME [--devmode FILE] [FIELD=VALUE ...]";

// The driver's escape that answers its job description as text.
constexpr ULONG kEscDescribe = 0x5144;
constexpr ULONG kEscError = 0xFFFFFFFF;
constexpr size_t kMaxDevmodeFile = 1 << 20;

using EnableDriverFn = BOOL (*)(ULONG, ULONG, DRVENABLEDATA*);
using DisableDriverFn = void (*)();
using EnablePDEVFn = DHPDEV (*)(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*,
                                HDEV, LPWSTR, HANDLE);
using CompletePDEVFn = void (*)(DHPDEV, HDEV);
using DisablePDEVFn = void (*)(DHPDEV);
using EscapeFn = ULONG (*)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);

// Where the driver library is: $QUORLEN_LIB_DIR, else ../lib beside this
// program.
std::string DriverPath() {
  if (const char* dir = std::getenv("QUORLEN_LIB_DIR"); dir && *dir) {
    return std::string(dir) + "/librendrv.so";
  }
  std::string self(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) return "librendrv.so";
  self.resize(static_cast<size_t>(n));
  return self.substr(0, self.rfind('/')) + "/../lib/librendrv.so";
}

// Sets one field of the record by name; an error text when it cannot.
std::optional<std::string> SetField(BYTE* record, const std::string& assignment) {
  size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) return "\"" + assignment + "\" is not FIELD=VALUE";
  std::string name = assignment.substr(0, eq), value = assignment.substr(eq + 1);
  const DmField* f = DM_FindField(name.c_str());
  if (!f) return "no settings field \"" + name + "\"";
  BYTE* p = record + f->offset;
  if (f->kind == DMF_TEXT) {
    std::u16string text = cli::Wide(value);
    size_t chars = f->size / 2;
    if (text.size() >= chars) return "\"" + name + "\" holds at most " + std::to_string(chars - 1) + " characters";
    std::memset(p, 0, f->size);
    for (size_t i = 0; i < text.size(); ++i) {
      p[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
      p[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
    }
    return std::nullopt;
  }
  if (f->kind == DMF_BYTES) return "\"" + name + "\" is reserved";
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(value.c_str(), &end, 0);
  if (value.empty() || *end || errno) return "\"" + value + "\" is not a number";
  long long lo = 0, hi = 0;
  switch (f->kind) {
    case DMF_U8: hi = 0xFF; break;
    case DMF_I16: lo = -32768; hi = 32767; break;
    case DMF_U16: hi = 0xFFFF; break;
    case DMF_I32: lo = INT32_MIN; hi = INT32_MAX; break;
    default: hi = 0xFFFFFFFFll; break;
  }
  if (v < lo || v > hi) return "\"" + value + "\" is out of range for \"" + name + "\"";
  for (size_t i = 0; i < f->size; ++i) p[i] = static_cast<BYTE>(static_cast<unsigned long long>(v) >> (8 * i));
  return std::nullopt;
}

// The engine's side of one device context on the loaded driver.
int Describe(const std::string& printerName, std::vector<BYTE>& record) {
  std::u16string wname = cli::Wide(printerName);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(wname.c_str(), &printer, nullptr)) return cli::Refuse("no printer \"" + printerName + "\"");
  std::string path = DriverPath();
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    ClosePrinter(printer);
    return cli::Refuse("cannot load the driver \"" + path + "\"");
  }
  int rc = cli::kOk;
  auto enableDriver = reinterpret_cast<EnableDriverFn>(dlsym(lib, "DrvEnableDriver"));
  auto disableDriver = reinterpret_cast<DisableDriverFn>(dlsym(lib, "DrvDisableDriver"));
  DRVENABLEDATA ded{};
  if (!enableDriver || !disableDriver || !enableDriver(DDI_DRIVER_VERSION_NT5, sizeof ded, &ded)) {
    dlclose(lib);
    ClosePrinter(printer);
    return cli::Refuse("the driver refused to be enabled");
  }
  auto hook = [&](ULONG index) -> void* {
    for (ULONG i = 0; i < ded.c; ++i) {
      if (ded.pdrvfn[i].iFunc == index) return reinterpret_cast<void*>(ded.pdrvfn[i].pfn);
    }
    return nullptr;
  };
  auto enablePDEV = reinterpret_cast<EnablePDEVFn>(hook(INDEX_DrvEnablePDEV));
  auto completePDEV = reinterpret_cast<CompletePDEVFn>(hook(INDEX_DrvCompletePDEV));
  auto disablePDEV = reinterpret_cast<DisablePDEVFn>(hook(INDEX_DrvDisablePDEV));
  auto escape = reinterpret_cast<EscapeFn>(hook(INDEX_DrvEscape));
  if (!enablePDEV || !completePDEV || !disablePDEV || !escape) {
    rc = cli::Refuse("the driver's hook table lacks a device context hook");
  } else {
    // The engine's device: any unique handle will do for this engine.
    static int engineDevice;
    HDEV hdev = reinterpret_cast<HDEV>(&engineDevice);
    GDIINFO caps{};
    DEVINFO info{};
    DHPDEV pdev = enablePDEV(reinterpret_cast<DEVMODEW*>(record.data()), nullptr, 0, nullptr,
                             sizeof caps, reinterpret_cast<ULONG*>(&caps), sizeof info, &info,
                             hdev, wname.data(), printer);
    if (!pdev) {
      rc = cli::Refuse("the driver refused the device context");
    } else {
      completePDEV(pdev, hdev);
      SURFOBJ surface{};
      surface.dhpdev = pdev;
      surface.hdev = hdev;
      ULONG needed = escape(&surface, kEscDescribe, 0, nullptr, 0, nullptr);
      std::vector<char> text(needed == kEscError ? 0 : needed);
      if (needed == 0 || needed == kEscError ||
          escape(&surface, kEscDescribe, 0, nullptr, needed, text.data()) != needed) {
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
      disablePDEV(pdev);
    }
  }
  disableDriver();
  dlclose(lib);
  ClosePrinter(printer);
  return rc;
}

int CmdJob(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "describe") return cli::Usage(kUsage);
  std::vector<std::string> rest(args.begin() + 1, args.end());
  auto parsed = cli::Parse(rest, {"--printer", "--devmode"}, {});
  if (!parsed) return cli::Usage(kUsage);
  auto printer = parsed->Option("--printer");
  if (!printer || printer->empty()) return cli::Usage(kUsage);
  std::vector<BYTE> record(DRIVER_DEVMODE_SIZE, 0);
  if (auto file = parsed->Option("--devmode")) {
    auto bytes = cli::ReadFileBytes(*file, kMaxDevmodeFile);
    if (!bytes) return cli::Refuse("cannot read \"" + *file + "\"");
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
  for (const auto& assignment : parsed->positional) {
    if (record.size() < DRIVER_DEVMODE_SIZE) return cli::Refuse("the record is too short to set fields");
    if (auto error = SetField(record.data(), assignment)) return cli::Refuse(*error);
  }
  return Describe(*printer, record);
}

}  // namespace

QUORLEN_COMMAND(job,
                "  job describe --printer NAME [--devmode FILE] [FIELD=VALUE ...]\n"
                "                                      the job description the driver derives\n",
                CmdJob);
