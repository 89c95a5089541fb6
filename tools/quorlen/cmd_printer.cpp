// quorlen printer ...: the spooler's printers and their printer data.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <models/models.h>
#include <plat/ports.h>
#include <plat/state.h>
#include <settings/config.h>
#include <settings/secrets.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/winspool.h>
#include <win/strsafe.h>
#include <win/winspool_ports.h>

#include "cli.h"

namespace {

std::string Hex(const BYTE* data, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::string FormatValue(DWORD type, const std::vector<BYTE>& data) {
  switch (type) {
    case REG_DWORD:
      if (data.size() == 4) {
        DWORD v = static_cast<DWORD>(data[0] | data[1] << 8 | data[2] << 16) | static_cast<DWORD>(data[3]) << 24;
        return std::to_string(v);
      }
      break;
    case REG_QWORD:
      if (data.size() == 8) {
        ULONGLONG v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | data[static_cast<size_t>(i)];
        return std::to_string(v);
      }
      break;
    case REG_SZ:
    case REG_EXPAND_SZ: {
      std::u16string text;
      for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (!c) break;
        text += c;
      }
      return cli::Narrow(text);
    }
    default:
      break;
  }
  return Hex(data.data(), data.size());
}

// The bytes of a value given as text, or nothing when it does not parse.
std::optional<std::vector<BYTE>> ParseValue(const std::string& text, DWORD type) {
  std::vector<BYTE> out;
  if (type == REG_DWORD || type == REG_QWORD) {
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end || errno || text[0] == '-' ||
        (type == REG_DWORD && v > 0xFFFFFFFFull)) {
      return std::nullopt;
    }
    for (int i = 0; i < (type == REG_DWORD ? 4 : 8); ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
  } else if (type == REG_SZ) {
    std::u16string w = cli::Wide(text);
    for (char16_t c : w) {
      out.push_back(static_cast<BYTE>(c));
      out.push_back(static_cast<BYTE>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
  } else {
    if (text.size() % 2) return std::nullopt;
    for (size_t i = 0; i < text.size(); i += 2) {
      char* end = nullptr;
      std::string pair = text.substr(i, 2);
      long v = std::strtol(pair.c_str(), &end, 16);
      if (*end || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return std::nullopt;
      out.push_back(static_cast<BYTE>(v));
    }
  }
  return out;
}

std::optional<DWORD> ParseType(const std::string& name) {
  if (name == "dword") return REG_DWORD;
  if (name == "qword") return REG_QWORD;
  if (name == "sz") return REG_SZ;
  if (name == "binary") return REG_BINARY;
  return std::nullopt;
}

// An open printer handle that closes itself.
struct Printer {
  HANDLE h = nullptr;
  ~Printer() { if (h) ClosePrinter(h); }
};

// Secrets (the page encryption key and vector, passwords) are never shown.
std::string ShownValue(LPCWSTR name, DWORD type, const std::vector<BYTE>& data) {
  if (!SET_IsSecretValue(name)) return FormatValue(type, data);
  bool empty = data.empty() || (type == REG_SZ && data.size() >= 2 && data[0] == 0 && data[1] == 0);
  return empty ? "empty" : "set";
}

int ListData(HANDLE printer) {
  // One buffer pair fits every value: ask for the largest sizes first.
  DWORD nameMax = 0, dataMax = 0, type = 0;
  DWORD rc = EnumPrinterDataW(printer, 0, nullptr, 0, &nameMax, &type, nullptr, 0, &dataMax);
  if (rc == ERROR_NO_MORE_ITEMS) return cli::kOk;
  if (rc != ERROR_SUCCESS) return cli::Refuse("cannot read the printer data");
  std::u16string name(nameMax / 2 + 1, u'\0');
  std::vector<BYTE> data(dataMax + 1);
  for (DWORD i = 0;; ++i) {
    DWORD nameNeeded = 0, dataNeeded = 0;
    rc = EnumPrinterDataW(printer, i, name.data(), static_cast<DWORD>(name.size() * 2), &nameNeeded, &type,
                          data.data(), static_cast<DWORD>(data.size()), &dataNeeded);
    if (rc == ERROR_NO_MORE_ITEMS) return cli::kOk;
    if (rc != ERROR_SUCCESS) return cli::Refuse("cannot read the printer data");
    std::vector<BYTE> value(data.begin(), data.begin() + dataNeeded);
    cli::PrintValue(cli::Narrow(name.c_str()), ShownValue(name.c_str(), type, value));
  }
}

int ShowData(HANDLE printer, const std::string& name) {
  std::u16string w = cli::Wide(name);
  DWORD type = 0, needed = 0;
  DWORD rc = GetPrinterDataW(printer, w.c_str(), &type, nullptr, 0, &needed);
  if (rc == ERROR_FILE_NOT_FOUND) return cli::Refuse("no printer data \"" + name + "\"");
  std::vector<BYTE> data(needed);
  rc = GetPrinterDataW(printer, w.c_str(), &type, data.data(), needed, &needed);
  if (rc != ERROR_SUCCESS) return cli::Refuse("cannot read printer data \"" + name + "\"");
  cli::PrintValue(name, ShownValue(w.c_str(), type, data));
  return cli::kOk;
}

int CmdData(const cli::Args& parsed) {
  const cli::Args* args = &parsed;
  if (args->positional.empty() || args->positional.size() > 2) return parsed.Usage("a printer and at most one name");
  Printer p;
  std::u16string printerName = cli::Wide(args->positional[0]);
  if (!OpenPrinterW(printerName.c_str(), &p.h, nullptr)) {
    return cli::Refuse("no printer \"" + args->positional[0] + "\"");
  }
  if (args->positional.size() == 1) {
    if (args->Option("--set") || args->Flag("--delete")) return parsed.Usage("--set and --delete need a NAME");
    return ListData(p.h);
  }
  const std::string& name = args->positional[1];
  std::u16string w = cli::Wide(name);
  if (args->Flag("--delete")) {
    if (args->Option("--set")) return parsed.Usage("--set and --delete exclude each other");
    DWORD rc = DeletePrinterDataW(p.h, w.c_str());
    if (rc == ERROR_FILE_NOT_FOUND) return cli::Refuse("no printer data \"" + name + "\"");
    return rc == ERROR_SUCCESS ? cli::kOk : cli::Refuse("cannot delete printer data");
  }
  if (auto value = args->Option("--set")) {
    auto typeName = args->Option("--type");
    auto type = typeName ? ParseType(*typeName) : std::nullopt;
    if (!type) return parsed.Usage("--set needs --type dword, qword, sz or binary");
    auto bytes = ParseValue(*value, *type);
    if (!bytes) {
      if (SET_IsSecretValue(w.c_str())) return cli::Refuse("the value is not a " + *typeName + " value");
      return cli::Refuse("\"" + *value + "\" is not a " + *typeName + " value");
    }
    for (LPCWSTR cipher : {CIPHER_KEY_NAME, CIPHER_IV_NAME}) {
      BYTE check[CIPHER_VALUE_BYTES];
      if (!lstrcmpiW(w.c_str(), cipher) &&
          SET_ParseCipherValue(*type, bytes->data(), static_cast<DWORD>(bytes->size()), check) != CIPHER_VALUE_OK) {
        return cli::Refuse(SET_CipherValueError(cipher, CIPHER_VALUE_INVALID));
      }
    }
    DWORD rc = SetPrinterDataW(p.h, w.c_str(), *type, bytes->data(), static_cast<DWORD>(bytes->size()));
    if (rc != ERROR_SUCCESS) return cli::Refuse("cannot write printer data \"" + name + "\"");
    return ShowData(p.h, name);
  }
  if (args->Option("--type")) return parsed.Usage("--type goes with --set");
  return ShowData(p.h, name);
}

// ---- installation: models, ports, printers -----------------------------------

std::string HexWord(DWORD v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

bool HostChars(const std::string& host, bool v6) {
  if (host.empty() || host.size() >= MAX_NETWORKNAME_LEN) return false;
  return std::all_of(host.begin(), host.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || (v6 && c == ':');
  });
}

std::vector<std::u16string> PortNames(std::vector<std::u16string>* usbPorts) {
  std::vector<std::u16string> names;
  DWORD needed = 0, returned = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &returned);
  std::vector<BYTE> buf(needed);
  if (!needed || !EnumPortsW(nullptr, 2, buf.data(), needed, &needed, &returned)) return names;
  auto* ports = reinterpret_cast<PORT_INFO_2W*>(buf.data());
  for (DWORD i = 0; i < returned; ++i) {
    names.push_back(ports[i].pPortName);
    if (usbPorts && ports[i].pMonitorName && std::u16string(ports[i].pMonitorName) == PORT_MONITOR_USB) {
      usbPorts->push_back(ports[i].pPortName);
    }
  }
  return names;
}

// A standard TCP/IP port "IP_HOST" for raw (socket://) or LPR (lpd://).
std::optional<std::u16string> TcpPort(const std::string& host, DWORD protocol, DWORD number,
                                      const std::string& queue, std::string* error) {
  std::u16string name = cli::Wide("IP_" + host);
  if (name.size() >= MAX_PORTNAME_LEN) {
    *error = "host name too long for a port name";
    return std::nullopt;
  }
  PORT_DATA_1 data{};
  std::char_traits<char16_t>::copy(data.sztPortName, name.c_str(), name.size());
  data.dwVersion = 1;
  data.dwProtocol = protocol;
  data.cbSize = sizeof data;
  std::u16string h = cli::Wide(host), q = cli::Wide(queue);
  std::char_traits<char16_t>::copy(data.sztHostAddress, h.c_str(), h.size());
  std::char_traits<char16_t>::copy(data.sztQueue, q.c_str(), q.size());
  data.dwPortNumber = number;

  HANDLE xcv = nullptr;
  std::u16string monitor = std::u16string(u",XcvMonitor ") + PORT_MONITOR_TCPIP;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  if (!OpenPrinterW(monitor.c_str(), &xcv, &admin)) {
    *error = "the TCP/IP port monitor is not available";
    return std::nullopt;
  }
  DWORD needed = 0, status = 0;
  BOOL ran = XcvDataW(xcv, u"AddPort", reinterpret_cast<BYTE*>(&data), sizeof data, nullptr, 0, &needed, &status);
  ClosePrinter(xcv);
  if (ran && status == ERROR_SUCCESS) return name;
  if (!ran || status != ERROR_ALREADY_EXISTS) {
    *error = "cannot add port \"" + cli::Narrow(name) + "\" (error " + std::to_string(ran ? status : GetLastError()) + ")";
    return std::nullopt;
  }
  // The port exists: use it only when it says the same.
  std::u16string portXcv = u",XcvPort " + name;
  PORT_DATA_1 have{};
  CONFIG_INFO_DATA_1 request{};
  request.dwVersion = 1;
  if (!OpenPrinterW(portXcv.c_str(), &xcv, &admin)) {
    *error = "port \"" + cli::Narrow(name) + "\" exists and is not a TCP/IP port";
    return std::nullopt;
  }
  ran = XcvDataW(xcv, u"GetConfigInfo", reinterpret_cast<BYTE*>(&request), sizeof request,
                 reinterpret_cast<BYTE*>(&have), sizeof have, &needed, &status);
  ClosePrinter(xcv);
  have.sztQueue[MAX_QUEUENAME_LEN - 1] = 0;
  if (!ran || status != ERROR_SUCCESS || have.dwProtocol != protocol || have.dwPortNumber != number ||
      (protocol == PORT_PROTOCOL_LPR && std::u16string(have.sztQueue) != q)) {
    *error = "port \"" + cli::Narrow(name) + "\" exists with other settings";
    return std::nullopt;
  }
  return name;
}

// A USB port "USB001", "USB002", ... for the device; an existing port of
// the same device is used again.
std::optional<std::u16string> UsbPort(const std::string& rest, std::string* error) {
  plat::UsbDeviceIdentity id;
  std::string path = rest, query;
  if (size_t q = rest.find('?'); q != std::string::npos) {
    path = rest.substr(0, q);
    query = rest.substr(q + 1);
  }
  if (query.rfind("serial=", 0) == 0) {
    id.serialNumber = query.substr(7);
    bool printable = std::all_of(id.serialNumber.begin(), id.serialNumber.end(),
                                 [](char c) { return c > 32 && c < 127 && c != '&'; });
    if (!printable || id.serialNumber.size() > 126) {
      *error = "bad serial number";
      return std::nullopt;
    }
  } else if (!query.empty()) {
    *error = "usb:// takes only ?serial=";
    return std::nullopt;
  }
  // usb://VVVV:PPPP names the device by its vendor and product numbers.
  unsigned vendor = 0, product = 0;
  char tail = 0;
  bool ids = std::sscanf(path.c_str(), "%4x:%4x%c", &vendor, &product, &tail) == 2 && path.size() == 9;
  if (ids) {
    id.vendorId = static_cast<std::uint16_t>(vendor);
    id.productId = static_cast<std::uint16_t>(product);
  } else if (id.serialNumber.empty()) {
    *error = "usb:// needs VVVV:PPPP (hexadecimal vendor and product) or ?serial=";
    return std::nullopt;
  }
  std::vector<std::u16string> usb;
  std::vector<std::u16string> all = PortNames(&usb);
  for (const auto& port : usb) {
    auto have = plat::GetUsbPortDevice(port);
    if (have && have->vendorId == id.vendorId && have->productId == id.productId &&
        have->serialNumber == id.serialNumber) {
      return port;
    }
  }
  for (int n = 1; n <= 999; ++n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "USB%03d", n);
    std::u16string name = cli::Wide(buf);
    if (std::find(all.begin(), all.end(), name) != all.end()) continue;
    PORT_INFO_1W info{name.data()};
    std::u16string monitor = PORT_MONITOR_USB;
    if (!AddPortExW(nullptr, 1, reinterpret_cast<BYTE*>(&info), monitor.data()) ||
        !plat::SetUsbPortDevice(name, id)) {
      *error = "cannot add port \"" + std::string(buf) + "\"";
      return std::nullopt;
    }
    return name;
  }
  *error = "no free USB port name";
  return std::nullopt;
}

std::optional<std::u16string> FilePort(const std::string& path, std::string* error) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) {
    *error = "a file port needs an absolute path";
    return std::nullopt;
  }
  std::u16string name = cli::Wide(path);
  PORT_INFO_1W info{name.data()};
  std::u16string monitor = PORT_MONITOR_LOCAL;
  if (AddPortExW(nullptr, 1, reinterpret_cast<BYTE*>(&info), monitor.data()) ||
      GetLastError() == ERROR_ALREADY_EXISTS) {
    return name;
  }
  *error = "cannot add file port \"" + path + "\" (error " + std::to_string(GetLastError()) + ")";
  return std::nullopt;
}

// The port a device URI names, made when missing.
std::optional<std::u16string> PortFromUri(const std::string& uri, std::string* error) {
  auto after = [&](const char* scheme) -> std::optional<std::string> {
    size_t n = std::strlen(scheme);
    if (uri.compare(0, n, scheme) == 0) return uri.substr(n);
    return std::nullopt;
  };
  if (auto rest = after("file://")) return FilePort(*rest, error);
  if (auto rest = after("usb://")) return UsbPort(*rest, error);
  auto socket = after("socket://");
  auto lpd = after("lpd://");
  if (!socket && !lpd) {
    *error = "unknown device URI \"" + uri + "\" (socket://, lpd://, usb://, file://)";
    return std::nullopt;
  }
  std::string rest = socket ? *socket : *lpd;
  std::string authority = rest.substr(0, rest.find('/'));
  std::string path = rest.size() > authority.size() ? rest.substr(authority.size() + 1) : "";
  std::string host, portText;
  bool v6 = !authority.empty() && authority[0] == '[';
  if (v6) {
    size_t close = authority.find(']');
    if (close == std::string::npos) {
      *error = "bad IPv6 address";
      return std::nullopt;
    }
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') {
        *error = "bad address";
        return std::nullopt;
      }
      portText = authority.substr(close + 2);
    }
  } else {
    size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (!HostChars(host, v6)) {
    *error = "bad host \"" + host + "\"";
    return std::nullopt;
  }
  DWORD number = socket ? 9100 : PORT_LPR_DEFAULT_PORT_NUMBER;
  if (!portText.empty()) {
    char* end = nullptr;
    long v = std::strtol(portText.c_str(), &end, 10);
    if (*end || v < 1 || v > 65535 || !std::isdigit(static_cast<unsigned char>(portText[0]))) {
      *error = "bad port number \"" + portText + "\"";
      return std::nullopt;
    }
    number = static_cast<DWORD>(v);
  }
  if (socket) {
    if (!path.empty()) {
      *error = "socket:// takes no path";
      return std::nullopt;
    }
    return TcpPort(host, PORT_PROTOCOL_RAWTCP, number, "", error);
  }
  if (number != PORT_LPR_DEFAULT_PORT_NUMBER) {
    *error = "an LPR port uses port number 515";
    return std::nullopt;
  }
  bool queueOk = !path.empty() && path.size() < MAX_QUEUENAME_LEN &&
                 std::all_of(path.begin(), path.end(), [](char c) {
                   return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
                 });
  if (!queueOk) {
    *error = "lpd:// needs a queue name: lpd://HOST/QUEUE";
    return std::nullopt;
  }
  return TcpPort(host, PORT_PROTOCOL_LPR, number, path, error);
}

// Until the virtual printer has a port of its own, its jobs go to a file.
std::string DefaultPortUri() { return "file://" + plat::StateRoot() + "virtual-printer.prn"; }

int CmdAdd(const cli::Args& args) {
  const cli::Args* a = &args;
  if (a->positional.size() != 1) return args.Usage("one printer name is needed");
  const std::string& name = a->positional[0];
  std::u16string wname = cli::Wide(name);
  Printer existing;
  if (OpenPrinterW(wname.c_str(), &existing.h, nullptr)) return cli::Refuse("printer \"" + name + "\" exists");
  std::string error;
  auto model = models::Find(a->Option("--model").value_or(models::kDefaultModel), &error);
  if (!model) return cli::Refuse(error);
  if (!models::InstallDriverSettings(*model, &error)) return cli::Refuse(error);
  std::string uri = a->Option("--port").value_or(DefaultPortUri());
  auto port = PortFromUri(uri, &error);
  if (!port) return cli::Refuse(error);

  std::u16string comment = cli::Wide(model->description);
  std::u16string driver = model->driver;
  PRINTER_INFO_2W info{};
  info.pPrinterName = wname.data();
  info.pDriverName = driver.data();
  info.pPortName = port->data();
  info.pComment = comment.data();
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
  if (!h) {
    DWORD e = GetLastError();
    return cli::Refuse(e == ERROR_INVALID_PRINTER_NAME ? "\"" + name + "\" is not a valid printer name"
                                                       : "cannot add printer (error " + std::to_string(e) + ")");
  }
  ClosePrinter(h);
  int refreshed = MISC_SetPrinterInfo(wname.c_str());
  cli::PrintValue("printer", name);
  cli::PrintValue("model", model->id);
  cli::PrintValue("driver", cli::Narrow(driver));
  cli::PrintValue("port", cli::Narrow(*port));
  cli::PrintValue("configured", refreshed ? "yes" : "no");
  return refreshed ? cli::kOk : cli::Refuse("the printer data could not be filled in");
}

int CmdList(const cli::Args& args) {
  if (!args.positional.empty()) return args.Usage("no arguments are taken");
  DWORD needed = 0, returned = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
  std::vector<BYTE> buf(needed);
  if (needed && !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &returned)) {
    return cli::Refuse("cannot list the printers");
  }
  auto* printers = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
  for (DWORD i = 0; i < returned; ++i) {
    cli::PrintValue(cli::Narrow(printers[i].pPrinterName),
                    cli::Narrow(printers[i].pDriverName) + ", port " + cli::Narrow(printers[i].pPortName));
  }
  return cli::kOk;
}

int CmdRemove(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one printer name is needed");
  const auto& argv = args.positional;
  Printer p;
  std::u16string w = cli::Wide(argv[0]);
  if (!OpenPrinterW(w.c_str(), &p.h, nullptr)) return cli::Refuse("no printer \"" + argv[0] + "\"");
  if (!DeletePrinter(p.h)) return cli::Refuse("cannot remove \"" + argv[0] + "\"");
  cli::PrintValue("removed", argv[0]);
  return cli::kOk;
}

int CmdModels(const cli::Args& args) {
  if (!args.positional.empty()) return args.Usage("no arguments are taken");
  for (const auto& id : models::List()) {
    std::string error;
    auto m = models::Find(id, &error);
    cli::PrintValue(id, m ? m->description : error);
  }
  return cli::kOk;
}

std::string TextData(HANDLE printer, LPCWSTR name) {
  WCHAR buf[MAX_LIST_TEXT];
  MISC_GetPrinterDataString(printer, name, buf, sizeof buf);
  return cli::Narrow(buf);
}

std::string TableName(LONG id) {
  LPCWSTR s = SET_GetTableString(id);
  return s ? cli::Narrow(s) : std::to_string(id);
}

int CmdShow(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one printer name is needed");
  const auto& argv = args.positional;
  Printer p;
  std::u16string w = cli::Wide(argv[0]);
  if (!OpenPrinterW(w.c_str(), &p.h, nullptr)) return cli::Refuse("no printer \"" + argv[0] + "\"");
  DWORD needed = 0;
  GetPrinterW(p.h, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  if (!needed || !GetPrinterW(p.h, 2, buf.data(), needed, &needed)) return cli::Refuse("cannot read the printer");
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
  cli::PrintValue("printer", cli::Narrow(info->pPrinterName));
  cli::PrintValue("driver", cli::Narrow(info->pDriverName));
  cli::PrintValue("port", cli::Narrow(info->pPortName));
  cli::PrintValue("comment", cli::Narrow(info->pComment));
  cli::PrintValue("attributes", HexWord(info->Attributes));

  DWORD feature = MISC_GetPrinterDataDWORD(p.h, u"DriverFeature", 0);
  MISC_DisplayDriverFeature(feature);
  cli::PrintValue("DriverFeature", HexWord(feature));
  for (int bit = 0; bit < 32; ++bit) {
    if (!(feature >> bit & 1)) continue;
    LPCWSTR label = MISC_DriverFeatureLabel(bit);
    cli::PrintValue("feature." + std::to_string(bit), label ? cli::Narrow(label) : "(no label)");
  }
  for (LPCWSTR name : {u"Language", u"AtmMode", u"PrintSpeed", u"CompanyLogo", u"PrinterPhoto", u"PageLogo",
                       u"NetPort", u"ComponentID"}) {
    DWORD type = 0, v = 0, got = 0;
    if (GetPrinterDataW(p.h, name, &type, reinterpret_cast<BYTE*>(&v), sizeof v, &got) == ERROR_SUCCESS &&
        got == sizeof v) {
      cli::PrintValue(cli::Narrow(name), std::to_string(v));
    }
  }
  for (LPCWSTR name : {u"DriverVersion", u"WebAddress", u"DataFile", u"wmIniFile", u"wmAppName", u"smAppName",
                       u"TvxDriverUI", u"ServerPrinterIP"}) {
    std::string v = TextData(p.h, name);
    if (!v.empty()) cli::PrintValue(cli::Narrow(name), v);
  }

  WCHAR text[MAX_LIST_TEXT];
  MISC_GetPrinterDataString(p.h, u"DriverPaperFormat", text, sizeof text);
  PaperEntry papers[MAX_PAPER_LIST + 1];
  int n = MISC_FillPaperFromINF(text, papers, g_PaperList);
  cli::PrintValue("paper.count", std::to_string(n));
  for (int i = 0; i < n; ++i) {
    const PaperEntry& e = papers[i];
    char line[160];
    std::snprintf(line, sizeof line, "%d %s, paper_type %d, attrib 0x%X, feeding %d", e.PaperCode,
                  TableName(e.NameId).c_str(), e.paper_type, e.attrib, e.feeding);
    cli::PrintValue("paper." + std::to_string(i), line);
  }
  ItemEntry items[MAX_MEDIA_LIST + 1];
  MISC_GetPrinterDataString(p.h, u"DriverMediaType", text, sizeof text);
  n = FillMediatypeFromINF(text, items);
  cli::PrintValue("media.count", std::to_string(n));
  for (int i = 0; i < n; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "%d %s, printer code %d, attrib 0x%X", items[i].Code,
                  TableName(items[i].NameId).c_str(), items[i].PrinterCode, items[i].attrib);
    cli::PrintValue("media." + std::to_string(i), line);
  }
  ItemEntry trays[MAX_TRAY_LIST + 1];
  MISC_GetPrinterDataString(p.h, u"DriverPaperTray", text, sizeof text);
  n = FillTrayFromINF(text, trays);
  cli::PrintValue("tray.count", std::to_string(n));
  for (int i = 0; i < n; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "%d %s, printer tray %d", trays[i].Code, TableName(trays[i].NameId).c_str(),
                  trays[i].PrinterCode);
    cli::PrintValue("tray." + std::to_string(i), line);
  }
  LONG area[4];
  MISC_FillPrintableArea(p.h, area);
  cli::PrintValue("PrintArea.min_width", std::to_string(area[0]));
  cli::PrintValue("PrintArea.max_width", std::to_string(area[1]));
  cli::PrintValue("PrintArea.min_length", std::to_string(area[2]));
  cli::PrintValue("PrintArea.max_length", std::to_string(area[3]));
  DefaultSet set;
  MISC_FillDefaultSet(p.h, &set);
  cli::PrintValue("DefaultDM.TextAsBlack", std::to_string(set.TextAsBlack));
  cli::PrintValue("DefaultDM.QualityMode", std::to_string(set.QualityMode));
  cli::PrintValue("DefaultDM.CustomFeature", std::to_string(set.CustomFeature));
  cli::PrintValue("DefaultDM.PJLTimeOut", std::to_string(set.PJLTimeOut));
  cli::PrintValue("DefaultDM.fwDriverCompare", std::to_string(set.fwDriverCompare));
  cli::PrintValue("DefaultDM.Density", std::to_string(set.Density));
  return cli::kOk;
}

}  // namespace

QUORLEN_COMMAND(printer,
                {"printer", "the spooler's printers and their printer data",
                 {{"add", "NAME [--model MODEL] [--port URI]",
                   "install a printer; URI socket://HOST[:PORT], lpd://HOST/QUEUE, usb://VVVV:PPPP[?serial=S],\n"
                   "      file:///PATH",
                   {{"model", true}, {"port", true}}, CmdAdd},
                  {"list", "", "the printers", {}, CmdList},
                  {"show", "NAME", "a printer's configuration", {}, CmdShow},
                  {"remove", "NAME", "remove a printer", {}, CmdRemove},
                  {"models", "", "the printer models", {}, CmdModels},
                  {"data", "PRINTER [NAME] [--set VALUE --type dword|qword|sz|binary | --delete]",
                   "printer data: all values, one, or one set or deleted",
                   {{"set", true}, {"type", true}, {"delete", false}}, CmdData}}});
