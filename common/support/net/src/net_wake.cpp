// Discovery by broadcast with its receiver thread, the wake-up datagram and
// the Wake-on-LAN magic packet.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <support/trace.h>
#include <win/iphlpapi.h>
#include <win/winnls.h>

#include "net_internal.h"

namespace {

// NET_OwnAddresses passes gethostname one byte less than this, so the zero-filled buffer stays
// terminated even when a long name is cut.
constexpr int kHostNameBytes = 256;
constexpr DWORD kPollMs = 100;        // how soon the receiver sees a stop
// Pause after each accepted answer; datagrams that arrive meanwhile wait in the socket.
constexpr DWORD kAnswerPauseMs = 500;

// What Broadcast and its receiver share.
struct ReceiverContext {
  // Belongs to the caller of Broadcast. Broadcast joins the receiver before it returns, so the
  // pointer outlasts its use by the thread.
  NET_LISTENER* listener = nullptr;
  // Atomic because the receive loop reads it without the mutex. Broadcast still sets it under the
  // mutex, so that a pause in progress cannot miss the wake-up.
  std::atomic<bool> stop{false};
  // Guards ready, finished and the answer list while the receiver runs.
  std::mutex mutex;
  // Shared by three waits: Broadcast for ready, Broadcast for finished, and the receiver's pause
  // for stop. Each wait therefore tests its own condition again after a wake-up.
  std::condition_variable changed;
  bool ready = false;     // the receiver is listening (or has given up)
  bool finished = false;  // the receiver has returned
  ULONGLONG start = 0;
};

// Sets ready or finished, whichever member the caller names. The flag changes under the mutex, so
// a waiter cannot test it, miss the notification and then sleep.
void Signal(ReceiverContext* c, bool ReceiverContext::*flag) {
  std::lock_guard lock(c->mutex);
  c->*flag = true;
  c->changed.notify_all();
}

// Sleeps up to ms unless a stop comes first; false when stopped.
bool PauseUnlessStopped(ReceiverContext* c, DWORD ms) {
  std::unique_lock lock(c->mutex);
  // wait_for returns the last value of the condition, true meaning stopped, hence the negation.
  return !c->changed.wait_for(lock, std::chrono::milliseconds(ms), [c] { return c->stop.load(); });
}

// The address text of a discovery answer: zero-terminated from offset 8, a
// dotted IPv4 address; false for anything else (our own request included).
bool AnswerAddress(const BYTE* data, int size, char (&text)[NET_IP_TEXT]) {
  // At least one byte must follow the offset; otherwise the length passed to memchr would be zero
  // or wrap to a huge value.
  if (size <= NET_ANSWER_ADDRESS_OFFSET) return false;
  const BYTE* p = data + NET_ANSWER_ADDRESS_OFFSET;
  // The search ends with the received bytes, so a text without its zero is refused instead of
  // being read into whatever lies behind it.
  const void* zero = std::memchr(p, 0, static_cast<size_t>(size - NET_ANSWER_ADDRESS_OFFSET));
  if (!zero) return false;
  size_t n = static_cast<size_t>(static_cast<const BYTE*>(zero) - p);
  // At most NET_IP_TEXT - 1 characters pass, which leaves room for the zero added below.
  if (n == 0 || n >= NET_IP_TEXT) return false;
  std::memcpy(text, p, n);
  text[n] = 0;
  in_addr a{};
  // inet_pton takes only four full decimal parts, so "10.0.1" is refused here and never reaches
  // Ping or the answer list.
  return inet_pton(AF_INET, text, &a) == 1;
}

// Keeps the list free of duplicates and within NET_MAX_ANSWERS. The request goes out once from
// each own address, so one printer may answer several times; repeats and answers beyond the limit
// are dropped.
void RecordAnswer(ReceiverContext* c, const char* text) {
  std::lock_guard lock(c->mutex);
  NET_LISTENER* l = c->listener;
  for (int i = 0; i < l->nAnswers; ++i) {
    if (std::strcmp(l->answers[i], text) == 0) return;
  }
  if (l->nAnswers >= NET_MAX_ANSWERS) return;
  std::memcpy(l->answers[l->nAnswers], text, std::strlen(text) + 1);
  ++l->nAnswers;
}

}  // namespace

// Collects up to room adapter addresses, in network byte order. 0 means at least one was found,
// 254 that the host name could not be read, 253 that no adapter had a usable address. The host
// name serves only as this first test and in the error trace.
int NET_OwnAddresses(LPCWSTR caller, in_addr* addresses, int room, int* count) {
  *count = 0;
  char host[kHostNameBytes] = {};
  if (gethostname(host, sizeof host - 1) != 0) {
    Dbg_TraceError(caller, u"gethostname fail!");
    return 254;
  }
  // The addresses of the host are those of its adapters; no name service is
  // asked (it may not know this host at all).
  ULONG size = 0;
  IP_ADAPTER_INFO* info = nullptr;
  // The call without a buffer only asks for the size, which it reports together with
  // ERROR_BUFFER_OVERFLOW. Any other result leaves info null, the loop below does not run, and the
  // function ends with 253.
  if (GetAdaptersInfo(nullptr, &size) == ERROR_BUFFER_OVERFLOW && size) {
    info = static_cast<IP_ADAPTER_INFO*>(std::malloc(size));
    // The adapter list can grow between the two calls; the second then fails and its buffer must
    // not be walked.
    if (info && GetAdaptersInfo(info, &size) != ERROR_SUCCESS) {
      std::free(info);
      info = nullptr;
    }
  }
  for (IP_ADAPTER_INFO* a = info; a && *count < room; a = a->Next) {
    in_addr address{};
    if (inet_pton(AF_INET, a->IpAddress, &address) != 1 || address.s_addr == INADDR_ANY) continue;
    addresses[(*count)++] = address;
    Dbg_Trace(caller, u"Host addr: %x", static_cast<unsigned>(ntohl(address.s_addr)));
  }
  std::free(info);
  if (*count == 0) {
    Dbg_TraceError(caller, u"Host not found: %hs", host);
    return 253;
  }
  return 0;
}

// Broadcasts the same datagram once from each address, with a new socket bound to each, so that
// the sender address is the adapter's own. The first failure ends the loop with 254; datagrams
// already sent stay sent and later addresses are not tried.
int NET_SendFromEach(LPCWSTR caller, const in_addr* addresses, int count, const BYTE* data, int size,
                     WORD port) {
  for (int i = 0; i < count; ++i) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s == INVALID_SOCKET) {
      Dbg_TraceError(caller, u"socket fail!");
      return 254;
    }
    int on = 1;
    // Has to come before bind, where it decides whether the fixed source port may be shared. Its
    // result is not tested; a port that stays unavailable shows up as a bind error.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(NET_UDP_PORT_SOURCE);
    local.sin_addr = addresses[i];
    if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
      Dbg_TraceError(caller, u"bind Error!");
      closesocket(s);
      return 254;
    }
    // Without this option the system refuses to send to the broadcast address.
    if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == SOCKET_ERROR) {
      Dbg_TraceError(caller, u"setsockopt Error!");
      closesocket(s);
      return 254;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    if (sendto(s, data, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != size) {
      Dbg_TraceError(caller, u"sendto Error!");
      closesocket(s);
      return 254;
    }
    closesocket(s);
  }
  return 0;
}

// Thread body started by Broadcast. Every path signals ready, failed set-up included, because
// Broadcast waits for that flag without a time limit. Signalling finished lets Broadcast stop
// waiting for answers that can no longer come.
DWORD Receiver(void* context) {
  constexpr LPCWSTR kName = u"Receiver";
  auto* c = static_cast<ReceiverContext*>(context);
  Dbg_Trace(kName, u"In");
  c->listener->dwThreadId = GetCurrentThreadId();
  SOCKET s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int on = 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(NET_UDP_PORT_DISCOVERY);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  // The tests run from left to right and stop at the first failure, so no option is set on an
  // invalid socket and bind comes last.
  if (s == INVALID_SOCKET || setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == SOCKET_ERROR ||
      setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == SOCKET_ERROR ||
      bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
    Dbg_TraceError(kName, u"socket fail! error = %d", WSAGetLastError());
    if (s != INVALID_SOCKET) closesocket(s);
    Signal(c, &ReceiverContext::ready);
    Signal(c, &ReceiverContext::finished);
    return 1;
  }
  Signal(c, &ReceiverContext::ready);
  while (!c->stop.load()) {
    // The time and the set are rebuilt on each pass because select may change both. 100 ms become
    // 100000 microseconds.
    timeval tv{0, static_cast<suseconds_t>(kPollMs * 1000)};
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    int ready = select(s + 1, &readable, nullptr, nullptr, &tv);
    if (ready < 0) {
      Dbg_TraceError(kName, u"select()");
      break;
    }
    if (ready == 0) continue;
    BYTE answer[NET_ANSWER_BYTES];
    // The sender's address is not asked for; the printer's address is taken from the text in the
    // datagram. Errors and empty datagrams are skipped below.
    long n = recvfrom(s, answer, sizeof answer, 0, nullptr, nullptr);
    char text[NET_IP_TEXT];
    if (n <= 0 || !AnswerAddress(answer, static_cast<int>(n), text)) continue;
    // The echo exchange puts the printer into the neighbour table.
    Ping(text, 1);
    RecordAnswer(c, text);
    Dbg_Trace(kName, u"IP %hs", text);
    Dbg_Trace(kName, u"Using %f", static_cast<double>(GetTickCount64() - c->start) / 1000.0);
    if (!PauseUnlessStopped(c, kAnswerPauseMs)) break;
  }
  closesocket(s);
  Dbg_Trace(kName, u"Out");
  Signal(c, &ReceiverContext::finished);
  return 0;
}

// Starts the receiver, waits until it listens, sends the wake-up datagram from each own address,
// collects answers, then stops and joins the thread. The answers stay in the caller's listener.
// After that sequence 0 says that the request was sent, not that a printer answered; nAnswers
// tells that.
int Broadcast(NET_LISTENER* listener) {
  constexpr LPCWSTR kName = u"Broadcast";
  Dbg_Trace(kName, u"In");
  if (!listener) {
    Dbg_TraceError(kName, u"no listener");
    return 254;
  }
  WSADATA wsa;
  if (int err = WSAStartup(MAKEWORD(2, 2), &wsa); err != 0) {
    Dbg_TraceError(kName, u"WSAStartup Failed, Error = %d", err);
    return 0;
  }
  listener->dwThreadId = 0;
  listener->nAnswers = 0;
  std::memset(listener->answers, 0, sizeof listener->answers);
  // A wait of 0 in the listener selects the default time.
  DWORD waitMs = listener->dwWaitMs ? listener->dwWaitMs : NET_DISCOVERY_MS;

  // Lives on this stack and is shared with the thread by reference, so each way out from here has
  // to pass the join below.
  ReceiverContext context;
  context.listener = listener;
  context.start = GetTickCount64();
  std::thread receiver([&context] { Receiver(&context); });
  {
    // Answers come within moments: listen before asking.
    std::unique_lock lock(context.mutex);
    context.changed.wait(lock, [&] { return context.ready; });
  }
  in_addr own[NET_MAX_OWN_ADDRESSES];
  int count = 0;
  int rc = NET_OwnAddresses(kName, own, NET_MAX_OWN_ADDRESSES, &count);
  if (rc == 0) {
    BYTE request[NET_WAKEUP_BYTES];
    NET_BuildWakeup(request);
    rc = NET_SendFromEach(kName, own, count, request, sizeof request, NET_UDP_PORT_DISCOVERY);
  }
  if (rc == 0) {
    std::unique_lock lock(context.mutex);
    // The receiver sets finished before a stop only when it has failed, so this normally lasts the
    // full waitMs however many answers arrive.
    context.changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return context.finished; });
  }
  {
    std::lock_guard lock(context.mutex);
    // Set under the mutex: a receiver about to begin its 500 ms pause either sees the flag or gets
    // the notification.
    context.stop = true;
    context.changed.notify_all();
  }
  receiver.join();  // never outlives the call
  listener->dwThreadId = 0;
  WSACleanup();
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

// Sends one wake-up datagram to a single printer. Each step runs only while rc is 0, so every
// failure falls through to the common clean-up. -2 stands for a socket that could not be created;
// the other failures set here give 254.
int SendWeakup(LPCWSTR address) {
  constexpr LPCWSTR kName = u"SendWeakup";
  Dbg_Trace(kName, u"In");
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  in_addr own[NET_MAX_OWN_ADDRESSES];
  int count = 0;
  // Only the result matters here: a host without an address stops early. The addresses are not
  // used, since the unbound socket leaves the choice of source to the system.
  int rc = NET_OwnAddresses(kName, own, NET_MAX_OWN_ADDRESSES, &count);
  char text[kHostNameBytes] = {};
  // Testing rc first keeps an earlier error code. A length of -1 converts the zero as well, so
  // even an empty text yields 1, and 0 means failure, such as a text too long for the buffer.
  if (rc == 0 && (!address || WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, address, -1, text,
                                                   sizeof text, nullptr, nullptr) <= 0)) {
    // Nothing was sent: a failure, not the "sent" answer.
    Dbg_TraceError(kName, u"Convert Printer IP failed");
    rc = 254;
  }
  SOCKET s = INVALID_SOCKET;
  if (rc == 0) {
    s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s == INVALID_SOCKET) {
      Dbg_TraceError(kName, u"socket fail!");
      rc = -2;
    }
  }
  if (rc == 0) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(NET_UDP_PORT_DISCOVERY);
    int error = 0;
    if (!NET_ResolveIPv4(text, &to.sin_addr, &error) ||
        connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == SOCKET_ERROR) {
      Dbg_TraceError(kName, u"connect Error!");
      rc = 254;
    }
  }
  if (rc == 0) {
    BYTE datagram[NET_WAKEUP_BYTES];
    NET_BuildWakeup(datagram);
    if (send(s, datagram, sizeof datagram, 0) != static_cast<ssize_t>(sizeof datagram)) {
      Dbg_TraceError(kName, u"sendto Error!");
      rc = 254;
    }
  }
  if (s != INVALID_SOCKET) closesocket(s);
  WSACleanup();
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

// Broadcasts the magic packet from each own address, because a sleeping machine does not answer
// address queries and cannot be reached directly. A null mac is refused before WSAStartup, so that
// path needs no WSACleanup.
int SendWOL(const BYTE mac[NET_MAC_BYTES]) {
  constexpr LPCWSTR kName = u"SendWOL";
  Dbg_Trace(kName, u"In");
  if (!mac) {
    Dbg_TraceError(kName, u"no address");
    return 254;
  }
  WSADATA wsa;
  if (int err = WSAStartup(MAKEWORD(2, 2), &wsa); err != 0) {
    Dbg_TraceError(kName, u"WSAStartup Failed, Error = %d", err);
    return 0;
  }
  in_addr own[NET_MAX_OWN_ADDRESSES];
  int count = 0;
  int rc = NET_OwnAddresses(kName, own, NET_MAX_OWN_ADDRESSES, &count);
  if (rc == 0) {
    BYTE packet[NET_MAGIC_SENT_BYTES];
    NET_BuildMagicPacket(mac, packet);
    rc = NET_SendFromEach(kName, own, count, packet, sizeof packet, NET_UDP_PORT_WOL);
  }
  WSACleanup();
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}
