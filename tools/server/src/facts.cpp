// A printer's facts for IPP from its interface library, loaded as the
// spooler loads it: the same answers `quorlen printer capabilities` shows.
#include <dlfcn.h>
#include <unistd.h>

#include <cups/cups.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <plat/codepage.h>
#include <printdoc/options.h>
#include <settings/devmode.h>
#include <settings/tables.h>
#include <support/misc.h>
#include <win/winddiui.h>
#include <win/winspool.h>

#include <server/server.h>

namespace server {
namespace {

using DeviceCapabilitiesFn = DWORD (*)(HANDLE, LPWSTR, WORD, void*, DEVMODEW*);

std::string LibraryPath() {
  if (const char* dir = std::getenv("QUORLEN_LIB_DIR"); dir && *dir) return std::string(dir) + "/libsetui.so";
  std::string self(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) return "libsetui.so";
  self.resize(static_cast<size_t>(n));
  return self.substr(0, self.rfind('/')) + "/../lib/libsetui.so";
}

// Loaded once for the process and kept: jobs and attribute refreshes of
// every printer ask it.
DeviceCapabilitiesFn Capabilities(std::string* reason) {
  static std::once_flag once;
  static DeviceCapabilitiesFn fn = nullptr;
  static std::string why;
  std::call_once(once, [] {
    std::string path = LibraryPath();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      why = "cannot load the interface library \"" + path + "\"";
      return;
    }
    fn = reinterpret_cast<DeviceCapabilitiesFn>(dlsym(handle, "DrvDeviceCapabilities"));
    if (!fn) why = "the interface library \"" + path + "\" has no DrvDeviceCapabilities";
  });
  if (!fn) *reason = why;
  return fn;
}

// One list answer: the count, then the entries of entrySize bytes.
std::vector<BYTE> List(DeviceCapabilitiesFn caps, HANDLE printer, LPWSTR name, WORD what, size_t entrySize,
                       DWORD* count) {
  *count = 0;
  DWORD n = caps(printer, name, what, nullptr, nullptr);
  if (n == static_cast<DWORD>(-1) || n == 0 || n > 4096) return {};
  std::vector<BYTE> buf(n * entrySize + 8, 0);
  if (caps(printer, name, what, buf.data(), nullptr) != n) return {};
  *count = n;
  return buf;
}

// IPP's media-source keywords for the trays of the family.
struct TrayName {
  long code;
  const char* ipp;
};
constexpr TrayName kTrayNames[] = {{DMBIN_AUTO, "auto"}, {DMBIN_MANUAL, "manual"}, {14, "main"},
                                   {257, "tray-2"},      {258, "tray-3"},         {259, "tray-4"}};

std::string DriverName(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return {};
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return {};
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  return info->pDriverName ? plat::ToUtf8(info->pDriverName) : std::string();
}

}  // namespace

bool ReadDriverFacts(const std::string& printerName, DriverFacts* out, std::string* reason) {
  *out = DriverFacts{};
  DeviceCapabilitiesFn caps = Capabilities(reason);
  if (!caps) return false;
  // The interface library refreshes the printer's data on every answer;
  // jobs and the printer follower ask one at a time.
  static std::mutex asking;
  std::lock_guard<std::mutex> lock(asking);
  std::u16string name = plat::FromUtf8(printerName);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.c_str(), &printer, nullptr)) {
    *reason = "no printer \"" + printerName + "\"";
    return false;
  }
  LPWSTR wname = name.data();
  out->makeAndModel = DriverName(printer);
  // The make is the driver name's first word, the model the rest.
  size_t space = out->makeAndModel.find(' ');
  std::string make = space == std::string::npos ? out->makeAndModel : out->makeAndModel.substr(0, space);
  std::string model = space == std::string::npos ? out->makeAndModel : out->makeAndModel.substr(space + 1);
  out->deviceId = "MFG:" + make + ";MDL:" + model + ";CMD:PJL;CLS:PRINTER;";

  DWORD papers = 0, sizes = 0;
  std::vector<BYTE> codes = List(caps, printer, wname, DC_PAPERS, 2, &papers);
  std::vector<BYTE> extents = List(caps, printer, wname, DC_PAPERSIZE, 8, &sizes);
  for (DWORD i = 0; i < papers && i < sizes; ++i) {
    WORD code;
    LONG size[2];
    std::memcpy(&code, codes.data() + 2 * i, 2);
    std::memcpy(size, extents.data() + 8 * i, 8);
    if (code == DMPAPER_USER || size[0] <= 0 || size[1] <= 0) continue;
    // PWG sizes are in hundredths of a millimetre.
    pwg_media_t* pwg = pwgMediaForSize(size[0] * 10, size[1] * 10);
    if (!pwg || !pwg->pwg) continue;
    out->papers.push_back({code, size[0], size[1], pwg->pwg});
  }
  DWORD bins = 0;
  std::vector<BYTE> binCodes = List(caps, printer, wname, DC_BINS, 2, &bins);
  for (DWORD i = 0; i < bins; ++i) {
    WORD code;
    std::memcpy(&code, binCodes.data() + 2 * i, 2);
    for (const TrayName& t : kTrayNames) {
      if (t.code == code) out->trays.push_back({code, t.ipp});
    }
  }
  DWORD resolutions = 0;
  std::vector<BYTE> res = List(caps, printer, wname, DC_ENUMRESOLUTIONS, 8, &resolutions);
  for (DWORD i = 0; i < resolutions; ++i) {
    LONG pair[2];
    std::memcpy(pair, res.data() + 8 * i, 8);
    out->resolutions.emplace_back(pair[0], pair[1]);
  }
  const bool duplex = caps(printer, wname, DC_DUPLEX, nullptr, nullptr) == 1;
  DWORD copies = caps(printer, wname, DC_COPIES, nullptr, nullptr);
  out->maxCopies = copies == static_cast<DWORD>(-1) || copies < 1 ? 1 : static_cast<long>(copies);
  DWORD ppm = caps(printer, wname, DC_PRINTRATEPPM, nullptr, nullptr);
  out->pagesPerMinute = ppm == static_cast<DWORD>(-1) ? 0 : static_cast<long>(ppm);
  DWORD minExtent = caps(printer, wname, DC_MINEXTENT, nullptr, nullptr);
  DWORD maxExtent = caps(printer, wname, DC_MAXEXTENT, nullptr, nullptr);
  if (minExtent != static_cast<DWORD>(-1) && maxExtent != static_cast<DWORD>(-1) && (maxExtent & 0xFFFF)) {
    out->minWidth = minExtent & 0xFFFF;
    out->minLength = minExtent >> 16;
    out->maxWidth = maxExtent & 0xFFFF;
    out->maxLength = maxExtent >> 16;
  }
  out->margin = static_cast<long>(MISC_GetPrinterDataDWORD(printer, u"PageMargin", DEFAULT_PAGE_MARGIN));
  out->options = printdoc::ReadPrinterCapabilities(printer);
  // Two sides over IPP only by the printer's own unit: a sheet turned by
  // hand needs someone at the printer.
  out->duplex = duplex && out->options.duplex;
  std::vector<BYTE> record(DRIVER_DEVMODE_SIZE, 0);
  SetDefaultDevMode(reinterpret_cast<DriverDevmode*>(record.data()), name.c_str(), IsMetricCountry());
  printdoc::RecordView defaults{record.data(), record.size(), nullptr};
  out->defaultPaper = defaults.Number("dmPaperSize");
  // The density's seven steps onto 0..100, as print-darkness sets them.
  long density = defaults.Number("Density");
  if (density >= 1 && density <= 7) out->darknessConfigured = (density - 1) * 100 / 6;
  DWORD types = 0;
  std::vector<BYTE> typeCodes = List(caps, printer, wname, DC_MEDIATYPES, 4, &types);
  for (DWORD i = 0; i < types; ++i) {
    DWORD code;
    std::memcpy(&code, typeCodes.data() + 4 * i, 4);
    for (const printdoc::Choice& c : out->options.mediaTypes) {
      if (c.code == static_cast<long>(code)) out->mediaTypes.push_back(c.name);
    }
  }
  ClosePrinter(printer);
  if (out->papers.empty() || out->resolutions.empty()) {
    *reason = "the driver of \"" + printerName + "\" answers no papers or resolutions";
    return false;
  }
  return true;
}

}  // namespace server
