// The shared simulated USB bus, client side: devices served by other
// processes on unix sockets under the state root, reached through the same
// transport interface as libusb's devices.
#include <plat/usb_bus.h>

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <plat/state.h>

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;

// An answer normally comes at once; a server that is silent this long is gone.
constexpr unsigned kAnswerTimeoutMs = 5000;
// Shorter than the limit for other answers: Printers asks the devices one after another, so each
// silent one holds up the whole listing.
constexpr unsigned kIdentifyTimeoutMs = 1000;
constexpr unsigned kRetryMs = 5;
// The most data one 'O' request carries. A job of 150000 bytes goes as 65536, 65536 and 18928 when
// the printer takes each piece whole.
constexpr DWORD kChunk = 64 * 1024;

// Waits until the socket is ready or the deadline passes. The time left is computed anew in each
// round, so interrupting signals don't lengthen the wait. It is held at 0 or more because poll
// takes a negative timeout as no limit; at 0 it still looks once. A closed or failed socket also
// counts as ready, and the send or recv that follows finds the cause.
bool WaitFor(int fd, short events, Clock::time_point end) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{fd, events, 0};
    int rc = poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
    if (rc > 0) return true;
    if (rc == 0 || errno != EINTR) return false;
  }
}

// Sends first and waits only when the socket buffer is full. MSG_NOSIGNAL turns a vanished peer
// into an error return, where SIGPIPE would end the process. With n at 0 it succeeds at once, as
// for a frame without payload.
bool SendAll(int fd, const BYTE* data, size_t n, Clock::time_point end) {
  while (n > 0) {
    ssize_t w = send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      data += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT, end)) continue;
    return false;
  }
  return true;
}

// Fills the whole buffer or fails. A recv of 0 means that the peer closed the connection, which is
// a failure here even after some bytes have arrived.
bool RecvAll(int fd, BYTE* data, size_t n, Clock::time_point end) {
  while (n > 0) {
    if (!WaitFor(fd, POLLIN, end)) return false;
    ssize_t r = recv(fd, data, n, MSG_DONTWAIT);
    if (r > 0) {
      data += r;
      n -= static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return false;
  }
  return true;
}

// The serial number becomes a file name in the bus folder. Without slashes and without a leading
// dot it can't name another folder, and the ranges are compared directly so that the locale has no
// say.
bool SerialNameOk(std::string_view serial) {
  if (serial.empty() || serial.size() > 32 || serial[0] == '.') return false;
  return std::all_of(serial.begin(), serial.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

// A connected socket to the device's path, or -1.
int Connect(const std::string& path) {
  // An empty path is how UsbBusSocketPath refuses a serial number.
  if (path.empty()) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // Copies the terminating zero too. It fits because UsbBusSocketPath, which makes the paths
  // passed here, gives only ones shorter than sun_path.
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One request and its answer; false when the device is gone.
bool Exchange(int fd, char op, const std::vector<BYTE>& payload, UsbBusFrame* answer, unsigned timeoutMs) {
  // The write and the read each get the full timeout, so one exchange can last up to twice
  // timeoutMs.
  return WriteUsbBusFrame(fd, {op, payload}, timeoutMs) && ReadUsbBusFrame(fd, answer, timeoutMs);
}

// Asks a connected device who it is. The 'I' answer holds the vendor and product numbers in two
// bytes each, then the serial number up to the end. A missing or malformed answer gives nullopt,
// while a failed request for the device ID only leaves make and model unset.
std::optional<UsbPrinterDevice> Identify(int fd) {
  UsbBusFrame a;
  if (!Exchange(fd, 'I', {}, &a, kIdentifyTimeoutMs) || a.op != 'I' || a.payload.size() < 4) return std::nullopt;
  UsbPrinterDevice d;
  d.identity.vendorId = GetU16(a.payload.data());
  d.identity.productId = GetU16(a.payload.data() + 2);
  d.identity.serialNumber.assign(a.payload.begin() + 4, a.payload.end());
  // The location below is built from this serial number and Open makes a socket path of it, so it
  // must pass the same rule as a file name.
  if (!SerialNameOk(d.identity.serialNumber)) return std::nullopt;
  d.location = UsbBusLocation(d.identity.serialNumber);
  // A printer without a device ID (a server that does not know the
  // request) has no make or model.
  if (Exchange(fd, 'd', {}, &a, kIdentifyTimeoutMs) && a.op == 'D' && a.payload.size() >= 4 &&
      GetU32(a.payload.data()) == ERROR_SUCCESS) {
    std::string id(a.payload.begin() + 4, a.payload.end());
    ReadIeee1284Id(id, &d.identity.make, &d.identity.model);
  }
  return d;
}

// One open printer over one socket, which the link owns and closes. Frames carry no number that
// ties an answer to its request, so each exchange must end before the next begins. Nothing here
// locks, so calls from several threads need a lock outside.
class BusLink : public UsbPrinterLink {
 public:
  explicit BusLink(int fd) : fd_(fd) {}
  ~BusLink() override { close(fd_); }

  DWORD VendorOut(BYTE request, WORD value, const BYTE* data, DWORD size) override {
    // The 3 are the request byte and the two bytes of value that go before the data in the
    // payload.
    if (size > kUsbBusMaxPayload - 3) return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> p{request};
    PutU16(&p, value);
    p.insert(p.end(), data, data + size);
    DWORD taken = 0;
    return Answered('V', p, &taken);
  }

  DWORD VendorIn(BYTE request, WORD value, BYTE* data, DWORD size, DWORD* got) override {
    std::vector<BYTE> p{request};
    PutU16(&p, value);
    PutU32(&p, size);
    return Data('v', p, data, size, got);
  }

  // Sends the data in chunks and moves on by what the device took. The timeout limits the time
  // without progress, not the whole transfer: each accepted piece starts it anew. *sent is right
  // on every return, errors too, so a caller can go on from there.
  DWORD BulkOut(const BYTE* data, DWORD size, DWORD timeoutMs, DWORD* sent) override {
    *sent = 0;
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (*sent < size) {
      DWORD n = std::min(size - *sent, kChunk), taken = 0;
      DWORD rc = Answered('O', std::vector<BYTE>(data + *sent, data + *sent + n), &taken);
      *sent += std::min(taken, n);
      // Checked after the count is added, since an answer can carry both an error and bytes taken.
      if (rc != ERROR_SUCCESS) return rc;
      if (taken) {
        end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        continue;
      }
      // The printer takes nothing now, as a device answers NAK.
      if (Clock::now() >= end) return ERROR_SEM_TIMEOUT;
      std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
    }
    return ERROR_SUCCESS;
  }

  // Asks again with the same request until there is data, an error or the deadline. An answer of
  // success without data means nothing yet. With a timeout of 0 the device is still asked once.
  DWORD BulkIn(BYTE* data, DWORD size, DWORD timeoutMs, DWORD* got) override {
    *got = 0;
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<BYTE> p;
    PutU32(&p, size);
    for (;;) {
      DWORD rc = Data('R', p, data, size, got);
      if (rc != ERROR_SUCCESS || *got) return rc;
      if (Clock::now() >= end) return ERROR_SEM_TIMEOUT;
      std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
    }
  }

  DWORD ClearStall() override {
    DWORD taken = 0;
    return Answered('C', {}, &taken);
  }

 private:
  // An 'A' answer: its error, and the count in *taken.
  DWORD Answered(char op, const std::vector<BYTE>& payload, DWORD* taken) {
    UsbBusFrame a;
    // The payload is exactly two 32-bit numbers, the error and then the count. An error code in a
    // well-formed answer is passed on and leaves the link usable; only a failed exchange or a
    // wrong shape breaks it.
    if (broken_ || !Exchange(fd_, op, payload, &a, kAnswerTimeoutMs) || a.op != 'A' || a.payload.size() != 8) {
      broken_ = true;  // out of step with the server: nothing more can be trusted
      return ERROR_DEVICE_NOT_CONNECTED;
    }
    *taken = GetU32(a.payload.data() + 4);
    return GetU32(a.payload.data());
  }

  // A 'D' answer: its error, the data into out (at most size).
  DWORD Data(char op, const std::vector<BYTE>& payload, BYTE* out, DWORD size, DWORD* got) {
    *got = 0;
    UsbBusFrame a;
    if (broken_ || !Exchange(fd_, op, payload, &a, kAnswerTimeoutMs) || a.op != 'D' || a.payload.size() < 4) {
      broken_ = true;
      return ERROR_DEVICE_NOT_CONNECTED;
    }
    // The first 4 bytes are the error, the rest is data. What exceeds the caller's buffer is
    // dropped.
    DWORD n = std::min<DWORD>(size, static_cast<DWORD>(a.payload.size() - 4));
    if (n) std::memcpy(out, a.payload.data() + 4, n);
    *got = n;
    return GetU32(a.payload.data());
  }

  int fd_;
  // Once set it stays set: later calls fail at once without touching the socket, and the caller
  // has to open the printer again.
  bool broken_ = false;
};

// Keeps no list of devices. Printers connects to each socket only to identify it, and Open
// connects anew and checks the identity again.
class BusTransport : public UsbTransport {
 public:
  std::vector<UsbPrinterDevice> Printers() override {
    std::vector<UsbPrinterDevice> out;
    std::string folder = UsbBusFolder();
    DIR* dir = opendir(folder.c_str());
    if (!dir) return out;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      // Longer than 5, so that a file named just ".sock" is passed over.
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0) names.push_back(name);
    }
    closedir(dir);
    // readdir gives no fixed order; sorting keeps the listing the same from call to call.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string serial = name.substr(0, name.size() - 5);
      if (!SerialNameOk(serial)) continue;
      int fd = Connect(UsbBusSocketPath(serial));
      if (fd < 0) continue;  // a socket left by a printer that stopped
      auto device = Identify(fd);
      close(fd);
      // A device must report the serial number its socket is named after. Otherwise its location
      // would lead Open to a different socket.
      if (device && device->identity.serialNumber == serial) out.push_back(*device);
    }
    return out;
  }

  std::unique_ptr<UsbPrinterLink> Open(const UsbPrinterDevice& device, DWORD* error) override {
    *error = ERROR_DEVICE_NOT_CONNECTED;
    std::string prefix = UsbBusLocation("");
    // The location "bus-AB12" gives the serial number "AB12". A location without the prefix, such
    // as libusb's "1-2.3", is not of this bus.
    if (device.location.compare(0, prefix.size(), prefix) != 0) return nullptr;
    int fd = Connect(UsbBusSocketPath(device.location.substr(prefix.size())));
    if (fd < 0) return nullptr;
    auto found = Identify(fd);
    // Another server may have taken over the socket since the listing.
    if (!found || found->identity.vendorId != device.identity.vendorId ||
        found->identity.productId != device.identity.productId ||
        found->identity.serialNumber != device.identity.serialNumber) {
      close(fd);
      return nullptr;
    }
    // The claim of the printer's pipes, as libusb claims a real device's
    // interface: refused while another open holds it.
    UsbBusFrame a;
    DWORD claim = Exchange(fd, 'K', {}, &a, kAnswerTimeoutMs) && a.op == 'A' && a.payload.size() == 8
                      ? GetU32(a.payload.data())
                      : ERROR_DEVICE_NOT_CONNECTED;
    if (claim != ERROR_SUCCESS && claim != ERROR_INVALID_FUNCTION) {  // the latter: a server without claims
      close(fd);
      *error = claim;
      return nullptr;
    }
    *error = ERROR_SUCCESS;
    // From here the link owns the socket; the failing paths above close it themselves.
    return std::make_unique<BusLink>(fd);
  }
};

}  // namespace

std::string UsbBusFolder() { return StateRoot() + "usb-bus/"; }

// Gives an empty string for a serial number or a length that can't be used.
std::string UsbBusSocketPath(std::string_view serial) {
  if (!SerialNameOk(serial)) return {};
  std::string path = UsbBusFolder() + std::string(serial) + ".sock";
  // With >= one byte stays free for the terminating zero.
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return {};
  return path;
}

std::string UsbBusLocation(std::string_view serial) { return "bus-" + std::string(serial); }

// A frame is the op byte, the payload's length in four bytes and the payload. Op 'Q' with 3 bytes
// starts 51 03 00 00 00. One deadline covers both parts. A payload that is too long is refused
// before anything is sent, so the stream stays in step.
bool WriteUsbBusFrame(int fd, const UsbBusFrame& frame, unsigned timeoutMs) {
  if (frame.payload.size() > kUsbBusMaxPayload) return false;
  std::vector<BYTE> head{static_cast<BYTE>(frame.op)};
  PutU32(&head, static_cast<std::uint32_t>(frame.payload.size()));
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  return SendAll(fd, head.data(), head.size(), end) && SendAll(fd, frame.payload.data(), frame.payload.size(), end);
}

bool ReadUsbBusFrame(int fd, UsbBusFrame* frame, unsigned timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  BYTE head[5];
  if (!RecvAll(fd, head, sizeof head, end)) return false;
  std::uint32_t n = GetU32(head + 1);
  // Checked before the resize, so a wrong length can't ask for a huge buffer.
  if (n > kUsbBusMaxPayload) return false;
  frame->op = static_cast<char>(head[0]);
  frame->payload.resize(n);
  return RecvAll(fd, frame->payload.data(), n, end);
}

// Low byte first, whatever the byte order of the machine: 0x1234 goes out as 34 12. The other
// three helpers keep the same order.
void PutU16(std::vector<BYTE>* out, std::uint16_t v) {
  out->push_back(static_cast<BYTE>(v & 0xFF));
  out->push_back(static_cast<BYTE>(v >> 8));
}

void PutU32(std::vector<BYTE>* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<BYTE>((v >> (8 * i)) & 0xFF));
}

std::uint16_t GetU16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Each byte is widened to unsigned before the shift; as a plain int, a high byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t GetU32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

UsbTransport& UsbBusTransport() {
  static BusTransport transport;
  return transport;
}

// Sends words to a device as one 'Q' request and returns the text of its 'T' answer. It claims
// nothing. *error is written only on failure, and a malformed serial number gives the same message
// as a printer that isn't there.
std::optional<std::string> UsbBusControl(std::string_view serial, std::string_view words, std::string* error) {
  std::string path = UsbBusSocketPath(serial);
  int fd = Connect(path);
  if (fd < 0) {
    *error = "no virtual USB printer with the serial number \"" + std::string(serial) + "\" on this state root";
    return std::nullopt;
  }
  UsbBusFrame a;
  bool ok = Exchange(fd, 'Q', std::vector<BYTE>(words.begin(), words.end()), &a, kAnswerTimeoutMs) && a.op == 'T';
  close(fd);
  if (!ok) {
    *error = "the virtual USB printer \"" + std::string(serial) + "\" did not answer";
    return std::nullopt;
  }
  return std::string(a.payload.begin(), a.payload.end());
}

}  // namespace plat
