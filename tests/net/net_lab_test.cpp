// The network helpers between two hosts on this machine: a computer and a
// printer in network namespaces joined by a veth pair. Needs root; skipped
// otherwise.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <support/net.h>
#include <win/strsafe.h>
#include <win/winspool.h>

#include "command_runner.h"
#include "netlab.h"
#include "printer_fixture.h"
#include "test_root.h"

namespace {

using netlab::kComputerMac;
using netlab::kPrinterMac;

// Checks inside a child: the first failure ends the body with its text.
#define CHECK_OR_RETURN(cond, text) \
  do {                              \
    if (!(cond)) return std::string(text) + " (" #cond ")"; \
  } while (0)

// Needs six readable bytes at m. The 18 chars are exact: twelve hex digits, five colons and the
// closing zero. It serves the failure text in the segment loop, so a failing case names the
// address it used.
std::string MacText(const BYTE* m) {
  char t[18];
  std::snprintf(t, sizeof t, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  return t;
}

// A local printer on the standard TCP/IP port of host (raw, 9100).
bool AddNetworkPrinter(const char16_t* name, const char16_t* host) {
  // The error text is dropped, since callers only need to know whether it worked. The handle is
  // closed straight away because the printer outlives it: the test bodies open it again by name
  // with OpenPrinterW.
  std::string error;
  auto port = install::TcpPort(plat::ToUtf8(host), PORT_PROTOCOL_RAWTCP, 9100, "", &error);
  if (!port) return false;
  HANDLE p = testprinter::Add(name, *port);
  if (p) ClosePrinter(p);
  return p != nullptr;
}

// Returns the host exactly as the port stores it, address or name. The bracketed text for a
// failure equals no host used here, so a comparison with an expected host fails instead of passing
// by accident.
std::u16string PortHost(HANDLE printer) {
  SHORT flag = 0;
  WCHAR port[MAX_PATH], address[64];
  if (!MISC_GetPrinterInfo(printer, &flag, port, MAX_PATH, address, 64)) return u"(no port)";
  return address;
}

// Any status but success gives an empty vector, so a value that was never written reads as empty;
// the host name test relies on this. On success needed holds the byte count, and the result has
// exactly that length.
std::vector<BYTE> Data(HANDLE printer, const char16_t* name) {
  BYTE buf[256];
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(printer, name, &type, buf, sizeof buf, &needed) != ERROR_SUCCESS) return {};
  return std::vector<BYTE>(buf, buf + needed);
}

// Polls for up to 250 × 20 ms, about 5 s. The last look after the loop catches a file that
// appeared during the final sleep.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 250 && !std::filesystem::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::filesystem::exists(path);
}

// Returns the first non-empty set of captures of this kind and does not wait for later ones; after
// 100 × 20 ms, about 2 s, it gives up with an empty result. Callers therefore assert the size
// before they index.
std::vector<std::vector<unsigned char>> WaitCaptured(const std::string& dir, const std::string& kind) {
  for (int i = 0; i < 100; ++i) {
    auto got = netlab::Captured(dir, kind);
    if (!got.empty()) return got;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

// Drops CAP_NET_RAW from this process's effective set.
bool DropRawSockets() {
  // Version 3 of the capability interface spreads the 64 bits over two records, hence the array of
  // two; CAP_NET_RAW lies in the first. Pid 0 means the caller. The sets are read first so that
  // the write changes one bit and keeps the rest.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[0].effective &= ~(1u << CAP_NET_RAW);
  return syscall(SYS_capset, &header, data) == 0;
}

// The flush pushes the text to the kernel before the state is read, so a refused write shows up
// here, as does a failed open.
bool WriteProc(const char* path, const char* text) {
  std::ofstream f(path);
  f << text;
  return static_cast<bool>(f.flush());
}

// Runs two children one after the other. The printer and the MacAddr value stored by the first
// must still be there for the second, which opens the same printer by name.
TEST(NetLab, StalePortIsFoundAgainByHardwareAddress) {
  NETLAB_OR_SKIP(lab);
  std::string capture = testroot::Fresh();
  // The responder must be up before the computer sends anything, which is why the test waits for
  // its ready file before the first child runs.
  lab->Start(lab->printer(), [&] { netlab::Responder(capture); });
  ASSERT_TRUE(WaitForFile(capture + "/ready"));

  // Set-up records the printer's hardware address while its address answers.
  EXPECT_EQ(lab->RunIn(lab->computer(), [] {
    CHECK_OR_RETURN(AddNetworkPrinter(u"Office", u"10.77.0.2"), "printer");
    MISC_SetMACbyIP(u"Office");
    HANDLE p = nullptr;
    CHECK_OR_RETURN(OpenPrinterW(u"Office", &p, nullptr), "open");
    std::vector<BYTE> mac = Data(p, u"MacAddr");
    ClosePrinter(p);
    CHECK_OR_RETURN(mac == std::vector<BYTE>(kPrinterMac, kPrinterMac + 6), "MacAddr recorded");
    return std::string();
  }), "");

  // The printer comes back with another address; the computer has long
  // forgotten the old one.
  ASSERT_TRUE(lab->Ip(lab->printer(), {"addr", "flush", "dev", "lab0"}));
  ASSERT_TRUE(lab->Ip(lab->printer(), {"addr", "add", "10.77.0.3/24", "dev", "lab0"}));
  ASSERT_TRUE(lab->Ip(lab->computer(), {"neigh", "flush", "dev", "lab0"}));

  EXPECT_EQ(lab->RunIn(lab->computer(), [] {
    HANDLE p = nullptr;
    CHECK_OR_RETURN(OpenPrinterW(u"Office", &p, nullptr), "open");
    CHECK_OR_RETURN(MISC_IsSameSegment(p) == 1, "on the segment");
    // As the driver does it: not found, discovery, found.
    CHECK_OR_RETURN(MISC_ChkAndModifyIP(p) == 0, "nothing known about the printer yet");
    CHECK_OR_RETURN(PortHost(p) == u"10.77.0.2", "port untouched");
    // Discovery is the step that turns the result of MISC_ChkAndModifyIP from 0 to 1: before it
    // the port must stay as it was, after it the new address can be matched to the stored MacAddr.
    NET_LISTENER listener{};
    listener.dwWaitMs = 2000;
    CHECK_OR_RETURN(Broadcast(&listener) == 0, "discovery");
    CHECK_OR_RETURN(listener.nAnswers == 1 && std::string(listener.answers[0]) == "10.77.0.3", "answer");
    CHECK_OR_RETURN(listener.dwThreadId == 0, "receiver gone");
    CHECK_OR_RETURN(MISC_ChkAndModifyIP(p) == 1, "corrected");
    CHECK_OR_RETURN(PortHost(p) == u"10.77.0.3", "port follows the printer");
    // The value is expected as UTF-16 without a closing zero: 9 characters, so 18 bytes. A stored
    // terminator would make the vectors differ.
    std::u16string stored = u"10.77.0.3";
    std::vector<BYTE> expected(reinterpret_cast<const BYTE*>(stored.data()),
                               reinterpret_cast<const BYTE*>(stored.data() + stored.size()));
    CHECK_OR_RETURN(Data(p, u"ServerPrinterIP") == expected, "ServerPrinterIP");
    // A second call on a port that is already right also reports 1 and changes nothing, so
    // repeating it does no harm.
    CHECK_OR_RETURN(MISC_ChkAndModifyIP(p) == 1 && PortHost(p) == u"10.77.0.3", "stays");
    ClosePrinter(p);
    return std::string();
  }), "");
}

TEST(NetLab, GatewaysAndOwnAddressesAreNotOnTheSegment) {
  NETLAB_OR_SKIP(lab);
  // Makes the printer's address the default gateway too, so one host plays both parts in the
  // checks below.
  ASSERT_TRUE(lab->Ip(lab->computer(), {"route", "add", "default", "via", "10.77.0.2"}));
  EXPECT_EQ(lab->RunIn(lab->computer(), [] {
    char list[NET_LOCAL_LIST_ROOM][NET_IP_TEXT];
    // The list holds the computer's own address first, then the gateway; the result is the number
    // of entries.
    CHECK_OR_RETURN(MISC_GetHostIPAndGetway(list, NET_LOCAL_LIST_ROOM) == 2, "address and gateway");
    CHECK_OR_RETURN(std::string(list[0]) == "10.77.0.1" && std::string(list[1]) == "10.77.0.2", "list");
    // A room of 1 takes nothing: collection stops at room - 1.
    CHECK_OR_RETURN(MISC_GetHostIPAndGetway(list, 1) == 0, "room 1");

    CHECK_OR_RETURN(AddNetworkPrinter(u"Office", u"10.77.0.2"), "printer");
    HANDLE p = nullptr;
    CHECK_OR_RETURN(OpenPrinterW(u"Office", &p, nullptr), "open");
    const BYTE other[6] = {0x02, 0, 0, 0, 0, 0x99};
    // The printer's hardware address gives 0 here only because it is now the gateway's; the
    // computer's own gives 0 as well. The third address belongs to neither host and gives 1.
    struct {
      const BYTE* mac;
      int rc;
    } cases[] = {{kPrinterMac, 0}, {kComputerMac, 0}, {other, 1}};
    for (const auto& c : cases) {
      // Overwrites MacAddr before each check, since MISC_IsSameSegment gets only the printer
      // handle and no address.
      SetPrinterDataW(p, u"MacAddr", REG_BINARY, c.mac, 6);
      CHECK_OR_RETURN(MISC_IsSameSegment(p) == c.rc, "segment of " + MacText(c.mac));
    }
    // The gateway's address is never taken for the printer's.
    char ip[NET_IP_TEXT];
    // The buffer is not initialised, so an empty text shows that the call itself clears it when it
    // finds nothing.
    CHECK_OR_RETURN(MISC_GetIPbyMAC(kPrinterMac, ip) == 0 && ip[0] == 0, "gateway excluded");
    ClosePrinter(p);
    return std::string();
  }), "");
}

TEST(NetLab, DatagramsOnTheWire) {
  NETLAB_OR_SKIP(lab);
  std::string capture = testroot::Fresh();
  lab->Start(lab->printer(), [&] { netlab::Responder(capture); });
  ASSERT_TRUE(WaitForFile(capture + "/ready"));
  // Not the address of either host, so the packet's content can be told apart from the lab's own
  // addresses.
  const BYTE mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(lab->RunIn(lab->computer(), [&] {
    CHECK_OR_RETURN(SendWOL(mac) == 0, "magic packet");
    CHECK_OR_RETURN(SendWeakup(u"10.77.0.2") == 0, "wake-up");
    CHECK_OR_RETURN(NET_PingEx("10.77.0.2", 1, NET_PING_RAW_SOCKET, nullptr, 0) == 0, "echo");
    return std::string();
  }), "");

  // The three kinds are captured separately, so each wait picks out one datagram whatever order
  // they arrived in.
  auto magic = WaitCaptured(capture, "udp9100");
  ASSERT_EQ(magic.size(), 1u);
  // Six FF bytes, sixteen copies of the address and six zeros: 6 + 96 + 6 = 108 bytes.
  std::vector<unsigned char> expected(6, 0xFF);
  for (int i = 0; i < 16; ++i) expected.insert(expected.end(), mac, mac + 6);
  expected.insert(expected.end(), 6, 0);
  EXPECT_EQ(magic[0], expected);

  auto wakeup = WaitCaptured(capture, "udp55555");
  ASSERT_EQ(wakeup.size(), 1u);
  // All twenty bytes are zero except the first and the third.
  std::vector<unsigned char> wake(20, 0);
  wake[0] = 0x90;
  wake[2] = 0x11;
  EXPECT_EQ(wakeup[0], wake);

  auto echo = WaitCaptured(capture, "echo");
  ASSERT_EQ(echo.size(), 1u);
  const auto& e = echo[0];
  // 45 bytes are 8 of ICMP header, 5 leading data bytes and 32 of pattern. The size is asserted
  // because the checks below index up to byte 44.
  ASSERT_EQ(e.size(), 45u);
  EXPECT_EQ(e[0], 8);
  EXPECT_EQ(e[1], 0);
  // Summing a message together with its own checksum gives 0, so the checksum is proved without
  // knowing the fields that vary.
  EXPECT_EQ(NET_Checksum(e.data(), 45), 0);
  EXPECT_EQ(e[8], 0);
  // The pattern starts at byte 13 with 32 and ends at byte 44 with 63. Bytes 9 to 12 are left out
  // of the comparison.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(e[13 + i], 32 + i);
}

TEST(NetLab, PingResults) {
  NETLAB_OR_SKIP(lab);
  // Handed to RunIn below as the child's hosts file, so printer.lab resolves without a name
  // server.
  const std::string hosts = "127.0.0.1 localhost\n10.77.0.2 printer.lab\n";
  EXPECT_EQ(lab->RunIn(lab->computer(), [] {
    NET_PING_REPLY replies[2] = {};
    CHECK_OR_RETURN(NET_PingEx("10.77.0.2", 2, NET_PING_RAW_SOCKET, replies, 2) == 0, "raw");
    // Looks at the second reply, which shows that each request fills its own slot. The TTL is
    // still 64 because no router lies between the hosts.
    CHECK_OR_RETURN(replies[1].answered && std::string(replies[1].from) == "10.77.0.2" && replies[1].ttl == 64 &&
                        replies[1].bytes == 45,
                    "reply");
    CHECK_OR_RETURN(Ping("printer.lab", 1) == 0, "name from the hosts file");
    CHECK_OR_RETURN(Ping("nobody.lab", 1) == -3, "unknown name");
    auto start = std::chrono::steady_clock::now();
    // Neither host has this address. Two requests at one second each should take about 2 s; the
    // bounds of 1.9 and 4 s leave room for timer rounding and a busy machine.
    CHECK_OR_RETURN(Ping("10.77.0.9", 2) == -1, "silent address");
    auto took = std::chrono::steady_clock::now() - start;
    CHECK_OR_RETURN(took >= std::chrono::milliseconds(1900) && took < std::chrono::milliseconds(4000),
                    "1 s per request");

    // Without raw sockets: the datagram kind where the group may, else -2.
    CHECK_OR_RETURN(WriteProc("/proc/sys/net/ipv4/ping_group_range", "0 2147483647"), "open ping range");
    // The range just written admits every group, so the datagram kind can be asked for by name
    // while raw sockets are still allowed.
    CHECK_OR_RETURN(NET_PingEx("10.77.0.2", 1, NET_PING_DATAGRAM_SOCKET, replies, 1) == 0, "datagram");
    // A datagram ICMP socket delivers the message without its IP header, so the TTL has to be
    // obtained differently from the raw case.
    CHECK_OR_RETURN(replies[0].ttl == 64, "TTL of a datagram reply");
    // A range whose lower end exceeds its upper end admits no group. Both this and the dropped
    // capability are needed for -2, as either kind of socket would let the ping go out.
    CHECK_OR_RETURN(WriteProc("/proc/sys/net/ipv4/ping_group_range", "1 0"), "close ping range");
    CHECK_OR_RETURN(DropRawSockets(), "drop CAP_NET_RAW");
    CHECK_OR_RETURN(Ping("10.77.0.2", 1) == -2, "no socket of either kind");
    return std::string();
  }, hosts), "");
}

TEST(NetLab, ConfirmedNeighbourWinsAndHostNamesStay) {
  NETLAB_OR_SKIP(lab);
  // The printer now answers on two addresses with one hardware address, so a lookup by hardware
  // address has to choose.
  ASSERT_TRUE(lab->Ip(lab->printer(), {"addr", "add", "10.77.0.30/24", "dev", "lab0"}));
  // An old entry that still names the printer's hardware address.
  ASSERT_TRUE(lab->Ip(lab->computer(), {"neigh", "replace", "10.77.0.3", "lladdr", "02:00:00:00:00:02", "nud",
                                        "stale", "dev", "lab0"}));
  EXPECT_EQ(lab->RunIn(lab->computer(), [] {
    CHECK_OR_RETURN(Ping("10.77.0.30", 1) == 0, "printer answers");
    char ip[NET_IP_TEXT];
    CHECK_OR_RETURN(MISC_GetIPbyMAC(kPrinterMac, ip) == 1 && std::string(ip) == "10.77.0.30", "confirmed entry");

    // A port given by host name is left as it is.
    CHECK_OR_RETURN(AddNetworkPrinter(u"Office", u"printer"), "printer");
    HANDLE p = nullptr;
    CHECK_OR_RETURN(OpenPrinterW(u"Office", &p, nullptr), "open");
    // Set by hand, so the printer has a known hardware address and the name is not kept merely for
    // want of one.
    SetPrinterDataW(p, u"MacAddr", REG_BINARY, kPrinterMac, 6);
    CHECK_OR_RETURN(MISC_ChkAndModifyIP(p) == 1 && PortHost(p) == u"printer", "host name kept");
    CHECK_OR_RETURN(Data(p, u"ServerPrinterIP").empty(), "nothing written");
    ClosePrinter(p);
    return std::string();
  }, "127.0.0.1 localhost\n10.77.0.30 printer\n"), "");
}

// The quorlen command inside the computer's namespace.
TEST(NetLab, Command) {
  NETLAB_OR_SKIP(lab);
  std::string capture = testroot::Fresh();
  lab->Start(lab->printer(), [&] { netlab::Responder(capture); });
  ASSERT_TRUE(WaitForFile(capture + "/ready"));
  const std::string quorlen = std::string(QUORLEN_BIN_DIR) + "/quorlen";
  // Runs quorlen net with the given arguments inside the computer's namespace and returns the exit
  // status; the output lands in out.
  auto run = [&](std::vector<std::string> args, std::string* out) {
    std::vector<std::string> argv = {"ip", "netns", "exec", lab->computer(), quorlen, "net"};
    argv.insert(argv.end(), args.begin(), args.end());
    return netlab::Run(argv, out);
  };
  std::string out;
  EXPECT_EQ(run({"mac", "10.77.0.2"}, &out), 0) << out;
  // Hardware addresses are printed with dashes, while the arguments below are accepted with colons
  // as well as dashes.
  EXPECT_NE(out.find("mac = 02-00-00-00-00-02\n"), std::string::npos) << out;
  EXPECT_EQ(run({"ip-of", "02:00:00:00:00:02"}, &out), 0) << out;
  EXPECT_NE(out.find("ip = 10.77.0.2\n"), std::string::npos) << out;
  EXPECT_EQ(run({"discover", "--seconds", "1"}, &out), 0) << out;
  EXPECT_NE(out.find("answer = 10.77.0.2\n"), std::string::npos) << out;
  EXPECT_EQ(run({"wake", "--mac", "00-11-22-33-44-55"}, &out), 0) << out;
  EXPECT_NE(out.find("result = 0\n"), std::string::npos) << out;
  // An unanswered ping exits with 1, while the result line shows the function's own value, -1.
  EXPECT_EQ(run({"ping", "10.77.0.9", "--count", "1"}, &out), 1) << out;
  EXPECT_NE(out.find("reply[0] = Request Timed Out\n"), std::string::npos) << out;
  EXPECT_NE(out.find("result = -1\n"), std::string::npos) << out;
}

}  // namespace

namespace {

TEST(NetCommand, PingLoopbackAndRefusals) {
  auto ping = testcmd::Quorlen({"net", "ping", "127.0.0.1", "--count", "2"});
  const std::string& out = ping.out;
  // Ends the whole test, so on such a machine the refusals below are not run either.
  if (out.find("result = -2\n") != std::string::npos) {
    GTEST_SKIP() << "this machine allows neither raw nor datagram ICMP sockets";
  }
  EXPECT_EQ(ping.rc, 0) << out << ping.err;
  EXPECT_NE(out.find("host = 127.0.0.1\n"), std::string::npos) << out;
  // The reply lines are matched only up to the time, which differs from run to run.
  for (const char* line : {"reply[0] = from 127.0.0.1: bytes=45 time=", "reply[1] = from 127.0.0.1: bytes=45 time=",
                           "result = 0\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  // Each exits with 2: no host, a count of zero, a hardware address of five bytes, wake with no
  // target, wake with two targets, and an unknown subcommand.
  struct {
    std::vector<std::string> args;
    int rc;
  } refusals[] = {
      {{"ping"}, 2},
      {{"ping", "127.0.0.1", "--count", "0"}, 2},
      {{"ip-of", "00-11-22-33-44"}, 2},
      {{"wake"}, 2},
      {{"wake", "--mac", "00-11-22-33-44-55", "--ip", "127.0.0.1"}, 2},
      {{"frob"}, 2},
  };
  for (const auto& r : refusals) {
    std::vector<std::string> argv = {"net"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    auto result = testcmd::Quorlen(argv);
    EXPECT_EQ(result.rc, r.rc) << result.out << result.err;
  }
}

}  // namespace
