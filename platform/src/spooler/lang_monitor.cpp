// The spooler's side of language monitors: it finds the monitor a printer's
// driver names, loads its library once per process, opens the monitor's port
// once per port name, and runs each job of such a printer through the
// monitor's entries. Below the monitor stands the port monitor of this
// platform, reached through the entry table the monitor is given: at the
// start of each document it takes the port sink (file, socket, LPD, USB)
// that the spooler opened for the job.
#include <plat/monitor.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <plat/codepage.h>
#include <plat/state.h>
#include <win/winbase.h>
#include <win/winreg.h>
#include <win/winsplp.h>
#include <win/winspool.h>
#include <win/winspool_jobs.h>

#include "internal.h"

namespace plat {
namespace {

using InitializeFn = MONITOREX* (*)(LPWSTR);

// ---- registry ---------------------------------------------------------------

std::optional<std::u16string> ReadText(const std::u16string& key, LPCWSTR value) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0, cb = 0;
  std::optional<std::u16string> out;
  if (RegQueryValueExW(k, value, nullptr, &type, nullptr, &cb) == ERROR_SUCCESS && type == REG_SZ && cb >= 2 &&
      cb <= 4096) {
    std::u16string text(cb / 2, u'\0');
    if (RegQueryValueExW(k, value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &cb) == ERROR_SUCCESS) {
      text.resize(std::char_traits<char16_t>::length(text.c_str()));
      out = std::move(text);
    }
  }
  RegCloseKey(k);
  return out;
}

bool WriteText(const std::u16string& key, LPCWSTR value, std::u16string_view text) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &k, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  std::u16string copy(text);
  bool ok = RegSetValueExW(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(copy.c_str()),
                           static_cast<DWORD>((copy.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
  RegCloseKey(k);
  return ok;
}

// The printer's driver and port names.
bool PrinterDriverAndPort(std::string_view printer, std::u16string* driver, std::u16string* port) {
  std::u16string name = FromUtf8(printer);
  HANDLE h = nullptr;
  if (!OpenPrinterW(name.c_str(), &h, nullptr)) return false;
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  bool ok = false;
  if (needed >= sizeof(PRINTER_INFO_2W)) {
    std::vector<BYTE> buf(needed);
    if (GetPrinterW(h, 2, buf.data(), needed, &needed)) {
      const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
      if (driver) *driver = info->pDriverName ? info->pDriverName : u"";
      if (port) *port = info->pPortName ? info->pPortName : u"";
      ok = true;
    }
  }
  ClosePrinter(h);
  return ok;
}

// A monitor's library is a bare file name, looked for in $QUORLEN_LIB_DIR,
// then in the folder of the platform library: never a path of the
// registry's choosing, nor the loader's search path.
bool BareLibraryName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string LibraryPath(const std::string& library) {
  if (const char* dir = std::getenv("QUORLEN_LIB_DIR"); dir && *dir) return std::string(dir) + "/" + library;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LibraryPath), &info) && info.dli_fname) {
    std::string self = info.dli_fname;
    size_t slash = self.rfind('/');
    if (slash != std::string::npos) return self.substr(0, slash + 1) + library;
  }
  return "./" + library;
}

// ---- the port monitor below the language monitor ------------------------------

// One port as the monitor below sees it: opened by the monitor's open
// entry, it carries the port's sink of the job that holds it now, which it
// takes from the spooler's job when the monitor starts the document.
struct BelowPort {
  std::mutex mutex;
  std::shared_ptr<JobSink> current;
};

// Guards the loaded monitors and their open ports.
std::mutex g_mutex;

std::u16string Upper(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = UpperUnit(c);
  return out;
}

BOOL BelowOpenPort(LPWSTR, HANDLE* handle) {
  if (!handle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *handle = new BelowPort;
  return TRUE;
}

BOOL BelowStartDocPort(HANDLE handle, LPWSTR, DWORD jobId, DWORD, LPBYTE) {
  auto* port = static_cast<BelowPort*>(handle);
  std::shared_ptr<JobSink> sink = JobPort(jobId);
  if (!port || !sink) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(port->mutex);
  port->current = std::move(sink);
  return TRUE;
}

BOOL BelowWritePort(HANDLE handle, LPBYTE buf, DWORD cb, LPDWORD written) {
  auto* port = static_cast<BelowPort*>(handle);
  *written = 0;
  std::lock_guard lock(port->mutex);
  if (!port->current) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD error = ERROR_SUCCESS;
  while (*written < cb) {
    long n = port->current->Write(buf + *written, cb - *written, &error);
    if (n <= 0) {
      SetLastError(n == 0 ? ERROR_WRITE_FAULT : error);
      return FALSE;
    }
    *written += static_cast<DWORD>(n);
  }
  return TRUE;
}

BOOL BelowReadPort(HANDLE handle, LPBYTE buf, DWORD cb, LPDWORD read) {
  auto* port = static_cast<BelowPort*>(handle);
  *read = 0;
  std::lock_guard lock(port->mutex);
  if (!port->current) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD error = ERROR_SUCCESS;
  long n = port->current->Read(buf, cb, &error);
  if (n < 0) {
    SetLastError(error);
    return FALSE;
  }
  *read = static_cast<DWORD>(n);
  return TRUE;
}

BOOL BelowEndDocPort(HANDLE handle) {
  auto* port = static_cast<BelowPort*>(handle);
  std::lock_guard lock(port->mutex);
  port->current = nullptr;
  return TRUE;
}

BOOL BelowClosePort(HANDLE handle) {
  delete static_cast<BelowPort*>(handle);
  return TRUE;
}

MONITOR g_below = {
    nullptr,            // pfnEnumPorts
    BelowOpenPort,      // pfnOpenPort
    nullptr,            // pfnOpenPortEx
    BelowStartDocPort,  // pfnStartDocPort
    BelowWritePort,     // pfnWritePort
    BelowReadPort,      // pfnReadPort
    BelowEndDocPort,    // pfnEndDocPort
    BelowClosePort,     // pfnClosePort
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// ---- loaded monitors and their open ports ---------------------------------------

struct LoadedMonitor {
  MONITOR entries{};
};

// One port opened on a monitor, shared by the jobs of the process that use it.
struct OpenPort {
  const LoadedMonitor* monitor = nullptr;
  HANDLE handle = nullptr;  // the monitor's
  int users = 0;
};

std::map<std::u16string, LoadedMonitor> g_monitors;  // by monitor name (upper case); never unloaded
std::map<std::pair<std::u16string, std::u16string>, OpenPort> g_ports;  // (monitor, port), upper case

// The loaded monitor of that name; null with the reason.
const LoadedMonitor* Load(const std::u16string& name, DWORD* error, std::string* reason) {
  std::u16string key = Upper(name);
  if (auto it = g_monitors.find(key); it != g_monitors.end()) return &it->second;
  auto library = ReadText(MonitorKey(name), u"Driver");
  if (!library || library->empty()) {
    *error = ERROR_UNKNOWN_PRINT_MONITOR;
    *reason = "the language monitor \"" + ToUtf8(name) + "\" is not installed";
    return nullptr;
  }
  if (!BareLibraryName(ToUtf8(*library))) {
    *error = ERROR_INVALID_PRINT_MONITOR;
    *reason = "the language monitor \"" + ToUtf8(name) + "\" names no library file";
    return nullptr;
  }
  std::string path = LibraryPath(ToUtf8(*library));
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto init = lib ? reinterpret_cast<InitializeFn>(dlsym(lib, "InitializePrintMonitor")) : nullptr;
  if (!init) {
    if (lib) dlclose(lib);
    *error = ERROR_MOD_NOT_FOUND;
    *reason = "cannot load the language monitor \"" + path + "\"";
    return nullptr;
  }
  std::u16string keyPath = MonitorKey(name);
  MONITOREX* table = init(keyPath.data());
  if (!table || table->dwMonitorSize < sizeof(MONITOREX)) {
    *error = ERROR_INVALID_PRINT_MONITOR;
    *reason = "the language monitor \"" + ToUtf8(name) + "\" refused to start";
    return nullptr;
  }
  LoadedMonitor& m = g_monitors[key];
  m.entries = table->Monitor;
  return &m;
}

// The monitor serves one document at a time in a process; the exchange file
// it shares with the status monitor is one for the whole state root, so
// documents of every process take turns: a lock file per monitor, held from
// before the port is opened until after it is closed, so that a port that
// serves one open at a time (a USB device) is opened only by the job whose
// turn it is. The lock file's descriptor; -1 when it cannot be made (the
// document then runs without it), kTurnCancelled when the job was cancelled
// while it waited.
constexpr int kTurnCancelled = -2;
constexpr auto kTurnPoll = std::chrono::milliseconds(100);
constexpr int kTurnPollsPerCancelCheck = 5;

int TakeDocumentTurn(const std::u16string& monitorKey, const std::function<bool()>& cancelled) {
  std::string dir = StateRoot() + "locks/";
  MakeDirs(dir);
  std::string name;
  for (char16_t c : monitorKey) {
    name += c < 0x80 && std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(c) : '_';
  }
  int fd = open((dir + "monitor-" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // Polled rather than waited for, so that a job cancelled while another
  // holds the printer (for hours, out of paper) ends at once.
  for (int polls = 0;; ++polls) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      close(fd);
      return -1;
    }
    if (polls % kTurnPollsPerCancelCheck == 0 && cancelled && cancelled()) {
      close(fd);
      return kTurnCancelled;
    }
    std::this_thread::sleep_for(kTurnPoll);
  }
}

void GiveDocumentTurn(int fd) {
  if (fd >= 0) close(fd);  // closing drops the lock
}

class MonitorSink : public JobSink {
 public:
  MonitorSink(std::pair<std::u16string, std::u16string> key, OpenPort* port, std::shared_ptr<JobSink> sink, int turn)
      : key_(std::move(key)), port_(port), sink_(std::move(sink)), turn_(turn) {}
  ~MonitorSink() override {
    if (port_) Finish(false);
  }

  long Write(const BYTE* data, DWORD size, DWORD* error) override {
    const MONITOR& m = port_->monitor->entries;
    // A monitor whose buffer is full takes nothing and expects the write
    // again; one that never takes anything has failed.
    for (int attempt = 0; attempt < 100; ++attempt) {
      DWORD written = 0;
      SetLastError(ERROR_SUCCESS);
      BOOL ok = m.pfnWritePort(port_->handle, const_cast<BYTE*>(data), size, &written);
      if (!ok) {
        DWORD e = GetLastError();
        *error = e ? e : ERROR_WRITE_FAULT;
        std::string port = sink_->Problem();
        problem_ = !port.empty()               ? port
                   : e == ERROR_PRINT_CANCELLED ? std::string("the job was cancelled")
                                                : "the language monitor refused the data (error " +
                                                      std::to_string(*error) + ")";
        return -1;
      }
      if (written) return static_cast<long>(std::min(written, size));
    }
    *error = ERROR_WRITE_FAULT;
    problem_ = "the language monitor takes no more data";
    return -1;
  }

  long Read(BYTE* data, DWORD size, DWORD* error) override {
    DWORD got = 0;
    if (!port_->monitor->entries.pfnReadPort(port_->handle, data, size, &got)) {
      *error = GetLastError();
      return -1;
    }
    return static_cast<long>(got);
  }

  bool Finish(bool keep) override {
    if (!port_) return false;
    // The monitor's end of the document writes what it adds (the queue
    // block, a cancel sequence) before the port's sink is completed.
    port_->monitor->entries.pfnEndDocPort(port_->handle);
    if (problem_.empty()) problem_ = sink_->Problem();
    // The port is closed before the next job's turn, which opens it anew.
    bool ok = sink_->Finish(keep);
    if (!ok && problem_.empty()) problem_ = sink_->Problem();
    Release(key_, port_);
    port_ = nullptr;
    GiveDocumentTurn(turn_);
    turn_ = -1;
    return ok;
  }

  std::string Problem() const override { return problem_.empty() ? sink_->Problem() : problem_; }

  // Drops a user of the port; the last one closes it.
  static void Release(const std::pair<std::u16string, std::u16string>& key, OpenPort* port) {
    std::lock_guard lock(g_mutex);
    if (--port->users > 0) return;
    port->monitor->entries.pfnClosePort(port->handle);
    g_ports.erase(key);
  }

 private:
  std::pair<std::u16string, std::u16string> key_;
  OpenPort* port_;
  std::shared_ptr<JobSink> sink_;
  int turn_;  // the lock file of the document's turn
  std::string problem_;
};

}  // namespace

std::u16string MonitorKey(std::u16string_view monitor) {
  return u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\" + std::u16string(monitor);
}

std::u16string DriverKey(std::u16string_view driver) {
  return u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\" +
         std::u16string(driver);
}

bool AddLanguageMonitor(std::u16string_view monitor, std::string_view library) {
  if (monitor.empty() || monitor.find(u'\\') != std::u16string_view::npos || !BareLibraryName(library)) return false;
  return WriteText(MonitorKey(monitor), u"Driver", FromUtf8(library));
}

bool SetDriverMonitor(std::u16string_view driver, std::u16string_view monitor) {
  if (driver.empty() || driver.find(u'\\') != std::u16string_view::npos) return false;
  return WriteText(DriverKey(driver), u"Monitor", monitor);
}

std::u16string PrinterMonitor(std::string_view printer) {
  std::u16string driver;
  if (!PrinterDriverAndPort(printer, &driver, nullptr) || driver.empty()) return {};
  return ReadText(DriverKey(driver), u"Monitor").value_or(std::u16string());
}

std::shared_ptr<JobSink> ThroughLanguageMonitor(const PortOpener& open, const std::function<bool()>& cancelled,
                                                DWORD jobId, const std::string& printer, DWORD* error,
                                                std::string* reason) {
  reason->clear();
  std::u16string driver, portName, monitor;
  if (PrinterDriverAndPort(printer, &driver, &portName)) {
    monitor = ReadText(DriverKey(driver), u"Monitor").value_or(std::u16string());
  }
  if (monitor.empty()) return open(error, reason);
  std::u16string wprinter = FromUtf8(printer);
  auto key = std::make_pair(Upper(monitor), Upper(portName));
  // Waits while another job, of this process or another, holds the
  // monitor; never under the process's lock.
  int turn = TakeDocumentTurn(key.first, cancelled);
  if (turn == kTurnCancelled) {
    *error = ERROR_PRINT_CANCELLED;
    *reason = "the job was cancelled while it waited for the printer";
    return nullptr;
  }
  std::shared_ptr<JobSink> sink = open(error, reason);
  if (!sink) {
    GiveDocumentTurn(turn);
    return nullptr;
  }
  // Every way out below closes the port before it gives the turn back.
  auto refuse = [&](DWORD e, std::string why) {
    sink->Finish(false);
    GiveDocumentTurn(turn);
    *error = e;
    *reason = std::move(why);
    return nullptr;
  };
  OpenPort* port = nullptr;
  {
    std::lock_guard lock(g_mutex);
    DWORD loadError = 0;
    std::string loadReason;
    const LoadedMonitor* m = Load(monitor, &loadError, &loadReason);
    if (!m) return refuse(loadError, loadReason);
    auto it = g_ports.find(key);
    if (it == g_ports.end()) {
      OpenPort fresh;
      fresh.monitor = m;
      it = g_ports.emplace(key, fresh).first;
      // Opening happens under the lock, so no other job sees a port that is
      // half open.
      HANDLE h = nullptr;
      BOOL ok = m->entries.pfnOpenPortEx(portName.data(), wprinter.data(), &h, &g_below);
      DWORD e = GetLastError();
      if (!ok) {
        g_ports.erase(it);
        e = e ? e : ERROR_INVALID_PRINT_MONITOR;
        return refuse(e, "the language monitor refused the port \"" + ToUtf8(portName) + "\" (error " +
                             std::to_string(e) + ")");
      }
      it->second.handle = h;
    }
    port = &it->second;
    ++port->users;
  }
  std::u16string docName = u"job " + FromUtf8(std::to_string(jobId));
  std::u16string datatype = u"RAW";
  DOC_INFO_1W doc{docName.data(), nullptr, datatype.data()};
  BOOL started = port->monitor->entries.pfnStartDocPort(port->handle, wprinter.data(), jobId, 1,
                                                         reinterpret_cast<BYTE*>(&doc));
  DWORD e = GetLastError();
  if (!started) {
    MonitorSink::Release(key, port);
    e = e ? e : ERROR_INVALID_PRINT_MONITOR;
    return refuse(e, "the language monitor refused the job (error " + std::to_string(e) + ")");
  }
  return std::make_shared<MonitorSink>(key, port, std::move(sink), turn);
}

}  // namespace plat
