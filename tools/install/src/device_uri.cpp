// Printer names and device URIs: what an installation accepts, and the URI
// that an existing port stands for.
#include <install/install.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <plat/codepage.h>
#include <plat/state.h>
#include <win/winspool.h>
#include <win/winspool_ports.h>

#include "install_internal.h"

namespace install {
namespace {

// Unicode control characters (C0, DEL, C1) and the line and paragraph
// separators: they break the "name = value" lines, file names and URIs.
bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

// Space separators and the byte order mark: a name of these alone shows as
// nothing.
bool IsBlank(char16_t c) {
  // Zero-width characters such as 0x200B and 0xFEFF count as blank. Tabs do not: a name of tabs
  // alone passes this test and is refused by IsControl in CheckPrinterName.
  return c == u' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F ||
         c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// True for an empty host as well, so the caller tests for emptiness itself. The cast matters
// because isalnum is undefined for negative values, which a plain char above 0x7F can have.
bool HostChars(const std::string& host) {
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
  });
}

// Lets a parser leave with its reason in one statement. A null error drops the text.
std::optional<DeviceUri> Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return std::nullopt;
}

std::optional<DeviceUri> ParseUsb(const std::string& rest, std::string* error) {
  DeviceUri uri;
  uri.kind = DeviceUri::Kind::kUsb;
  std::string path = rest, query;
  if (size_t q = rest.find('?'); q != std::string::npos) {
    path = rest.substr(0, q);
    query = rest.substr(q + 1);
  }
  if (query.rfind("serial=", 0) == 0) {
    uri.usb.serialNumber = query.substr(7);
    // Bytes from 0x80 up fail here whether char is signed or not. Refusing "&" means that
    // "serial=A&x=1" is an error rather than a serial number with a tail.
    bool printable = std::all_of(uri.usb.serialNumber.begin(), uri.usb.serialNumber.end(),
                                 [](char c) { return c > 32 && c < 127 && c != '&'; });
    if (!printable || uri.usb.serialNumber.empty() || uri.usb.serialNumber.size() > 126) {
      return Fail(error, "bad serial number");
    }
  } else if (!query.empty()) {
    return Fail(error, "usb:// takes only ?serial=");
  }
  // usb://VVVV:PPPP names the device by its vendor and product numbers.
  unsigned vendor = 0, product = 0;
  char tail = 0;
  // The three tests work together. "1234:abcd" has 9 characters and gives 0x1234 and 0xabcd.
  // "123:45678" has 9 too, but %4x stops after 4567, %c takes the 8 and sscanf returns 3. The
  // character test refuses the blanks, signs and "0x" prefixes that %x would accept.
  bool ids = path.size() == 9 && std::sscanf(path.c_str(), "%4x:%4x%c", &vendor, &product, &tail) == 2 &&
             std::all_of(path.begin(), path.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':'; });
  if (ids) {
    uri.usb.vendorId = static_cast<std::uint16_t>(vendor);
    // Reached when the numbers did not parse. Only an empty path with a serial number gets past
    // this; a malformed path is an error even when a serial number follows it.
    uri.usb.productId = static_cast<std::uint16_t>(product);
  } else if (!path.empty() || uri.usb.serialNumber.empty()) {
    return Fail(error, "usb:// needs VVVV:PPPP (hexadecimal vendor and product) or ?serial=");
  }
  return uri;
}

std::optional<DeviceUri> ParseNetwork(const std::string& rest, bool socket, std::string* error) {
  DeviceUri uri;
  uri.kind = socket ? DeviceUri::Kind::kSocket : DeviceUri::Kind::kLpd;
  std::string authority = rest.substr(0, rest.find('/'));
  std::string path = rest.size() > authority.size() ? rest.substr(authority.size() + 1) : "";
  std::string portText;
  bool v6 = !authority.empty() && authority[0] == '[';
  if (v6) {
    size_t close = authority.find(']');
    if (close == std::string::npos) return Fail(error, "bad IPv6 address: no closing \"]\"");
    // For "[::1]:9100" close is 4, the host is the 3 characters "::1", and the port text starts at
    // close + 2 with "9100".
    uri.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return Fail(error, "bad address \"" + authority + "\"");
      portText = authority.substr(close + 2);
    }
    in6_addr addr{};
    if (uri.host.size() >= INET6_ADDRSTRLEN || inet_pton(AF_INET6, uri.host.c_str(), &addr) != 1) {
      return Fail(error, "\"" + uri.host + "\" is not an IPv6 address");
    }
  } else {
    // Two or more colons can't be HOST:PORT. Without this test "::1" would be cut at its first
    // colon and reported as an empty host.
    if (std::count(authority.begin(), authority.end(), ':') > 1) {
      return Fail(error, "an IPv6 address goes in brackets: [ADDRESS]");
    }
    size_t colon = authority.find(':');
    uri.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
    if (uri.host.empty() || !HostChars(uri.host)) return Fail(error, "bad host \"" + uri.host + "\": a host name has only letters, digits, \".\" and \"-\"");
  }
  // Holds for names and IPv6 literals alike. The limit leaves room for the terminating zero when
  // TcpPort copies the host into PORT_DATA_1.
  if (uri.host.size() >= MAX_NETWORKNAME_LEN) {
    return Fail(error, "host name too long (at most " + std::to_string(MAX_NETWORKNAME_LEN - 1) + " characters)");
  }
  uri.portNumber = socket ? 9100 : PORT_LPR_DEFAULT_PORT_NUMBER;
  if (!portText.empty()) {
    char* end = nullptr;
    long v = std::strtol(portText.c_str(), &end, 10);
    // The digit test refuses the leading blanks and signs that strtol skips, such as "+9100". A
    // number too large for long comes back as LONG_MAX, so the range test catches it too.
    if (*end || v < 1 || v > 65535 || !std::isdigit(static_cast<unsigned char>(portText[0]))) {
      return Fail(error, "bad port number \"" + portText + "\"");
    }
    uri.portNumber = static_cast<DWORD>(v);
  }
  if (socket) {
    if (!path.empty()) return Fail(error, "socket:// takes no path");
    return uri;
  }
  if (uri.portNumber != PORT_LPR_DEFAULT_PORT_NUMBER) return Fail(error, "an LPR port uses port number 515");
  bool queueOk = !path.empty() && path.size() < MAX_QUEUENAME_LEN &&
                 std::all_of(path.begin(), path.end(), [](char c) {
                   return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
                 });
  if (!queueOk) return Fail(error, "lpd:// needs a queue name: lpd://HOST/QUEUE");
  uri.queue = path;
  return uri;
}

}  // namespace

std::string CheckPrinterName(std::u16string_view name) {
  // Must come before the test for blanks: all_of is true for an empty range and would give the
  // wrong reason.
  if (name.empty()) return "a printer name must not be empty";
  if (name.size() > kMaxPrinterName) {
    return "a printer name has at most " + std::to_string(kMaxPrinterName) + " characters";
  }
  if (std::all_of(name.begin(), name.end(), IsBlank)) return "a printer name must not be only blanks";
  if (std::any_of(name.begin(), name.end(), IsControl)) {
    return "a printer name must not hold control characters (tabs, line breaks)";
  }
  // A comma has a meaning in the names OpenPrinterW takes, as in the ",XcvPort NAME" that
  // TcpConfig opens.
  if (name.find_first_of(u"/\\,!") != std::u16string_view::npos) {
    return "a printer name must not hold \"/\", \"\\\", \",\" or \"!\"";
  }
  return {};
}

std::string CheckFileTarget(const std::string& path) {
  struct stat st{};
  // stat follows symbolic links, so a link is judged by what it points to.
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "\"" + path + "\" is a folder";
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return "\"" + path + "\" is not a regular file or FIFO";
    if (access(path.c_str(), W_OK) != 0) return "\"" + path + "\" cannot be written";
    return {};
  }
  // ENOENT alone goes on, as it may mean a new file. It is also the answer when a parent folder is
  // missing, which the test of the folder below sorts out.
  if (errno != ENOENT) return "\"" + path + "\" cannot be reached (" + std::strerror(errno) + ")";
  size_t slash = path.find_last_of('/');
  // For "/out.prn" the slash is at 0 and the folder is "/"; taking substr(0, 0) would give an
  // empty name.
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  if (slash + 1 == path.size()) return "\"" + path + "\" names a folder, not a file";
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "the folder \"" + dir + "\" does not exist";
  // Making a directory entry takes both write and search permission on the folder. Nothing is
  // created here.
  if (access(dir.c_str(), W_OK | X_OK) != 0) return "no file can be created in \"" + dir + "\"";
  return {};
}

std::optional<DeviceUri> ParseDeviceUri(std::string_view text, std::string* error) {
  std::string uri(text);
  auto after = [&](const char* scheme) -> std::optional<std::string> {
    size_t n = std::strlen(scheme);
    // The scheme must match in lower case. A text shorter than the scheme compares as different,
    // so substr is not reached for it.
    if (uri.compare(0, n, scheme) == 0) return uri.substr(n);
    return std::nullopt;
  };
  if (auto rest = after("file://")) {
    if (rest->empty() || (*rest)[0] != '/' || rest->find('\0') != std::string::npos) {
      return Fail(error, "a file port needs an absolute path: file:///PATH");
    }
    if (rest->size() >= MAX_PATH) return Fail(error, "the path of a file port is too long");
    if (std::any_of(rest->begin(), rest->end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      return Fail(error, "the path of a file port must not hold control characters");
    }
    if (std::string why = CheckFileTarget(*rest); !why.empty()) return Fail(error, why);
    DeviceUri d;
    d.kind = DeviceUri::Kind::kFile;
    d.path = *rest;
    return d;
  }
  if (auto rest = after("usb://")) return ParseUsb(*rest, error);
  if (auto rest = after("socket://")) return ParseNetwork(*rest, true, error);
  if (auto rest = after("lpd://")) return ParseNetwork(*rest, false, error);
  return Fail(error, "unknown device URI \"" + uri + "\" (socket://, lpd://, usb://, file://)");
}

// The transceiver's record of a standard TCP/IP port.
std::optional<PORT_DATA_1> TcpConfig(const std::u16string& port) {
  // A name of this form opens the port's transceiver instead of a printer. PortUri relies on this
  // failing for ports of other kinds.
  std::u16string xcvName = u",XcvPort " + port;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  HANDLE xcv = nullptr;
  if (!OpenPrinterW(xcvName.c_str(), &xcv, &admin)) return std::nullopt;
  CONFIG_INFO_DATA_1 request{};
  request.dwVersion = 1;
  PORT_DATA_1 data{};
  DWORD needed = 0, status = 0;
  BOOL ran = XcvDataW(xcv, u"GetConfigInfo", reinterpret_cast<BYTE*>(&request), sizeof request,
                      reinterpret_cast<BYTE*>(&data), sizeof data, &needed, &status);
  ClosePrinter(xcv);
  // XcvDataW reports twice: its return value says whether the call got through, status whether the
  // command succeeded. The data counts only when both are good.
  if (!ran || status != ERROR_SUCCESS) return std::nullopt;
  // Callers read both arrays as zero-terminated strings.
  data.sztHostAddress[MAX_NETWORKNAME_LEN - 1] = 0;
  data.sztQueue[MAX_QUEUENAME_LEN - 1] = 0;
  return data;
}

std::string DefaultPortUri() { return "file://" + plat::StateRoot() + "virtual-printer.prn"; }

std::string PortUri(std::u16string_view port) {
  std::u16string name(port);
  // A standard TCP/IP port answers its transceiver.
  if (auto data = TcpConfig(name)) {
    std::string host = plat::ToUtf8(data->sztHostAddress);
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    if (data->dwProtocol == PORT_PROTOCOL_LPR) return "lpd://" + host + "/" + plat::ToUtf8(data->sztQueue);
    return "socket://" + host + ":" + std::to_string(data->dwPortNumber);
  }
  if (auto usb = plat::GetUsbPortDevice(name)) {
    std::string uri = "usb://";
    if (usb->vendorId || usb->productId) {
      char ids[16];
      // The zero padding is needed: ParseUsb takes exactly 9 characters, so vendor 0x12 has to be
      // written "0012".
      std::snprintf(ids, sizeof ids, "%04x:%04x", usb->vendorId, usb->productId);
      uri += ids;
    }
    if (!usb->serialNumber.empty()) uri += "?serial=" + usb->serialNumber;
    return uri;
  }
  // A file port is named by its absolute path, so the leading slash is what tells it from the
  // rest.
  if (!name.empty() && name[0] == u'/') return "file://" + plat::ToUtf8(name);
  return {};
}

}  // namespace install
