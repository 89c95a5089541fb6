// The datagrams the network helpers send, written field by field.
#include <support/net.h>

#include <cstring>

void NET_BuildWakeup(BYTE out[NET_WAKEUP_BYTES]) {
  std::memset(out, 0, NET_WAKEUP_BYTES);
  out[0] = 0x90;  // request
  out[2] = 0x11;  // wake up / who is there
}

void NET_BuildMagicPacket(const BYTE mac[NET_MAC_BYTES], BYTE out[NET_MAGIC_SENT_BYTES]) {
  std::memset(out, 0, NET_MAGIC_SENT_BYTES);  // the 6 trailing bytes stay 0
  std::memset(out, 0xFF, 6);                  // synchronisation stream
  for (int i = 0; i < 16; ++i) std::memcpy(out + 6 + i * NET_MAC_BYTES, mac, NET_MAC_BYTES);
}

WORD NET_Checksum(const BYTE* data, int size) {
  unsigned long sum = 0;
  int i = 0;
  for (; i + 1 < size; i += 2) sum += static_cast<unsigned>(data[i] << 8 | data[i + 1]);
  if (i < size) sum += static_cast<unsigned>(data[i] << 8);  // odd byte, padded with 0
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<WORD>(~sum & 0xFFFF);
}

void NET_BuildEchoRequest(WORD id, WORD sequence, DWORD tick, BYTE out[NET_ECHO_BYTES]) {
  out[0] = 8;  // type: echo request
  out[1] = 0;  // code
  out[2] = 0;  // checksum, filled below
  out[3] = 0;
  out[4] = static_cast<BYTE>(id >> 8);  // identifier
  out[5] = static_cast<BYTE>(id);
  out[6] = static_cast<BYTE>(sequence >> 8);  // sequence number
  out[7] = static_cast<BYTE>(sequence);
  out[8] = 0;
  out[9] = static_cast<BYTE>(tick >> 24);  // tick count at sending
  out[10] = static_cast<BYTE>(tick >> 16);
  out[11] = static_cast<BYTE>(tick >> 8);
  out[12] = static_cast<BYTE>(tick);
  for (int i = 0; i < 32; ++i) out[13 + i] = static_cast<BYTE>(32 + i);  // data
  WORD sum = NET_Checksum(out, NET_ECHO_BYTES);
  out[2] = static_cast<BYTE>(sum >> 8);
  out[3] = static_cast<BYTE>(sum);
}
