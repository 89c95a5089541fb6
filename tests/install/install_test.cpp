// Installing printers: what names and device URIs are accepted, and that an
// installation is whole or absent, whatever fails, crashes or runs at the
// same moment in other processes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <install/install.h>
#include <plat/codepage.h>
#include <plat/state.h>
#include <win/winreg.h>
#include <win/winspool.h>

#include "command_runner.h"
#include "printer_fixture.h"
#include "test_root.h"

namespace {

using testcmd::Has;
using testcmd::QuorlenLine;

std::vector<std::u16string> Printers() {
  std::vector<std::u16string> names;
  DWORD needed = 0, returned = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
  std::vector<BYTE> buf(needed);
  if (needed && EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &returned)) {
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    for (DWORD i = 0; i < returned; ++i) names.emplace_back(info[i].pPrinterName);
  }
  return names;
}

std::vector<std::u16string> Ports() {
  std::vector<std::u16string> names;
  for (const auto& p : install::ListPorts()) names.push_back(p.name);
  return names;
}

bool DriverSettingsExist() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\Quorlen\\Printer\\Quorlen QL-2200dn", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// Nothing of an installation is in the store: no printer, no port, no
// driver settings.
void ExpectNothingInstalled() {
  EXPECT_TRUE(Printers().empty());
  EXPECT_TRUE(Ports().empty());
  EXPECT_FALSE(DriverSettingsExist());
}

install::Status Add(const std::u16string& name, const std::string& uri, std::string* error = nullptr) {
  std::string ignored;
  return install::AddPrinter({name, "", uri}, nullptr, error ? error : &ignored);
}

TEST(InstallNames, WhatThePrinterNameMayHold) {
  const struct {
    std::u16string name;
    bool ok;
  } kCases[] = {
      {u"Office", true},
      {u"B\u00fcro 2. Stock (A3)", true},
      {u"\u041f\u0440\u0438\u043d\u0442\u0435\u0440", true},
      {std::u16string(220, u'x'), true},
      {std::u16string(221, u'x'), false},
      {u"", false},
      {u"   ", false},
      {u"\u00a0\u3000", false},  // blanks of other scripts show as nothing too
      {u"a\tb", false},
      {u"a\nb", false},
      {u"a\rb", false},
      {u"a\x7f", false},
      {u"a\u0085b", false},
      {u"a\u2028b", false},
      {u"a/b", false},
      {u"a\\b", false},
      {u"a,b", false},
      {u"a!b", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(plat::ToUtf8(c.name));
    EXPECT_EQ(install::CheckPrinterName(c.name).empty(), c.ok);
    std::string error;
    install::Status s = Add(c.name, "", &error);
    EXPECT_EQ(s, c.ok ? install::Status::kOk : install::Status::kRefused) << error;
    EXPECT_EQ(error.empty(), c.ok);
  }
  EXPECT_EQ(Printers().size(), 4u);
}

TEST(InstallUris, WhatADeviceUriMayName) {
  std::string root = testroot::Root();
  std::string fifo = root + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(root + "/exists.prn") << "x";
  mkdir((root + "/locked").c_str(), 0500);
  const struct {
    std::string uri;
    bool ok;
  } kCases[] = {
      {"socket://10.0.0.5", true},
      {"socket://printer-1.example:9101", true},
      {"socket://[::1]:9100", true},
      {"socket://[fe80::1]", true},
      {"socket://[zz]", false},
      {"socket://[::1", false},
      {"socket://[1::2::3]", false},
      {"socket://[::1]9100", false},
      {"socket://::1", false},  // an IPv6 address needs its brackets
      {"socket://" + std::string(49, 'h'), false},
      {"lpd://host/queue", true},
      {"lpd://[::1]/queue", true},
      {"usb://1a2b:3c4d", true},
      {"usb://?serial=X1", true},
      {"usb://1a2b:3c4d?serial=", false},
      {"usb://1a2b:3c4dx", false},
      {"file://" + root + "/new.prn", true},
      {"file://" + root + "/exists.prn", true},
      {"file://" + fifo, true},
      {"file:///dev/full", false},
      {"file:///dev/null", false},
      {"file://" + root, false},
      {"file://" + root + "/", false},
      {"file://" + root + "/missing/out.prn", false},
      {"file://" + root + "/exists.prn/x", false},
      {"file://relative", false},
  };
  for (const auto& c : kCases) {
    std::string error;
    EXPECT_EQ(install::CheckDeviceUri(c.uri, &error).has_value(), c.ok) << c.uri << ": " << error;
  }
  if (geteuid() != 0) {  // root writes anywhere
    std::string error;
    EXPECT_FALSE(install::CheckDeviceUri("file://" + root + "/locked/out.prn", &error));
  }
}

// A step that fails, and one after which the process dies, in each place of
// the installation.
const char* const kSteps[] = {"port", "driver settings", "printer", "printer data"};
const char* g_failAt = nullptr;

TEST(InstallTransaction, AFailedStepLeavesNothing) {
  for (const char* step : kSteps) {
    SCOPED_TRACE(step);
    g_failAt = step;
    install::SetStepHook([](const char* s) { return std::string(s) != g_failAt; });
    for (const char* uri : {"socket://10.0.0.5", "usb://1a2b:3c4d?serial=S1", ""}) {
      std::string error;
      EXPECT_EQ(Add(u"Office", uri, &error), install::Status::kFailed) << uri;
      EXPECT_NE(error.find(step), std::string::npos) << error;
      ExpectNothingInstalled();
    }
    install::SetStepHook(nullptr);
  }
  // With nothing left over, the same printer installs, and a second printer
  // of the same host shares the port.
  ASSERT_EQ(Add(u"Office", "socket://10.0.0.5"), install::Status::kOk);
  ASSERT_EQ(Add(u"Lab", "socket://10.0.0.5"), install::Status::kOk);
  EXPECT_EQ(Ports(), std::vector<std::u16string>{u"IP_10.0.0.5"});
}

TEST(InstallTransaction, ACrashInTheMiddleLeavesNoHalfPrinter) {
  for (const char* step : kSteps) {
    SCOPED_TRACE(step);
    // The store is not opened in this process before the child has died, so
    // the child owns its own connection.
    plat::ResetStateRoot();
    g_failAt = step;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      install::SetStepHook([](const char* s) {
        if (std::string(s) == g_failAt) raise(SIGKILL);
        return true;
      });
      std::string error;
      install::AddPrinter({u"Office", "", "usb://1a2b:3c4d?serial=S1"}, nullptr, &error);
      _exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ExpectNothingInstalled();
    auto show = QuorlenLine("printer show Office");
    EXPECT_EQ(show.rc, 1);
  }
  // The store is usable afterwards: the lock died with the process.
  ASSERT_EQ(Add(u"Office", "usb://1a2b:3c4d?serial=S1"), install::Status::kOk);
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Office", &h, nullptr));
  EXPECT_EQ(testprinter::Text(h, u"DriverPaperFormat").empty(), false);
  ClosePrinter(h);
}

// Installs each request in a process of its own, all let go at the same
// moment; each pauses where it has chosen its port, so that they overlap. The statuses, in the order of the requests.
std::vector<install::Status> InstallTogether(const std::vector<install::Request>& requests) {
  plat::ResetStateRoot();  // each child opens the store itself
  int gate[2];
  if (pipe(gate) != 0) return {};
  std::vector<pid_t> pids;
  for (const auto& request : requests) {
    pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) > 0) {
      }
      install::SetStepHook([](const char* step) {
        // Between reading the ports and taking a name for a new one.
        if (std::string(step) == "ports read") usleep(30000);
        return true;
      });
      std::string error;
      _exit(static_cast<int>(install::AddPrinter(request, nullptr, &error)));
    }
    pids.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);  // lets them all go
  std::vector<install::Status> statuses;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    statuses.push_back(WIFEXITED(status) ? static_cast<install::Status>(WEXITSTATUS(status))
                                         : install::Status::kFailed);
  }
  return statuses;
}

TEST(InstallParallel, OneNameOneWinner) {
  // Each process asks for a port of its own: the losers' ports must not
  // stay behind.
  std::vector<install::Request> requests;
  for (int i = 0; i < 6; ++i) requests.push_back({u"Same", "", "socket://127.0.0.1:" + std::to_string(9200 + i)});
  auto statuses = InstallTogether(requests);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), install::Status::kOk), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), install::Status::kExists), 5);
  EXPECT_EQ(Printers().size(), 1u);
  EXPECT_EQ(Ports().size(), 1u);
  // The command says so in words.
  auto again = QuorlenLine("printer add Same");
  EXPECT_EQ(again.rc, 1);
  EXPECT_EQ(again.err, "quorlen: printer \"Same\" exists\n");
}

TEST(InstallParallel, UsbDevicesGetPortsOfTheirOwn) {
  std::vector<install::Request> requests;
  for (int i = 0; i < 10; ++i) {
    requests.push_back({u"U" + plat::FromUtf8(std::to_string(i)), "", "usb://1a2b:3c4d?serial=S" + std::to_string(i)});
  }
  auto statuses = InstallTogether(requests);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), install::Status::kOk), 10);
  std::set<std::string> uris;
  for (const auto& port : install::ListPorts()) {
    EXPECT_EQ(port.printers.size(), 1u) << plat::ToUtf8(port.name);
    uris.insert(port.uri);
  }
  EXPECT_EQ(uris.size(), 10u);
  EXPECT_EQ(Ports().front(), u"USB001");
  EXPECT_EQ(Ports().back(), u"USB010");
}

// A printer prints on the raw port number it was installed with: the
// driver's start of a job does not move it to the model's number.
TEST(InstallUris, RawPortNumberSurvivesTheDriver) {
  ASSERT_EQ(QuorlenLine("printer add Loop --port socket://127.0.0.1:9100").rc, 0);
  ASSERT_EQ(QuorlenLine("printer add Loop2 --port socket://127.0.0.1:9107").rc, 0);
  ASSERT_EQ(QuorlenLine("job describe --printer Loop").rc, 0);
  ASSERT_EQ(QuorlenLine("job describe --printer Loop2").rc, 0);
  auto list = QuorlenLine("port list");
  EXPECT_TRUE(Has(list.out, "IP_127.0.0.1 = Standard TCP/IP Port, socket://127.0.0.1:9100, used by \"Loop\"")) << list.out;
  EXPECT_TRUE(Has(list.out, "IP_127.0.0.1_9107 = Standard TCP/IP Port, socket://127.0.0.1:9107, used by \"Loop2\""))
      << list.out;
}

TEST(PortCommand, ListAndRemove) {
  ASSERT_EQ(QuorlenLine("printer add Office --port socket://10.0.0.5").rc, 0);
  ASSERT_EQ(QuorlenLine("printer add Lab --port socket://10.0.0.5").rc, 0);
  ASSERT_EQ(QuorlenLine("printer add Desk --port usb://1a2b:3c4d?serial=S1").rc, 0);
  auto list = QuorlenLine("port list");
  ASSERT_EQ(list.rc, 0);
  EXPECT_TRUE(Has(list.out, "IP_10.0.0.5 = Standard TCP/IP Port, socket://10.0.0.5:9100, used by \"Lab\", \"Office\""))
      << list.out;
  EXPECT_TRUE(Has(list.out, "USB001 = USB Monitor, usb://1a2b:3c4d?serial=S1, used by \"Desk\"")) << list.out;

  // A port in use stays, with the reason.
  auto busy = QuorlenLine("port remove IP_10.0.0.5");
  EXPECT_EQ(busy.rc, 1);
  EXPECT_NE(busy.err.find("in use by printer"), std::string::npos) << busy.err;
  EXPECT_EQ(QuorlenLine("port remove NOPORT").rc, 1);
  EXPECT_EQ(QuorlenLine("port remove").rc, 2);

  for (const char* printer : {"Office", "Lab", "Desk"}) {
    ASSERT_EQ(QuorlenLine(std::string("printer remove ") + printer).rc, 0);
  }
  EXPECT_TRUE(Has(QuorlenLine("port list").out, "USB001 = USB Monitor, usb://1a2b:3c4d?serial=S1, unused"));
  EXPECT_EQ(QuorlenLine("port remove ip_10.0.0.5").rc, 0);  // port names ignore case
  EXPECT_EQ(QuorlenLine("port remove USB001").rc, 0);
  EXPECT_EQ(QuorlenLine("port list").out, "");
  // The host can take a printer with other settings again.
  EXPECT_EQ(QuorlenLine("printer add Office --port socket://10.0.0.5:9101").rc, 0);
}

}  // namespace
