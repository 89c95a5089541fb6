// The SNMP agent that answers the capability object of a network printer of
// the family, and the printer's state in the Printer MIB: Debian's snmpd on
// a loopback address, started and stopped by the virtual printer (and by
// tests of the capability query).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vprinter {

class SnmpAgent {
 public:
  SnmpAgent() = default;
  SnmpAgent(const SnmpAgent&) = delete;
  SnmpAgent& operator=(const SnmpAgent&) = delete;
  ~SnmpAgent();
  // Starts snmpd on address:161 (UDP) answering the capability object with
  // answer, an octet string ("octet_str") or, for tests of wrong answers, an
  // integer ("integer": the first byte). Empty when running, else why it
  // cannot (SNMP's port needs root).
  std::string Start(const std::string& address, const std::vector<std::uint8_t>& answer,
                    const char* type = "octet_str");
  // What the Printer MIB says of the printer from now on: the error bits of
  // hrPrinterDetectedErrorState and the descriptions of prtAlertTable.
  void SetPrinterState(const std::vector<std::uint8_t>& errorState, const std::vector<std::string>& alerts);
  void Stop();

 private:
  pid_t pid_ = -1;
  std::string dir_;
};

}  // namespace vprinter
