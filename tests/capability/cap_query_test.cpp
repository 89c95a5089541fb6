// The query over USB (simulated printers behind the platform's device list)
// and over SNMP (a real snmpd on loopback), the one-hour rule, and the
// quorlen capability command.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <ctime>
#include <string>
#include <vector>

#include <capability/capability.h>
#include <plat/snmp.h>
#include <settings/config.h>
#include <support/misc.h>
#include <win/setupapi.h>
#include <win/usbprint.h>

#include "cap_fixture.h"
#include "command_runner.h"

namespace {

using Bytes = std::vector<BYTE>;

// Drives the capability query end to end and checks what it leaves in the printer's data. A test
// installs a simulated USB bus, simulated SNMP agents or a real snmpd, adds a printer that points
// at it, runs the query, then reads back values such as PAPER and TRAY. Transports are set
// process-wide, so the fixtures put them in place in SetUp and reset them in TearDown.
// QueryCapDone and LastTime carry state from one query to the next, which is why the order of
// calls within a test matters.
const plat::UsbDeviceIdentity kDevice{0x1d6b, 0x0104, "QL-7781"};

// A USB answer holding TRAY 2, PAPER 2 and 15, FEATURE 2, 13 and 6, PPM 30.
Bytes UsbAnswer() {
  // Numbers are 16-bit, low byte first. Entry k starts at 8 + 8 * k and holds type, count and
  // data, so the 11 entries end at byte 96 and the lists at 100 and 104 lie behind them.
  Bytes b(160, 0);
  auto put = [&](size_t off, int v) {
    b[off] = static_cast<BYTE>(v);
    b[off + 1] = static_cast<BYTE>(v >> 8);
  };
  put(2, 20);
  put(4, 11);
  auto item = [&](int k, int type, int count, int data) {
    put(8 + 8 * k, type);
    put(10 + 8 * k, count);
    put(12 + 8 * k, data);
  };
  // Entries start with count 0, so those not overwritten below carry no value.
  for (int k = 0; k < 11; ++k) item(k, 1, 0, 0);
  // One element fits in the entry itself: data is the value 2, not an offset.
  item(1, 3, 1, 2);
  item(7, 3, 2, 100);  // two bytes would be inline: 16-bit elements
  put(100, 2);
  put(102, 15);
  // Three one-byte elements do not fit inline here, so data is the offset 104 where 2, 13 and 6
  // are placed.
  item(9, 1, 3, 104);
  b[104] = 2;
  b[105] = 13;
  b[106] = 6;
  item(10, 1, 1, 30);
  return b;
}

// Fakes an earlier successful query made at the given time. The stamp is stored as eight bytes,
// low byte first, and QueryCapDone is set with it so that the age of the stamp is what decides. A
// failed ASSERT leaves this helper but not the calling test.
void WriteLastTime(HANDLE h, long long when) {
  BYTE v[8];
  for (int i = 0; i < 8; ++i) v[i] = static_cast<BYTE>(static_cast<unsigned long long>(when) >> (8 * i));
  ASSERT_EQ(SetPrinterDataW(h, u"LastTime", REG_QWORD, v, 8), ERROR_SUCCESS);
  DWORD one = 1;
  ASSERT_EQ(SetPrinterDataW(h, u"QueryCapDone", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
}

class CapUsb : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_shared<plat::SimulatedUsbBus>();
    plat::SetUsbTransport(bus_);
    // The location, "1-1" or "1-2", is the key by which the tests later ask for requests or change
    // a device.
    bus_->Attach({{0x1d6b, 0x0104, "OTHER-1"}, "1-1"}, UsbAnswer());  // same model, another printer
    bus_->Attach({kDevice, "1-2"}, UsbAnswer());
    h_ = captest::AddUsbPrinter(u"Desk", u"USB001", kDevice);
    // A second USB port for the other printer of the same model.
    ClosePrinter(captest::AddUsbPrinter(u"Other", u"USB002", {0x1d6b, 0x0104, "OTHER-1"}));
  }
  void TearDown() override {
    ClosePrinter(h_);
    // The transport outlives the fixture unless it is reset, and later tests would then meet this
    // bus.
    plat::SetUsbTransport(nullptr);
  }
  std::shared_ptr<plat::SimulatedUsbBus> bus_;
  HANDLE h_ = nullptr;
};

TEST_F(CapUsb, QueryAsksTheRightDeviceAndStoresTheAnswer) {
  ASSERT_EQ(Cap_QueryCapability(u"Desk"), 1);
  auto requests = bus_->Requests("1-2");
  // One query is a pair of transfers: an OUT that sends the PJL text, then an IN that fetches the
  // answer.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].in);
  EXPECT_EQ(requests[0].request, 'T');
  EXPECT_EQ(requests[0].value, 'v' << 8 | 'x');
  std::string pjl(requests[0].data.begin(), requests[0].data.end());
  EXPECT_EQ(pjl, "\x1b%-12345X@PJL\r\n@PJL INFO CONFIG\r\n\x1b%-12345X");
  EXPECT_TRUE(requests[1].in);
  EXPECT_EQ(requests[1].request, 'T');
  // Vendor and product match here too, so a lookup that ignored the serial number could have asked
  // this device.
  EXPECT_TRUE(bus_->Requests("1-1").empty());

  // Values are stored as text, with numbers right-aligned to four places and each followed by a
  // bar: 2 becomes three blanks, "2" and "|".
  EXPECT_EQ(captest::Value(h_, u"TRAY"), "   2|");
  EXPECT_EQ(captest::Value(h_, u"PAPER"), "   2|  15|");
  EXPECT_EQ(captest::Value(h_, u"PPM"), "  30|");
  // Three feature numbers were sent, 2, 13 and 6, but the expected mask is made of just these two
  // flags.
  EXPECT_EQ(GetFeatureCapability(h_), CAP_FEATURE_STORAGE | CAP_FEATURE_AUTHENTICATION);
  EXPECT_EQ(MISC_GetPrinterDataDWORD(h_, u"QueryCapDone", 0), 1u);
  DWORD type = 0, needed = 0;
  BYTE stamp[8] = {};
  ASSERT_EQ(GetPrinterDataW(h_, u"LastTime", &type, stamp, 8, &needed), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_QWORD);
  long long when = 0;
  // Rebuilds the time from the highest byte down, the reverse of WriteLastTime. The five seconds
  // allowed below cover the time the query itself takes.
  for (int i = 7; i >= 0; --i) when = when << 8 | stamp[i];
  EXPECT_LE(std::llabs(when - static_cast<long long>(std::time(nullptr))), 5);
}

TEST_F(CapUsb, HourRule) {
  long long now = std::time(nullptr);
  struct Case {
    const char* what;
    long long lastTime;
    bool queries;
  };
  // The stamp in the future guards the sign of the age: now - lastTime is -86400, which a plain
  // "less than 3600" test would take for recent, and the printer would not be asked until the
  // clock caught up.
  for (const Case& c : {Case{"ten minutes ago", now - 600, false}, Case{"two hours ago", now - 7200, true},
                        Case{"a day ahead of the clock", now + 86400, true}}) {
    SCOPED_TRACE(c.what);
    WriteLastTime(h_, c.lastTime);
    // The bus keeps adding to its request list, so growth is compared rather than a total. The
    // return value cannot tell the cases apart, since a skipped query also gives 1.
    size_t before = bus_->Requests("1-2").size();
    EXPECT_EQ(Cap_QueryCapability(u"Desk"), 1);
    EXPECT_EQ(bus_->Requests("1-2").size() > before, c.queries);
  }
  // A second query right after a successful one does nothing.
  size_t before = bus_->Requests("1-2").size();
  EXPECT_EQ(Cap_QueryCapability(u"Desk"), 1);
  EXPECT_EQ(bus_->Requests("1-2").size(), before);
  // Printers of another computer are never queried.
  EXPECT_EQ(Cap_QueryCapability(u"\\\\server\\Desk,LocalOnly"), 0);
}

TEST_F(CapUsb, FailuresKeepEarlierAnswers) {
  captest::SetText(h_, u"PAPER", u"   9|");
  // The GET fails: three tries, nothing stored.
  bus_->FailIn("1-2", ERROR_SEM_TIMEOUT);
  // The failure is set for IN transfers, so a try still sends its OUT first: 3 tries * 2 transfers
  // = 6 requests. A retry therefore repeats the whole pair.
  EXPECT_EQ(Cap_QueryThread(u"Desk"), 0);
  EXPECT_EQ(bus_->Requests("1-2").size(), 6u);
  EXPECT_EQ(captest::Value(h_, u"PAPER"), "   9|");
  // Garbage answered.
  bus_->FailIn("1-2", ERROR_SUCCESS);
  // The transfer now succeeds, so it is the content that has to be rejected before PAPER is
  // overwritten.
  bus_->SetAnswer("1-2", Bytes(512, 0xEE));
  EXPECT_EQ(Cap_QueryCapability(u"Desk"), 0);
  EXPECT_EQ(captest::Value(h_, u"PAPER"), "   9|");
  EXPECT_EQ(MISC_GetPrinterDataDWORD(h_, u"QueryCapDone", 0), 0u);
  // The device is gone, or it came back as another device.
  bus_->Detach("1-2");
  EXPECT_EQ(MISC_OpenPrinter_new(u"USBPRINT\\QUORLEN\\vid_1d6b&pid_0104&QL-7781&0&USB001", u"USB001"),
            INVALID_HANDLE_VALUE);
  // Same socket, vendor and product but a different serial number. Its answer is valid, so PAPER
  // would change to 2 and 15 if the device were accepted.
  bus_->Attach({{0x1d6b, 0x0104, "QL-9999"}, "1-2"}, UsbAnswer());
  EXPECT_EQ(Cap_QueryThread(u"Desk"), 0);
  EXPECT_EQ(captest::Value(h_, u"PAPER"), "   9|");
  // Back on another socket: found again by vendor, product and serial number.
  bus_->Attach({kDevice, "3-1.4"}, UsbAnswer());
  // The location changed from "1-2" to "3-1.4" while "1-2" is still taken by the other device, so
  // a remembered location would lead to the wrong printer.
  EXPECT_EQ(Cap_QueryThread(u"Desk"), 1);
  EXPECT_EQ(captest::Value(h_, u"PAPER"), "   2|  15|");
  // Installed with only the port's record of the device (no "PnPData").
  ASSERT_EQ(DeletePrinterDataW(h_, u"PnPData\\DeviceInstanceId"), ERROR_SUCCESS);
  // Removing PAPER makes sure that the value checked below comes from the next query and not from
  // the one before.
  DeletePrinterDataW(h_, u"PAPER");
  // The previous query has just succeeded, yet this one stores PAPER again: Cap_QueryThread does
  // not apply the hour rule that Cap_QueryCapability does.
  EXPECT_EQ(Cap_QueryThread(u"Desk"), 1);
  EXPECT_EQ(captest::Value(h_, u"PAPER"), "   2|  15|");
}

TEST_F(CapUsb, DevicePathsAndTheirParentPrefix) {
  WCHAR prefix[MAX_PATH];
  struct Case {
    const char16_t* path;
    int rc;
    const char16_t* prefix;
  };
  // SetupDiGetClassDevsW records what the device manager knows.
  HANDLE list = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(list, INVALID_HANDLE_VALUE);
  SetupDiDestroyDeviceInfoList(list);
  for (const Case& c : {
           Case{u"\\\\?\\usb#vid_1d6b&pid_0104#QL-7781#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", 1,
                u"vid_1d6b&pid_0104&QL-7781&0"},
           Case{u"\\\\?\\usb#vid_1d6b&pid_0104#UNKNOWN#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", 0, u""},
           Case{u"\\\\?\\usb#pid_0104#QL-7781#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", 0, u""},
           Case{u"\\\\?\\usb#vid_1d6b&pid_0104#QL-7781", 0, u""},
       }) {
    SCOPED_TRACE(plat::ToUtf8(c.path));
    EXPECT_EQ(MISC_GetDevicePID(c.path, prefix, MAX_PATH), c.rc);
    // The buffer is shared by the cases, so an empty result after a refusal shows that the prefix
    // left by the first case was cleared.
    EXPECT_EQ(std::u16string(prefix), c.prefix);
  }
  // Too little room for the prefix is refused, never overrun.
  WCHAR small[4] = {u'x', u'x', u'x', u'x'};
  // The prefix has 27 characters and needs 28 with its terminator, against room for 4. The buffer
  // was filled with x, so the zero checked below must have been written by the call.
  EXPECT_EQ(MISC_GetDevicePID(u"\\\\?\\usb#vid_1d6b&pid_0104#QL-7781#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", small, 4),
            0);
  EXPECT_EQ(small[0], 0);
}

TEST(CapLibusb, NoAttachedPrinterIsReportedCleanly) {
  plat::SetUsbTransport(nullptr);
  // Whatever this machine has, no printer matches an identity nobody owns.
  auto printers = plat::LibusbTransport().Printers();
  // The list depends on the machine and may be empty, so nothing is asserted about its length.
  for (const auto& p : printers) EXPECT_FALSE(p.location.empty());
  EXPECT_EQ(MISC_OpenPrinter_new(u"USBPRINT\\QUORLEN\\vid_ffff&pid_fffe&none&0&USB009", u"USB009"),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(u"\\\\?\\usb#vid_ffff&pid_fffe#none#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",
                        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // Read directly after the failed open, before another call can replace the last error.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// ---- SNMP ---------------------------------------------------------------------

// The 64-byte answer: papers 1, 2 (byte 0) and 142 (byte 2 bit 3), media 8
// and 17, trays 0, 1, 2 (3 trays), accessory 1, features 2 and 13, 28 ppm.
Bytes NetAnswer() {
  // The length is part of the format: answers of 63 and 65 bytes are refused in the tests below.
  Bytes b(64, 0);
  b[0] = 0x03;
  // Counted from byte 0 this is bit 2 * 8 + 3 = 19, yet it means paper 142, so a paper number
  // cannot be computed from the bit position.
  b[2] = 0x08;
  b[8] = 0x01;   // media 8
  b[9] = 0x02;   // media 17
  // Three bits are set, and what gets stored is their number, "   3|", not a list as for papers.
  b[12] = 0x07;
  b[13] = 0x01;
  b[14] = 0x02;  // feature 2
  b[15] = 0x04;  // feature 13
  b[20] = 28;
  return b;
}

TEST(CapSnmp, QueryAgainstSnmpd) {
  captest::SnmpAgent agent("127.0.0.71");
  // Start gives an empty text on success and otherwise the reason, so a machine that cannot run
  // snmpd skips the test instead of failing it.
  if (std::string why = agent.Start(NetAnswer()); !why.empty()) GTEST_SKIP() << why;
  HANDLE h = captest::AddTcpPrinter(u"Office", u"127.0.0.71");
  ASSERT_TRUE(h);
  ASSERT_EQ(Cap_QueryCapability(u"Office"), 1);
  EXPECT_EQ(captest::Value(h, u"PAPER"), "   1|   2| 142|");
  EXPECT_EQ(captest::Value(h, u"MEDIATYPE"), "   8|  17|");
  EXPECT_EQ(captest::Value(h, u"TRAY"), "   3|");
  EXPECT_EQ(captest::Value(h, u"ACCESSORY"), "   1|");
  EXPECT_EQ(captest::Value(h, u"FEATURE"), "   2|  13|");
  EXPECT_EQ(captest::Value(h, u"PPM"), "  28|");
  EXPECT_EQ(MISC_GetPrinterDataDWORD(h, u"QueryCapDone", 0), 1u);
  ClosePrinter(h);
}

TEST(CapSnmp, WrongAnswersStoreNothing) {
  captest::SnmpAgent shortAnswer("127.0.0.72");
  Bytes b = NetAnswer();
  b.resize(63);
  if (std::string why = shortAnswer.Start(b); !why.empty()) GTEST_SKIP() << why;
  captest::SnmpAgent integer("127.0.0.73");
  // An agent has already started at this point, so a failure here is an error and no longer a
  // reason to skip.
  ASSERT_EQ(integer.Start({5}, "integer"), "");
  // The address doubles as the printer's name, which gives the two cases separate printers and
  // separate stored data.
  for (const char16_t* host : {u"127.0.0.72", u"127.0.0.73"}) {
    SCOPED_TRACE(plat::ToUtf8(host));
    HANDLE h = captest::AddTcpPrinter(host, host);
    captest::SetText(h, u"PAPER", u"   9|");
    EXPECT_EQ(Cap_QueryCapability(host), 0);
    EXPECT_EQ(captest::Value(h, u"PAPER"), "   9|");
    // PAPER alone could hide a partial store. TRAY was never set, so it must still be absent.
    EXPECT_EQ(captest::Value(h, u"TRAY"), "<missing>");
    EXPECT_EQ(MISC_GetPrinterDataDWORD(h, u"QueryCapDone", 0), 0u);
    ClosePrinter(h);
  }
}

TEST(CapSnmp, SilentAgentAndAddressesThatAreNoAgent) {
  HANDLE h = captest::AddTcpPrinter(u"Silent", u"127.0.0.74");
  // Nothing listens: the request times out (1 s, 3 retries) and fails.
  EXPECT_EQ(Cap_NETQueryCapability(h, u"127.0.0.74"), 0);
  // Texts net-snmp would take as another transport or port are refused.
  for (const char16_t* address : {u"tcp:127.0.0.74", u"127.0.0.74:9161", u"unix:/tmp/agent", u""}) {
    EXPECT_EQ(Cap_NETQueryCapability(h, address), 0) << plat::ToUtf8(address);
  }
  EXPECT_EQ(captest::Value(h, u"PAPER"), "<missing>");
  ClosePrinter(h);
}

// ---- SNMP through the platform's simulated agents ---------------------------------

class CapSnmpSim : public ::testing::Test {
 protected:
  void SetUp() override {
    // Replaces the network for this process, so these tests need no snmpd. The printer's address
    // is from a range reserved for documentation.
    agents_ = std::make_shared<plat::SimulatedSnmpAgents>();
    plat::SetSnmpTransport(agents_);
    h_ = captest::AddTcpPrinter(u"Office", u"192.0.2.7");
  }
  void TearDown() override {
    ClosePrinter(h_);
    plat::SetSnmpTransport(nullptr);
  }
  static plat::SnmpValue Octets(Bytes b) {
    plat::SnmpValue v;
    v.type = plat::SNMP_TYPE_OCTET_STRING;
    v.octets = std::move(b);
    return v;
  }
  std::shared_ptr<plat::SimulatedSnmpAgents> agents_;
  HANDLE h_ = nullptr;
};

TEST_F(CapSnmpSim, TheAnswerIsStoredAndTheRequestIsTheCapabilityGet) {
  agents_->Answer("192.0.2.7", Octets(NetAnswer()));
  ASSERT_EQ(Cap_NETQueryCapability(h_, u"192.0.2.7"), 1);
  EXPECT_EQ(captest::Value(h_, u"PAPER"), "   1|   2| 142|");
  EXPECT_EQ(captest::Value(h_, u"PPM"), "  28|");
  auto requests = agents_->Requests();
  // The simulated agents record the retry count as a property of a request, so one query is one
  // entry even though retries is 3.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].agent, "192.0.2.7");
  EXPECT_EQ(requests[0].community, "public");
  EXPECT_EQ(requests[0].oid, (std::vector<std::uint32_t>{1, 3, 6, 1, 4, 1, 32473, 2, 1}));
  EXPECT_EQ(requests[0].timeoutMs, 1000u);
  EXPECT_EQ(requests[0].retries, 3);
}

TEST_F(CapSnmpSim, FailuresStoreNothingAndKeepEarlierAnswers) {
  plat::SnmpValue integer;
  integer.type = plat::SNMP_TYPE_INTEGER;
  integer.integer = 5;
  plat::SnmpValue noSuchObject;
  noSuchObject.type = plat::SNMP_TYPE_NO_SUCH_OBJECT;
  Bytes longer = NetAnswer();
  longer.push_back(0);
  Bytes shorter = NetAnswer();
  shorter.resize(63);
  const struct {
    const char* what;
    // A case prepares the agent through this function. Those that capture by reference use the
    // local values above, which live as long as the loop.
    std::function<void(plat::SimulatedSnmpAgents&)> agent;
  } kCases[] = {
      {"time-out: nobody answers", [](auto&) {}},
      {"time-out reported by the transport", [](auto& a) { a.Fail("192.0.2.7", ERROR_TIMEOUT); }},
      {"garbled answer", [](auto& a) { a.Fail("192.0.2.7", ERROR_INVALID_DATA); }},
      {"error status noSuchName", [](auto& a) { a.Answer("192.0.2.7", plat::SnmpValue{}, 2); }},
      {"error status genErr beside a good string", [&](auto& a) { a.Answer("192.0.2.7", Octets(NetAnswer()), 5); }},
      {"63 bytes", [&](auto& a) { a.Answer("192.0.2.7", Octets(shorter)); }},
      {"65 bytes", [&](auto& a) { a.Answer("192.0.2.7", Octets(longer)); }},
      {"an integer", [&](auto& a) { a.Answer("192.0.2.7", integer); }},
      {"no such object", [&](auto& a) { a.Answer("192.0.2.7", noSuchObject); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case set up; without it the first case, which sets nothing, would
    // depend on its position in the list.
    agents_->Remove("192.0.2.7");
    c.agent(*agents_);
    captest::SetText(h_, u"PAPER", u"   9|");
    EXPECT_EQ(Cap_NETQueryCapability(h_, u"192.0.2.7"), 0);
    EXPECT_EQ(captest::Value(h_, u"PAPER"), "   9|");
    EXPECT_EQ(captest::Value(h_, u"TRAY"), "<missing>");
  }
  // Nine cases, nine requests: the refusals happen after asking, and a failed get is not repeated
  // above the transport.
  EXPECT_EQ(agents_->Requests().size(), std::size(kCases));
}

TEST_F(CapSnmpSim, AddressesThatAreNoAgentNeverReachTheTransport) {
  // A good answer is waiting at the plain address, so a caller that stripped the prefix or port
  // would succeed and the test would notice.
  agents_->Answer("192.0.2.7", Octets(NetAnswer()));
  for (const char16_t* address : {u"tcp:192.0.2.7", u"192.0.2.7:9161", u"unix:/tmp/agent", u"udp:192.0.2.7", u""}) {
    EXPECT_EQ(Cap_NETQueryCapability(h_, address), 0) << plat::ToUtf8(address);
  }
  EXPECT_TRUE(agents_->Requests().empty());
  // An IPv6 address is an agent.
  agents_->Answer("::1", Octets(NetAnswer()));
  // The address consists mostly of colons, so refusing any text with a colon would be too strict a
  // check.
  EXPECT_EQ(Cap_NETQueryCapability(h_, u"::1"), 1);
}

TEST_F(CapSnmpSim, TheWholeQueryFailsOrSucceedsWithTheAgent) {
  // A loopback address answers the echo that comes before the get.
  HANDLE local = captest::AddTcpPrinter(u"Local", u"127.0.0.76");
  agents_->Fail("127.0.0.76", ERROR_TIMEOUT);
  EXPECT_EQ(Cap_QueryCapability(u"Local"), 0);
  // Because the failure leaves QueryCapDone at 0, the next query goes out at once instead of being
  // held back by the hour rule.
  EXPECT_EQ(MISC_GetPrinterDataDWORD(local, u"QueryCapDone", 0), 0u);
  agents_->Answer("127.0.0.76", Octets(NetAnswer()));
  EXPECT_EQ(Cap_QueryCapability(u"Local"), 1);
  EXPECT_EQ(MISC_GetPrinterDataDWORD(local, u"QueryCapDone", 0), 1u);
  EXPECT_EQ(captest::Value(local, u"FEATURE"), "   2|  13|");
  ClosePrinter(local);
}

TEST(CapCommand, QueryAndShow) {
  captest::SnmpAgent agent("127.0.0.75");
  if (std::string why = agent.Start(NetAnswer()); !why.empty()) GTEST_SKIP() << why;
  HANDLE h = captest::AddTcpPrinter(u"Office", u"127.0.0.75");
  // These lists fix the numbering in the output, counted from 0: paper.1 is the second entry, code
  // 15, and tray.3 is the fourth, code 2.
  captest::SetText(h, u"DriverPaperFormat", u"2|15|142|");
  captest::SetText(h, u"DriverMediaType", u"0|8|17|");
  captest::SetText(h, u"DriverPaperTray", u"250|0|1|2|3|");
  ClosePrinter(h);

  // The command is a separate process that shares the state root but not this process's
  // transports, so a simulated agent could not answer it.
  auto r = testcmd::Run("quorlen", {"capability", "query", "Office"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("PAPER = 1 2 142\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("capability = 0x802\n"), std::string::npos);
  EXPECT_NE(r.out.find("paper.1 = 1 Letter (215 x 279 mm) code 15 status 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("media.0 = 264 Any Type code 0 status 0\n"), std::string::npos);
  // The answer reports three trays, 0 to 2, so code 2 gets status 1 and code 3 gets 0. Paper 15
  // and media 0 are not in the answer either and show status 0.
  EXPECT_NE(r.out.find("tray.3 = 257 Tray 2 code 2 status 1\n"), std::string::npos);
  EXPECT_NE(r.out.find("tray.4 = 258 Tray 3 code 3 status 0\n"), std::string::npos);

  // Within the hour the agent is not asked again, even when gone; --force asks.
  agent.Stop();
  r = testcmd::Run("quorlen", {"capability", "query", "Office"});
  EXPECT_EQ(r.rc, 0) << r.err;
  // The failure shows that --force really asked: the agent is stopped, and the same command
  // without it has just returned 0.
  r = testcmd::Run("quorlen", {"capability", "query", "Office", "--force"});
  EXPECT_EQ(r.rc, 1);
  r = testcmd::Run("quorlen", {"capability", "show", "Office"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("PAPER = 1 2 142\n"), std::string::npos);  // earlier answers stay

  // The exit code separates a printer that does not exist, 1, from a subcommand that is not
  // accepted, 2.
  EXPECT_EQ(testcmd::Run("quorlen", {"capability", "show", "Nobody"}).rc, 1);
  EXPECT_EQ(testcmd::Run("quorlen", {"capability", "list"}).rc, 2);
}

}  // namespace
