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
  SnmpAgent(const SnmpAgent&) = delete;
  SnmpAgent& operator=(const SnmpAgent&) = delete;
  ~SnmpAgent() { Stop(); }

  // "" when running, else the reason it cannot.
  std::string Start(const std::vector<unsigned char>& answer, const char* type = "octet_str") {
    const char* snmpd = "/usr/sbin/snmpd";
    if (access(snmpd, X_OK) != 0) return "snmpd is not installed (scripts/deps.sh installs it)";
    if (geteuid() != 0) return "snmpd needs root for the SNMP port 161";
    dir_ = testroot::Fresh();
    std::string conf = dir_ + "/snmpd.conf";
    {
      std::ofstream f(conf);
      f << "rocommunity public 127.0.0.0/8\n";
      f << "override .1.3.6.1.4.1.32473.2.1 " << type << " ";
      if (std::string(type) == "octet_str") {
        f << "0x";
        for (unsigned char b : answer) {
          char hex[3];
          std::snprintf(hex, sizeof hex, "%02x", b);
          f << hex;
        }
      } else {
        f << static_cast<int>(answer.empty() ? 0 : answer[0]);
      }
      f << "\n";
    }
    std::string log = dir_ + "/snmpd.log";
    std::string endpoint = "udp:" + address_ + ":161";
    pid_ = fork();
    if (pid_ == 0) {
      setenv("SNMP_PERSISTENT_DIR", dir_.c_str(), 1);
      setenv("MIBS", "", 1);
      execl(snmpd, snmpd, "-f", "-C", "-c", conf.c_str(), "-Lf", log.c_str(), endpoint.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ < 0) return "fork failed";
    // Ready once it has bound its address: wait for the log's start line.
    for (int i = 0; i < 100; ++i) {
      std::ifstream f(log);
      std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (text.find("NET-SNMP version") != std::string::npos) return "";
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "snmpd did not start: " + text;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "snmpd did not come up";
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
      pid_ = -1;
    }
  }

 private:
  std::string address_;
  std::string dir_;
  pid_t pid_ = -1;
};

}  // namespace captest
