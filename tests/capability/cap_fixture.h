// A real SNMP agent (Debian's snmpd) on a loopback address of the test's
// own, for the capability query tests; printers come from printer_fixture.h.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <plat/codepage.h>
#include <plat/usb.h>
#include <win/strsafe.h>
#include <win/winspool.h>

#include <vprinter/snmp_agent.h>

#include "printer_fixture.h"
#include "test_root.h"

namespace captest {

// Stored answers as text ("<missing>" when absent), and setting them.
inline constexpr auto& Value = testprinter::Text;
inline constexpr auto& SetText = testprinter::SetText;

// Debian's snmpd answering the capability object with the bytes given, on
// address:161 (UDP). Needs root for the port; Start() says why it cannot
// run otherwise. Stopped by the destructor, whatever the test's outcome.
class SnmpAgent {
 public:
  explicit SnmpAgent(std::string address) : address_(std::move(address)) {}
  std::string Start(const std::vector<unsigned char>& answer, const char* type = "octet_str") {
    return agent_.Start(address_, answer, type);
  }
  void Stop() { agent_.Stop(); }

 private:
  std::string address_;
  vprinter::SnmpAgent agent_;
};

}  // namespace captest
