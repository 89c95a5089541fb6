// The printer's loop: one poll loop over the listening socket (or the FIFO),
// the job being printed, jobs waiting their turn and control connections.
// Jobs are printed one after another, as an AppSocket printer does; a
// connection whose first bytes are "QLVP" is a control request instead.
//
// While the state holds (an error, busy, or the time a page takes) the job's
// pages wait: the decoder stops before the next page record, the printer
// reads at most kHeldBytes more, and then leaves the rest in the sender's
// socket. A job whose sender has closed is finished only once nothing
// holds it: every byte read is printed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <vprinter/vprinter.h>

#include "behaviour.h"

#include <vprinter/snmp_agent.h>

namespace vprinter {

namespace {

using Clock = std::chrono::steady_clock;

// Checked before a read, never during one, so a buffer one byte under 1048576 can still take a
// whole chunk of up to 65536 bytes more.
constexpr std::size_t kHeldBytes = 1 << 20;
constexpr std::size_t kReadChunk = 64 * 1024;
// Also the size of one read in Classify and ControlStep, so the gathered text can outgrow it: 511
// bytes without a newline allow another read of up to 512.
constexpr std::size_t kMaxControlLine = 512;
constexpr std::string_view kControlMagic = "QLVP";

// Sole owner of a descriptor, -1 meaning none. The move operations rule out copying, so no two
// objects close the same number, which the system may have given to another file by then.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    // Without this test a self-move would close the descriptor and then store -1.
    if (this != &o) {
      reset();
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

enum class Kind { kUnknown, kJob, kControl };

struct Conn {
  // Stays -1 for a FIFO job, whose bytes come through Printer::fifo_. Closing such a Conn
  // therefore leaves the FIFO open.
  Fd fd;
  Kind kind = Kind::kUnknown;
  std::string early;  // bytes read while classifying
  bool eof = false;
  bool fifo = false;
};

// Best effort: a short send goes on with the remainder, and an error other than EINTR drops it
// without telling the caller. MSG_NOSIGNAL turns a peer that has gone into an error return instead
// of a SIGPIPE that would end the process.
void SendAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

std::string Join(const std::vector<std::string>& w) {
  std::string s;
  for (const auto& x : w) s += (s.empty() ? "" : " ") + x;
  return s;
}

// A listening TCP socket on a loopback address; port 0 picks one. When the
// port is taken the next ones are tried, then any free one.
Fd ListenLoopback(const std::string& host, int port, int* bound, std::string* error) {
  // For port 9100 this tries 9100, then 9101 to 9120, and last port 0, where the system chooses.
  // Near the top of the range the choice comes sooner: from 65530 the seventh try would be 65536
  // and becomes 0. Only EADDRINUSE moves on to the next try; other errors end the search.
  for (int attempt = 0; attempt < 22; ++attempt) {
    int p = attempt == 0 ? port : attempt < 21 ? (port ? port + attempt : 0) : 0;
    if (p > 65535) p = 0;
    // A new socket for each try; the one that could not bind is closed as the loop goes round.
    Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.fd < 0) {
      *error = std::string("socket: ") + std::strerror(errno);
      return {};
    }
    int one = 1;
    // Lets a restarted printer take its port again while connections of the previous run are still
    // in TIME_WAIT.
    setsockopt(s.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(p));
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    if (::bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (errno == EADDRINUSE) continue;
      *error = "cannot listen on " + host + ":" + std::to_string(p) + ": " + std::strerror(errno);
      return {};
    }
    if (::listen(s.fd, 16) != 0) {
      *error = std::string("listen: ") + std::strerror(errno);
      return {};
    }
    socklen_t len = sizeof a;
    // Asks the system for the real port, since p may have been 0.
    getsockname(s.fd, reinterpret_cast<sockaddr*>(&a), &len);
    *bound = ntohs(a.sin_port);
    return s;
  }
  *error = "no free port on " + host;
  return {};
}

// Everything runs on the thread that calls Run. The front of queue_ is the job being printed:
// StartJob gives it a decoder and a sink, Feed passes its bytes on, and FinishJob tears both down
// and removes it. While active_ is true, queue_ is not empty and decoder_ and sink_ are set.
class Printer {
 public:
  explicit Printer(const ServeOptions& o) : o_(o), behaviour_(o) {}

  std::string Run();

 private:
  // ---- the job being printed ----
  void StartJob() {
    // The caller makes sure that queue_ is not empty.
    auto& c = queue_.front();
    // Numbers go on from the files already in the directory: with job007 as the highest,
    // NextJobNumber gives 8, the sink's offset is 7, and the stream's job 1 is written as job008.
    sink_ = std::make_unique<JobSink>(o_.outputDir, o_.config, NextJobNumber(o_.outputDir), o_.layout);
    sink_->onPage = &PagePrinted;
    sink_->onRequest = &RequestSeen;
    sink_->context = this;
    decoder_ = std::make_unique<streamdecode::Decoder>();
    // The callbacks carry a bare pointer to the sink, so the sink has to exist first and outlast
    // the decoder's last call.
    streamdecode::Init(decoder_.get(), o_.config.decode, sink_->Callbacks());
    active_ = true;
    // Comes before the early bytes, so that a printer already in a holding state holds this job
    // from its first byte.
    UpdateHold();
    // Classify took these bytes off the socket to look at them. They are the start of the job and
    // must reach the decoder before anything Run reads later.
    if (!c.early.empty()) {
      std::string early = std::move(c.early);
      Feed(reinterpret_cast<const std::uint8_t*>(early.data()), early.size());
    }
  }

  // Notes where the bytes come from before decoding, because RequestSeen answers on current_ while
  // they are being worked through. A call with no bytes lets the decoder go on with what it has
  // buffered.
  void Feed(const std::uint8_t* data, std::size_t n) {
    current_ = queue_.empty() ? -1 : queue_.front().fd.fd;
    currentFifo_ = !queue_.empty() && queue_.front().fifo;
    streamdecode::Feed(decoder_.get(), data, n);
  }

  void FinishJob() {
    // Set again because the last Feed may have been long ago, and End can still bring up a request
    // to answer.
    current_ = queue_.front().fd.fd;
    streamdecode::End(decoder_.get());
    // Added before the sink goes. Until then ControlStep adds the running sink's count itself, so
    // a job is counted once.
    jobs_ += sink_->jobsWritten();
    ++connections_;
    // Findings outside any job (bytes between jobs) have no job summary.
    const auto& loose = streamdecode::StreamFindings(decoder_.get());
    if (!loose.empty()) {
      std::ofstream f(o_.outputDir + "/stream-findings.txt", std::ios::app);
      for (const auto& x : loose) {
        f << "connection " << connections_ << ": F" << x.code << " at offset " << x.offset << ": " << x.text << "\n";
      }
    }
    // The decoder goes first, as it holds the pointer to the sink.
    decoder_.reset();
    sink_.reset();
    active_ = false;
    // Closes a socket job's connection, so its sender sees the close only after the job has been
    // decoded to its end.
    queue_.pop_front();
  }

  bool ShouldHold() const { return behaviour_.ShouldHold(); }

  // Passes the present state to the decoder, and when a hold has ended, feeds it nothing so that
  // buffered pages move without waiting for new bytes. Does nothing between jobs.
  void UpdateHold() {
    if (!decoder_) return;
    bool hold = ShouldHold();
    streamdecode::SetHold(decoder_.get(), hold);
    if (!hold && wasHeld_) {
      wasHeld_ = false;
      Feed(nullptr, 0);
    }
    wasHeld_ = hold;
  }

  static void PagePrinted(void* self, const streamdecode::Page& page) {
    auto* p = static_cast<Printer*>(self);
    p->behaviour_.PagePrinted(page);
    // The hold is set from inside the page callback, because one chunk can contain several pages
    // and the decoder would otherwise run on through them before Run looks at the state again.
    if (p->ShouldHold() && p->decoder_) {
      streamdecode::SetHold(p->decoder_.get(), true);
      p->wasHeld_ = true;
    }
  }

  static void RequestSeen(void* self, streamdecode::Request request) {
    auto* p = static_cast<Printer*>(self);
    if (p->current_ < 0 || p->currentFifo_) return;  // a FIFO carries no answers
    // An empty reply means that this request gets no answer.
    std::vector<std::uint8_t> reply = p->behaviour_.Reply(request);
    if (!reply.empty()) SendAll(p->current_, reply.data(), reply.size());
  }

  // ---- connections ----
  void Classify(Conn& c) {
    char buf[kMaxControlLine];
    ssize_t n = ::recv(c.fd.fd, buf, sizeof buf, 0);
    // A peer that closes without a byte stays kUnknown and is dropped by Run. One that closes
    // after a few bytes, even a bare "QL", is a job with those bytes as its whole content.
    if (n <= 0) {
      c.eof = true;
      if (c.early.empty()) return;
      c.kind = Kind::kJob;
      return;
    }
    c.early.append(buf, static_cast<std::size_t>(n));
    // Compares only as much as has arrived. "QL" fits so far and leaves the kind open, "QLX"
    // differs at the third byte and is a job, and "QLVP" makes it a control request.
    std::size_t k = std::min(c.early.size(), kControlMagic.size());
    if (c.early.compare(0, k, kControlMagic.substr(0, k)) != 0) {
      c.kind = Kind::kJob;
    } else if (c.early.size() >= kControlMagic.size()) {
      c.kind = Kind::kControl;
    }
  }

  // "QLVP [WORDS...]\n": apply the words, answer the state, close.
  void ControlStep(Conn& c) {
    // When Classify already got the whole line no further read is made, as the peer is now waiting
    // for its answer. A line ended by the peer's close instead of a newline is accepted too.
    if (c.early.find('\n') == std::string::npos && c.early.size() < kMaxControlLine && !c.eof) {
      char buf[kMaxControlLine];
      ssize_t n = ::recv(c.fd.fd, buf, sizeof buf, 0);
      if (n > 0) c.early.append(buf, static_cast<std::size_t>(n));
      if (n <= 0) c.eof = true;
      if (c.early.find('\n') == std::string::npos && c.early.size() < kMaxControlLine && !c.eof) return;
    }
    std::string line = c.early.substr(0, c.early.find('\n'));
    // The line is at least four bytes long here: Classify has matched the magic, which contains no
    // newline.
    std::istringstream in(line.substr(kControlMagic.size()));
    std::vector<std::string> words;
    // Words after the sixteenth are ignored.
    for (std::string w; in >> w && words.size() < 16;) words.push_back(w);
    std::string reply;
    std::string bad;
    // An overlong line is refused before any of its words is applied. The state lines below follow
    // an error as well.
    if (line.size() >= kMaxControlLine) {
      reply = "error = control line too long\n";
    } else if (!behaviour_.Apply(words, &bad)) {
      reply = "error = unknown state \"" + bad.substr(0, 40) + "\"\n";
    }
    // Comes before the reply is built: if the new state ends a hold, the waiting pages are printed
    // now and the counts below include them.
    UpdateHold();
    reply += "state = " + StateText(behaviour_.state()) + "\n";
    reply += std::string("active = ") + (active_ ? "yes" : "no") + "\n";
    reply += "jobs = " + std::to_string(jobs_ + (sink_ ? sink_->jobsWritten() : 0)) + "\n";
    reply += "pages = " + std::to_string(behaviour_.pages()) + "\n";
    reply += "connections = " + std::to_string(connections_) + "\n";
    SendAll(c.fd.fd, reply.data(), reply.size());
    // Leaves -1 behind, by which Run knows that this connection is done and removes it.
    c.fd.reset();
  }

  // O_NONBLOCK lets the open succeed before there is a writer. Run opens the FIFO anew after each
  // writer's close, because the old descriptor would go on reporting POLLHUP and wake poll at
  // once.
  std::string OpenFifo() {
    fifo_.reset();
    fifo_ = Fd(::open(fifoPath_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fifo_.fd < 0) return "cannot open " + fifoPath_ + ": " + std::strerror(errno);
    return {};
  }

  // A reference, so the options must outlive the printer.
  const ServeOptions& o_;
  PrinterBehaviour behaviour_;
  std::deque<Conn> queue_;  // job connections; the front is printed
  std::vector<Conn> waiting_;  // accepted, not yet classified, and control connections
  std::unique_ptr<streamdecode::Decoder> decoder_;
  std::unique_ptr<JobSink> sink_;
  bool active_ = false;
  bool wasHeld_ = false;
  // Borrowed from the front of queue_, never closed through this field.
  int current_ = -1;
  bool currentFifo_ = false;
  int jobs_ = 0, connections_ = 0;
  Fd listen_, control_, fifo_;
  std::string fifoPath_;
};

std::string Printer::Run() {
  std::error_code ec;
  std::filesystem::create_directories(o_.outputDir, ec);
  if (ec) return "cannot create " + o_.outputDir + ": " + ec.message();
  std::string jobsAddress, controlAddress, error;
  if (o_.listen.rfind("file://", 0) == 0) {
    fifoPath_ = o_.listen.substr(7);
    if (fifoPath_.empty() || fifoPath_[0] != '/') return "file:// needs an absolute path";
    struct stat st{};
    if (::stat(fifoPath_.c_str(), &st) != 0) {
      if (::mkfifo(fifoPath_.c_str(), 0600) != 0) return "cannot make the FIFO " + fifoPath_ + ": " + std::strerror(errno);
    } else if (!S_ISFIFO(st.st_mode)) {
      return fifoPath_ + " exists and is no FIFO";
    }
    if (std::string why = OpenFifo(); !why.empty()) return why;
    int port = 0;
    // A FIFO carries no answers, so control requests get a TCP port of their own, chosen by the
    // system and reported through ready.
    control_ = ListenLoopback("127.0.0.1", 0, &port, &error);
    if (control_.fd < 0) return error;
    jobsAddress = o_.listen;
    controlAddress = "127.0.0.1:" + std::to_string(port);
  } else {
    std::string host;
    int port = 0;
    if (!ParseLoopback(o_.listen, &host, &port, &error)) return error;
    int bound = 0;
    listen_ = ListenLoopback(host, port, &bound, &error);
    if (listen_.fd < 0) return error;
    // Jobs and control requests share this socket; Classify tells them apart.
    jobsAddress = controlAddress = host + ":" + std::to_string(bound);
  }
  SnmpAgent snmp;
  if (o_.snmp) {
    std::string host = controlAddress.substr(0, controlAddress.rfind(':'));
    if (std::string why = snmp.Start(host, NetCapability(o_.config)); !why.empty()) return "SNMP: " + why;
  }
  // Called once the sockets listen and the SNMP agent, if wanted, has started, so the caller may
  // connect right away.
  if (o_.ready) o_.ready(o_.context, jobsAddress, controlAddress);
  behaviour_.RunScript();

  std::vector<char> chunk(kReadChunk);
  std::string mibState;  // the state the agent answers
  while (!(o_.stop && o_.stop->load())) {
    // Counts finished connections, not the jobs inside them: one connection that carries three
    // jobs counts as one.
    if (o_.maxJobs > 0 && connections_ >= o_.maxJobs) break;
    if (!active_ && !queue_.empty()) StartJob();
    behaviour_.RunScript();
    UpdateHold();
    // The agent is told only when the state's text has changed, not on every pass.
    if (o_.snmp && StateText(behaviour_.state()) != mibState) {
      mibState = StateText(behaviour_.state());
      snmp.SetPrinterState(PrinterMibErrorState(behaviour_.state()), PrinterMibAlerts(behaviour_.state()));
    }

    // Built anew on each pass, and the results are found by position: the listener at 0, then the
    // FIFO if wanted, the waiting connections in their order, and last the running job's socket.
    std::vector<pollfd> fds;
    int listenFd = listen_.fd >= 0 ? listen_.fd : control_.fd;
    fds.push_back({listenFd, POLLIN, 0});
    // The FIFO is read while no job or its own job runs, and not after that
    // job's writer closed (the next writer's bytes are the next job).
    bool pollFifo = fifo_.fd >= 0 && (queue_.empty() || (queue_.front().fifo && !queue_.front().eof));
    int fifoIndex = -1;
    // A descriptor is polled only while its bytes are wanted: a closed
    // peer would wake the loop at once on every pass.
    if (pollFifo && (!active_ || !ShouldHold() || streamdecode::Buffered(decoder_.get()) < kHeldBytes)) {
      fifoIndex = static_cast<int>(fds.size());
      fds.push_back({fifo_.fd, POLLIN, 0});
    }
    std::size_t firstWaiting = fds.size();
    for (auto& c : waiting_) fds.push_back({c.fd.fd, POLLIN, 0});
    int activeIndex = -1;
    bool wantRead = false;
    if (active_ && !queue_.front().fifo) {
      auto& c = queue_.front();
      wantRead = !c.eof && (!ShouldHold() || streamdecode::Buffered(decoder_.get()) < kHeldBytes);
      if (wantRead) {
        activeIndex = static_cast<int>(fds.size());
        fds.push_back({c.fd.fd, POLLIN, 0});
      }
    }
    // The timeout keeps the loop turning without traffic: the stop flag, the script and the end of
    // a hold are looked at only between polls.
    int r = ::poll(fds.data(), fds.size(), 50);
    // After EINTR the pass simply goes on; the revents are still zero from the setup, so nothing
    // is read.
    if (r < 0 && errno != EINTR) return std::string("poll: ") + std::strerror(errno);

    if (fds[0].revents & POLLIN) {
      Fd s(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
      if (s.fd >= 0) {
        Conn c;
        c.fd = std::move(s);
        waiting_.push_back(std::move(c));
      }
    }
    // Connections being classified, and control requests.
    for (std::size_t i = 0; i < waiting_.size() && firstWaiting + i < fds.size(); ++i) {
      if (!fds[firstWaiting + i].revents) continue;
      Conn& c = waiting_[i];
      if (c.kind == Kind::kUnknown) Classify(c);
      // Not an else: a request that arrived whole is classified and answered in the same pass.
      if (c.kind == Kind::kControl) ControlStep(c);
    }
    // Removal has its own loop because erasing shifts the later connections, which the loop above
    // matches to fds by position.
    for (std::size_t i = 0; i < waiting_.size();) {
      Conn& c = waiting_[i];
      if (c.kind == Kind::kJob) {
        if (fifo_.fd >= 0 && listen_.fd < 0) {
          // Jobs come through the FIFO only; the control port takes no job.
          const char kNo[] = "error = this printer takes jobs on its FIFO\n";
          // The array's size includes the closing zero byte, which is not sent.
          SendAll(c.fd.fd, kNo, sizeof kNo - 1);
          waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
        queue_.push_back(std::move(c));
        waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
      } else if (c.fd.fd < 0 || (c.kind == Kind::kUnknown && c.eof)) {
        waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    // The FIFO: its bytes are a job from the first byte to the writer's close.
    if (fifoIndex >= 0 && (fds[static_cast<std::size_t>(fifoIndex)].revents & (POLLIN | POLLHUP))) {
      ssize_t n = ::read(fifo_.fd, chunk.data(), chunk.size());
      if (n > 0) {
        // The first bytes of a new writer open its job at once, since Feed needs a decoder.
        if (queue_.empty()) {
          Conn c;
          c.fifo = true;
          c.kind = Kind::kJob;
          queue_.push_back(std::move(c));
          StartJob();
        }
        Feed(reinterpret_cast<const std::uint8_t*>(chunk.data()), static_cast<std::size_t>(n));
      } else if (n == 0) {
        // Marks the job as complete, which also keeps the next writer's bytes unread until
        // FinishJob has removed it. A writer that closed without sending anything started no job,
        // and only the reopening is left to do.
        if (active_ && queue_.front().fifo) queue_.front().eof = true;
        if (std::string why = OpenFifo(); !why.empty()) return why;
      }
    }
    // The job being printed.
    if (activeIndex >= 0 && (fds[static_cast<std::size_t>(activeIndex)].revents & (POLLIN | POLLHUP | POLLERR))) {
      // Still the connection that was polled: new jobs are added at the back, and the front is
      // removed only further down.
      auto& c = queue_.front();
      ssize_t n = ::recv(c.fd.fd, chunk.data(), chunk.size(), 0);
      if (n > 0) {
        Feed(reinterpret_cast<const std::uint8_t*>(chunk.data()), static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        c.eof = true;
      }
    }
    if (active_ && queue_.front().eof) {
      // What was held resumes first; the job ends once nothing holds it or
      // nothing waits.
      UpdateHold();
      if (!ShouldHold() || streamdecode::Buffered(decoder_.get()) == 0) FinishJob();
    }
  }
  // Stopped: what was received of the running job is still decoded.
  if (active_) FinishJob();
  return {};
}

}  // namespace

// Takes a numeric IPv4 address and a port, no host names. On failure error is set, and host and
// port may already have been written.
bool ParseLoopback(const std::string& text, std::string* host, int* port, std::string* error) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() ||
      text.find_first_not_of("0123456789", colon + 1) != std::string::npos || text.size() - colon > 6) {
    *error = "expected ADDR:PORT, got \"" + text + "\"";
    return false;
  }
  *host = text.substr(0, colon);
  *port = std::atoi(text.c_str() + colon + 1);
  in_addr a{};
  if (inet_pton(AF_INET, host->c_str(), &a) != 1) {
    *error = "\"" + *host + "\" is no IPv4 address";
    return false;
  }
  if ((ntohl(a.s_addr) >> 24) != 127) {
    *error = "the virtual printer listens on loopback addresses (127.x.x.x) only, not " + *host;
    return false;
  }
  if (*port > 65535) {
    *error = "port " + text.substr(colon + 1) + " is out of range";
    return false;
  }
  return true;
}

// Blocks until the printer stops; from Printer::Run an empty string means that it ended without an
// error.
std::string Serve(const ServeOptions& options) {
  if (options.usb) return ServeUsb(options);
  Printer p(options);
  return p.Run();
}

// Returns the printer's answer as it came, so a refused word shows up as an "error =" line in the
// text. Only a bad address, a failed connection or silence gives nullopt with error set.
std::optional<std::string> Control(const std::string& address, const std::vector<std::string>& words,
                                   std::string* error) {
  std::string host;
  int port = 0;
  if (!ParseLoopback(address, &host, &port, error)) return std::nullopt;
  Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  // Five seconds for each receive, not for the whole answer, so a printer that accepts but stays
  // silent cannot block the caller for good.
  timeval tv{5, 0};
  setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (s.fd < 0 || ::connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    *error = "no virtual printer at " + address + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // The words a and b give "QLVP a b"; without words the line is the bare magic. The newline is
  // what ControlStep waits for.
  std::string line = std::string(kControlMagic) + (words.empty() ? "" : " " + Join(words)) + "\n";
  SendAll(s.fd, line.data(), line.size());
  // Collected until the printer closes, which it does right after answering, or until about 8192
  // bytes are in.
  std::string reply;
  char buf[1024];
  ssize_t n;
  while ((n = ::recv(s.fd, buf, sizeof buf, 0)) > 0 && reply.size() < 8192) reply.append(buf, static_cast<std::size_t>(n));
  if (reply.empty()) {
    *error = "the virtual printer at " + address + " did not answer";
    return std::nullopt;
  }
  return reply;
}

}  // namespace vprinter
