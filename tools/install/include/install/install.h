// Installing printers: a model of models/ on a port named by a device URI,
// made in one store transaction (port, driver settings, printer and its
// printer data together or nothing). Shared by the quorlen command, the
// tests and any later front end (a print server, a CUPS back end).
//
// Device URIs are read by the platform (plat/device_uri.h); an installation
// also asks that an lpd:// URI uses port 515 and that a file URI names a
// file or FIFO that can be written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <plat/device_uri.h>
#include <plat/ports.h>
#include <win/windef.h>

namespace install {

// The outcome of an installation step.
enum class Status {
  kOk,
  kExists,    // a printer of that name is installed already
  kRefused,   // the input is not acceptable (name, model, URI, port in use)
  kFailed,    // the store or the port monitor refused
};

// ---- names and device URIs ---------------------------------------------------

inline constexpr size_t kMaxPrinterName = 220;  // UTF-16 units, as the spooler counts

// Empty when name can name a printer; otherwise the reason. Refused: the
// empty name, names of blanks only, more than kMaxPrinterName characters,
// "/", "\", ",", "!" and control characters (tabs and line breaks too).
std::string CheckPrinterName(std::u16string_view name);

// The URI as the platform reads it, when an installation can use it; or
// nothing with the reason in error.
std::optional<plat::DeviceUri> CheckDeviceUri(std::string_view uri, std::string* error);
// Empty when path can take a print file: an existing regular file or FIFO
// that is writable, or a new name in an existing, writable folder.
// Otherwise the reason (a device such as /dev/full, a folder, a missing
// folder, no write access).
std::string CheckFileTarget(const std::string& path);
// The port of the virtual printer: a file of the state root.
std::string DefaultPortUri();

// ---- ports -------------------------------------------------------------------
// Each call changes the store on its own; inside an installation they join
// its transaction.

// A standard TCP/IP port for a raw (PORT_PROTOCOL_RAWTCP) or LPR
// (PORT_PROTOCOL_LPR) printer: an existing TCP/IP port with the same host,
// protocol, port number and queue is used again; otherwise a new one is
// added, "IP_HOST", or when that name is taken "IP_HOST_PORT" (raw),
// "IP_HOST_QUEUE" (LPR), then with "_2", "_3", ... appended.
std::optional<std::u16string> TcpPort(const std::string& host, DWORD protocol, DWORD portNumber,
                                      const std::string& queue, std::string* error);
// A USB port for the device: the existing port that records it, else the
// first free "USB001" ... "USB999", recording the device on it.
std::optional<std::u16string> UsbPort(const plat::UsbDeviceIdentity& device, std::string* error);
// The file port of an absolute path (made when missing).
std::optional<std::u16string> FilePort(const std::string& path, std::string* error);
// The port a parsed URI names, made when missing.
std::optional<std::u16string> PortFor(const plat::DeviceUri& uri, std::string* error);

struct PortEntry {
  std::u16string name;
  std::u16string monitor;
  std::string uri;                       // plat::PortDeviceUri of the port
  std::vector<std::u16string> printers;  // printers that print to it
};

// Every port of the spooler, sorted by name.
std::vector<PortEntry> ListPorts();
// Removes a port that no printer uses: kOk; kRefused with the reason when
// it does not exist or a printer uses it; kFailed when the store refuses.
Status RemovePort(std::u16string_view name, std::string* error);

// ---- printers ----------------------------------------------------------------

struct Request {
  std::u16string name;
  std::string model;  // an id of models/ or the path of a model file; empty: the default
  std::string uri;    // device URI; empty: DefaultPortUri()
  // A pay-print terminal program for a model with pay-print jobs
  // (DriverFeature bit 4): linked as the terminal the driver starts
  // ("ATM.exe" of the 32-bit system folder, one for every printer), and
  // the printer made a pay-print printer (printer data "AtmMode" 1).
  // Empty: none.
  std::string payTerminal = {};
  // Whether the installation may reach the printer now: once installed,
  // the printer's interface library is sent the initialise event, which
  // asks a network printer for its hardware address (an ICMP echo to the
  // port's host, then the neighbour table) to find it again should its
  // address change. Off, nothing is sent to the printer's host.
  bool reach = false;
};

struct Installed {
  std::u16string printer;
  // With Request::reach: whether the interface library took the
  // initialise event (false when it could not be loaded).
  bool initialised = false;
  std::string model;  // the model's id
  std::u16string driver;
  std::u16string port;
  std::string uri;
};

// Installs the printer: checks the name, reads the model, and in one store
// transaction makes or finds the port, stores the model's driver settings,
// adds the printer and fills its printer data from them (and, on a USB
// port, ties the printer to its device). Either all of it is there
// afterwards or none of it. kExists when the name is taken (also by a
// printer added at the same moment by another process).
Status AddPrinter(const Request& request, Installed* installed, std::string* error);

// Loads the printer interface library for the spooler's printer events
// ($QUORLEN_LIB_DIR/libsetui.so, else ../lib/libsetui.so beside the
// program), once per process; false when it cannot be loaded. A hook set
// before (a test's) is kept.
bool LoadInterfaceLibrary();

// Called after each step of an installation, inside its transaction, with
// the step's name ("ports read" when TcpPort or UsbPort has read the
// existing ports, then "port", "driver settings", "printer", "printer data"):
// for tests that make a step fail (the hook answers false; the
// installation then fails there as if the step had) or stop the process in
// the middle. Null (the default) for none.
using StepHook = bool (*)(const char* step);
void SetStepHook(StepHook hook);

}  // namespace install
