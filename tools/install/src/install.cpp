// Installing a printer in one store transaction, and the ports it uses.
#include <install/install.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <models/models.h>
#include <plat/codepage.h>
#include <plat/device_uri.h>
#include <plat/printer_events.h>
#include <plat/state.h>
#include <plat/transaction.h>
#include <plat/usb.h>
#include <settings/config.h>
#include <support/feature.h>
#include <support/misc.h>
#include <win/strsafe.h>
#include <win/winddiui.h>
#include <win/winspool.h>
#include <win/winspool_ports.h>

#include "install_internal.h"

namespace install {
namespace {

// One hook for the whole process, set through SetStepHook and read by Step without a lock.
StepHook g_stepHook = nullptr;

// Why the store could not take a transaction, in words.
std::string StoreError(DWORD code) {
  switch (code) {
    case ERROR_CANTOPEN: return "the printer store cannot be opened";
    case ERROR_BUSY: return "the printer store stayed locked by another process";
    case ERROR_ACCESS_DENIED: return "the printer store is read-only";
    default: return "the printer store refused the change (error " + std::to_string(code) + ")";
  }
}

// False when a test has the step fail.
bool Step(const char* name) { return !g_stepHook || g_stepHook(name); }

// Holds copies of the strings, because the pointers in PORT_INFO_2W point into a buffer that
// AllPorts frees on return.
struct PortInfo {
  std::u16string name, monitor;
};

std::vector<PortInfo> AllPorts() {
  std::vector<PortInfo> ports;
  DWORD needed = 0, returned = 0;
  // Called without a buffer just to learn the size in needed; the second call fills the buffer.
  // When there are no ports or the second call fails, the list is empty.
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &returned);
  std::vector<BYTE> buf(needed);
  if (!needed || !EnumPortsW(nullptr, 2, buf.data(), needed, &needed, &returned)) return ports;
  auto* info = reinterpret_cast<PORT_INFO_2W*>(buf.data());
  for (DWORD i = 0; i < returned; ++i) {
    ports.push_back({info[i].pPortName, info[i].pMonitorName ? info[i].pMonitorName : u""});
  }
  return ports;
}

bool PortExists(const std::vector<PortInfo>& ports, std::u16string_view name) {
  // Port names ignore case, so "usb001" takes the name "USB001". The view is copied for each
  // comparison because lstrcmpiW needs a terminating zero.
  return std::any_of(ports.begin(), ports.end(),
                     [&](const PortInfo& p) { return lstrcmpiW(p.name.c_str(), std::u16string(name).c_str()) == 0; });
}

// The printers whose port is port.
std::vector<std::u16string> PrintersOn(std::u16string_view port) {
  std::vector<std::u16string> names;
  DWORD needed = 0, returned = 0;
  // Asks for the size first, like AllPorts. Level 2 is used because it carries each printer's port
  // name.
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
  std::vector<BYTE> buf(needed);
  if (!needed || !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &returned)) {
    return names;
  }
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
  for (DWORD i = 0; i < returned; ++i) {
    // The port is compared without regard to case, as PortExists does. A printer without a port
    // name is passed over.
    if (info[i].pPortName && lstrcmpiW(info[i].pPortName, std::u16string(port).c_str()) == 0) {
      names.push_back(info[i].pPrinterName);
    }
  }
  return names;
}

// The counterpart of Fail for functions that return a port name; a null error drops the text.
std::optional<std::u16string> PortError(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return std::nullopt;
}

// The driver moves a printer's raw TCP port to its "NetPort" at the start
// of every job: that is the port number the user named, not the model's.
bool KeepRawPortNumber(const std::u16string& printer, DWORD number) {
  // Has to run after MISC_SetPrinterInfo has filled in the printer data, so that the number from
  // the URI is the last one written.
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) return false;
  bool ok = SetPrinterDataW(h, u"NetPort", REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number) ==
            ERROR_SUCCESS;
  ClosePrinter(h);
  return ok;
}

// The companion programs the printer data name (the status monitor, which
// also draws text watermarks) are looked for in the printer driver folder:
// a program of that name beside the installing one is linked there, as a
// driver installation copies its files into that folder.
void LinkCompanionPrograms(const std::u16string& printer) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  // readlink adds no terminating zero, which is why it was given one byte less than the buffer
  // holds.
  self[n] = 0;
  std::string dir(self);
  // Keeps everything up to and including the last slash, so "/opt/app/bin/tool" becomes
  // "/opt/app/bin/" and a program name can be appended directly.
  dir.resize(dir.rfind('/') + 1);
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) return;
  for (LPCWSTR value : {u"wmAppName", u"smAppName"}) {
    WCHAR path[MAX_PATH] = {};
    if (!MISC_GetPrinterDataString(h, value, path, sizeof path)) continue;
    std::string target = plat::ToUtf8(path);
    size_t slash = target.rfind('/');
    // A value without a folder gives no place for a link, and a program already at the target is
    // left as it is.
    if (slash == std::string::npos || access(target.c_str(), F_OK) == 0) continue;
    std::string program = dir + target.substr(slash + 1);
    if (access(program.c_str(), X_OK) != 0) continue;
    std::error_code ignored;
    // The error is ignored because symlink fails as well when the folder could not be made.
    std::filesystem::create_directories(target.substr(0, slash), ignored);
    // Without the link the printer only lacks what the program draws.
    if (symlink(program.c_str(), target.c_str()) != 0) continue;
  }
  ClosePrinter(h);
}

// The terminal program as an absolute path, after checking that the model
// has pay-print jobs and that the program can be run. Empty with the
// reason in why.
std::string PayTerminalFor(const models::Model& model, const std::string& program, std::string* why) {
  DWORD features = 0;
  for (const models::Value& v : model.values) {
    if (v.type == REG_DWORD && v.name == u"DriverFeature") features = v.number;
  }
  if (!(features & DF_PAY_PRINT)) {
    *why = "model " + model.id + " has no pay-print terminal jobs";
    return {};
  }
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(program, ec);
  if (ec || !std::filesystem::is_regular_file(path, ec) || access(path.c_str(), X_OK) != 0) {
    *why = "the pay-print terminal \"" + program + "\" is not a program that can be run";
    return {};
  }
  return path.lexically_normal().string();
}

// Links the terminal where the driver starts it, in place of any other.
bool LinkPayTerminal(const std::string& program, std::string* linked) {
  WCHAR folder[MAX_PATH];
  UINT n = GetSystemWow64DirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  std::string target = plat::ToUtf8(folder) + "/ATM.exe";
  std::error_code ec;
  std::filesystem::create_directories(plat::ToUtf8(folder), ec);
  std::string temp = target + ".new";
  std::filesystem::remove(temp, ec);
  if (symlink(program.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), target.c_str()) != 0) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  *linked = target;
  return true;
}

bool MakePayPrinter(const std::u16string& printer) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) return false;
  DWORD one = 1;
  bool ok =
      SetPrinterDataW(h, u"AtmMode", REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one) == ERROR_SUCCESS;
  ClosePrinter(h);
  return ok;
}

}  // namespace

void SetStepHook(StepHook hook) { g_stepHook = hook; }

// Reads the ports once and uses that list twice, to look for a port to share and to find a free
// name. The list must still hold when the port is added; within AddPrinter the open transaction
// sees to that.
std::optional<std::u16string> TcpPort(const std::string& host, DWORD protocol, DWORD portNumber,
                                      const std::string& queue, std::string* error) {
  std::u16string h = plat::FromUtf8(host), q = plat::FromUtf8(queue);
  // Checked here as well as in ParseNetwork because this function can be called directly. The
  // limits keep the copies into PORT_DATA_1 below within their arrays.
  if (h.empty() || h.size() >= MAX_NETWORKNAME_LEN || q.size() >= MAX_QUEUENAME_LEN) {
    return PortError(error, "bad host or queue for a TCP/IP port");
  }
  std::vector<PortInfo> ports = AllPorts();
  if (!Step("ports read")) return PortError(error, "the installation stopped after the step \"ports read\"");
  // A port that already says the same serves every printer of that device.
  for (const auto& p : ports) {
    if (p.monitor != PORT_MONITOR_TCPIP) continue;
    auto have = TcpConfig(p.name);
    // The host is compared without regard to case, the queue exactly. The queue counts for LPR
    // only, so a raw port matches whatever its queue field holds.
    if (have && lstrcmpiW(have->sztHostAddress, h.c_str()) == 0 && have->dwProtocol == protocol &&
        have->dwPortNumber == portNumber && (protocol != PORT_PROTOCOL_LPR || std::u16string(have->sztQueue) == q)) {
      return p.name;
    }
  }
  std::u16string base = u"IP_" + h;
  std::u16string second = base + u"_" + (protocol == PORT_PROTOCOL_LPR ? q : plat::FromUtf8(std::to_string(portNumber)));
  std::u16string name;
  for (int n = 1; n <= 99 && name.empty(); ++n) {
    // For host "printer1" and raw port 9100 the candidates are "IP_printer1", "IP_printer1_9100",
    // "IP_printer1_9100_2" and so on up to "IP_printer1_9100_98" at n = 99.
    std::u16string candidate = n == 1 ? base : n == 2 ? second : second + u"_" + plat::FromUtf8(std::to_string(n - 1));
    // Giving up at once is right because later candidates are never shorter.
    if (candidate.size() >= MAX_PORTNAME_LEN) {
      return PortError(error, "the host name is too long for a port name");
    }
    // Tested against the ports of every monitor, not just the TCP/IP one, since they share one set
    // of names.
    if (!PortExists(ports, candidate)) name = candidate;
  }
  if (name.empty()) return PortError(error, "no free port name for \"" + host + "\"");

  // Must start zeroed: the copies below bring no terminating zero and rely on the length checks
  // above to leave at least one zero unit in each array.
  PORT_DATA_1 data{};
  std::char_traits<char16_t>::copy(data.sztPortName, name.c_str(), name.size());
  data.dwVersion = 1;
  data.dwProtocol = protocol;
  data.cbSize = sizeof data;
  std::char_traits<char16_t>::copy(data.sztHostAddress, h.c_str(), h.size());
  std::char_traits<char16_t>::copy(data.sztQueue, q.c_str(), q.size());
  data.dwPortNumber = portNumber;
  // A new port has no transceiver yet, so the command goes to the monitor, where TcpConfig opens
  // ",XcvPort" for an existing port.
  std::u16string monitor = std::u16string(u",XcvMonitor ") + PORT_MONITOR_TCPIP;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  HANDLE xcv = nullptr;
  if (!OpenPrinterW(monitor.c_str(), &xcv, &admin)) {
    return PortError(error, "the TCP/IP port monitor is not available");
  }
  DWORD needed = 0, status = 0;
  BOOL ran = XcvDataW(xcv, u"AddPort", reinterpret_cast<BYTE*>(&data), sizeof data, nullptr, 0, &needed, &status);
  // Saved before ClosePrinter, which may change the last error.
  DWORD lastError = GetLastError();
  ClosePrinter(xcv);
  if (!ran || status != ERROR_SUCCESS) {
    // When the call got through, the monitor's own status says what went wrong; otherwise the last
    // error does.
    return PortError(error, "cannot add port \"" + plat::ToUtf8(name) + "\" (error " +
                                std::to_string(ran ? status : lastError) + ")");
  }
  return name;
}

std::optional<std::u16string> UsbPort(const plat::UsbDeviceIdentity& device, std::string* error) {
  std::vector<PortInfo> ports = AllPorts();
  if (!Step("ports read")) return PortError(error, "the installation stopped after the step \"ports read\"");
  for (const auto& p : ports) {
    if (p.monitor != PORT_MONITOR_USB) continue;
    auto have = plat::GetUsbPortDevice(p.name);
    if (have && have->vendorId == device.vendorId && have->productId == device.productId &&
        have->serialNumber == device.serialNumber && have->make == device.make && have->model == device.model) {
      return p.name;
    }
  }
  for (int n = 1; n <= 999; ++n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "USB%03d", n);
    std::u16string name = plat::FromUtf8(buf);
    if (PortExists(ports, name)) continue;
    PORT_INFO_1W info{name.data()};
    std::u16string monitor = PORT_MONITOR_USB;
    if (!AddPortExW(nullptr, 1, reinterpret_cast<BYTE*>(&info), monitor.data()) ||
        !plat::SetUsbPortDevice(name, device)) {
      return PortError(error, "cannot add port \"" + std::string(buf) + "\" (error " + std::to_string(GetLastError()) + ")");
    }
    return name;
  }
  return PortError(error, "no free USB port name");
}

// Tries to add the port first and reads the list of ports only when the name turns out to be
// taken. That is why no "ports read" step is announced here.
std::optional<std::u16string> FilePort(const std::string& path, std::string* error) {
  if (path.empty() || path[0] != '/') return PortError(error, "a file port needs an absolute path");
  std::u16string name = plat::FromUtf8(path);
  PORT_INFO_1W info{name.data()};
  std::u16string monitor = PORT_MONITOR_LOCAL;
  if (AddPortExW(nullptr, 1, reinterpret_cast<BYTE*>(&info), monitor.data())) return name;
  // Kept in a variable because AllPorts below makes further spooler calls before the message is
  // built.
  DWORD e = GetLastError();
  if (e == ERROR_ALREADY_EXISTS) {
    // Port names ignore case: use the one stored, and only when it is a file port.
    for (const auto& p : AllPorts()) {
      if (lstrcmpiW(p.name.c_str(), name.c_str()) != 0) continue;
      // The spelling must match exactly, because file names distinguish case: with a port
      // "/tmp/Out.prn" stored, asking for "/tmp/out.prn" finds that port but is refused, as the
      // jobs would go to another file.
      if (p.monitor == PORT_MONITOR_LOCAL && p.name == name) return p.name;
      return PortError(error, "port \"" + plat::ToUtf8(p.name) + "\" exists and is not this file port");
    }
  }
  return PortError(error, "cannot add file port \"" + path + "\" (error " + std::to_string(e) + ")");
}

std::optional<std::u16string> PortFor(const plat::DeviceUri& uri, std::string* error) {
  using Scheme = plat::DeviceUri::Scheme;
  switch (uri.scheme) {
    case Scheme::kFile:
      return FilePort(uri.path, error);
    case Scheme::kUsb:
      return UsbPort(uri.usb, error);
    case Scheme::kSocket:
      return TcpPort(uri.host, PORT_PROTOCOL_RAWTCP, uri.port, "", error);
    case Scheme::kLpd:
      return TcpPort(uri.host, PORT_PROTOCOL_LPR, uri.port, uri.queue, error);
  }
  return PortError(error, "unknown kind of port");
}

std::vector<PortEntry> ListPorts() {
  std::vector<PortEntry> out;
  for (const auto& p : AllPorts()) out.push_back({p.name, p.monitor, plat::PortDeviceUri(p.name), PrintersOn(p.name)});
  return out;
}

Status RemovePort(std::u16string_view name, std::string* error) {
  std::u16string n(name);
  plat::StoreTransaction tx;  // the check and the removal see the same printers
  if (!tx.ok()) {
    if (error) *error = StoreError(tx.error());
    return Status::kFailed;
  }
  std::vector<PortInfo> ports = AllPorts();
  auto it = std::find_if(ports.begin(), ports.end(),
                         [&](const PortInfo& p) { return lstrcmpiW(p.name.c_str(), n.c_str()) == 0; });
  // This return and the others before Commit leave the store as it was.
  if (it == ports.end()) {
    if (error) *error = "no port \"" + plat::ToUtf8(n) + "\"";
    return Status::kRefused;
  }
  if (auto users = PrintersOn(it->name); !users.empty()) {
    if (error) {
      *error = "port \"" + plat::ToUtf8(it->name) + "\" is in use by printer \"" + plat::ToUtf8(users[0]) + "\"";
      // users[0] is named already, so three printers give "and 2 more".
      if (users.size() > 1) *error += " and " + std::to_string(users.size() - 1) + " more";
    }
    return Status::kRefused;
  }
  // Passes the stored spelling rather than the caller's, which may differ in case.
  if (!DeletePortW(nullptr, nullptr, it->name.data())) {
    if (error) *error = "cannot remove port \"" + plat::ToUtf8(it->name) + "\" (error " + std::to_string(GetLastError()) + ")";
    return Status::kFailed;
  }
  if (!tx.Commit()) {
    if (error) *error = StoreError(tx.error());
    return Status::kFailed;
  }
  return Status::kOk;
}

bool LoadInterfaceLibrary() {
  if (plat::HasPrinterEventHook()) return true;
  std::string path;
  if (const char* dir = std::getenv("QUORLEN_LIB_DIR"); dir && *dir) {
    path = std::string(dir) + "/libsetui.so";
  } else {
    std::string self(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0) return false;
    self.resize(static_cast<size_t>(n));
    path = self.substr(0, self.rfind('/')) + "/../lib/libsetui.so";
  }
  // Kept loaded for the process, as the spooler keeps a printer's driver.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto event = library ? reinterpret_cast<plat::PrinterEventFn>(dlsym(library, "DrvPrinterEvent")) : nullptr;
  if (!event) {
    if (library) dlclose(library);
    return false;
  }
  plat::SetPrinterEventHook(event);
  return true;
}

Status AddPrinter(const Request& request, Installed* installed, std::string* error) {
  auto refuse = [&](Status s, std::string why) {
    if (error) *error = std::move(why);
    return s;
  };
  auto stopped = [&](const char* step) {
    return refuse(Status::kFailed, std::string("the installation stopped after the step \"") + step + "\"");
  };
  if (std::string why = CheckPrinterName(request.name); !why.empty()) return refuse(Status::kRefused, why);
  std::string why;
  auto model = models::Find(request.model.empty() ? models::kDefaultModel : request.model, &why);
  if (!model) return refuse(Status::kRefused, why);
  std::string uriText = request.uri.empty() ? DefaultPortUri() : request.uri;
  auto uri = CheckDeviceUri(uriText, &why);
  if (!uri) return refuse(Status::kRefused, why);
  std::string payTerminal;
  if (!request.payTerminal.empty() && (payTerminal = PayTerminalFor(*model, request.payTerminal, &why)).empty()) {
    return refuse(Status::kRefused, why);
  }

  // Everything from here on is one transaction: the name check and the
  // choice of a port name hold until the commit, and a failure or a crash
  // in between leaves nothing behind.
  plat::StoreTransaction tx;
  if (!tx.ok()) return refuse(Status::kFailed, StoreError(tx.error()));
  std::string name = plat::ToUtf8(request.name);
  HANDLE existing = nullptr;
  if (OpenPrinterW(request.name.c_str(), &existing, nullptr)) {
    ClosePrinter(existing);
    return refuse(Status::kExists, "printer \"" + name + "\" exists");
  }
  auto port = PortFor(*uri, &why);
  if (!port) return refuse(Status::kRefused, why);
  if (!Step("port")) return stopped("port");
  if (!models::InstallDriverSettings(*model, &why)) return refuse(Status::kFailed, why);
  if (!Step("driver settings")) return stopped("driver settings");

  std::u16string comment = plat::FromUtf8(model->description);
  std::u16string driver = model->driver;
  std::u16string printerName = request.name;
  PRINTER_INFO_2W info{};
  info.pPrinterName = printerName.data();
  info.pDriverName = driver.data();
  info.pPortName = port->data();
  info.pComment = comment.data();
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
  if (!h) {
    DWORD e = GetLastError();
    if (e == ERROR_PRINTER_ALREADY_EXISTS) return refuse(Status::kExists, "printer \"" + name + "\" exists");
    if (e == ERROR_INVALID_PRINTER_NAME) return refuse(Status::kRefused, "\"" + name + "\" is not a valid printer name");
    return refuse(Status::kFailed, "cannot add printer (error " + std::to_string(e) + ")");
  }
  bool bound = uri->scheme != plat::DeviceUri::Scheme::kUsb || plat::BindUsbPrinter(h, uri->usb);
  ClosePrinter(h);
  if (!bound) return refuse(Status::kFailed, "cannot tie the printer to its USB device");
  if (!Step("printer")) return stopped("printer");
  if (!MISC_SetPrinterInfo(printerName.c_str())) {
    return refuse(Status::kFailed, "the printer data could not be filled in");
  }
  LinkCompanionPrograms(printerName);
  if (uri->scheme == plat::DeviceUri::Scheme::kSocket && !KeepRawPortNumber(printerName, uri->port)) {
    return refuse(Status::kFailed, "the printer's port number could not be recorded");
  }
  if (!payTerminal.empty() && !MakePayPrinter(printerName)) {
    return refuse(Status::kFailed, "the printer could not be made a pay-print printer");
  }
  if (!Step("printer data")) return stopped("printer data");
  std::string linked;
  if (!payTerminal.empty() && !LinkPayTerminal(payTerminal, &linked)) {
    return refuse(Status::kFailed, "the pay-print terminal could not be linked into the system folder");
  }
  if (!tx.Commit()) {
    std::error_code ignored;
    if (!linked.empty()) std::filesystem::remove(linked, ignored);
    return refuse(Status::kFailed, StoreError(tx.error()));
  }
  if (installed) installed->initialised = false;
  if (request.reach && LoadInterfaceLibrary()) {
    bool initialised = plat::SendPrinterEvent(printerName.c_str(), PRINTER_EVENT_INITIALIZE, PRINTER_EVENT_FLAG_NO_UI);
    if (installed) installed->initialised = initialised;
  }
  if (installed) {
    installed->printer = printerName;
    installed->model = model->id;
    installed->driver = driver;
    installed->port = *port;
    installed->uri = plat::PortDeviceUri(*port);
    if (installed->uri.empty()) installed->uri = uriText;
  }
  return Status::kOk;
}

}  // namespace install
