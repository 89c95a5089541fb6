// Printer names and device URIs: what an installation accepts, and the URI
// that an existing port stands for.
#include <install/install.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <plat/codepage.h>
#include <plat/device_uri.h>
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

std::optional<plat::DeviceUri> CheckDeviceUri(std::string_view text, std::string* error) {
  std::string why;
  auto uri = plat::ParseDeviceUri(text, &why);
  if (uri && uri->scheme == plat::DeviceUri::Scheme::kFile) why = CheckFileTarget(uri->path);
  // The standard TCP/IP port speaks LPR on its standard port only.
  if (uri && uri->scheme == plat::DeviceUri::Scheme::kLpd && uri->port != PORT_LPR_DEFAULT_PORT_NUMBER) {
    why = "an LPR port uses port number " + std::to_string(PORT_LPR_DEFAULT_PORT_NUMBER);
  }
  if (why.empty()) return uri;
  if (error) *error = why;
  return std::nullopt;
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

std::string DefaultPortUri() {
  plat::DeviceUri uri;
  uri.path = plat::StateRoot() + "virtual-printer.prn";
  return plat::FormatDeviceUri(uri);
}

}  // namespace install
