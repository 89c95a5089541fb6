// ICMP echo on this platform: a raw ICMP socket where the process may open
// one, otherwise the kernel's datagram "ping" socket (allowed by the
// net.ipv4.ping_group_range setting). Either way a received message is
// handed over without its IP header, with the TTL that header carried.
#pragma once

#include <cstddef>
#include <cstdint>

#include <netinet/in.h>

namespace plat {

enum class EchoSocketKind {
  kAny,       // raw first, then datagram
  kRaw,
  kDatagram,
};

struct EchoSocket {
  int fd = -1;       // -1 when neither kind could be opened
  bool raw = false;  // raw sockets see every ICMP message of the host
  int error = 0;     // errno of the last failed attempt
};

EchoSocket OpenEchoSocket(EchoSocketKind kind);
void CloseEchoSocket(EchoSocket& s);

// Sends one ICMP message. The datagram kind replaces the identifier with
// its own and recomputes the checksum. Bytes sent, or -1 with errno.
long SendIcmp(const EchoSocket& s, const void* message, std::size_t size, const sockaddr_in& to);

// Waits up to ms milliseconds for a message to receive: 1 one is there, 0
// none came, -1 the wait failed (errno).
int WaitIcmp(const EchoSocket& s, unsigned ms);

// Receives one ICMP message into buf (the IP header removed). Its length
// (cut to size), or -1 with errno. ttl is -1 when unknown.
long ReceiveIcmp(const EchoSocket& s, std::uint8_t* buf, std::size_t size, sockaddr_in* from, int* ttl);

}  // namespace plat
