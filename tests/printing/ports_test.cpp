// The port monitors against real peers on loopback: a raw TCP printer, an
// LPD daemon that checks the control and data files, a FIFO reader and the
// simulated USB bus; refused and broken connections fail the job clearly.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <plat/engine.h>
#include <plat/jobs.h>
#include <plat/jobsink.h>
#include <plat/portsink.h>
#include <plat/usb.h>
#include <win/winddi.h>
#include <win/winspool.h>

#include "loopback_listener.h"
#include "printer_fixture.h"
#include "test_root.h"

namespace {

// Since 131 is odd, each run of 256 bytes starting at a multiple of 256 holds every value once,
// and the i >> 9 term raises the pattern by one every 512 bytes: byte 0 is 0, byte 512 is 1. A
// lost, doubled or swapped block therefore shows up when the received bytes are compared.
std::vector<BYTE> Pattern(size_t n) {
  std::vector<BYTE> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i * 131 + (i >> 9));
  return v;
}

using testnet::Listener;

// Returns what arrived up to end of stream, a read error or the limit; the caller sees only a
// shorter result and cannot tell the three apart.
std::vector<BYTE> ReadAllFrom(int fd, size_t limit = SIZE_MAX) {
  std::vector<BYTE> out;
  BYTE buf[65536];
  while (out.size() < limit) {
    // The cap keeps the read from going past the limit. LpdServer depends on that, because the
    // bytes after one file belong to the next subcommand.
    ssize_t n = read(fd, buf, std::min(sizeof buf, limit - out.size()));
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

// Writes data through the sink in uneven pieces as WritePrinter does; false
// at the first failure.
bool Feed(plat::JobSink& sink, const std::vector<BYTE>& data) {
  // The piece sizes run 1000, 3001, 9004, 27013, 11040 and so on: 27013 * 3 = 81039, less 70000,
  // plus 1. The final + 1 keeps a piece from being empty, which would make no progress.
  size_t done = 0, piece = 1000;
  while (done < data.size()) {
    DWORD error = 0;
    DWORD take = static_cast<DWORD>(std::min(piece, data.size() - done));
    long n = sink.Write(data.data() + done, take, &error);
    if (n <= 0) return false;
    // Advances by what the sink took, not by what was offered, so a short write sends its
    // remainder in the next round.
    done += static_cast<size_t>(n);
    piece = piece * 3 % 70000 + 1;
  }
  return true;
}

class Ports : public ::testing::Test {
 protected:
  // The limits outlive a test, and some tests below shorten them, so they are set again before
  // each one. They are short enough for failing cases to end quickly.
  void SetUp() override {
    plat::PortLimits limits;
    limits.connectTimeoutMs = 2000;
    limits.busyRetries = 1;
    limits.busyDelayMs = 10;
    limits.ioTimeoutMs = 5000;
    plat::SetPortLimits(limits);
  }
  // Returns null when the port cannot be opened, with the explanation in reason if the caller
  // passed one; a null sink must also come with a nonzero error code.
  std::unique_ptr<plat::JobSink> Open(const std::string& uri, std::string* reason = nullptr) {
    DWORD error = 0;
    std::string why;
    // The LPD test finds these values again in the control file and its name: job 7 becomes
    // cfA007, and the line break and space in the host name become underscores.
    auto sink = plat::OpenPortSink(uri, plat::PortJob{7, "report.pdf", "alice", "desk\nH evil"}, &error,
                                   reason ? reason : &why);
    if (!sink) {
      EXPECT_NE(error, 0u);
    }
    return sink;
  }
};

TEST_F(Ports, SocketPrinterReceivesEveryByteInOrder) {
  Listener l;
  std::vector<BYTE> got;
  std::thread printer([&] {
    int c = accept(l.fd, nullptr, nullptr);
    // Reads until end of stream, so the thread ends only after the sink has closed its side. Hence
    // Finish comes before join, and got is looked at only after join.
    got = ReadAllFrom(c);
    close(c);
  });
  auto data = Pattern(300000);
  auto sink = Open(l.Uri("socket"));
  ASSERT_TRUE(sink);
  EXPECT_TRUE(Feed(*sink, data));
  EXPECT_TRUE(sink->Finish(true));
  printer.join();
  EXPECT_EQ(got, data);
}

TEST_F(Ports, RefusedAndBrokenConnectionsFailClearly) {
  int closedPort;
  {
    // The inner scope ends the listener but keeps its port number, which gives a port where nobody
    // listens any more.
    Listener gone;
    closedPort = gone.port;
  }
  std::string reason;
  EXPECT_FALSE(Open("socket://127.0.0.1:" + std::to_string(closedPort), &reason));
  EXPECT_NE(reason.find("refused"), std::string::npos) << reason;
  EXPECT_FALSE(Open("lpd://127.0.0.1:" + std::to_string(closedPort) + "/lp", &reason));
  EXPECT_NE(reason.find("refused"), std::string::npos) << reason;
  // 99999 is above 65535, the highest TCP port, and the next line has a scheme that no port here
  // uses; both must fail at opening.
  EXPECT_FALSE(Open("socket://127.0.0.1:99999", &reason));
  EXPECT_FALSE(Open("gopher://127.0.0.1/", &reason));

  // The printer takes some bytes, then hangs up.
  Listener l;
  std::thread printer([&] {
    int c = accept(l.fd, nullptr, nullptr);
    ReadAllFrom(c, 5000);
    close(c);
  });
  auto sink = Open(l.Uri("socket"));
  ASSERT_TRUE(sink);
  // 8 MiB is far more than the 5000 bytes the printer takes. The break may surface in a write or
  // only in Finish, so the test asks that not both succeed.
  bool fed = Feed(*sink, Pattern(8 << 20));
  bool finished = sink->Finish(true);
  printer.join();
  EXPECT_FALSE(fed && finished);
  EXPECT_NE(sink->Problem().find("closed the connection"), std::string::npos) << sink->Problem();
}

// A printer that reads nothing: the job's last bytes wait in the sender's
// queue, and the job fails once the printer took nothing for the i/o
// time-out, rather than passing for printed. One that starts reading
// within the time-out gets every byte and the job succeeds.
TEST_F(Ports, SocketPrinterThatReadsNothingFailsTheJob) {
  plat::PortLimits limits = plat::GetPortLimits();
  // One second is what the "took nothing for 1 s" text below reports, and it must stay longer than
  // the 600 ms after which the late printer starts reading.
  limits.ioTimeoutMs = 1000;
  plat::SetPortLimits(limits);
  auto data = Pattern(12000);
  for (bool readsLater : {false, true}) {
    SCOPED_TRACE(readsLater ? "reads after 0.6 s" : "never reads");
    Listener l;
    int small = 2048;
    // Set on the listening socket, since accepted connections inherit it and the window is settled
    // while connecting. The 12000 bytes then do not fit on the printer's side.
    ASSERT_EQ(setsockopt(l.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    std::vector<BYTE> got;
    std::thread printer([&] {
      // Leaves without accepting. The kernel still completes the connection from the listen queue,
      // so Open succeeds and the failure can only come later.
      if (!readsLater) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      int c = accept(l.fd, nullptr, nullptr);
      got = ReadAllFrom(c);
      close(c);
    });
    auto sink = Open(l.Uri("socket"));
    ASSERT_TRUE(sink);
    bool fed = Feed(*sink, data);
    bool finished = sink->Finish(true);
    printer.join();
    if (readsLater) {
      EXPECT_TRUE(fed && finished) << sink->Problem();
      EXPECT_EQ(got, data);
    } else {
      EXPECT_FALSE(fed && finished);
      EXPECT_NE(sink->Problem().find("took nothing for 1 s"), std::string::npos) << sink->Problem();
    }
  }
}

// An LPD daemon in the test: checks each subcommand, its ack and the files.
struct LpdServer {
  Listener l;
  std::string queue, control, controlName, dataName;
  std::vector<BYTE> data;
  // Empty as long as the sender kept to the protocol; a later fault overwrites an earlier one.
  std::string failure;
  // Set before Start, because the thread reads it. Any value but 0 refuses the queue, and the
  // thread then closes without expecting files.
  BYTE queueAnswer = 0;
  // Join it before reading the other fields, which the thread writes, and before the struct goes
  // away: destroying a joinable std::thread ends the program.
  std::thread thread;

  // Reads one byte at a time so that nothing after the newline is taken; the file body follows on
  // the same stream.
  static std::string Line(int c) {
    std::string s;
    char ch;
    while (read(c, &ch, 1) == 1 && ch != '\n') s += ch;
    return s;
  }
  static void Ack(int c, BYTE b = 0) { (void)!write(c, &b, 1); }

  void Start() {
    thread = std::thread([this] {
      int c = accept(l.fd, nullptr, nullptr);
      std::string first = Line(c);
      if (first.empty() || first[0] != 2) failure = "no receive-job command";
      queue = first.substr(1);
      Ack(c, queueAnswer);
      // Takes the control and data file in either order, told apart by the leading byte 2 or 3.
      for (int files = 0; files < 2 && !queueAnswer; ++files) {
        std::string sub = Line(c);
        if (sub.size() < 2 || (sub[0] != 2 && sub[0] != 3)) {
          failure = "bad subcommand";
          break;
        }
        size_t space = sub.find(' ');
        // The line is a command byte, the count, a space and the name. With "123457 dfA007..."
        // after the byte, the space is at index 7 and substr(1, 6) gives 123457.
        size_t count = std::stoul(sub.substr(1, space - 1));
        std::string name = sub.substr(space + 1);
        Ack(c);
        // One byte more than the count, for the zero that ends each file; it is checked and then
        // dropped, so the stored file has exactly count bytes.
        std::vector<BYTE> body = ReadAllFrom(c, count + 1);
        if (body.size() != count + 1 || body.back() != 0) failure = "file without its end byte";
        body.pop_back();
        if (sub[0] == 2) {
          controlName = name;
          control.assign(body.begin(), body.end());
        } else {
          dataName = name;
          data = body;
        }
        Ack(c);
      }
      close(c);
    });
  }
};

TEST_F(Ports, LpdQueueGetsControlAndDataFilesWithAcks) {
  LpdServer server;
  server.Start();
  auto data = Pattern(123457);
  auto sink = Open(server.l.Uri("lpd", "/office"));
  ASSERT_TRUE(sink);
  EXPECT_TRUE(Feed(*sink, data));
  EXPECT_TRUE(sink->Finish(true)) << sink->Problem();
  server.thread.join();
  EXPECT_EQ(server.failure, "");
  EXPECT_EQ(server.queue, "office");
  EXPECT_EQ(server.data, data);
  EXPECT_EQ(server.controlName.substr(0, 6), "cfA007");
  // Both names must agree after their first letter, cfA007... and dfA007..., which ties the data
  // file to its control file.
  EXPECT_EQ(server.dataName, "d" + server.controlName.substr(1));
  // The host name's newline cannot start a command of its own.
  EXPECT_EQ(server.control, "Hdesk_H_evil\nPalice\nJreport.pdf\nNreport.pdf\nl" + server.dataName + "\nU" +
                                server.dataName + "\n");

  LpdServer refusing;
  refusing.queueAnswer = 1;
  refusing.Start();
  std::string reason;
  // The refusal already shows when opening, before any data is fed, as the queue is asked for at
  // that point.
  EXPECT_FALSE(Open(refusing.l.Uri("lpd", "/nosuch"), &reason));
  refusing.thread.join();
  EXPECT_NE(reason.find("refused the queue"), std::string::npos) << reason;
}

TEST_F(Ports, FilePortWritesFilesAndFifos) {
  std::string dir = testroot::Fresh();
  auto data = Pattern(200000);
  auto sink = Open("file://" + dir + "/out.prn");
  ASSERT_TRUE(sink);
  EXPECT_TRUE(Feed(*sink, data));
  EXPECT_TRUE(sink->Finish(true));
  int fd = open((dir + "/out.prn").c_str(), O_RDONLY);
  EXPECT_EQ(ReadAllFrom(fd), data);
  close(fd);

  std::string fifo = dir + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<BYTE> got;
  // Opening a FIFO for reading blocks until a writer opens it, so the reader needs its own thread;
  // it sees end of stream once the sink closes the pipe.
  std::thread reader([&] {
    int r = open(fifo.c_str(), O_RDONLY);
    got = ReadAllFrom(r);
    close(r);
  });
  sink = Open("file://" + fifo);
  ASSERT_TRUE(sink);
  EXPECT_TRUE(Feed(*sink, data));
  EXPECT_TRUE(sink->Finish(true));
  reader.join();
  EXPECT_EQ(got, data);

  // A reader that leaves part way.
  std::thread leaver([&] {
    int r = open(fifo.c_str(), O_RDONLY);
    ReadAllFrom(r, 1000);
    close(r);
  });
  sink = Open("file://" + fifo);
  ASSERT_TRUE(sink);
  // 4 MiB is more than a pipe buffers, so the reader's leaving has to surface while feeding and
  // not only in Finish.
  EXPECT_FALSE(Feed(*sink, Pattern(4 << 20)));
  leaver.join();
  EXPECT_NE(sink->Problem().find("went away"), std::string::npos) << sink->Problem();
  sink->Finish(false);

  std::string reason;
  plat::PortLimits limits = plat::GetPortLimits();
  // Shortens the wait for a reader, since none will come in the next case.
  limits.connectTimeoutMs = 50;
  plat::SetPortLimits(limits);
  EXPECT_FALSE(Open("file://" + fifo, &reason));  // nobody reads
  EXPECT_NE(reason.find("nobody reads"), std::string::npos) << reason;
  EXPECT_FALSE(Open("file://relative/path", &reason));
}

TEST_F(Ports, UsbPrinterTakesBulkDataAndStallsAreCleared) {
  auto bus = std::make_shared<plat::SimulatedUsbBus>();
  plat::SetUsbTransport(bus);
  plat::UsbPrinterDevice dev{{0x1a2b, 0x0c0d, "SN1"}, "1-4"};
  bus->Attach(dev, {});
  bus->SetBulkChunk("1-4", 4096);
  // Two stalls in the middle of the job: the data must still arrive once and in order, with both
  // stalls cleared.
  bus->StallBulk("1-4", 2);
  auto data = Pattern(100000);
  std::string reason;
  // Vendor and product match the attached device but the serial does not, so it must not be taken
  // as a substitute.
  EXPECT_FALSE(Open("usb://1A2B:0C0D?serial=OTHER", &reason));
  EXPECT_NE(reason.find("attached"), std::string::npos) << reason;
  auto sink = Open("usb://1A2B:0C0D?serial=SN1");
  ASSERT_TRUE(sink);
  EXPECT_TRUE(Feed(*sink, data));
  EXPECT_TRUE(sink->Finish(true));
  EXPECT_EQ(bus->BulkData("1-4"), data);
  EXPECT_EQ(bus->StallsCleared("1-4"), 2);

  // An endpoint that stalls for good, and a printer unplugged mid-job.
  sink = Open("usb://1A2B:0C0D");
  ASSERT_TRUE(sink);
  bus->StallBulk("1-4", 1000);
  EXPECT_FALSE(Feed(*sink, data));
  EXPECT_NE(sink->Problem().find("stalling"), std::string::npos) << sink->Problem();
  // Drops the stalls still pending from the 1000, so that the next failure can only come from the
  // unplugging.
  bus->StallBulk("1-4", 0);
  sink = Open("usb://1A2B:0C0D");
  ASSERT_TRUE(sink);
  bus->Detach("1-4");
  EXPECT_FALSE(Feed(*sink, data));
  EXPECT_NE(sink->Problem().find("unplugged"), std::string::npos) << sink->Problem();
  // The transport is shared by the whole process; resetting it keeps the simulated bus out of
  // later tests.
  plat::SetUsbTransport(nullptr);
}

// A job through the spooler on a port that fails mid-job cannot go on: its
// later writes fail as cancelled, the driver's abort check on the job's
// engine device answers TRUE, and the job ends in error with the port's
// reason, never as printed.
TEST_F(Ports, SpoolerJobOnABrokenPortEndsInError) {
  Listener l;
  std::thread printer([&] {
    int c = accept(l.fd, nullptr, nullptr);
    ReadAllFrom(c, 2000);
    close(c);
  });
  // A bare printer on the port: no language monitor stands above it.
  HANDLE h = testprinter::Add(u"P", testprinter::TcpPort("127.0.0.1", PORT_PROTOCOL_RAWTCP, l.port));
  ASSERT_NE(h, nullptr);
  HDEV device = plat::EngCreateDevice(nullptr, 0);
  // Ties the engine device to the printer handle; through it EngCheckAbort, given only a surface,
  // can find the job's state.
  ASSERT_TRUE(plat::EngSetDevicePrinter(device, h));
  SURFOBJ surface{};
  surface.hdev = device;
  std::u16string name = u"doc";
  DOC_INFO_1W doc{name.data(), nullptr, nullptr};
  DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
  ASSERT_NE(id, 0u);
  EXPECT_FALSE(EngCheckAbort(&surface));
  auto data = Pattern(1 << 20);
  bool allWritten = true;
  // Up to 16 MiB, because the first writes may succeed from buffers after the printer has hung up;
  // the loop stops at the first failed write.
  for (int i = 0; i < 16 && allWritten; ++i) {
    DWORD written = 0;
    allWritten = WritePrinter(h, data.data(), static_cast<DWORD>(data.size()), &written);
  }
  printer.join();
  ASSERT_FALSE(allWritten);
  EXPECT_TRUE(EngCheckAbort(&surface)) << "the driver stops at its next check";
  DWORD written = 0;
  EXPECT_FALSE(WritePrinter(h, data.data(), 16, &written));
  EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
  EXPECT_FALSE(AbortPrinter(h)) << "a failed port makes a failed job, not a cancelled one";
  auto job = plat::FindJob(id);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->status, JOB_STATUS_ERROR);
  EXPECT_NE(job->problem.find("closed the connection"), std::string::npos) << job->problem;
  // AbortPrinter returned FALSE above but still ended the job on this handle, so the abort answer
  // is back to FALSE.
  EXPECT_FALSE(EngCheckAbort(&surface)) << "the handle's next job starts afresh";
  plat::EngDeleteDevice(device);
  ClosePrinter(h);
}

}  // namespace
