// DNS-SD of quorlen server, only inside a network namespace the test makes
// (dnssd_netns.sh: its own veth pair, dbus-daemon and avahi-daemon), never
// on the machine's interfaces: the printer is announced as an IPP
// Everywhere printer, and --no-dnssd announces nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "server/server_fixture.h"

namespace {

struct Browsed {
  std::string print, ipp;  // avahi-browse's resolved lines of each type
};

class DnssdTest : public servertest::ServerTest {
 protected:
  // The server in a namespace of its own with the options; false (the
  // test skipped) where this machine cannot make one.
  bool Announce(int tries, const std::vector<std::string>& serverOptions, Browsed* out) {
    dir_ = testroot::Fresh();
    std::vector<std::string> args{std::string(QUORLEN_BIN_DIR) + "/quorlen", dir_,
                                  std::to_string(servertest::FreePort()),
                                  "quorlen-dnssd-" + std::to_string(getpid()), std::to_string(tries)};
    args.insert(args.end(), serverOptions.begin(), serverOptions.end());
    auto r = testcmd::RunPath(SERVER_TEST_SOURCE_DIR "/dnssd_netns.sh", args);
    if (r.rc == 77) {
      skipped_ = r.out;
      return false;
    }
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    std::istringstream lines(r.out);
    std::string line, *section = nullptr;
    while (std::getline(lines, line)) {
      if (line == "== _print._sub._ipp._tcp") section = &out->print;
      if (line == "== _ipp._tcp") section = &out->ipp;
      if (section && line.rfind("=;", 0) == 0) *section += line + "\n";
    }
    return true;
  }
  std::string Log() const { return servertest::ReadFile(dir_ + "/server.log"); }

  std::string dir_, skipped_;
};

TEST_F(DnssdTest, ThePrinterIsAnnouncedAsIppEverywhereAndNotWithNoDnssd) {
  AddPrinter("Office");
  Browsed on;
  if (!Announce(150, {}, &on)) GTEST_SKIP() << skipped_;
  for (const std::string* found : {&on.print, &on.ipp}) {
    EXPECT_NE(found->find(";Office;"), std::string::npos) << *found << Log();
    EXPECT_NE(found->find("\"rp=ipp/print/Office\""), std::string::npos) << *found;
    EXPECT_NE(found->find("\"ty=Quorlen QL-2200dn\""), std::string::npos) << *found;
  }
  EXPECT_NE(Log().find("Registering DNS-SD name 'Office'"), std::string::npos) << Log();

  Browsed off;
  ASSERT_TRUE(Announce(15, {"--no-dnssd"}, &off)) << skipped_;
  EXPECT_EQ(off.print + off.ipp, "");
  EXPECT_TRUE(servertest::WaitFor([&] { return Log().find("Office") != std::string::npos; }, 1)) << Log();
  EXPECT_EQ(Log().find("DNS-SD"), std::string::npos) << Log();
}

}  // namespace
