// The printer application: every printer of the state root's store offered
// over IPP Everywhere (PAPPL), each job printed by the print host as
// `quorlen print` prints it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <printdoc/capabilities.h>

namespace server {

struct Options {
  std::vector<std::string> listen;  // ADDR:PORT each; empty: localhost:8631
  bool dnssd = true;
  std::string logFile = "-";        // "-": standard error
  std::string logLevel = "warn";    // debug, info, warn, error, fatal
};

// Runs in the foreground until SIGTERM or SIGINT. False with the reason
// when it cannot start (a bad listen address, a port in use).
bool Run(const Options& options, std::string* reason);

// What the driver answers about one printer of the store (its interface
// library's DrvDeviceCapabilities), as the printer's IPP attributes need it.
struct Paper {
  long code = 0;
  long width = 0, length = 0;  // 0.1 mm
  std::string pwg;             // the PWG self-describing name
};
struct Tray {
  long code = 0;
  std::string ipp;  // media-source keyword
};
struct DriverFacts {
  std::string makeAndModel;  // the driver's name: "Quorlen QL-2200dn"
  std::string deviceId;      // IEEE 1284: "MFG:Quorlen;MDL:QL-2200dn;CMD:PJL;CLS:PRINTER;"
  std::vector<Paper> papers;
  std::vector<Tray> trays;
  std::vector<std::string> mediaTypes;  // the option table's names
  std::vector<std::pair<long, long>> resolutions;
  bool duplex = false;
  long maxCopies = 1;
  long pagesPerMinute = 0;
  long margin = 0;  // 0.1 mm on every side
  long defaultPaper = 0;         // the settings record's paper code by default
  long darknessConfigured = 50;  // the record's toner density on IPP's 0..100
  // A custom paper's limits in 0.1 mm; all 0 when the model takes none.
  long minWidth = 0, maxWidth = 0, minLength = 0, maxLength = 0;
  printdoc::PrinterCapabilities options;  // what the job options accept
};

// The facts of a printer of the store. False with the reason.
bool ReadDriverFacts(const std::string& printer, DriverFacts* out, std::string* reason);

// IPP job attributes as the quorlen print request takes them: -o options of
// the one option table, and the page ranges.
struct JobAttribute {
  std::string name;
  std::vector<std::string> values;  // keywords, numbers and names as text;
                                    // a range as "LO-HI"; a collection's
                                    // members as "member=value"
};
struct MappedJob {
  std::vector<std::string> options;  // NAME=VALUE
  std::string pages;                 // "1-3,5"
};
// False with the reason (naming the attribute) for a value the printer
// cannot print.
bool MapJobAttributes(const std::vector<JobAttribute>& attributes, const DriverFacts& facts, MappedJob* out,
                      std::string* reason);

}  // namespace server
