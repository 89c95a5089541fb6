// The platform's SNMP get: which agent texts reach a transport, the
// simulated agents, and net-snmp's time-out on a silent loopback address.
#include <gtest/gtest.h>

#include <plat/snmp.h>

namespace {

// No retries and a 100 ms limit keep the cost of a silent agent to a single short wait.
plat::SnmpGetRequest RequestTo(const char* agent) {
  plat::SnmpGetRequest r;
  r.agent = agent;
  r.community = "public";
  r.oid = {1, 3, 6, 1, 2, 1, 1, 1, 0};
  r.timeoutMs = 100;
  r.retries = 0;
  return r;
}

// Each test gets its own simulated agents, so answers and recorded requests do not carry over.
// TearDown passes null to take them out again, which returns to the built-in transport.
class Snmp : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetSnmpTransport(agents_); }
  void TearDown() override { plat::SetSnmpTransport(nullptr); }
  std::shared_ptr<plat::SimulatedSnmpAgents> agents_ = std::make_shared<plat::SimulatedSnmpAgents>();
};

TEST_F(Snmp, OnlyAddressesAndHostNamesReachTheTransport) {
  // Plain IPv4 and IPv6 addresses and host names pass. A zone, a transport prefix, a port, a path,
  // a blank or an empty text is refused.
  const struct {
    const char* agent;
    bool reaches;
  } kCases[] = {
      {"192.0.2.1", true},       {"printer-3.example", true}, {"::1", true},
      {"fe80::1%eth0", false},   {"tcp:192.0.2.1", false},    {"192.0.2.1:1161", false},
      {"unix:/tmp/agent", false}, {"udp6:[::1]", false},      {"", false},
      {"a b", false},
  };
  for (const auto& c : kCases) {
    // The request list grows from case to case, so only the difference tells whether this call
    // reached the transport.
    size_t before = agents_->Requests().size();
    plat::SnmpGetResult r = plat::SnmpGet(RequestTo(c.agent));
    EXPECT_EQ(agents_->Requests().size() - before, c.reaches ? 1u : 0u) << c.agent;
    if (!c.reaches) {
      EXPECT_EQ(r.error, ERROR_INVALID_PARAMETER) << c.agent;
    }
  }
  plat::SnmpGetRequest noObject = RequestTo("192.0.2.1");
  // A valid agent is not enough: a request must also name an object.
  noObject.oid.clear();
  EXPECT_EQ(plat::SnmpGet(noObject).error, ERROR_INVALID_PARAMETER);
}

TEST_F(Snmp, SimulatedAgentsAnswerFailOrStaySilent) {
  plat::SnmpValue v;
  v.type = plat::SNMP_TYPE_OCTET_STRING;
  v.octets = {1, 2, 3};
  agents_->Answer("192.0.2.1", v);
  agents_->Fail("192.0.2.2", ERROR_INVALID_DATA);
  // The agent does answer here, but with error status 2. The call itself succeeds and the status
  // is handed on separately, unlike the transport error set by Fail.
  agents_->Answer("192.0.2.3", plat::SnmpValue{}, 2);
  plat::SnmpGetResult a = plat::SnmpGet(RequestTo("192.0.2.1"));
  EXPECT_EQ(a.error, ERROR_SUCCESS);
  EXPECT_EQ(a.value.octets, v.octets);
  EXPECT_EQ(plat::SnmpGet(RequestTo("192.0.2.2")).error, ERROR_INVALID_DATA);
  plat::SnmpGetResult status = plat::SnmpGet(RequestTo("192.0.2.3"));
  EXPECT_EQ(status.error, ERROR_SUCCESS);
  EXPECT_EQ(status.errorStatus, 2);
  // No answer was set for this address, which counts as silence.
  EXPECT_EQ(plat::SnmpGet(RequestTo("192.0.2.4")).error, ERROR_TIMEOUT);
  agents_->Remove("192.0.2.1");
  EXPECT_EQ(plat::SnmpGet(RequestTo("192.0.2.1")).error, ERROR_TIMEOUT);
}

TEST(NetSnmp, ASilentAgentTimesOut) {
  // Null selects net-snmp in place of simulated agents.
  plat::SetSnmpTransport(nullptr);
  // Nothing listens on this loopback address: one try of 100 ms.
  EXPECT_EQ(plat::SnmpGet(RequestTo("127.0.0.79")).error, ERROR_TIMEOUT);
}

}  // namespace
