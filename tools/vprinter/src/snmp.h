// Private to the virtual printer: the SNMP agent that answers the capability
// object (Debian's snmpd, started and stopped by the printer).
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
  // answer. Empty when running, else why it cannot.
  std::string Start(const std::string& address, const std::vector<std::uint8_t>& answer);
  void Stop();

 private:
  pid_t pid_ = -1;
  std::string dir_;
};

}  // namespace vprinter
