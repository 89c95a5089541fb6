// The virtual printer: its replies read by the capability query's own
// parsers, ten jobs in a row over one loopback socket (one cut off), a
// scripted paper-out that holds a job until the printer is ready again, a
// FIFO port, and the quorlen commands stream and virtual-printer.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <capability/capability.h>
#include <plat/usb_bus.h>
#include <vprinter/vprinter.h>
#include <win/winspool.h>

#include "command_runner.h"
#include "stream_builder.h"
#include "test_root.h"

namespace {

using sb::Bytes;
namespace fs = std::filesystem;

// The model most tests here print on. Each call returns its own copy, so a test can change the
// features without affecting another.
vprinter::PrinterConfig Ql2200() {
  std::string error;
  auto c = vprinter::ConfigForModel("ql2200dn", &error);
  EXPECT_TRUE(c) << error;
  return *c;
}

// Counts the files whose names end in the suffix, such as ".png" or "-copy1.txt". The length is
// compared first because the subtraction would wrap around for a name shorter than the suffix.
int Count(const std::string& dir, const std::string& suffix) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) ++n;
  }
  return n;
}

// A file that can't be opened reads as empty text, so a search in it fails the test instead of
// throwing.
std::string ReadText(const std::string& path) {
  std::ifstream f(path);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// ---- replies ----------------------------------------------------------------------

// Element i of reply entry k, read as the status reply layout says.
int Element(const Bytes& r, int k, int i) {
  // Reads a signed 16-bit little-endian number at a byte offset of the reply.
  auto at = [&](std::size_t o) { return static_cast<int>(static_cast<std::int16_t>(r[o] | r[o + 1] << 8)); };
  // Entries are 8 bytes long and start at offset 6, with the tag first, then type, count and data.
  // Entry 1 therefore has its tag at 14, type at 16, count at 18 and data at 20.
  int type = at(8 + 8 * k), count = at(10 + 8 * k), data = at(12 + 8 * k);
  int size = type == 1 || type == 2 ? 1 : type == 4 ? 4 : 2;
  // Values that fit into two bytes stand in the entry itself. Otherwise the data field is an
  // offset from the start of the reply: two 16-bit elements need 4 bytes, so element 1 is read at
  // data + 2.
  if (count * size <= 2) return data;
  return type == 1 ? r[static_cast<std::size_t>(data + i)] : at(static_cast<std::size_t>(data + 2 * i));
}

// The value of element i of the entry with the tag; -1 when absent.
int Tag(const Bytes& r, int tag, int i = 0) {
  // The number of entries is at offset 4, right before the first entry.
  int n = r[4] | r[5] << 8;
  for (int k = 0; k < n; ++k) {
    if ((r[6 + 8 * k] | r[7 + 8 * k] << 8) == tag) return Element(r, k, i);
  }
  return -1;
}

TEST(VirtualPrinter, StatusReplyFollowsTheState) {
  auto config = Ql2200();
  // Each row names the state words and the values the reply must then show. Paper-out is seen only
  // in the quantity, which falls from 250 to 0; there is no flag of its own for it in the row.
  struct Case {
    const char* words;
    int jam, cover, quantity, toner, busy;
  } cases[] = {{"ready", 0, 0, 250, 0, 0},       {"paper-out", 0, 0, 0, 0, 0}, {"paper-jam", 1, 0, 250, 0, 0},
               {"cover-open", 0, 1, 250, 0, 0}, {"ready toner-low", 0, 0, 250, 1, 0}, {"printing", 0, 0, 250, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    vprinter::PrinterState s;
    std::vector<std::string> words;
    std::istringstream in(c.words);
    // Splits at spaces, so "ready toner-low" is applied as two words and the printer is ready and
    // low on toner at once.
    for (std::string w; in >> w;) words.push_back(w);
    ASSERT_TRUE(vprinter::ApplyStateWords(&s, words, nullptr));
    Bytes r = vprinter::StatusReply(s, config, 15);
    // StatusOf below receives into a buffer of 96 bytes, so a longer reply would be cut.
    ASSERT_LE(r.size(), 96u);
    EXPECT_EQ(r[2], 10);  // status reply
    EXPECT_EQ(Tag(r, 6), c.jam);
    EXPECT_EQ(Tag(r, 9), c.cover);
    // Tags 11 and 12 hold one element per tray, and the main tray is element 1.
    EXPECT_EQ(Tag(r, 12, 1), c.quantity);  // main tray
    EXPECT_EQ(Tag(r, 11, 1), 15);          // the paper it holds
    EXPECT_EQ(Tag(r, 14), c.toner);
    EXPECT_EQ(Tag(r, 20), c.busy);
  }
  vprinter::PrinterState s;
  std::string bad;
  // The word that isn't known is handed back, so that a caller can name it in its message.
  EXPECT_FALSE(vprinter::ApplyStateWords(&s, {"ready", "on-fire"}, &bad));
  EXPECT_EQ(bad, "on-fire");
  // A delay needs a number after the equals sign.
  EXPECT_FALSE(vprinter::ApplyStateWords(&s, {"delay=abc"}, &bad));
}

TEST(VirtualPrinter, CapabilityAnswersReadByTheQuery) {
  auto config = Ql2200();
  config.features = {2, 10, 13};
  PRINTER_INFO_2W info{};
  info.pPrinterName = const_cast<LPWSTR>(u"Probe");
  info.pDriverName = const_cast<LPWSTR>(u"Quorlen GDI");
  info.pPortName = const_cast<LPWSTR>(u"/dev/null");
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
  ASSERT_TRUE(h);
  // Asks the printer handle for one kind of capability and returns just the entries that were
  // filled in, so that they compare directly with the configured list.
  auto numbers = [&](int kind) {
    int v[CAP_MAX_NUMBERS];
    int n = 0;
    Cap_GetCapability(h, v, CAP_MAX_NUMBERS, &n, kind);
    return std::vector<int>(v, v + n);
  };
  // First the USB form of the answer, one block holding the five kinds read below. The lists must
  // come back in the configured order here.
  Bytes usb = vprinter::CapabilityReply(config);
  ASSERT_LE(usb.size(), 512u);
  ASSERT_TRUE(Cap_USBParseCapability(h, usb.data(), static_cast<DWORD>(usb.size())));
  EXPECT_EQ(numbers(CAP_KIND_PAPER), config.papers);
  EXPECT_EQ(numbers(CAP_KIND_MEDIATYPE), config.media);
  EXPECT_EQ(numbers(CAP_KIND_TRAY), std::vector<int>{3});
  EXPECT_EQ(numbers(CAP_KIND_FEATURE), config.features);
  EXPECT_EQ(numbers(CAP_KIND_PPM), std::vector<int>{30});
  // The three configured features each set one bit of this mask. The network test further down
  // leaves out feature 10, and there 0x100 is missing.
  EXPECT_EQ(GetFeatureCapability(h), 0x2u | 0x100u | 0x800u);

  Bytes net = vprinter::NetCapability(config);
  ASSERT_EQ(net.size(), 64u);
  // The network form has fixed places in its 64 bytes: papers in 0 to 6, media in 7 to 10, the
  // tray at 12 and features in 14 and 15. Each part is parsed by its own call on the same handle
  // that took the USB answer.
  ASSERT_TRUE(Cap_NETParseCapability(h, net.data(), 7, CAP_KIND_PAPER));
  ASSERT_TRUE(Cap_NETParseCapability(h, net.data() + 7, 4, CAP_KIND_MEDIATYPE));
  ASSERT_TRUE(Cap_NETParseCapability(h, net.data() + 12, 1, CAP_KIND_TRAY));
  ASSERT_TRUE(Cap_NETParseCapability(h, net.data() + 14, 2, CAP_KIND_FEATURE));
  // The network answer is checked for its members only, so both sides are sorted before they are
  // compared.
  auto sorted = [](std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(numbers(CAP_KIND_PAPER)), sorted(config.papers));
  EXPECT_EQ(sorted(numbers(CAP_KIND_MEDIATYPE)), sorted(config.media));
  EXPECT_EQ(numbers(CAP_KIND_TRAY), std::vector<int>{3});
  EXPECT_EQ(sorted(numbers(CAP_KIND_FEATURE)), sorted(config.features));
  ClosePrinter(h);
}

TEST(VirtualPrinter, ModelKeysAndScripts) {
  std::string dir = testroot::Fresh();
  // The temporary stream closes at the end of the statement, so the file is complete before
  // ConfigForModel reads it.
  std::ofstream(dir + "/odd.model") << "driver = Odd\ntext EncryptionKey = short\n";
  std::string error;
  EXPECT_FALSE(vprinter::ConfigForModel(dir + "/odd.model", &error));
  EXPECT_NE(error.find("16 bytes"), std::string::npos) << error;
  // The key has exactly 16 characters, and the list of features ends in a bar, which must not add
  // an empty entry.
  std::ofstream(dir + "/own.model") << "driver = Own\ntext EncryptionKey = AnotherKeyOf16By\ntext Features = 10|\n";
  auto own = vprinter::ConfigForModel(dir + "/own.model", &error);
  ASSERT_TRUE(own) << error;
  EXPECT_EQ(std::string(own->decode.key.begin(), own->decode.key.end()), "AnotherKeyOf16By");
  EXPECT_EQ(own->features, std::vector<int>{10});

  // The comment line doesn't count as a step, so three remain: one at 0 seconds, one tied to page
  // 2 and one at 1.5 seconds.
  auto script = vprinter::ParseScript("# a jam on the third page\n0 ready delay=20\npage 2 paper-jam\n1.5 ready\n", &error);
  ASSERT_TRUE(script) << error;
  ASSERT_EQ(script->size(), 3u);
  EXPECT_TRUE((*script)[1].byPage);
  EXPECT_EQ((*script)[1].page, 2);
  EXPECT_DOUBLE_EQ((*script)[2].seconds, 1.5);
  // A step has to begin with a time or a page; "soon" is neither. The next line has a valid start
  // but an unknown state.
  EXPECT_FALSE(vprinter::ParseScript("soon ready\n", &error));
  EXPECT_FALSE(vprinter::ParseScript("page 2 melt\n", &error));
  std::string host;
  int port = 0;
  EXPECT_FALSE(vprinter::ParseLoopback("192.168.1.5:9100", &host, &port, &error));
  EXPECT_FALSE(vprinter::ParseLoopback("127.0.0.1:99999", &host, &port, &error));
  EXPECT_TRUE(vprinter::ParseLoopback("127.0.0.2:9100", &host, &port, &error));
  EXPECT_EQ(port, 9100);
}

// ---- a running printer ---------------------------------------------------------------

class Running {
 public:
  // Starts Serve on a thread of its own and returns once the printer has announced its addresses,
  // or after 10 seconds. If it never did, jobs() is empty, which several tests check first.
  explicit Running(vprinter::ServeOptions o) : o_(std::move(o)) {
    // The server keeps pointers to this object's stop flag and to the object itself, so it has to
    // stay in place until the thread has ended.
    o_.stop = &stop_;
    o_.context = this;
    o_.ready = [](void* self, const std::string& jobs, const std::string& control) {
      auto* r = static_cast<Running*>(self);
      std::lock_guard lock(r->m_);
      r->jobs_ = jobs;
      r->control_ = control;
      r->cv_.notify_all();
    };
    // Started in the body and not in the initialiser list, because the callback uses the mutex and
    // condition variable, which are declared after the thread and would not exist yet.
    thread_ = std::thread([this] { result_ = vprinter::Serve(o_); });
    std::unique_lock lock(m_);
    // The condition also covers a callback that ran before the wait began; its notification alone
    // would have been missed.
    cv_.wait_for(lock, std::chrono::seconds(10), [this] { return !control_.empty(); });
  }
  ~Running() {
    // Also ends a server that has not reached maxJobs, for instance when an assertion left the
    // test early. The join comes before the members go away, and is skipped if Join() has already
    // done it.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Waits for the printer to stop by itself (maxJobs).
  std::string Join() {
    // The server's thread writes result_ without the lock, so it may only be read after this. An
    // empty result means that the printer stopped without an error.
    thread_.join();
    return result_;
  }
  const std::string& jobs() const { return jobs_; }
  const std::string& control() const { return control_; }

 private:
  vprinter::ServeOptions o_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::string result_, jobs_, control_;
  std::mutex m_;
  std::condition_variable cv_;
};

// Opens a connection to an address written as host:port, as the ready callback gives it. Returns
// -1 if nobody accepts, so a caller can try again; otherwise the caller closes the socket.
int Connect(const std::string& address) {
  std::size_t colon = address.rfind(':');
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1))));
  inet_pton(AF_INET, address.substr(0, colon).c_str(), &a.sin_addr);
  // A reply that never comes ends the recv after 10 seconds instead of hanging the test.
  timeval tv{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Without MSG_NOSIGNAL, writing to a connection the printer has closed would raise SIGPIPE and end
// the whole test program instead of failing one check.
void Send(int s, const Bytes& b) { ASSERT_EQ(send(s, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size())); }

// Asks for the status on the job's own connection, in between the job's data. Returns an empty
// reply if the printer closed the connection or didn't answer in time.
Bytes StatusOf(int s) {
  Send(s, Bytes(streamdecode::kStatusRequest, streamdecode::kStatusRequest + 17));
  Bytes r(96);
  ssize_t n = recv(s, r.data(), r.size(), 0);
  r.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return r;
}

// Takes one value from a reply of "name = value" lines: "state = ready delay=30" gives "ready
// delay=30" for the name state. A missing name gives an empty string, and a last line without a
// line break is read to its end.
std::string Field(const std::string& reply, const std::string& name) {
  std::size_t at = reply.find(name + " = ");
  if (at == std::string::npos) return "";
  at += name.size() + 3;
  return reply.substr(at, reply.find('\n', at) - at);
}

TEST(VirtualPrinter, TenJobsInARowOneCutOff) {
  vprinter::ServeOptions o;
  // Port 0 lets the system choose a free port; the real one comes back through the ready callback.
  o.listen = "127.0.0.1:0";
  o.outputDir = testroot::Fresh() + "/out";
  o.config = Ql2200();
  o.maxJobs = 10;
  Running printer(o);
  ASSERT_FALSE(printer.jobs().empty());
  for (int i = 0; i < 10; ++i) {
    // The modes repeat after five jobs while encryption alternates, so each mode is printed once
    // plain and once encrypted: mode 0 plain as job 0 and encrypted as job 5.
    sb::JobSpec spec = sb::TwoPageJob(i % 5, i % 2 == 1);
    spec.tag = "Job" + std::to_string(i);
    Bytes job = sb::Job(spec);
    if (i == 4) {
      // Cut inside the second page.
      std::string text(job.begin(), job.end());
      // Finds the last page record and keeps 60 bytes of it, the 34-byte page header and 26 bytes
      // of data.
      job.resize(text.rfind("\033EGDI") + 60);
    }
    // Four bytes that belong to no job. They must be reported for the connection and leave the
    // job's own summary without findings.
    if (i == 7) job.insert(job.begin(), {'j', 'u', 'n', 'k'});
    int s = Connect(printer.jobs());
    ASSERT_GE(s, 0);
    Send(s, job);
    close(s);
  }
  // The printer stops after its tenth job, so the files are complete once this returns.
  EXPECT_EQ(printer.Join(), "");
  EXPECT_EQ(Count(o.outputDir, "-copy1.txt"), 10);
  // Ten jobs of two pages, less the page that was cut off.
  EXPECT_EQ(Count(o.outputDir, ".png"), 19);
  for (int i = 1; i <= 10; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/job%03d-copy1.txt", i);
    std::string summary = ReadText(o.outputDir + name);
    // Files are numbered from 1, so the job cut at i == 4 is number 5, and the names below use i -
    // 1.
    if (i == 5) {
      EXPECT_NE(summary.find("F17"), std::string::npos) << summary;
      EXPECT_NE(summary.find("trailer = no"), std::string::npos);
    } else {
      EXPECT_NE(summary.find("findings = 0\n"), std::string::npos) << name << "\n" << summary;
      EXPECT_NE(summary.find("name = Job" + std::to_string(i - 1) + "\n"), std::string::npos);
    }
  }
  EXPECT_TRUE(fs::exists(o.outputDir + "/job005-copy1-page001.png"));
  // Junk outside a job goes into a file for the whole run, with the connection counted from 1: i
  // == 7 is connection 8.
  EXPECT_NE(ReadText(o.outputDir + "/stream-findings.txt").find("connection 8: F1 at offset 0"), std::string::npos);
}

TEST(VirtualPrinter, PaperOutHoldsTheJobUntilReady) {
  vprinter::ServeOptions o;
  o.listen = "127.0.0.1:0";
  o.outputDir = testroot::Fresh() + "/out";
  o.config = Ql2200();
  o.maxJobs = 1;
  std::string error;
  // The step takes effect once page 1 has been printed, so the test decides when the paper runs
  // out by what it sends.
  o.script = *vprinter::ParseScript("page 1 paper-out\n", &error);
  Running printer(o);
  sb::JobSpec spec = sb::TwoPageJob(2);
  spec.pages.push_back(sb::RandomPage(256, 32, 9));
  int s = Connect(printer.jobs());
  ASSERT_GE(s, 0);
  // The capability request is answered on the same connection.
  Send(s, Bytes(streamdecode::kCapabilityRequest, streamdecode::kCapabilityRequest + 42));
  Bytes cap(512);
  ssize_t got = recv(s, cap.data(), cap.size(), 0);
  ASSERT_GT(got, 7);
  // Byte 2 tells the kinds of reply apart: 20 here, 10 for a status reply.
  EXPECT_EQ(cap[2], 20);
  EXPECT_EQ(Tag(StatusOf(s), 12, 1), 250);
  std::string h = sb::Header(spec);
  Send(s, Bytes(h.begin(), h.end()));
  Send(s, sb::PageRecord(spec, spec.pages[0]));
  // After page 1 the printer runs out of paper: it says so, and page 2 waits.
  Bytes status = StatusOf(s);
  EXPECT_EQ(Tag(status, 12, 1), 0);
  Send(s, sb::PageRecord(spec, spec.pages[1]));
  // Gives a printer that ignored its state time to print page 2, so the count of 1 below means
  // something.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Without state words the control call changes nothing and only returns the state.
  auto reply = vprinter::Control(printer.control(), {}, &error);
  ASSERT_TRUE(reply) << error;
  EXPECT_EQ(Field(*reply, "state"), "paper-out");
  EXPECT_EQ(Field(*reply, "pages"), "1");
  // Paper loaded: the rest prints.
  reply = vprinter::Control(printer.control(), {"ready"}, &error);
  ASSERT_TRUE(reply) << error;
  // The held page doesn't block the connection: the status request sent after it is answered once
  // the printer is ready.
  EXPECT_EQ(Tag(StatusOf(s), 12, 1), 250);
  Send(s, sb::PageRecord(spec, spec.pages[2]));
  std::string t = sb::Trailer(spec, 0, false);
  Send(s, Bytes(t.begin(), t.end()));
  close(s);
  EXPECT_EQ(printer.Join(), "");
  EXPECT_EQ(Count(o.outputDir, ".png"), 3);
}

// A held printer reads the job's header and answers status requests while
// its pages wait, and prints every byte it read, also when the sender closed
// while it held: out of paper before the job, and a slow printer taking a
// job sent whole.
TEST(VirtualPrinter, HeldPrinterKeepsEveryByteItRead) {
  struct Case {
    const char* label;
    // Both scripts act from second 0, before the job arrives. The first holds until it is told
    // otherwise, the second only slows each page down.
    const char* script;
    bool askAfterHeader;
  } cases[] = {{"paper out before the job", "0 paper-out\n", true}, {"a slow printer, 150 ms a page", "0 delay=150\n", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    vprinter::ServeOptions o;
    o.listen = "127.0.0.1:0";
    o.outputDir = testroot::Fresh() + "/out";
    o.config = Ql2200();
    o.maxJobs = 1;
    std::string error;
    o.script = *vprinter::ParseScript(k.script, &error);
    Running printer(o);
    sb::JobSpec spec = sb::TwoPageJob(2);
    // Seeds 3 to 6 add four pages to the two of the job, which makes the six images counted at the
    // end.
    for (unsigned seed = 3; seed <= 6; ++seed) spec.pages.push_back(sb::RandomPage(256, 64, seed));
    Bytes job = sb::Job(spec);
    int s = Connect(printer.jobs());
    ASSERT_GE(s, 0);
    if (k.askAfterHeader) {
      std::string h = sb::Header(spec);
      Send(s, Bytes(h.begin(), h.end()));
      // The header is read and the request after it answered: no paper.
      EXPECT_EQ(Tag(StatusOf(s), 12, 1), 0);
      // The header has already been sent, so only the rest of the job may follow.
      job.erase(job.begin(), job.begin() + static_cast<long>(h.size()));
    }
    Send(s, job);
    // The sender is gone before a page has been printed, so from here on the printer has only what
    // it already read or what still waits in the socket.
    close(s);
    if (k.askAfterHeader) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      auto reply = vprinter::Control(printer.control(), {}, &error);
      ASSERT_TRUE(reply) << error;
      EXPECT_EQ(Field(*reply, "pages"), "0");
      // The job still counts as active although its connection is closed.
      EXPECT_EQ(Field(*reply, "active"), "yes");
      ASSERT_TRUE(vprinter::Control(printer.control(), {"ready"}, &error)) << error;
    }
    EXPECT_EQ(printer.Join(), "");
    EXPECT_EQ(Count(o.outputDir, ".png"), 6);
    std::string summary = ReadText(o.outputDir + "/job001-copy1.txt");
    EXPECT_NE(summary.find("findings = 0\n"), std::string::npos) << summary;
    // This file would appear if bytes had been lost or read as something outside the job.
    EXPECT_FALSE(fs::exists(o.outputDir + "/stream-findings.txt"));
  }
}

// The USB printer: an open that closes while its pages wait out of paper
// keeps them, and they print once paper is in.
TEST(VirtualPrinter, UsbOpenClosedWhileHeldPrintsItsPagesWhenReady) {
  vprinter::ServeOptions o;
  o.usb = true;
  o.outputDir = testroot::Fresh() + "/out";
  fs::create_directories(o.outputDir);
  o.config = Ql2200();
  // The frame server is called directly, without a thread or a socket, so each answer already
  // reflects the frame just sent.
  vprinter::UsbFrameServer printer(o);
  // A frame is one operation byte, the payload's length as 32 bits, then the payload. The length
  // doesn't include the five bytes before it.
  auto send = [&](std::size_t client, char op, const std::string& payload) {
    Bytes frame{static_cast<BYTE>(op)};
    plat::PutU32(&frame, static_cast<std::uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    std::vector<plat::UsbBusFrame> answers;
    EXPECT_TRUE(printer.Received(client, frame.data(), frame.size(), &answers));
    return answers;
  };
  auto stateOf = [](const std::vector<plat::UsbBusFrame>& answers) {
    return answers.empty() ? std::string() : std::string(answers[0].payload.begin(), answers[0].payload.end());
  };
  // Client 1 sets and asks for the state, while client 0 sends the job. They are separate so that
  // closing client 0 leaves the way to the state open.
  send(1, 'Q', "paper-out");
  send(0, 'K', "");
  Bytes job = sb::Job(sb::TwoPageJob());
  send(0, 'O', std::string(job.begin(), job.end()));
  // Closes the sender while both pages are still held; the next answer must show the job as active
  // with no page printed.
  printer.Close(0);
  std::string state = stateOf(send(1, 'Q', ""));
  EXPECT_EQ(Field(state, "pages"), "0");
  EXPECT_EQ(Field(state, "active"), "yes");
  // The held pages are printed within this call, so its own answer already counts two pages and no
  // active job.
  state = stateOf(send(1, 'Q', "ready"));
  EXPECT_EQ(Field(state, "pages"), "2");
  EXPECT_EQ(Field(state, "active"), "no");
  EXPECT_EQ(Count(o.outputDir, ".png"), 2);
  EXPECT_NE(ReadText(o.outputDir + "/job001-copy1.txt").find("findings = 0\n"), std::string::npos);
}

TEST(VirtualPrinter, TakenPortTimedStatesAndDelays) {
  // The asked port is taken: the printer takes another and says which.
  int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  // The port in the address is still 0, so the system picks one; getsockname then tells which.
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  socklen_t len = sizeof a;
  getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len);
  std::string busy = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));

  vprinter::ServeOptions o;
  o.listen = busy;
  o.outputDir = testroot::Fresh() + "/out";
  o.config = Ql2200();
  o.maxJobs = 1;
  std::string error;
  o.script = *vprinter::ParseScript("0.1 paper-jam\n", &error);
  Running printer(o);
  // Released only now: the constructor returned after the printer had chosen its port, so it met
  // the taken one.
  close(taken);
  ASSERT_FALSE(printer.jobs().empty());
  EXPECT_NE(printer.jobs(), busy);
  std::string state;
  // Waits at most 250 times 20 ms, 5 seconds, for a state that is due after 0.1, so a slow machine
  // doesn't fail the test.
  for (int tries = 0; tries < 250 && state != "paper-jam"; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto reply = vprinter::Control(printer.control(), {}, &error);
    ASSERT_TRUE(reply) << error;
    state = Field(*reply, "state");
  }
  EXPECT_EQ(state, "paper-jam");
  auto reply = vprinter::Control(printer.control(), {"ready", "delay=30"}, &error);
  ASSERT_TRUE(reply) << error;
  EXPECT_EQ(Field(*reply, "state"), "ready delay=30");
  // A word the printer doesn't know still gets a reply, with an error field in place of a new
  // state.
  EXPECT_EQ(Field(*vprinter::Control(printer.control(), {"melt"}, &error), "error"), "unknown state \"melt\"");
  sb::JobSpec spec = sb::TwoPageJob(1);
  spec.pages.push_back(sb::RandomPage(64, 16, 4));
  int s = Connect(printer.jobs());
  ASSERT_GE(s, 0);
  Send(s, sb::Job(spec));
  close(s);
  EXPECT_EQ(printer.Join(), "");
  EXPECT_EQ(Count(o.outputDir, ".png"), 3);
}

TEST(VirtualPrinter, ReadsJobsFromAFifo) {
  std::string dir = testroot::Fresh();
  vprinter::ServeOptions o;
  o.listen = "file://" + dir + "/printer.fifo";
  o.outputDir = dir + "/out";
  o.config = Ql2200();
  o.maxJobs = 2;
  Running printer(o);
  // A FIFO has no port to choose, so the address announced is the one asked for.
  ASSERT_EQ(printer.jobs(), o.listen);
  for (int i = 0; i < 2; ++i) {
    // Opening a FIFO for writing blocks until the printer has it open for reading.
    int fd = open((dir + "/printer.fifo").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    Bytes job = sb::Job(sb::TwoPageJob(3, true));
    ASSERT_EQ(write(fd, job.data(), job.size()), static_cast<ssize_t>(job.size()));
    close(fd);
    // The next writer is the next job: wait until this one is printed (the
    // printer stops after the last).
    std::string error;
    // A reader sees the end of a FIFO only when no writer has it open. If the second job were
    // opened too soon, its bytes could run on from the first. The wait is limited to 200 times 20
    // ms, and the last job needs none.
    for (int tries = 0; i == 0 && tries < 200; ++tries) {
      auto reply = vprinter::Control(printer.control(), {}, &error);
      if (reply && Field(*reply, "connections") == std::to_string(i + 1)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_EQ(printer.Join(), "");
  EXPECT_EQ(Count(o.outputDir, ".png"), 4);
  EXPECT_NE(ReadText(o.outputDir + "/job002-copy1.txt").find("findings = 0\n"), std::string::npos);
}

TEST(VirtualPrinter, AnswersTheNetworkCapabilityQuery) {
  if (geteuid() != 0 || access("/usr/sbin/snmpd", X_OK) != 0) GTEST_SKIP() << "snmpd needs root and scripts/deps.sh";
  vprinter::ServeOptions o;
  // A loopback address of its own for this test; the query below finds the printer by address
  // alone.
  o.listen = "127.0.0.74:0";
  o.outputDir = testroot::Fresh() + "/out";
  o.config = Ql2200();
  o.config.features = {2, 13};
  o.snmp = true;
  Running printer(o);
  ASSERT_FALSE(printer.jobs().empty());
  PRINTER_INFO_2W info{};
  info.pPrinterName = const_cast<LPWSTR>(u"Net");
  info.pDriverName = const_cast<LPWSTR>(u"Quorlen GDI");
  info.pPortName = const_cast<LPWSTR>(u"/dev/null");
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
  ASSERT_TRUE(h);
  ASSERT_TRUE(Cap_NETQueryCapability(h, u"127.0.0.74"));
  int v[CAP_MAX_NUMBERS];
  int n = 0;
  Cap_GetCapability(h, v, CAP_MAX_NUMBERS, &n, CAP_KIND_PAPER);
  std::vector<int> papers(v, v + n), want = o.config.papers;
  std::sort(papers.begin(), papers.end());
  std::sort(want.begin(), want.end());
  // The query must bring back the configured papers, whatever their order.
  EXPECT_EQ(papers, want);
  // Features 2 and 13 give these two bits; the third bit of the earlier test is absent because
  // feature 10 is not configured.
  EXPECT_EQ(GetFeatureCapability(h), 0x2u | 0x800u);
  ClosePrinter(h);
}

// ---- the commands ---------------------------------------------------------------------

TEST(VirtualPrinter, StreamCommands) {
  std::string dir = testroot::Fresh();
  sb::JobSpec spec = sb::TwoPageJob(4, true);
  Bytes job = sb::Job(spec);
  std::ofstream(dir + "/job.prn", std::ios::binary).write(reinterpret_cast<const char*>(job.data()),
                                                          static_cast<std::streamsize>(job.size()));
  auto r = testcmd::Quorlen({"stream", "show", dir + "/job.prn"});
  ASSERT_EQ(r.rc, 0) << r.err;
  // The text shows what the numbers in the stream mean, and the last line confirms that the
  // encrypted job was read without a finding.
  for (const char* line : {"JOBNAME = \"alice:Report.txt\"\n", "ENCRYPTION = SSL\n", "page = 2\n",
                           "paper = 2 A4\n", "media = 8 plain\n", "tray = 1 tray 1\n", "encrypted = yes\n",
                           "side = one-sided\n", "findings = 0\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  r = testcmd::Quorlen({"stream", "pages", dir + "/job.prn", "--output", dir + "/pages"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir + "/pages/job001-copy1-page002.png"));
  // A command without its required output folder is a usage error and returns 2; a file that can't
  // be read returns 1.
  EXPECT_EQ(testcmd::Quorlen({"stream", "pages", dir + "/job.prn"}).rc, 2);
  EXPECT_EQ(testcmd::Quorlen({"stream", "show", dir + "/missing.prn"}).rc, 1);
  // A damaged stream is shown with its findings, not refused.
  job.resize(job.size() - 40);
  std::ofstream(dir + "/cut.prn", std::ios::binary).write(reinterpret_cast<const char*>(job.data()),
                                                          static_cast<std::streamsize>(job.size()));
  r = testcmd::Quorlen({"stream", "show", dir + "/cut.prn"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("F10"), std::string::npos) << r.out;
}

TEST(VirtualPrinter, Command) {
  // The three failures differ by their cause: an address that isn't loopback and a printer that
  // can't be reached return 1, while an unknown state word returns 2.
  EXPECT_EQ(testcmd::Quorlen({"virtual-printer", "--listen", "10.1.2.3:9100"}).rc, 1);
  EXPECT_EQ(testcmd::Quorlen({"virtual-printer", "state", "127.0.0.1:9", "melt"}).rc, 2);
  EXPECT_EQ(testcmd::Quorlen({"virtual-printer", "state", "127.0.0.1:9", "ready"}).rc, 1);

  // The command itself, for one job, on a port that was free a moment ago.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
  std::string address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  // Frees the port for the command, which has to be given a fixed address because the test can't
  // ask it for the one it chose.
  close(probe);
  std::string out = testroot::Fresh();
  testcmd::Result result;
  std::thread run([&] {
    // Written by the other thread, so result may only be read after run.join().
    result = testcmd::Quorlen({"virtual-printer", "--listen", address, "--output", out, "--jobs", "1"});
  });
  int s = -1;
  // The command needs a moment to start listening, and until then connecting is refused. Up to 200
  // tries, 20 ms apart, allow it about 4 seconds.
  for (int tries = 0; tries < 200 && s < 0; ++tries) {
    s = Connect(address);
    if (s < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(s, 0);
  // The state is set through the same address that takes the jobs, while the job's connection is
  // already open.
  auto state = testcmd::Quorlen({"virtual-printer", "state", address, "toner-low"});
  EXPECT_EQ(state.rc, 0) << state.err;
  EXPECT_NE(state.out.find("state = ready toner-low\n"), std::string::npos) << state.out;
  Send(s, sb::Job(sb::TwoPageJob(2)));
  close(s);
  run.join();
  EXPECT_EQ(result.rc, 0) << result.err;
  EXPECT_NE(result.out.find("listening = " + address + "\n"), std::string::npos) << result.out;
  EXPECT_EQ(Count(out, ".png"), 2);
}

}  // namespace
