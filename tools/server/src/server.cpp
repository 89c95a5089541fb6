// The printer application's system: listeners, the printers of the store
// kept in step with it, the document formats every printer takes.
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <models/models.h>
#include <plat/codepage.h>
#include <plat/state.h>
#include <win/winspool.h>

#include "internal.h"

namespace server {
namespace {

// What IPP Everywhere clients send; PAPPL hands each to the print host,
// which reads documents by their content.
constexpr const char* kFormats[] = {"application/pdf", "image/pwg-raster", "image/urf",  "image/jpeg",
                                    "image/png",       "application/postscript", "text/plain"};

struct Models {
  std::vector<models::Model> list;
  std::vector<pappl_pr_driver_t> drivers;
};

struct Context {
  bool dnssd = true;
  Models models;
  // The facts each printer's attributes were made from, to see changes.
  std::map<std::string, std::string> fingerprints;
  // Rounds since a removed printer's last job ended.
  std::map<std::string, int> removedIdle;
};

std::string Fingerprint(const DriverFacts& f) {
  std::string s = f.makeAndModel + "|" + std::to_string(f.duplex) + "|" + std::to_string(f.maxCopies);
  for (const Paper& p : f.papers) s += "|" + p.pwg;
  for (const Tray& t : f.trays) s += "|" + t.ipp;
  for (const std::string& t : f.mediaTypes) s += "|" + t;
  for (const auto& [x, y] : f.resolutions) s += "|" + std::to_string(x) + "x" + std::to_string(y);
  for (const printdoc::WatermarkChoice& w : f.options.watermarks) s += "|" + w.name;
  return s;
}

std::vector<std::string> StorePrinters() {
  DWORD needed = 0, returned = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
  std::vector<BYTE> buf(needed);
  std::vector<std::string> out;
  if (!needed || !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &returned)) return out;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  for (DWORD i = 0; i < returned; ++i) out.push_back(plat::ToUtf8(printers[i].pPrinterName));
  return out;
}

bool DriverCallback(pappl_system_t*, const char*, const char* deviceUri, const char*, pappl_pr_driver_data_t* data,
                    ipp_t** attrs, void*) {
  std::string name = PrinterOfDeviceUri(deviceUri), reason;
  DriverFacts facts;
  if (name.empty() || !ReadDriverFacts(name, &facts, &reason)) return false;
  FillDriverData(facts, data, attrs);
  return true;
}

bool FilterCallback(pappl_job_t* job, pappl_device_t* device, void*) {
  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, false);
  bool ok = PrintJob(job, options, device);
  papplJobDeletePrintOptions(options);
  return ok;
}

// PAPPL's device of a store printer: the spooler sends the job to the port.
bool DeviceOpen(pappl_device_t*, const char*, const char*) { return true; }
void DeviceClose(pappl_device_t*) {}
ssize_t DeviceRead(pappl_device_t*, void*, size_t) { return 0; }
ssize_t DeviceWrite(pappl_device_t*, const void*, size_t bytes) { return static_cast<ssize_t>(bytes); }
pappl_preason_t DeviceStatus(pappl_device_t*) { return PAPPL_PREASON_NONE; }

struct Found {
  std::string name;
  pappl_printer_t* printer = nullptr;
};
void FindByName(pappl_printer_t* printer, void* data) {
  auto* found = static_cast<Found*>(data);
  if (PrinterOfDeviceUri(papplPrinterGetDeviceURI(printer)) == found->name) found->printer = printer;
}
void CollectPrinters(pappl_printer_t* printer, void* data) {
  static_cast<std::vector<pappl_printer_t*>*>(data)->push_back(printer);
}

void AddPrinter(pappl_system_t* system, Context* context, const std::string& name) {
  DriverFacts facts;
  std::string reason;
  if (!ReadDriverFacts(name, &facts, &reason)) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Printer \"%s\" is not offered: %s", name.c_str(), reason.c_str());
    context->fingerprints[name] = "";
    return;
  }
  // The driver of the printer's model, by the driver name it installed.
  std::string driver = models::kDefaultModel;
  for (const models::Model& m : context->models.list) {
    if (plat::ToUtf8(m.driver) == facts.makeAndModel) driver = m.id;
  }
  pappl_printer_t* printer = papplPrinterCreate(system, 0, name.c_str(), driver.c_str(), facts.deviceId.c_str(),
                                                DeviceUriOf(name).c_str());
  if (!printer) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Printer \"%s\" cannot be created", name.c_str());
    return;
  }
  if (!context->dnssd) papplPrinterSetDNSSDName(printer, nullptr);
  pappl_supply_t toner{};
  toner.color = PAPPL_SUPPLY_COLOR_BLACK;
  std::snprintf(toner.description, sizeof toner.description, "Black Toner");
  toner.is_consumed = true;
  toner.level = -1;
  toner.type = PAPPL_SUPPLY_TYPE_TONER;
  papplPrinterSetSupplies(printer, 1, &toner);
  context->fingerprints[name] = Fingerprint(facts);
}

// Rounds of the printer follower (a second each) between two readings of
// every printer's facts: each reading writes the printer's data.
constexpr int kFactsEvery = 10;
// Rounds a removed printer stays after its last job ended, so that clients
// still read how their jobs ended (PAPPL removes a printer's jobs with it).
constexpr int kEndedJobsKept = 10;

// The store's printers appear and disappear; a printer's attributes follow
// what its driver answers (installed options found by a capability query)
// when refresh is true.
void Sync(pappl_system_t* system, Context* context, bool refresh) {
  std::vector<std::string> store = StorePrinters();
  std::vector<pappl_printer_t*> offered;
  papplSystemIteratePrinters(system, CollectPrinters, &offered);
  for (pappl_printer_t* printer : offered) {
    std::string name = PrinterOfDeviceUri(papplPrinterGetDeviceURI(printer));
    bool kept = std::find(store.begin(), store.end(), name) != store.end();
    if (kept) {
      context->removedIdle.erase(name);
      continue;
    }
    // A removed printer's waiting jobs still end (aborted, with the reason).
    int& idle = context->removedIdle[name];
    idle = papplPrinterGetNumberOfActiveJobs(printer) > 0 ? 0 : idle + 1;
    if (idle > kEndedJobsKept || (idle > 0 && papplPrinterGetNumberOfJobs(printer) == 0)) {
      papplPrinterDelete(printer);
      context->fingerprints.erase(name);
      context->removedIdle.erase(name);
    }
  }
  for (const std::string& name : store) {
    Found found{name};
    papplSystemIteratePrinters(system, FindByName, &found);
    if (!found.printer) {
      // One the driver could not describe is tried again at each refresh.
      if (!context->fingerprints.count(name) || refresh) AddPrinter(system, context, name);
      continue;
    }
    if (!refresh) continue;
    DriverFacts facts;
    std::string reason;
    if (!ReadDriverFacts(name, &facts, &reason)) continue;
    std::string fingerprint = Fingerprint(facts);
    if (fingerprint == context->fingerprints[name]) continue;
    pappl_pr_driver_data_t driverData;
    papplPrinterGetDriverData(found.printer, &driverData);
    ipp_t* attrs = nullptr;
    FillDriverData(facts, &driverData, &attrs);
    papplPrinterSetDriverData(found.printer, &driverData, attrs);
    ippDelete(attrs);
    context->fingerprints[name] = fingerprint;
  }
}

pappl_loglevel_t LogLevel(const std::string& level) {
  if (level == "debug") return PAPPL_LOGLEVEL_DEBUG;
  if (level == "info") return PAPPL_LOGLEVEL_INFO;
  if (level == "error") return PAPPL_LOGLEVEL_ERROR;
  if (level == "fatal") return PAPPL_LOGLEVEL_FATAL;
  if (level == "warn") return PAPPL_LOGLEVEL_WARN;
  return PAPPL_LOGLEVEL_UNSPEC;
}

// "ADDR:PORT", "[v6]:PORT" or "ADDR" into its parts.
bool SplitListen(const std::string& text, std::string* host, int* port) {
  size_t colon = text.rfind(':');
  bool bracketed = !text.empty() && text[0] == '[';
  if (colon == std::string::npos || (bracketed && text.find(']') > colon)) {
    *host = text;
    *port = 8631;
  } else {
    *host = text.substr(0, colon);
    char* end = nullptr;
    long n = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (colon + 1 == text.size() || *end || n < 1 || n > 65535) return false;
    *port = static_cast<int>(n);
  }
  if (bracketed) {
    if (host->size() < 3 || host->back() != ']') return false;
    *host = host->substr(1, host->size() - 2);
  }
  return !host->empty();
}

bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

}  // namespace

bool Run(const Options& options, std::string* reason) {
  pappl_loglevel_t level = LogLevel(options.logLevel);
  if (level == PAPPL_LOGLEVEL_UNSPEC) {
    *reason = "--log-level " + options.logLevel + " is not one of debug, info, warn, error, fatal";
    return false;
  }
  std::vector<std::string> listen = options.listen;
  if (listen.empty()) listen.push_back("localhost:8631");
  std::vector<std::string> hosts;
  int port = 0;
  for (const std::string& l : listen) {
    std::string host;
    int p = 0;
    if (!SplitListen(l, &host, &p)) {
      *reason = "--listen " + l + " is not ADDR:PORT";
      return false;
    }
    if (port && p != port) {
      *reason = "every --listen address takes the same port (" + std::to_string(port) + ")";
      return false;
    }
    port = p;
    hosts.push_back(host);
  }
  const std::string folder = plat::StateRoot() + "server";
  const std::string spool = folder + "/spool";
  if (!MakeFolder(folder) || !MakeFolder(spool)) {
    *reason = "cannot make the spool folder " + spool;
    return false;
  }

  // A client that goes away in the middle of an answer ends its
  // connection, not the server.
  signal(SIGPIPE, SIG_IGN);
  papplDeviceAddScheme("quorlen", PAPPL_DEVTYPE_CUSTOM_LOCAL, nullptr, DeviceOpen, DeviceClose, DeviceRead,
                       DeviceWrite, DeviceStatus, nullptr);
  // Pages of the web interface that change printers need PAPPL's login
  // unless only this machine can reach the server.
  bool loopbackOnly = true;
  for (const std::string& h : hosts) {
    loopbackOnly = loopbackOnly && (h == "localhost" || h.rfind("127.", 0) == 0 || h == "::1");
  }
  pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
                              PAPPL_SOPTIONS_NO_TLS;
  pappl_system_t* system = papplSystemCreate(soptions, "Quorlen", port, "_print,_universal", spool.c_str(),
                                             options.logFile.c_str(), level, loopbackOnly ? nullptr : "login",
                                             false);
  if (!system) {
    *reason = "the printer application cannot be created";
    return false;
  }
  for (const std::string& h : hosts) {
    if (!papplSystemAddListeners(system, h.c_str())) {
      *reason = "cannot listen on " + h + ":" + std::to_string(port) + " (" + std::strerror(errno) + ")";
      papplSystemDelete(system);
      return false;
    }
  }
  papplSystemSetHostName(system, hosts.front().c_str());
  // PAPPL's web pages read their footer without checking for one.
  papplSystemSetFooterHTML(system, "Quorlen printer driver set " QUORLEN_SERVER_VERSION);
  if (!options.dnssd) papplSystemSetDNSSDName(system, nullptr);

  Context context;
  context.dnssd = options.dnssd;
  Models& models = context.models;
  for (const std::string& id : models::List()) {
    std::string error;
    if (auto m = models::Find(id, &error)) models.list.push_back(std::move(*m));
  }
  for (const models::Model& m : models.list) {
    models.drivers.push_back({m.id.c_str(), m.description.c_str(), nullptr, nullptr});
  }
  papplSystemSetPrinterDrivers(system, static_cast<int>(models.drivers.size()), models.drivers.data(), nullptr,
                               nullptr, DriverCallback, &context);
  for (const char* format : kFormats) {
    papplSystemAddMIMEFilter(system, format, "application/octet-stream", FilterCallback, nullptr);
  }
  Sync(system, &context, false);
  // Not a PAPPL timer: those run under the system's lock, which deleting a
  // printer needs.
  std::atomic<bool> stopping{false};
  // Sync deletes printers the status loop may be looking at.
  std::mutex printersLock;
  std::thread follower([&] {
    for (int round = 1; !stopping; ++round) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      std::lock_guard<std::mutex> lock(printersLock);
      if (!stopping && papplSystemIsRunning(system)) Sync(system, &context, round % kFactsEvery == 0);
    }
  });
  // Apart from the follower: a printer's trouble shows within a second.
  std::thread status([&] {
    while (!stopping) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (stopping || !papplSystemIsRunning(system)) continue;
      MonitorStatus now = ReadMonitorStatus();
      std::lock_guard<std::mutex> lock(printersLock);
      std::vector<pappl_printer_t*> offered;
      papplSystemIteratePrinters(system, CollectPrinters, &offered);
      for (pappl_printer_t* printer : offered) ShowMonitorStatus(printer, now);
    }
  });
  papplSystemRun(system);
  stopping = true;
  status.join();
  follower.join();
  papplSystemDelete(system);
  return true;
}

}  // namespace server
