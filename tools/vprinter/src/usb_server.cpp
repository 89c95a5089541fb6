// The virtual printer as a USB printer on the shared simulated bus: one
// unix socket under the state root that the platform's USB layer connects
// to (plat/usb_bus.h). Each connection is an open of the device, and one
// open at a time claims its pipes, as on a real device: its
// bulk-out bytes are one stream read with the decoder, the status and
// capability requests in it are answered on bulk-in, and the capability
// vendor request is answered with the same reply.
//
// While the state holds, pages wait: the decoder reads the job's PJL and
// answers requests up to the next page record, bulk-out takes bytes only
// until the decoder has kHeldBytes waiting, then answers that it took
// nothing (a device's NAK). An open that closes while its job is held
// keeps its job until nothing holds it: every byte taken is printed.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <plat/device_uri.h>
#include <plat/usb_bus.h>
#include <vprinter/vprinter.h>

#include "behaviour.h"

namespace vprinter {

namespace {

using Clock = std::chrono::steady_clock;

// Compared with what the decoder has waiting before a write is fed, so one last write can carry
// the total past it: with 1048575 bytes waiting a whole frame still goes in, with 1048576 none of
// it does.
constexpr std::size_t kHeldBytes = 1 << 20;
constexpr std::size_t kReadChunk = 64 * 1024;
// A reply that would push the queue past this is dropped whole, so the queue holds complete
// replies except for what reads have taken off the front.
constexpr std::size_t kMaxReplyQueue = 64 * 1024;
constexpr unsigned kAnswerTimeoutMs = 5000;

struct Client {
  int fd = -1;
  std::vector<std::uint8_t> in;     // bytes received, not yet a whole frame
  std::vector<std::uint8_t> reply;  // bulk-in bytes waiting to be read
  std::unique_ptr<streamdecode::Decoder> decoder;
  std::unique_ptr<JobSink> sink;
  bool wasHeld = false;
  bool draining = false;  // closed while held: its job is still printed
  // Set by Close; the entry stays in the list until the caller erases it, so that Run can close a
  // client while it walks the list by index.
  bool closed = false;
};

// Puts one space between words; the "Q" request splits the text at white space again, so a word
// with a space inside arrives as two.
std::string Join(const std::vector<std::string>& w) {
  std::string s;
  for (const auto& x : w) s += (s.empty() ? "" : " ") + x;
  return s;
}

class UsbPrinter {
 public:
  explicit UsbPrinter(const ServeOptions& o)
      : o_(o), behaviour_(o) {}
  ~UsbPrinter() {
    for (auto& c : clients_) {
      Close(*c);
      FinishJob(*c);
    }
    if (listen_ >= 0) {
      ::close(listen_);
      ::unlink(path_.c_str());
    }
  }

  std::string Run();

 private:
  bool ShouldHold() const { return behaviour_.ShouldHold(); }

  void StartJob(Client& c) {
    c.sink = std::make_unique<JobSink>(o_.outputDir, o_.config, NextJobNumber(o_.outputDir), o_.layout);
    c.sink->onPage = &PagePrinted;
    c.sink->onRequest = &RequestSeen;
    c.sink->context = this;
    c.decoder = std::make_unique<streamdecode::Decoder>();
    streamdecode::Init(c.decoder.get(), o_.config.decode, c.sink->Callbacks());
  }

  // The callbacks get only the printer, not the client, so current_ names the client whose bytes
  // are being decoded while the decoder runs. Decode through here, or set current_ as FinishJob
  // does; otherwise replies are lost.
  void Feed(Client& c, const std::uint8_t* data, std::size_t n) {
    current_ = &c;
    streamdecode::Feed(c.decoder.get(), data, n);
    current_ = nullptr;
  }

  void UpdateHold(Client& c) {
    if (!c.decoder) return;
    bool hold = ShouldHold();
    streamdecode::SetHold(c.decoder.get(), hold);
    // On the change from held to free an empty feed makes the decoder go on with the bytes it
    // kept. Without it they would wait for the client's next write, which may not come.
    if (!hold && c.wasHeld) {
      c.wasHeld = false;
      Feed(c, nullptr, 0);
    }
    c.wasHeld = hold;
  }

  void FinishJob(Client& c) {
    c.draining = false;
    c.closed = c.fd < 0;
    if (!c.decoder) return;
    current_ = &c;
    streamdecode::End(c.decoder.get());
    current_ = nullptr;
    jobs_ += c.sink->jobsWritten();
    ++connections_;
    c.decoder.reset();
    c.sink.reset();
  }

  // The open ends; its job ends too unless it is held.
  void Close(Client& c) {
    if (claimant_ == &c) claimant_ = nullptr;
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
    c.draining = true;
    Drain(c);
  }

  // A closed open's held job: resumed when the hold ends, finished once
  // nothing holds it or nothing waits.
  void Drain(Client& c) {
    if (!c.draining) return;
    UpdateHold(c);
    if (!c.decoder || !ShouldHold() || streamdecode::Buffered(c.decoder.get()) == 0) FinishJob(c);
  }

  static void PagePrinted(void* self, const streamdecode::Page& page) {
    auto* p = static_cast<UsbPrinter*>(self);
    p->behaviour_.PagePrinted(page);
    // The page just counted may have brought on a holding state. The decoder is held from inside
    // its own callback, rather than at the next UpdateHold, because the same feed may contain
    // further pages. wasHeld goes with it since UpdateHold resumes only clients marked as held.
    if (p->ShouldHold() && p->current_ && p->current_->decoder) {
      streamdecode::SetHold(p->current_->decoder.get(), true);
      p->current_->wasHeld = true;
    }
  }

  static void RequestSeen(void* self, streamdecode::Request request) {
    auto* p = static_cast<UsbPrinter*>(self);
    if (!p->current_) return;
    std::vector<std::uint8_t> reply = p->behaviour_.Reply(request);
    auto& q = p->current_->reply;
    // With 65000 bytes queued, a reply of 500 fits (65500), while one of 1000 would make 66000,
    // over 65536, and is left out.
    if (q.size() + reply.size() <= kMaxReplyQueue) q.insert(q.end(), reply.begin(), reply.end());
  }

  // Builds the text answer to "Q", with the error line, if there is one, in front. Jobs of open
  // connections are added from their sinks, as jobs_ gets them only when the connection ends; a
  // job is thus counted once, before and after the close.
  std::string StateAnswer(const std::string& error) const {
    std::string reply = error;
    bool active = false;
    int open = 0;
    for (const auto& c : clients_) {
      if (c->decoder) active = true;
      if (c->sink) open += c->sink->jobsWritten();
    }
    reply += "state = " + StateText(behaviour_.state()) + "\n";
    reply += std::string("active = ") + (active ? "yes" : "no") + "\n";
    reply += "jobs = " + std::to_string(jobs_ + open) + "\n";
    reply += "pages = " + std::to_string(behaviour_.pages()) + "\n";
    reply += "connections = " + std::to_string(connections_) + "\n";
    return reply;
  }

  // The payload is the error code followed by the number of bytes taken.
  static plat::UsbBusFrame Answer(DWORD error, std::uint32_t taken) {
    plat::UsbBusFrame a{'A', {}};
    plat::PutU32(&a.payload, error);
    plat::PutU32(&a.payload, taken);
    return a;
  }

  static plat::UsbBusFrame Data(DWORD error, const std::uint8_t* data, std::size_t n) {
    plat::UsbBusFrame a{'D', {}};
    plat::PutU32(&a.payload, error);
    a.payload.insert(a.payload.end(), data, data + n);
    return a;
  }

  // One request of a client; its answer.
  plat::UsbBusFrame Handle(Client& c, const plat::UsbBusFrame& f) {
    const auto& p = f.payload;
    // The pipes belong to the claimant while there is one.
    bool transfer = f.op == 'O' || f.op == 'R' || f.op == 'V' || f.op == 'v' || f.op == 'C';
    if ((transfer || f.op == 'K') && claimant_ && claimant_ != &c) return Answer(ERROR_BUSY, 0);
    switch (f.op) {
      case 'K':
        claimant_ = &c;
        return Answer(0, 0);
      case 'I': {
        plat::UsbBusFrame a{'I', {}};
        plat::PutU16(&a.payload, o_.config.usbVendor);
        plat::PutU16(&a.payload, o_.config.usbProduct);
        a.payload.insert(a.payload.end(), o_.usbSerial.begin(), o_.usbSerial.end());
        return a;
      }
      case 'O': {
        if (!c.decoder) StartJob(c);
        UpdateHold(c);
        if (ShouldHold() && streamdecode::Buffered(c.decoder.get()) >= kHeldBytes) return Answer(0, 0);
        Feed(c, p.data(), p.size());
        return Answer(0, static_cast<std::uint32_t>(p.size()));
      }
      case 'R': {
        std::size_t want = p.size() >= 4 ? plat::GetU32(p.data()) : 0;
        std::size_t n = std::min(want, c.reply.size());
        plat::UsbBusFrame a = Data(0, c.reply.data(), n);
        c.reply.erase(c.reply.begin(), c.reply.begin() + static_cast<std::ptrdiff_t>(n));
        return a;
      }
      case 'd': {
        std::string id = UsbDeviceId(o_.config, o_.usbSerial);
        return Data(0, reinterpret_cast<const std::uint8_t*>(id.data()), id.size());
      }
      case 'V':
      case 'C':
        return Answer(0, 0);
      case 'v': {
        if (behaviour_.state().condition == Condition::kOffline) return Data(ERROR_SEM_TIMEOUT, nullptr, 0);
        std::size_t want = p.size() >= 7 ? plat::GetU32(p.data() + 3) : 0;
        auto reply = CapabilityReply(o_.config);
        return Data(0, reply.data(), std::min(want, reply.size()));
      }
      case 'Q': {
        std::istringstream in(std::string(p.begin(), p.end()));
        std::vector<std::string> words;
        for (std::string w; in >> w && words.size() < 16;) words.push_back(w);
        std::string bad, error;
        if (!behaviour_.Apply(words, &bad)) error = "error = unknown state \"" + bad.substr(0, 40) + "\"\n";
        for (auto& other : clients_) {
          UpdateHold(*other);
          Drain(*other);
        }
        std::string text = StateAnswer(error);
        return {'T', std::vector<std::uint8_t>(text.begin(), text.end())};
      }
      default:
        return Answer(ERROR_INVALID_FUNCTION, 0);
    }
  }

  // Reads what the client sent and answers every whole frame; false when
  // the client is gone.
  bool Serve(Client& c) {
    std::uint8_t buf[kReadChunk];
    ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    // A result of 0 means the peer has closed. An interrupted or empty read is no failure; the
    // client stays and is tried again after a later poll.
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    if (n > 0) c.in.insert(c.in.end(), buf, buf + n);
    return AnswerFrames(c, [&c](const plat::UsbBusFrame& a) { return plat::WriteUsbBusFrame(c.fd, a, kAnswerTimeoutMs); });
  }

 public:
  // Answers every whole frame the client's bytes hold, through send; false
  // when the client is to be dropped (a frame over the limit, an answer
  // that could not be sent).
  template <typename Send>
  bool AnswerFrames(Client& c, const Send& send) {
    // A frame is one operation byte, a four-byte length and the payload. A read with a 4-byte
    // payload takes 9 bytes, so with 7 received the loop stops and keeps them for the next call.
    // The length is checked against the limit before waiting for the payload, so an oversized
    // frame is refused from its header alone.
    while (c.in.size() >= 5) {
      std::uint32_t len = plat::GetU32(c.in.data() + 1);
      if (len > plat::kUsbBusMaxPayload) return false;
      if (c.in.size() < 5 + static_cast<std::size_t>(len)) break;
      plat::UsbBusFrame f{static_cast<char>(c.in[0]),
                          std::vector<std::uint8_t>(c.in.begin() + 5, c.in.begin() + 5 + len)};
      c.in.erase(c.in.begin(), c.in.begin() + 5 + len);
      if (!send(Handle(c, f))) return false;
    }
    return true;
  }

  // A connection without a socket, for FrameServer.
  Client& AddClient() {
    clients_.push_back(std::make_unique<Client>());
    return *clients_.back();
  }
  // Frees the client, so the reference passed in is dead afterwards.
  void DropClient(Client& c) {
    Close(c);
    std::erase_if(clients_, [](const std::unique_ptr<Client>& x) { return x->closed; });
  }

 private:

  std::string Listen() {
    path_ = plat::UsbBusSocketPath(o_.usbSerial);
    if (path_.empty()) {
      static constexpr char kSerialChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";
      // Reached only when no path could be made; the serial number is checked here just to choose
      // between the two messages.
      bool serialOk = !o_.usbSerial.empty() && o_.usbSerial.size() <= 32 && o_.usbSerial[0] != '.' &&
                      o_.usbSerial.find_first_not_of(kSerialChars) == std::string::npos;
      if (!serialOk) return "the serial number \"" + o_.usbSerial + "\" is not 1 to 32 of A-Z a-z 0-9 . _ -";
      return "the bus socket's path in " + plat::UsbBusFolder() + " is too long for a unix socket";
    }
    std::error_code ec;
    std::filesystem::create_directories(plat::UsbBusFolder(), ec);
    if (ec) return "cannot create " + plat::UsbBusFolder() + ": " + ec.message();
    std::string error;
    // Asks whether a printer answers under this serial number. This must come before the unlink
    // below, which would otherwise take the socket file from a running printer; the unlink in turn
    // is needed because bind fails on an existing path.
    if (plat::UsbBusControl(o_.usbSerial, "", &error)) {
      return "a virtual USB printer with the serial number \"" + o_.usbSerial + "\" runs already";
    }
    ::unlink(path_.c_str());  // left by a printer that stopped
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path_.c_str(), path_.size() + 1);
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 16) != 0) {
      return "cannot listen on " + path_ + ": " + std::strerror(errno);
    }
    ::chmod(path_.c_str(), 0600);
    return {};
  }

  const ServeOptions& o_;
  PrinterBehaviour behaviour_;
  std::vector<std::unique_ptr<Client>> clients_;
  // Set only while a decoder call is running.
  Client* current_ = nullptr;
  Client* claimant_ = nullptr;  // the open that claimed the pipes
  // Jobs of ended connections, and the number of ended connections that had carried a job.
  int jobs_ = 0, connections_ = 0;
  int listen_ = -1;
  std::string path_;
};

std::string UsbPrinter::Run() {
  std::error_code ec;
  std::filesystem::create_directories(o_.outputDir, ec);
  if (ec) return "cannot create " + o_.outputDir + ": " + ec.message();
  if (std::string why = Listen(); !why.empty()) return why;
  if (o_.ready) o_.ready(o_.context, UsbDeviceUri(o_.config, o_.usbSerial), path_);
  behaviour_.RunScript();
  while (!(o_.stop && o_.stop->load())) {
    if (o_.maxJobs > 0 && connections_ >= o_.maxJobs) break;
    behaviour_.RunScript();
    for (auto& c : clients_) {
      UpdateHold(*c);
      Drain(*c);
    }
    std::erase_if(clients_, [](const std::unique_ptr<Client>& c) { return c->closed; });
    std::vector<pollfd> fds{{listen_, POLLIN, 0}};
    for (auto& c : clients_) fds.push_back({c->fd, POLLIN, 0});
    int r = ::poll(fds.data(), fds.size(), 50);
    if (r < 0 && errno != EINTR) return std::string("poll: ") + std::strerror(errno);
    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        auto c = std::make_unique<Client>();
        c->fd = fd;
        clients_.push_back(std::move(c));
      }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      Client& c = *clients_[i - 1];
      if (!fds[i].revents || c.fd < 0) continue;
      if (!Serve(c)) Close(c);
    }
    std::erase_if(clients_, [](const std::unique_ptr<Client>& c) { return c->closed; });
  }
  return {};
}

}  // namespace

// ---- the printer without its socket ----------------------------------------------

struct UsbFrameServer::State {
  // The printer is built on the member copy, not on the argument, so options must stay declared
  // before printer.
  explicit State(const ServeOptions& o) : options(o), printer(options) {}
  ServeOptions options;  // the printer keeps a reference
  UsbPrinter printer;
  // Indexed by the caller's client number; null where none is open. The printer owns the clients.
  std::vector<Client*> clients;
};

UsbFrameServer::UsbFrameServer(const ServeOptions& options) : s_(std::make_unique<State>(options)) {}

UsbFrameServer::~UsbFrameServer() = default;

bool UsbFrameServer::Received(std::size_t client, const std::uint8_t* data, std::size_t size,
                              std::vector<plat::UsbBusFrame>* answers) {
  if (client >= kMaxClients) return false;
  if (s_->clients.size() <= client) s_->clients.resize(client + 1, nullptr);
  Client*& c = s_->clients[client];
  // The first bytes under a number open its connection, and bytes after a Close open a new one.
  if (!c) c = &s_->printer.AddClient();
  c->in.insert(c->in.end(), data, data + size);
  bool ok = s_->printer.AnswerFrames(*c, [answers](const plat::UsbBusFrame& a) {
    // What the socket's writer would refuse drops the client there too.
    if (a.payload.size() > plat::kUsbBusMaxPayload) return false;
    answers->push_back(a);
    return true;
  });
  // Answers made before the failing frame stay in the caller's list.
  if (!ok) Close(client);
  return ok;
}

void UsbFrameServer::Close(std::size_t client) {
  if (client >= s_->clients.size() || !s_->clients[client]) return;
  s_->printer.DropClient(*s_->clients[client]);
  s_->clients[client] = nullptr;
}

std::string UsbDeviceUri(const PrinterConfig& config, const std::string& serial) {
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04x:%04x", config.usbVendor, config.usbProduct);
  return std::string("usb://") + ids + "?serial=" + serial;
}

// Blocks until stopped, the connection limit or an error. Jobs still open then are ended by the
// printer's destructor on return.
std::string ServeUsb(const ServeOptions& options) {
  UsbPrinter p(options);
  return p.Run();
}

std::optional<std::string> ControlUsb(const std::string& uri, const std::vector<std::string>& words,
                                      std::string* error) {
  std::string why;
  auto parsed = plat::ParseDeviceUri(uri, &why);
  if (!parsed || parsed->scheme != plat::DeviceUri::Scheme::kUsb || parsed->usb.serialNumber.empty()) {
    *error = "expected a usb:// URI with ?serial=S, got \"" + uri + "\"" + (why.empty() ? "" : ": " + why);
    return std::nullopt;
  }
  return plat::UsbBusControl(parsed->usb.serialNumber, Join(words), error);
}

}  // namespace vprinter
