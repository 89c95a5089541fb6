// The port monitors: job sinks that move a job's bytes to a file or FIFO, a
// raw TCP (AppSocket) printer, an LPD queue (RFC 1179) or a USB printer.
// Each send is checked; a port error leaves a sentence in Problem() and
// fails the job, never passes for success.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <plat/device_uri.h>
#include <plat/jobs.h>
#include <plat/portsink.h>
#include <plat/state.h>
#include <plat/usb.h>

#include "internal.h"

namespace plat {
namespace {

std::mutex g_limitsMutex;
PortLimits g_limits;

using Clock = std::chrono::steady_clock;

std::string Errno(int e) { return std::strerror(e); }

// ---- file --------------------------------------------------------------------

// A job written to a file descriptor: a file port, the spooler's own job
// file, or the file a job's output was sent to. A sink with a temporary
// name renames it over its path only when the whole job is in it; the
// spooler's job file goes when its job is discarded.
class FdSink : public JobSink {
 public:
  FdSink(int fd, std::string path, std::string temp, bool removeDiscarded)
      : fd_(fd), path_(std::move(path)), temp_(std::move(temp)), removeDiscarded_(removeDiscarded) {}
  ~FdSink() override {
    if (fd_ < 0) return;
    close(fd_);
    if (!temp_.empty()) unlink(temp_.c_str());
  }
  long Write(const BYTE* data, DWORD size, DWORD* error) override {
    for (;;) {
      ssize_t n = write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0 || size == 0) return static_cast<long>(n);
      int e = n < 0 ? errno : EIO;
      problem_ = e == EPIPE ? "the reader of \"" + path_ + "\" went away"
                            : "cannot write \"" + path_ + "\": " + Errno(e);
      *error = e == EPIPE ? ERROR_WRITE_FAULT : ErrorFromErrno(e);
      return -1;
    }
  }
  bool Finish(bool keep) override {
    if (fd_ < 0) return false;
    struct stat st {};
    bool regular = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    bool ok = !(keep && regular) || fsync(fd_) == 0;
    if (close(fd_) != 0) ok = false;
    fd_ = -1;
    if (keep && ok && !temp_.empty() && rename(temp_.c_str(), path_.c_str()) != 0) ok = false;
    int e = errno;
    if (!temp_.empty() && (!keep || !ok)) unlink(temp_.c_str());
    if (temp_.empty() && !keep && removeDiscarded_) unlink(path_.c_str());
    if (keep && !ok && problem_.empty()) problem_ = "cannot complete \"" + path_ + "\": " + Errno(e);
    return ok;
  }
  std::string Problem() const override { return problem_; }

 private:
  int fd_;
  std::string path_;
  std::string temp_;  // empty: written in place
  bool removeDiscarded_;
  std::string problem_;
};

// A FIFO without a reader would block the open for ever: wait for one as
// long as a connection may take. Writes to a reader that left fail with
// EPIPE, not a signal.
std::unique_ptr<JobSink> OpenFifo(const std::string& path, DWORD* error, std::string* reason) {
  signal(SIGPIPE, SIG_IGN);
  auto end = Clock::now() + std::chrono::milliseconds(GetPortLimits().connectTimeoutMs);
  for (;;) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return std::make_unique<FdSink>(fd, path, std::string(), false);
    }
    if (errno != ENXIO || Clock::now() >= end) {
      *error = errno == ENXIO ? ERROR_SEM_TIMEOUT : ErrorFromErrno(errno);
      *reason = errno == ENXIO ? "nobody reads the FIFO \"" + path + "\"" : "cannot open \"" + path + "\": " + Errno(errno);
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::unique_ptr<JobSink> OpenFileSink(const std::string& path, FileSinkKind kind, DWORD* error, std::string* reason) {
  struct stat st {};
  bool exists = stat(path.c_str(), &st) == 0;
  if (kind != FileSinkKind::kSpool && exists && S_ISFIFO(st.st_mode)) return OpenFifo(path, error, reason);
  if (kind == FileSinkKind::kOutput && (!exists || S_ISREG(st.st_mode))) {
    std::string temp = path + ".partXXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
      *error = ErrorFromErrno(errno);
      *reason = "cannot write \"" + path + "\": " + Errno(errno);
      return nullptr;
    }
    fchmod(fd, 0644);
    return std::make_unique<FdSink>(fd, path, temp, false);
  }
  if (kind == FileSinkKind::kSpool) MakeDirs(path.substr(0, path.rfind('/') + 1));
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kind == FileSinkKind::kSpool ? 0600 : 0644);
  if (fd < 0) {
    *error = ErrorFromErrno(errno);
    *reason = "cannot open \"" + path + "\": " + Errno(errno);
    return nullptr;
  }
  // A failed or cancelled job leaves no part of itself in a file (a device
  // keeps what it was sent).
  bool removeDiscarded = kind == FileSinkKind::kSpool || !exists || S_ISREG(st.st_mode);
  return std::make_unique<FdSink>(fd, path, std::string(), removeDiscarded);
}

namespace {

// ---- TCP -----------------------------------------------------------------------

// One non-blocking connection attempt with the time-out; the socket or -1
// with errno.
int ConnectOnce(const addrinfo* ai, unsigned timeoutMs) {
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) return -1;
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      int e = errno;
      close(fd);
      errno = e;
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int rc;
    do rc = poll(&p, 1, static_cast<int>(timeoutMs));
    while (rc < 0 && errno == EINTR);
    int err = 0;
    socklen_t len = sizeof err;
    if (rc == 0) err = ETIMEDOUT;
    else if (rc < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno ? errno : EIO;
    if (err != 0) {
      close(fd);
      errno = err;
      return -1;
    }
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Connects to host:port, trying again while the printer refuses (busy with
// another job). The socket, or -1 with the reason.
int Connect(const std::string& host, const std::string& port, DWORD* error, std::string* reason) {
  PortLimits limits = GetPortLimits();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int gai = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (gai != 0 || !list) {
    *error = ERROR_BAD_NET_NAME;
    *reason = "cannot find the host \"" + host + "\": " + gai_strerror(gai);
    return -1;
  }
  int lastErrno = 0;
  for (unsigned attempt = 0; attempt <= limits.busyRetries; ++attempt) {
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(limits.busyDelayMs));
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
      int fd = ConnectOnce(ai, limits.connectTimeoutMs);
      if (fd >= 0) {
        freeaddrinfo(list);
        return fd;
      }
      lastErrno = errno;
    }
    // Only a refusal means "busy"; an unreachable host will not come back.
    if (lastErrno != ECONNREFUSED) break;
  }
  freeaddrinfo(list);
  *error = lastErrno == ETIMEDOUT ? ERROR_SEM_TIMEOUT : ERROR_BAD_NET_NAME;
  *reason = "cannot connect to " + host + ":" + port + ": " +
            (lastErrno == ECONNREFUSED ? "the printer refused the connection" : Errno(lastErrno));
  return -1;
}

// While a printer takes nothing for a second or more, its job is marked as
// waiting at the port, for those who ask how it goes.
class PrinterWait {
 public:
  static constexpr auto kAfter = std::chrono::seconds(1);
  explicit PrinterWait(DWORD job) : job_(job) {}
  ~PrinterWait() { Set(false); }
  PrinterWait(const PrinterWait&) = delete;
  PrinterWait& operator=(const PrinterWait&) = delete;
  void Set(bool waiting) {
    if (waiting == waiting_ || !job_) return;
    waiting_ = waiting;
    SetJobWaiting(job_, waiting);
  }

 private:
  DWORD job_;
  bool waiting_ = false;
};

// Sends all of data within the i/o time-out; false with the reason.
bool SendAll(int fd, const BYTE* data, size_t size, std::string* reason, PrinterWait* wait = nullptr) {
  unsigned timeoutMs = GetPortLimits().ioTimeoutMs;
  auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(PrinterWait::kAfter).count();
  auto lastProgress = Clock::now();
  size_t done = 0;
  while (done < size) {
    pollfd p{fd, POLLOUT, 0};
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress).count();
    int rc = poll(&p, 1, static_cast<int>(std::clamp<long long>(timeoutMs - waited, 0, slice)));
    if (rc < 0 && errno == EINTR) continue;
    if (rc == 0) {
      if (Clock::now() - lastProgress < std::chrono::milliseconds(timeoutMs)) {
        if (wait) wait->Set(true);
        continue;
      }
      *reason = "the printer took nothing for " + std::to_string(timeoutMs / 1000) + " s";
      return false;
    }
    ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      *reason = (errno == EPIPE || errno == ECONNRESET) ? std::string("the printer closed the connection")
                                                          : "cannot send to the printer: " + Errno(errno);
      return false;
    }
    done += static_cast<size_t>(n);
    lastProgress = Clock::now();
    if (wait) wait->Set(false);
  }
  return true;
}

// What a raw TCP printer sent back is kept for Read up to this many bytes;
// older bytes nobody asked for make room.
constexpr size_t kInboxMax = 4096;

void Keep(std::string* inbox, const BYTE* data, size_t n) {
  inbox->append(reinterpret_cast<const char*>(data), n);
  if (inbox->size() > kInboxMax) inbox->erase(0, inbox->size() - kInboxMax);
}

// Reads what the peer sent without blocking, into the inbox; false once it
// closed (or reset) the connection.
bool PeerOpen(int fd, std::string* inbox) {
  for (;;) {
    BYTE buf[512];
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      Keep(inbox, buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  }
}

class SocketSink : public JobSink {
 public:
  SocketSink(int fd, DWORD job) : fd_(fd), wait_(job) {}
  ~SocketSink() override {
    if (fd_ >= 0) close(fd_);
  }
  long Write(const BYTE* data, DWORD size, DWORD* error) override {
    // A connection that failed once is not waited for again.
    if (failed_) {
      *error = ERROR_WRITE_FAULT;
      return -1;
    }
    if (!PeerOpen(fd_, &inbox_)) return Fail("the printer closed the connection", error);
    std::string reason;
    if (!SendAll(fd_, data, size, &reason, &wait_)) return Fail(reason, error);
    return static_cast<long>(size);
  }
  // Raw TCP is two-way: the printer's replies come back on the connection.
  long Read(BYTE* data, DWORD size, DWORD* error) override {
    if (inbox_.empty()) {
      pollfd p{fd_, POLLIN, 0};
      int rc;
      do rc = poll(&p, 1, static_cast<int>(GetPortLimits().readTimeoutMs));
      while (rc < 0 && errno == EINTR);
      if (rc > 0 && !PeerOpen(fd_, &inbox_) && inbox_.empty()) {
        return Fail("the printer closed the connection", error);
      }
    }
    size_t n = std::min<size_t>(size, inbox_.size());
    std::memcpy(data, inbox_.data(), n);
    inbox_.erase(0, n);
    return static_cast<long>(n);
  }
  bool Finish(bool keep) override {
    bool ok = true;
    if (keep) ok = AwaitPrinter();
    wait_.Set(false);
    close(fd_);
    fd_ = -1;
    return ok;
  }
  std::string Problem() const override { return problem_; }

 private:
  // Bytes sent that the printer has not acknowledged yet.
  int NotTaken() const {
    int n = 0;
    return ioctl(fd_, SIOCOUTQ, &n) == 0 ? n : 0;
  }

  // Every byte is handed over; the job is done when the printer closes its
  // side in answer to ours, which it does once it has read them all. Bytes
  // acknowledged are only in the printer's buffers, and a printer that
  // never reads is as quiet as one that has read everything, so quiet is
  // not success: bytes still queued, or no close within the i/o time-out
  // (counted from the last byte acknowledged), fail the job, and so does a
  // reset.
  bool AwaitPrinter() {
    shutdown(fd_, SHUT_WR);
    unsigned ioMs = GetPortLimits().ioTimeoutMs;
    auto lastProgress = Clock::now();
    int left = NotTaken();
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        BYTE buf[512];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n == 0) return true;
        if (n < 0 && errno != EINTR) {
          problem_ = "the printer closed the connection before the end of the job";
          return false;
        }
      }
      int now = NotTaken();
      if (now != left) {
        left = now;
        lastProgress = Clock::now();
      }
      auto waited = Clock::now() - lastProgress;
      if (waited >= PrinterWait::kAfter) wait_.Set(true);
      if (waited < std::chrono::milliseconds(ioMs)) continue;
      const std::string seconds = std::to_string(ioMs / 1000) + " s";
      problem_ = left > 0 ? "the printer took nothing for " + seconds + ": " + std::to_string(left) +
                                " bytes of the job did not reach it"
                          : "the printer did not end the job within " + seconds +
                                " of taking its last byte: it may not have read the job";
      return false;
    }
  }

  long Fail(const std::string& reason, DWORD* error) {
    problem_ = reason;
    failed_ = true;
    *error = ERROR_WRITE_FAULT;
    return -1;
  }
  int fd_;
  PrinterWait wait_;
  bool failed_ = false;
  std::string problem_;
  std::string inbox_;  // bytes the printer sent, not read yet
};

// ---- lpd -----------------------------------------------------------------------

// Text for a control file line: printable ASCII only (a newline would start
// another command; a space would split a file name), cut to max.
std::string ControlText(std::string_view text, size_t max, bool spaces = false) {
  std::string out;
  for (char c : text) {
    if (out.size() >= max) break;
    out += (c > 0x20 && c < 0x7F) || (spaces && c == ' ') ? c : '_';
  }
  return out.empty() ? std::string("_") : out;
}

// The queue's daemon keeps the data until it has all of them: RFC 1179 sends
// the size of the data file before its bytes. The data go to a temporary
// file and follow the control file when the job ends; the connection and
// the queue are checked when the job starts.
class LpdSink : public JobSink {
 public:
  LpdSink(int fd, FILE* spool, PortJob job) : fd_(fd), spool_(spool), job_(std::move(job)) {}
  ~LpdSink() override {
    if (fd_ >= 0) close(fd_);
    if (spool_) fclose(spool_);
  }
  long Write(const BYTE* data, DWORD size, DWORD* error) override {
    if (fwrite(data, 1, size, spool_) != size) {
      problem_ = "cannot keep the job's data for the LPD queue: " + Errno(errno);
      *error = ERROR_DISK_FULL;
      return -1;
    }
    size_ += size;
    return static_cast<long>(size);
  }
  bool Finish(bool keep) override {
    bool ok = keep ? Send() : Abort();
    close(fd_);
    fd_ = -1;
    return ok;
  }
  std::string Problem() const override { return problem_; }

 private:
  // One subcommand line and its acknowledgement (one zero byte).
  bool Command(const std::string& line, const char* what) {
    return SendAll(fd_, reinterpret_cast<const BYTE*>(line.data()), line.size(), &problem_) && Ack(what);
  }
  bool Ack(const char* what) {
    BYTE b = 0;
    pollfd p{fd_, POLLIN, 0};
    int rc = poll(&p, 1, static_cast<int>(GetPortLimits().ioTimeoutMs));
    ssize_t n = rc > 0 ? recv(fd_, &b, 1, 0) : -1;
    if (n == 1 && b == 0) return true;
    problem_ = n == 1   ? std::string("the LPD queue refused the ") + what + " (answer " + std::to_string(b) + ")"
               : n == 0 ? std::string("the LPD server closed the connection at the ") + what
                        : std::string("the LPD server did not acknowledge the ") + what;
    return false;
  }
  bool Abort() {
    // Abort job: the daemon forgets what it received.
    static const BYTE kAbort[2] = {1, '\n'};
    std::string ignored;
    SendAll(fd_, kAbort, sizeof kAbort, &ignored);
    return true;
  }
  bool Send() {
    if (fflush(spool_) != 0 || fseek(spool_, 0, SEEK_SET) != 0) {
      problem_ = "cannot read back the job's data";
      return false;
    }
    std::string host = ControlText(job_.host, 31);
    char number[4];
    std::snprintf(number, sizeof number, "%03u", static_cast<unsigned>(job_.id % 1000));
    std::string name = std::string(number) + host;
    std::string doc = ControlText(job_.document, 99, true);
    std::string control = "H" + host + "\n" + "P" + ControlText(job_.user, 31) + "\n" + "J" + doc + "\n" +
                          "N" + doc + "\n" + "ldfA" + name + "\n" + "UdfA" + name + "\n";
    static const BYTE kZero = 0;
    if (!Command("\x02" + std::to_string(control.size()) + " cfA" + name + "\n", "control file")) return false;
    if (!SendAll(fd_, reinterpret_cast<const BYTE*>(control.data()), control.size(), &problem_) ||
        !SendAll(fd_, &kZero, 1, &problem_) || !Ack("control file's content")) {
      return false;
    }
    if (!Command("\x03" + std::to_string(size_) + " dfA" + name + "\n", "data file")) return false;
    BYTE buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, spool_)) > 0) {
      if (!SendAll(fd_, buf, n, &problem_)) return false;
    }
    if (ferror(spool_)) {
      problem_ = "cannot read back the job's data";
      return false;
    }
    return SendAll(fd_, &kZero, 1, &problem_) && Ack("data file's content");
  }

  int fd_;
  FILE* spool_;
  PortJob job_;
  unsigned long long size_ = 0;
  std::string problem_;
};

std::unique_ptr<JobSink> OpenLpd(const DeviceUri& uri, const PortJob& job, DWORD* error, std::string* reason) {
  const std::string& host = uri.host;
  const std::string& queue = uri.queue;
  std::string port = std::to_string(uri.port);
  int fd = Connect(host, port, error, reason);
  if (fd < 0) return nullptr;
  FILE* spool = tmpfile();
  if (!spool) {
    close(fd);
    *error = ErrorFromErrno(errno);
    *reason = "cannot make a temporary file: " + Errno(errno);
    return nullptr;
  }
  auto sink = std::make_unique<LpdSink>(fd, spool, job);
  std::string line = "\x02" + queue + "\n";
  std::string why;
  BYTE b = 0xFF;
  pollfd p{fd, POLLIN, 0};
  if (!SendAll(fd, reinterpret_cast<const BYTE*>(line.data()), line.size(), &why) ||
      poll(&p, 1, static_cast<int>(GetPortLimits().ioTimeoutMs)) <= 0 || recv(fd, &b, 1, 0) != 1 || b != 0) {
    *error = ERROR_BAD_NET_NAME;
    *reason = "the LPD server " + host + " refused the queue \"" + queue + "\"";
    return nullptr;
  }
  return sink;
}

// ---- usb -----------------------------------------------------------------------

class UsbSink : public JobSink {
 public:
  explicit UsbSink(std::unique_ptr<UsbPrinterLink> link) : link_(std::move(link)) {}
  long Write(const BYTE* data, DWORD size, DWORD* error) override {
    // A printer that failed once (gone, or took nothing for the whole
    // time-out) is not waited for again: the job ends within one time-out.
    if (failedError_) {
      *error = failedError_;
      return -1;
    }
    PortLimits limits = GetPortLimits();
    unsigned stalls = 0;
    auto lastProgress = Clock::now();
    DWORD done = 0;
    while (done < size) {
      DWORD sent = 0;
      DWORD rc = link_->BulkOut(data + done, size - done, std::min(limits.ioTimeoutMs, 5000u), &sent);
      done += sent;
      if (sent) lastProgress = Clock::now(), stalls = 0;
      if (rc == ERROR_SUCCESS) continue;
      if (rc == kUsbStalled && ++stalls <= 3 && link_->ClearStall() == ERROR_SUCCESS) continue;
      if (rc == ERROR_SEM_TIMEOUT &&
          Clock::now() - lastProgress < std::chrono::milliseconds(limits.ioTimeoutMs)) {
        continue;
      }
      problem_ = rc == kUsbStalled                  ? "the USB printer keeps stalling its data endpoint"
                 : rc == ERROR_SEM_TIMEOUT           ? "the USB printer took nothing for " +
                                                           std::to_string(limits.ioTimeoutMs / 1000) + " s"
                 : rc == ERROR_DEVICE_NOT_CONNECTED ? std::string("the USB printer was unplugged")
                                                    : "the USB printer refused the data (error " +
                                                          std::to_string(rc) + ")";
      failedError_ = rc == ERROR_DEVICE_NOT_CONNECTED ? rc : ERROR_WRITE_FAULT;
      if (done) return static_cast<long>(done);  // the caller asks again and sees the failure
      *error = failedError_;
      return -1;
    }
    return static_cast<long>(done);
  }
  long Read(BYTE* data, DWORD size, DWORD* error) override {
    DWORD got = 0;
    DWORD rc = link_->BulkIn(data, size, GetPortLimits().readTimeoutMs, &got);
    if (rc == ERROR_SUCCESS || rc == ERROR_SEM_TIMEOUT) return static_cast<long>(got);
    *error = rc;
    return -1;
  }
  bool Finish(bool) override {
    link_.reset();
    return true;
  }
  std::string Problem() const override { return problem_; }

 private:
  std::unique_ptr<UsbPrinterLink> link_;
  std::string problem_;
  DWORD failedError_ = 0;
};

std::unique_ptr<JobSink> OpenUsb(const DeviceUri& uri, DWORD* error, std::string* reason) {
  auto transport = CurrentUsbTransport();
  for (const UsbPrinterDevice& d : transport->Printers()) {
    if (!UsbDeviceMatches(uri.usb, d.identity)) continue;
    auto link = transport->Open(d, error);
    if (!link) {
      *reason = "cannot open the USB printer at " + d.location +
                (*error == ERROR_ACCESS_DENIED ? ": access denied" : *error == ERROR_BUSY ? ": in use" : "");
      return nullptr;
    }
    return std::make_unique<UsbSink>(std::move(link));
  }
  *error = ERROR_DEVICE_NOT_CONNECTED;
  *reason = "no USB printer " + FormatDeviceUri(uri) + " is attached";
  return nullptr;
}

}  // namespace

void SetPortLimits(const PortLimits& limits) {
  std::lock_guard lock(g_limitsMutex);
  g_limits = limits;
}

PortLimits GetPortLimits() {
  std::lock_guard lock(g_limitsMutex);
  return g_limits;
}

std::unique_ptr<JobSink> OpenPortSink(std::string_view text, const PortJob& job, DWORD* error, std::string* reason) {
  auto uri = ParseDeviceUri(text, reason);
  if (!uri) {
    *error = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  switch (uri->scheme) {
    case DeviceUri::Scheme::kFile:
      return OpenFileSink(uri->path, FileSinkKind::kPort, error, reason);
    case DeviceUri::Scheme::kLpd:
      return OpenLpd(*uri, job, error, reason);
    case DeviceUri::Scheme::kUsb:
      return OpenUsb(*uri, error, reason);
    case DeviceUri::Scheme::kSocket: {
      int fd = Connect(uri->host, std::to_string(uri->port), error, reason);
      if (fd < 0) return nullptr;
      return std::make_unique<SocketSink>(fd, job.id);
    }
  }
  *error = ERROR_NOT_SUPPORTED;
  return nullptr;
}

}  // namespace plat
