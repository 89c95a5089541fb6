// Printers on USB and TCP/IP ports, stored answers read back as text, and a
// real SNMP agent (Debian's snmpd) on a loopback address of the test's own.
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

#include "test_root.h"

namespace captest {

inline HANDLE AddPrinter(const char16_t* name, const std::u16string& port) {
  PRINTER_INFO_2W info{};
  info.pPrinterName = const_cast<LPWSTR>(name);
  info.pDriverName = const_cast<LPWSTR>(u"Quorlen GDI");
  info.pPortName = const_cast<LPWSTR>(port.c_str());
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  return AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
}

// A printer on port "USBnnn" bound to the device identity.
inline HANDLE AddUsbPrinter(const char16_t* name, const char16_t* port, const plat::UsbDeviceIdentity& id) {
  PORT_INFO_1W info{const_cast<LPWSTR>(port)};
  EXPECT_TRUE(AddPortExW(nullptr, 1, reinterpret_cast<BYTE*>(&info), const_cast<LPWSTR>(PORT_MONITOR_USB)));
  HANDLE h = AddPrinter(name, port);
  EXPECT_TRUE(h);
  EXPECT_TRUE(plat::BindUsbPrinter(h, id));
  return h;
}

// A printer on a raw TCP/IP port "IP_<host>".
inline HANDLE AddTcpPrinter(const char16_t* name, const char16_t* host) {
  std::u16string port = std::u16string(u"IP_") + host;
  PORT_DATA_1 pd{};
  StringCchCopyW(pd.sztPortName, MAX_PORTNAME_LEN, port.c_str());
  StringCchCopyW(pd.sztHostAddress, MAX_NETWORKNAME_LEN, host);
  pd.dwVersion = 1;
  pd.dwProtocol = PORT_PROTOCOL_RAWTCP;
  pd.dwPortNumber = 9100;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  HANDLE m = nullptr;
  DWORD needed = 0, status = 1;
  EXPECT_TRUE(OpenPrinterW(u",XcvMonitor Standard TCP/IP Port", &m, &admin));
  EXPECT_TRUE(XcvDataW(m, u"AddPort", reinterpret_cast<BYTE*>(&pd), sizeof pd, nullptr, 0, &needed, &status));
  EXPECT_EQ(status, ERROR_SUCCESS);
  ClosePrinter(m);
  return AddPrinter(name, port);
}

// A text value as UTF-8, "<missing>" when absent.
inline std::string Value(HANDLE printer, const char16_t* name) {
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(printer, name, &type, nullptr, 0, &needed) == ERROR_FILE_NOT_FOUND) return "<missing>";
  std::vector<BYTE> data(needed + 2, 0);
  GetPrinterDataW(printer, name, &type, data.data(), needed, &needed);
  return plat::ToUtf8(reinterpret_cast<const char16_t*>(data.data()));
}

inline void SetText(HANDLE printer, const char16_t* name, const std::u16string& text) {
  ASSERT_EQ(SetPrinterDataW(printer, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * 2)),
            ERROR_SUCCESS);
}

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
