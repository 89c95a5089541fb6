// ICMP echo: the echo request with its process-wide counters, and Ping.
#include <atomic>
#include <cstring>

#include <plat/icmp.h>
#include <support/trace.h>

#include "net_internal.h"

namespace {

// Process-wide counters; they only have to differ between requests.
std::atomic<WORD> g_echoId{1};
// Both counters wrap from 65535 to 0, which does no harm because a reply is only compared with the
// request being waited for.
std::atomic<WORD> g_echoSequence{1};

constexpr int kReplyBytes = 321;
// Applies to each request, not to the whole ping: three requests that all time out take about
// three seconds.
constexpr DWORD kWaitMs = 1000;

// Sends one request; bytes sent or -1. The sequence number used in *sequence.
int SendEcho(SOCKET s, const sockaddr_in* destination, WORD* id, WORD* sequence) {
  *id = g_echoId.fetch_add(1, std::memory_order_relaxed);
  *sequence = g_echoSequence.fetch_add(1, std::memory_order_relaxed);
  BYTE request[NET_ECHO_BYTES];
  NET_BuildEchoRequest(*id, *sequence, GetTickCount(), request);
  return static_cast<int>(sendto(s, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(destination),
                                 sizeof *destination));
}

// Reads back the four bytes that NET_BuildEchoRequest stored from offset 9, high byte first: 00 01
// 86 A0 gives 100000.
DWORD ReadTick(const BYTE* p) {
  return static_cast<DWORD>(p[0]) << 24 | static_cast<DWORD>(p[1]) << 16 | static_cast<DWORD>(p[2]) << 8 | p[3];
}

// Waits up to the deadline for the reply to this request. 1 answered, 0
// timed out, -1 the wait failed.
int AwaitReply(const plat::EchoSocket& s, const sockaddr_in& destination, WORD id, WORD sequence,
               ULONGLONG deadline, NET_PING_REPLY* reply) {
  // A message that is not the wanted reply leads back here, and the remaining time is worked out
  // again from the fixed deadline. Foreign traffic therefore cannot stretch the wait: after an
  // unrelated message at 300 ms, about 700 ms are left.
  for (;;) {
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) return 0;
    ULONGLONG left = deadline - now;
    int ready = plat::WaitIcmp(s, static_cast<unsigned>(left));
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    BYTE buf[kReplyBytes];
    sockaddr_in from{};
    int ttl = -1;
    long n = plat::ReceiveIcmp(s, buf, sizeof buf, &from, &ttl);
    // The fields used below end with the tick count at offsets 9 to 12, so 13 bytes are the least
    // that can be read. Anything shorter, a negative result included, is passed over and the wait
    // goes on.
    if (n < 13) continue;
    // A raw socket sees every ICMP message of the host (our own request on
    // loopback included); only the reply to this request counts. The
    // datagram kind has already matched the identifier.
    WORD gotSequence = static_cast<WORD>(buf[6] << 8 | buf[7]);
    WORD gotId = static_cast<WORD>(buf[4] << 8 | buf[5]);
    // Type 0 is an echo reply; our own request seen on loopback has type 8 and is dropped here.
    if (buf[0] != 0 || gotSequence != sequence || (s.raw && gotId != id)) continue;
    if (s.raw && from.sin_addr.s_addr != destination.sin_addr.s_addr) continue;
    reply->answered = TRUE;
    inet_ntop(AF_INET, &from.sin_addr, reply->from, sizeof reply->from);
    reply->bytes = static_cast<int>(n);
    // The send time comes back inside the echoed data, so none is kept here. The unsigned 32-bit
    // difference survives a wrap of the tick count: sent at 0xFFFFFFF0 and received at 0x10 gives
    // 32 ms.
    reply->milliseconds = static_cast<LONG>(GetTickCount() - ReadTick(buf + 9));
    reply->ttl = ttl;
    return 1;
  }
}

}  // namespace

int SendEchoRequest(SOCKET s, const sockaddr_in* destination) {
  constexpr LPCWSTR kName = u"SendEchoRequest";
  Dbg_Trace(kName, u"In");
  // Refused before SendEcho runs, so no identifier or sequence number is used up.
  if (!destination) return EINVAL;
  WORD id = 0, sequence = 0;
  int sent = SendEcho(s, destination, &id, &sequence);
  int rc = sent < 0 ? WSAGetLastError() : sent;
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

// The socket is opened before the host is resolved, so a missing socket is reported even when the
// host is unknown too. Each return releases what was acquired up to that point. With a count of 0
// nothing is sent and the result is "all answered".
int NET_PingEx(LPCSTR host, int count, DWORD socketKind, NET_PING_REPLY* replies, int room) {
  constexpr LPCWSTR kName = u"Ping";
  Dbg_Trace(kName, u"In");
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  plat::EchoSocketKind kind = socketKind == NET_PING_RAW_SOCKET        ? plat::EchoSocketKind::kRaw
                              : socketKind == NET_PING_DATAGRAM_SOCKET ? plat::EchoSocketKind::kDatagram
                                                                       : plat::EchoSocketKind::kAny;
  plat::EchoSocket s = plat::OpenEchoSocket(kind);
  if (s.fd < 0) {
    Dbg_TraceError(kName, u"socket fail! error = %d", s.error);
    WSACleanup();
    return NET_PING_NO_SOCKET;
  }
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  int error = 0;
  if (!NET_ResolveIPv4(host, &destination.sin_addr, &error)) {
    Dbg_TraceError(kName, u"Host not found: %hs", host ? host : "");
    plat::CloseEchoSocket(s);
    WSACleanup();
    return NET_PING_UNKNOWN_HOST;
  }
  bool timedOut = false;
  for (int i = 0; i < count; ++i) {
    NET_PING_REPLY reply{};
    reply.ttl = -1;
    WORD id = 0, sequence = 0;
    // Taken before sending, so time spent in the send counts against the request's second.
    ULONGLONG deadline = GetTickCount64() + kWaitMs;
    int answered = 0;
    // A failed send leaves answered at 0: the request counts as timed out, without any waiting,
    // and the next one is still tried.
    if (SendEcho(s.fd, &destination, &id, &sequence) < 0) {
      Dbg_TraceError(kName, u"sendto error = %d", WSAGetLastError());
    } else {
      answered = AwaitReply(s, destination, id, sequence, deadline, &reply);
    }
    // Stored before the outcome is examined, so a request without an answer also leaves a record,
    // with answered FALSE and ttl -1. After a failed wait the loop ends, and the entries of the
    // requests not made stay as the caller left them.
    if (replies && i < room) replies[i] = reply;
    if (answered < 0) {
      // A failed wait is no answer either.
      Dbg_TraceError(kName, u"select()");
      timedOut = true;
      break;
    }
    if (answered == 0) {
      Dbg_Trace(kName, u"Request Timed Out");
      timedOut = true;
      continue;
    }
    Dbg_Trace(kName, u"Reply[%d] from: %hs: bytes=%d time=%ldms TTL=%d", i, reply.from, reply.bytes,
              static_cast<long>(reply.milliseconds), reply.ttl);
  }
  plat::CloseEchoSocket(s);
  WSACleanup();
  // A single missing answer decides the result: one reply to two requests still gives -1.
  int rc = timedOut ? NET_PING_TIMED_OUT : NET_PING_ALL_ANSWERED;
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

int Ping(LPCSTR host, int count) { return NET_PingEx(host, count, NET_PING_ANY_SOCKET, nullptr, 0); }
