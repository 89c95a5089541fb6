// The datagrams of the network helpers, byte by byte, and the checksum.
#include <gtest/gtest.h>

#include <vector>

#include <support/net.h>

namespace {

TEST(NetPackets, WakeupDatagram) {
  BYTE d[NET_WAKEUP_BYTES];
  std::fill(d, d + sizeof d, 0xAA);
  NET_BuildWakeup(d);
  std::vector<BYTE> expected(20, 0);
  expected[0] = 0x90;
  expected[2] = 0x11;
  EXPECT_EQ(std::vector<BYTE>(d, d + sizeof d), expected);
}

TEST(NetPackets, MagicPacketFor001122334455) {
  const BYTE mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  BYTE p[NET_MAGIC_SENT_BYTES];
  std::fill(p, p + sizeof p, 0xAA);
  NET_BuildMagicPacket(mac, p);
  std::vector<BYTE> expected(6, 0xFF);
  for (int i = 0; i < 16; ++i) expected.insert(expected.end(), mac, mac + 6);
  expected.insert(expected.end(), 6, 0);
  ASSERT_EQ(expected.size(), 108u);
  EXPECT_EQ(std::vector<BYTE>(p, p + sizeof p), expected);
}

TEST(NetPackets, InternetChecksum) {
  // The example of RFC 1071: sum ddf2, checksum 220d.
  const BYTE rfc[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  EXPECT_EQ(NET_Checksum(rfc, sizeof rfc), 0x220d);
  // An odd last byte counts as the high byte of a word.
  const BYTE odd[] = {0x01};
  EXPECT_EQ(NET_Checksum(odd, 1), 0xfeff);
  // Carries fold back in.
  const BYTE carry[] = {0xff, 0xff, 0x00, 0x02};
  EXPECT_EQ(NET_Checksum(carry, sizeof carry), static_cast<WORD>(~0x0002 & 0xffff));
}

TEST(NetPackets, EchoRequest) {
  BYTE r[NET_ECHO_BYTES];
  NET_BuildEchoRequest(1, 2, 0x01020304, r);
  std::vector<BYTE> expected = {8, 0, 0xef, 0x05, 0, 1, 0, 2, 0, 1, 2, 3, 4};
  for (int v = 32; v < 64; ++v) expected.push_back(static_cast<BYTE>(v));
  ASSERT_EQ(expected.size(), 45u);
  EXPECT_EQ(std::vector<BYTE>(r, r + sizeof r), expected);
  EXPECT_EQ(NET_Checksum(r, sizeof r), 0);  // a message with its checksum sums to 0
}

}  // namespace
