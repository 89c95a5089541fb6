// The language monitor as the spooler runs it: printers installed from a
// model get their jobs through the loaded monitor library, down to a USB
// port. Below the port stands either a recording USB device (exact bytes,
// scripted status) or the virtual printer on the shared simulated bus,
// driven with the quorlen command as a user would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <install/install.h>
#include <plat/codepage.h>
#include <plat/monitor.h>
#include <plat/portsink.h>
#include <plat/usb.h>
#include <plat/usb_bus.h>
#include <plat/jobs.h>
#include <stream_builder.h>
#include <support/misc.h>
#include <vprinter/vprinter.h>
#include <win/winbase.h>
#include <win/winspool.h>
#include <win/winspool_jobs.h>

#include "command_runner.h"
#include "loopback_listener.h"
#include "printer_fixture.h"
#include "test_root.h"
#include "wait_for.h"

namespace {

using testwait::WaitFor;

using sb::Bytes;
using Clock = std::chrono::steady_clock;

const BYTE kStatusRequest[17] = {0x0B, 0x05, 0x31, 0x00, 0xBF, ' ', 'L', 'M', ' ',
                                 '0',  '6',  '/',  '0',  '8',  '/', '1', '0'};
const std::string kCancel = "\033E\033%-12345X@PJL CANCEL\r\n@PJL EOJ\r\n\033%-12345X";

// A USB printer that keeps every job byte, answers status requests on
// bulk-in with the virtual printer's reply for its state, and can go to
// paper-out after some bytes, stop answering or be unplugged.
struct Device {
  std::mutex m;
  Bytes bulk;
  vprinter::PrinterState state;
  vprinter::PrinterConfig config;
  Bytes replies;
  size_t paperOutAt = 0;
  bool answer = true;
  bool unplugAt = false;  // unplugged, or (stuck) taking nothing, once the bulk has unplugAfter bytes
  bool stuck = false;
  size_t unplugAfter = 0;
  int statusRequests = 0;
  int opens = 0;
};

class Link : public plat::UsbPrinterLink {
 public:
  explicit Link(Device* d) : d_(d) {}
  DWORD VendorOut(BYTE, WORD, const BYTE*, DWORD) override { return ERROR_SUCCESS; }
  DWORD VendorIn(BYTE, WORD, BYTE*, DWORD, DWORD* got) override {
    *got = 0;
    return ERROR_SUCCESS;
  }
  DWORD BulkOut(const BYTE* data, DWORD size, DWORD, DWORD* sent) override {
    std::lock_guard l(d_->m);
    *sent = 0;
    if (d_->unplugAt && d_->bulk.size() >= d_->unplugAfter) {
      return d_->stuck ? ERROR_SEM_TIMEOUT : ERROR_DEVICE_NOT_CONNECTED;
    }
    if (size == sizeof kStatusRequest && std::memcmp(data, kStatusRequest, size) == 0) {
      ++d_->statusRequests;
      if (d_->answer) {
        Bytes r = vprinter::StatusReply(d_->state, d_->config, 2);
        d_->replies.insert(d_->replies.end(), r.begin(), r.end());
      }
    } else {
      d_->bulk.insert(d_->bulk.end(), data, data + size);
      if (d_->paperOutAt && d_->bulk.size() >= d_->paperOutAt) {
        d_->state.condition = vprinter::Condition::kPaperOut;
        d_->paperOutAt = 0;
      }
    }
    *sent = size;
    return ERROR_SUCCESS;
  }
  DWORD BulkIn(BYTE* data, DWORD size, DWORD, DWORD* got) override {
    std::lock_guard l(d_->m);
    *got = 0;
    if (d_->replies.empty()) return ERROR_SEM_TIMEOUT;
    DWORD n = std::min<DWORD>(size, static_cast<DWORD>(d_->replies.size()));
    std::memcpy(data, d_->replies.data(), n);
    d_->replies.erase(d_->replies.begin(), d_->replies.begin() + n);
    *got = n;
    return ERROR_SUCCESS;
  }

 private:
  Device* d_;
};

class OneDevice : public plat::UsbTransport {
 public:
  explicit OneDevice(Device* d) : d_(d) {}
  std::vector<plat::UsbPrinterDevice> Printers() override {
    plat::UsbPrinterDevice p;
    p.identity = {0x3F1A, 0x0105, "REC1"};
    p.location = "9-1";
    return {p};
  }
  std::unique_ptr<plat::UsbPrinterLink> Open(const plat::UsbPrinterDevice&, DWORD* error) override {
    *error = ERROR_SUCCESS;
    std::lock_guard l(d_->m);
    ++d_->opens;
    return std::make_unique<Link>(d_);
  }

 private:
  Device* d_;
};

std::u16string ExchangePath() {
  WCHAR path[MAX_PATH + 1] = {};
  MISC_GetPathName(path, MAX_PATH, PATH_SHARED_DOCS | PATH_EXCHANGE_INI);
  return path;
}

std::string Ini(const char16_t* section, const char16_t* key) {
  WCHAR buf[512] = {};
  GetPrivateProfileStringW(section, key, u"<none>", buf, 512, ExchangePath().c_str());
  return plat::ToUtf8(buf);
}

// Waits up to seconds for the condition.
// A virtual USB printer of the model served by a thread of the test on the
// simulated bus; stopped when it goes out of scope, also after a failed
// assertion. Options (a script) may be set before Start.
class BusPrinter {
 public:
  BusPrinter(const char* model, const std::string& serial, const std::string& outputDir) {
    std::string error;
    auto config = vprinter::ConfigForModel(model, &error);
    if (!config) ADD_FAILURE() << error;
    ok_ = config.has_value();
    if (ok_) o.config = *config;
    o.outputDir = outputDir;
    o.usb = true;
    o.usbSerial = serial;
    o.stop = &stop_;
  }
  ~BusPrinter() { Stop(); }
  // Starts serving; true once its socket is on the bus.
  bool Start() {
    if (!ok_) return false;
    thread_ = std::thread([this] { served_ = vprinter::Serve(o); });
    return WaitFor([&] { return std::filesystem::exists(plat::UsbBusSocketPath(o.usbSerial)); }, 5);
  }
  std::string Uri() const { return vprinter::UsbDeviceUri(o.config, o.usbSerial); }
  // Stops serving; what the printer answered (empty when all went well).
  std::string Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return served_;
  }

  vprinter::ServeOptions o;

 private:
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::string served_;
};

// The driver the printer is installed with.
std::string DriverOf(const std::u16string& printer) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) return {};
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  std::string driver;
  if (needed && GetPrinterW(h, 2, buf.data(), needed, &needed)) {
    driver = plat::ToUtf8(reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pDriverName);
  }
  ClosePrinter(h);
  return driver;
}

struct JobResult {
  DWORD id = 0;
  bool writesOk = true;
  DWORD writeError = 0;
  bool ended = false;
  DWORD endError = 0;
};

// One job as an application's spooler job: the stream in writes of chunk
// bytes, then its end. startedId is set as soon as the job exists.
JobResult RunJob(const std::u16string& printer, const Bytes& stream, size_t chunk,
                 std::atomic<DWORD>* startedId = nullptr) {
  JobResult r;
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) return r;
  std::u16string doc = u"report", type = u"RAW";
  DOC_INFO_1W info{doc.data(), nullptr, type.data()};
  r.id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&info));
  if (startedId) *startedId = r.id;
  if (r.id) {
    for (size_t at = 0; at < stream.size();) {
      DWORD n = static_cast<DWORD>(std::min(chunk, stream.size() - at)), written = 0;
      if (!WritePrinter(h, stream.data() + at, n, &written)) {
        r.writesOk = false;
        r.writeError = GetLastError();
        break;
      }
      at += written;
    }
    r.ended = EndDocPrinter(h);
    if (!r.ended) r.endError = GetLastError();
  }
  ClosePrinter(h);
  return r;
}

class SpoolerMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUORLEN_LIB_DIR", QUORLEN_LIB_DIR, 1);
    plat::PortLimits limits;
    limits.ioTimeoutMs = 3000;
    limits.readTimeoutMs = 100;
    plat::SetPortLimits(limits);
  }
  void TearDown() override { plat::SetUsbTransport(nullptr); }
  void UseRecordingDevice() {
    device_.config.trays = 2;
    plat::SetUsbTransport(std::make_shared<OneDevice>(&device_));
    HANDLE h = testprinter::Install(u"Desk", "ql2200dn", "usb://3f1a:0105?serial=REC1");
    if (h) ClosePrinter(h);
  }
  Bytes Bulk() {
    std::lock_guard l(device_.m);
    return device_.bulk;
  }
  Device device_;
};

// Every model but the fax one names the monitor; the spooler finds it
// through the driver. The fax form of the stream has no PJL header for the
// monitor to recognise, so the fax model goes without it.
TEST_F(SpoolerMonitor, ModelsNameTheMonitor) {
  for (std::string model : {"ql2200dn", "ql1900lp", "ql2600tc", "ql3100fx", "ql4200"}) {
    std::u16string name = plat::FromUtf8("P " + model);
    HANDLE h = testprinter::Install(name, model);
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    EXPECT_EQ(plat::PrinterMonitor(plat::ToUtf8(name)), model == "ql3100fx" ? u"" : u"Quorlen Language Monitor")
        << model;
  }
  // A library named by a path is never loaded.
  EXPECT_FALSE(plat::AddLanguageMonitor(u"Other", "/tmp/liblangmon.so"));
  EXPECT_FALSE(plat::AddLanguageMonitor(u"Other", "../liblangmon.so"));
}

// Bytes in = bytes out through the loaded monitor, plus its queue block; the
// monitor asked the printer for its status before the units.
TEST_F(SpoolerMonitor, BytesInEqualBytesOutOnUsb) {
  UseRecordingDevice();
  sb::JobSpec five = sb::TwoPageJob();
  for (unsigned s = 3; s <= 5; ++s) five.pages.push_back(sb::RandomPage(256, 96, s));
  std::vector<std::pair<const char*, sb::JobSpec>> jobs = {
      {"two pages", sb::TwoPageJob()}, {"encrypted", sb::TwoPageJob(2, true)}, {"five pages", five}};
  for (const auto& [label, spec] : jobs) {
    SCOPED_TRACE(label);
    {
      std::lock_guard l(device_.m);
      device_.bulk.clear();
      device_.statusRequests = 0;
    }
    Bytes stream = sb::Job(spec);
    JobResult r = RunJob(u"Desk", stream, 1000);
    ASSERT_TRUE(r.id && r.writesOk && r.ended) << r.writeError << " " << r.endError;
    std::string block = sb::kUel + "@PJL SET SPOOLERJOB = 000\r\n" + sb::kUel;
    Bytes want = stream;
    want.insert(want.end(), block.begin(), block.end());
    EXPECT_EQ(Bulk(), want);
    // Job header, each page, the job end.
    EXPECT_EQ(device_.statusRequests, static_cast<int>(spec.pages.size()) + 2);
    auto job = plat::FindJob(r.id);
    ASSERT_TRUE(job);
    EXPECT_EQ(plat::JobStatusText(job->status), "printed");
  }
  EXPECT_EQ(Ini(u"Job Information", u"LMRun"), "0");
  EXPECT_EQ(Ini(u"Printer Information", u"Message"), "1026");
}

// The monitor never stands above the spooler's own job file (the job of a
// printer whose port names no device); on a file port it passes the job
// straight through and adds nothing.
TEST_F(SpoolerMonitor, FilePortPassesStraightThrough) {
  std::string path = testroot::Root() + "/out.prn";
  HANDLE h = testprinter::Install(u"Filed", "ql2200dn", "file://" + path);
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  HANDLE spooled = testprinter::Add(u"Spooled", u"FILE:", PRINTER_ATTRIBUTE_LOCAL, plat::FromUtf8(DriverOf(u"Filed")));
  ASSERT_NE(spooled, nullptr);
  ClosePrinter(spooled);
  ASSERT_FALSE(plat::PrinterMonitor("Spooled").empty());
  Bytes stream = sb::Job(sb::TwoPageJob());
  JobResult kept = RunJob(u"Spooled", stream, 4096);
  ASSERT_TRUE(kept.id && kept.writesOk && kept.ended);
  EXPECT_EQ(Ini(u"Job Information", u"LMRun"), "<none>");
  JobResult r = RunJob(u"Filed", stream, 4096);
  ASSERT_TRUE(r.id && r.writesOk && r.ended);
  EXPECT_EQ(Ini(u"Job Information", u"LMRun"), "0");
  for (const std::string& file : {path, plat::JobDataPath(kept.id)}) {
    std::ifstream f(file, std::ios::binary);
    Bytes got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, stream) << file;
  }
}

// Cancelled while held: the job ends as deleted and the printer gets the
// cancel sequence after the units it had.
TEST_F(SpoolerMonitor, CancelDuringHoldSendsTheCancelSequence) {
  UseRecordingDevice();
  sb::JobSpec spec = sb::TwoPageJob();
  spec.pages.push_back(sb::RandomPage(256, 96, 3));
  Bytes stream = sb::Job(spec);
  size_t afterTwo = sb::Header(spec).size() + sb::PageRecord(spec, spec.pages[0]).size() +
                    sb::PageRecord(spec, spec.pages[1]).size();
  device_.paperOutAt = afterTwo;
  std::atomic<DWORD> id{0};
  JobResult r;
  std::thread app([&] { r = RunJob(u"Desk", stream, stream.size(), &id); });
  ASSERT_TRUE(WaitFor([&] { return Ini(u"Printer Information", u"Status") == "270|"; }));
  auto status = testcmd::Run("quorlen", {"printer", "status", "Desk"});
  EXPECT_EQ(status.rc, 0) << status.err;
  EXPECT_NE(status.out.find("held = yes"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("code = 270 main tray out of paper"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("job = " + std::to_string(id.load())), std::string::npos) << status.out;
  auto cancel = testcmd::Run("quorlen", {"job", "cancel", std::to_string(id.load())});
  EXPECT_EQ(cancel.rc, 0) << cancel.err;
  app.join();
  EXPECT_FALSE(r.writesOk);
  EXPECT_EQ(r.writeError, ERROR_PRINT_CANCELLED);
  Bytes want(stream.begin(), stream.begin() + static_cast<long>(afterTwo));
  want.insert(want.end(), kCancel.begin(), kCancel.end());
  EXPECT_EQ(Bulk(), want);
  auto job = plat::FindJob(r.id);
  ASSERT_TRUE(job);
  EXPECT_EQ(plat::JobStatusText(job->status), "cancelled");
  EXPECT_EQ(Ini(u"Job Information", u"LMRun"), "0");
}

// Two applications print to one port at once: the second job waits for the
// first and each reaches the printer whole, one after the other.
TEST_F(SpoolerMonitor, TwoJobsOnOnePortAreSerialised) {
  UseRecordingDevice();
  sb::JobSpec a = sb::TwoPageJob(), b = sb::TwoPageJob(4);
  b.tag = "Job2";
  Bytes sa = sb::Job(a), sb2 = sb::Job(b);
  JobResult ra, rb;
  std::thread one([&] { ra = RunJob(u"Desk", sa, 777); });
  std::thread two([&] { rb = RunJob(u"Desk", sb2, 555); });
  one.join();
  two.join();
  ASSERT_TRUE(ra.ended && rb.ended);
  Bytes bulk = Bulk();
  auto find = [&](const Bytes& s) { return std::search(bulk.begin(), bulk.end(), s.begin(), s.end()); };
  EXPECT_NE(find(sa), bulk.end());
  EXPECT_NE(find(sb2), bulk.end());
  // Both streams and a queue block each, nothing interleaved.
  EXPECT_EQ(bulk.size(), sa.size() + sb2.size() + 2 * (2 * sb::kUel.size() + 27));
}

// The monitor's documents take turns across processes too (they share one
// exchange file): while another process holds the turn, a job waits.
TEST_F(SpoolerMonitor, AnotherProcessesDocumentHoldsTheTurn) {
  UseRecordingDevice();
  std::string lock = testroot::Root() + "/locks/monitor-QUORLEN_LANGUAGE_MONITOR.lock";
  std::filesystem::create_directories(testroot::Root() + "/locks");
  int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);  // an open file of its own: as another process
  Bytes stream = sb::Job(sb::TwoPageJob());
  JobResult r;
  std::thread app([&] { r = RunJob(u"Desk", stream, 4096); });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_TRUE(Bulk().empty());
  close(fd);
  app.join();
  EXPECT_TRUE(r.writesOk && r.ended);
  EXPECT_GE(Bulk().size(), stream.size());
}

// A job waiting for its turn has not opened the port yet, and a cancel
// ends it there, without waiting for the job that holds the turn.
TEST_F(SpoolerMonitor, WaitingJobOpensNoPortAndCanBeCancelled) {
  UseRecordingDevice();
  std::string lock = testroot::Root() + "/locks/monitor-QUORLEN_LANGUAGE_MONITOR.lock";
  std::filesystem::create_directories(testroot::Root() + "/locks");
  int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  Bytes stream = sb::Job(sb::TwoPageJob());
  JobResult r;
  std::thread app([&] { r = RunJob(u"Desk", stream, 4096); });
  ASSERT_TRUE(WaitFor([] { return plat::FindJob(1).has_value(); }, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    std::lock_guard l(device_.m);
    EXPECT_EQ(device_.opens, 0);
  }
  auto cancel = testcmd::Run("quorlen", {"job", "cancel", "1"});
  EXPECT_EQ(cancel.rc, 0) << cancel.err;
  app.join();  // the turn is still held here
  close(fd);
  EXPECT_EQ(r.id, 0u);
  auto job = plat::FindJob(1);
  ASSERT_TRUE(job);
  EXPECT_EQ(plat::JobStatusText(job->status), "cancelled");
  EXPECT_NE(job->problem.find("cancelled while it waited"), std::string::npos) << job->problem;
  EXPECT_TRUE(Bulk().empty());
  std::lock_guard l(device_.m);
  EXPECT_EQ(device_.opens, 0);
}

// A job printed to a file (`quorlen print --output`) has no monitor above
// it, so it never waits for the monitor's turn, held here as by a job of
// another process.
TEST_F(SpoolerMonitor, JobToAFileDoesNotWaitForTheTurn) {
  HANDLE h = testprinter::Install(u"Held", "ql2200dn", "usb://3f1a:0105?serial=ELSEWHERE");
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  std::string lock = testroot::Root() + "/locks/monitor-QUORLEN_LANGUAGE_MONITOR.lock";
  std::filesystem::create_directories(testroot::Root() + "/locks");
  int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  std::string doc = testroot::Root() + "/note.txt", out = testroot::Root() + "/note.prn";
  std::ofstream(doc) << "to a file\n";
  std::atomic<bool> done{false};
  testcmd::Result print;
  std::thread app([&] {
    print = testcmd::Run("quorlen", {"print", doc, "--printer", "Held", "--output", out});
    done = true;
  });
  EXPECT_TRUE(WaitFor([&] { return done.load(); }, 30));
  close(fd);  // a job that waits after all gets its turn now, and the test ends
  app.join();
  EXPECT_EQ(print.rc, 0) << print.err;
  EXPECT_GT(std::filesystem::file_size(out), 0u);
}

// A port that cannot be opened ends its job with the port's reason and
// gives the turn back: the next job prints.
TEST_F(SpoolerMonitor, PortThatCannotOpenGivesTheTurnBack) {
  UseRecordingDevice();
  HANDLE h = testprinter::Install(u"Gone", "ql2200dn", "usb://3f1a:0105?serial=NOPE");
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  Bytes stream = sb::Job(sb::TwoPageJob());
  JobResult gone = RunJob(u"Gone", stream, 4096);
  EXPECT_EQ(gone.id, 0u);
  auto job = plat::FindJob(1);
  ASSERT_TRUE(job);
  EXPECT_EQ(plat::JobStatusText(job->status), "error");
  EXPECT_NE(job->problem.find("is attached"), std::string::npos) << job->problem;
  std::string lock = testroot::Root() + "/locks/monitor-QUORLEN_LANGUAGE_MONITOR.lock";
  int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
  JobResult r = RunJob(u"Desk", stream, 4096);
  EXPECT_TRUE(r.id && r.writesOk && r.ended);
  EXPECT_GE(Bulk().size(), stream.size());
}

// A printer that stops answering the status request does not hold the job;
// one that goes away, or stops taking data, ends it as failed, with the
// reason, within the port's time-out.
TEST_F(SpoolerMonitor, SilentOrVanishedPrinter) {
  UseRecordingDevice();
  device_.answer = false;
  Bytes stream = sb::Job(sb::TwoPageJob());
  JobResult r = RunJob(u"Desk", stream, 4096);
  EXPECT_TRUE(r.writesOk && r.ended);
  EXPECT_EQ(Bulk().size(), stream.size() + 2 * sb::kUel.size() + 27);

  {
    std::lock_guard l(device_.m);
    device_.bulk.clear();
    device_.answer = true;
    device_.unplugAt = true;
    device_.unplugAfter = 100;
  }
  auto start = Clock::now();
  r = RunJob(u"Desk", stream, 4096);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
  EXPECT_FALSE(r.writesOk && r.ended);
  auto job = plat::FindJob(r.id);
  ASSERT_TRUE(job);
  EXPECT_EQ(plat::JobStatusText(job->status), "error");
  EXPECT_NE(job->problem.find("unplugged"), std::string::npos) << job->problem;

  {
    std::lock_guard l(device_.m);
    device_.bulk.clear();
    device_.stuck = true;
  }
  start = Clock::now();
  r = RunJob(u"Desk", stream, 4096);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
  EXPECT_FALSE(r.writesOk && r.ended);
  job = plat::FindJob(r.id);
  ASSERT_TRUE(job);
  EXPECT_EQ(plat::JobStatusText(job->status), "error");
  EXPECT_NE(job->problem.find("took nothing for 3 s"), std::string::npos) << job->problem;
}

// Raw TCP is two-way: a capability request job to a network printer is
// answered by the printer on the job's connection and lands in the
// exchange file.
TEST_F(SpoolerMonitor, CapabilityRequestOverRawTcp) {
  vprinter::ServeOptions o;
  std::string error;
  auto config = vprinter::ConfigForModel("ql2200dn", &error);
  ASSERT_TRUE(config) << error;
  o.config = *config;
  o.outputDir = testroot::Root() + "/tcp-pages";
  o.listen = "127.0.0.1:0";
  std::atomic<bool> stop{false};
  o.stop = &stop;
  std::promise<std::string> listening;
  o.context = &listening;
  o.ready = [](void* promise, const std::string& jobs, const std::string&) {
    static_cast<std::promise<std::string>*>(promise)->set_value(jobs);
  };
  std::thread printer([&] { vprinter::Serve(o); });
  auto listened = listening.get_future();
  ASSERT_EQ(listened.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  std::string address = listened.get();
  HANDLE h = testprinter::Install(u"Net", "ql2200dn", "socket://" + address);
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  std::string request = "\033%-12345X@PJL\r\n@PJL INFO CONFIG\r\n\033%-12345X";
  JobResult r = RunJob(u"Net", Bytes(request.begin(), request.end()), request.size());
  EXPECT_TRUE(r.writesOk && r.ended);
  EXPECT_EQ(Ini(u"Printer Capability", u"PPM"), std::to_string(o.config.ppm) + "|");
  EXPECT_NE(Ini(u"Printer Capability", u"PAPER"), "<none>");
  stop = true;
  printer.join();
}

// The bus shows the printers that run: a socket left by a stopped one is
// passed over, and a second printer with a serial number in use is refused.
TEST(VirtualUsbBus, RunningPrintersOnly) {
  std::filesystem::create_directories(plat::UsbBusFolder());
  { std::ofstream(plat::UsbBusFolder() + "GONE.sock") << ""; }
  BusPrinter printer("ql4200", "BUS1", testroot::Root() + "/bus-pages");
  ASSERT_TRUE(printer.Start());
  auto devices = plat::UsbBusTransport().Printers();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].identity.serialNumber, "BUS1");
  EXPECT_EQ(devices[0].identity.vendorId, vprinter::kUsbVendor);
  EXPECT_EQ(devices[0].identity.productId, printer.o.config.usbProduct);
  // The platform's own list has it too, beside whatever libusb finds.
  bool listed = false;
  for (const auto& d : plat::CurrentUsbTransport()->Printers()) listed |= d.identity.serialNumber == "BUS1";
  EXPECT_TRUE(listed);
  vprinter::ServeOptions twin = printer.o;
  std::atomic<bool> stopTwin{true};
  twin.stop = &stopTwin;
  EXPECT_NE(vprinter::Serve(twin).find("runs already"), std::string::npos);
  printer.Stop();
  EXPECT_FALSE(std::filesystem::exists(plat::UsbBusSocketPath("BUS1")));
  EXPECT_TRUE(plat::UsbBusTransport().Printers().empty());
}

// As a real device's interface, the virtual USB printer serves one open at
// a time: a second open is refused as busy while the device stays listed,
// and succeeds once the first is closed.
TEST(VirtualUsbBus, OneOpenAtATime) {
  BusPrinter printer("ql2200dn", "CLAIM1", testroot::Root() + "/claim-pages");
  ASSERT_TRUE(printer.Start());
  auto devices = plat::UsbBusTransport().Printers();
  ASSERT_EQ(devices.size(), 1u);
  DWORD e = 0;
  auto first = plat::UsbBusTransport().Open(devices[0], &e);
  EXPECT_TRUE(first) << e;
  auto second = plat::UsbBusTransport().Open(devices[0], &e);
  EXPECT_FALSE(second);
  EXPECT_EQ(e, ERROR_BUSY);
  EXPECT_EQ(plat::UsbBusTransport().Printers().size(), 1u);
  first.reset();
  EXPECT_TRUE(WaitFor([&] { return plat::UsbBusTransport().Open(devices[0], &e) != nullptr; }, 5)) << e;
}

// The whole way a user sees it: the virtual printer as a USB printer runs out
// of paper after page 2 of 5; the job holds before page 3, the exchange file
// and `quorlen printer status` show it, and once the printer has paper again
// `quorlen job continue` lets the rest through.
TEST_F(SpoolerMonitor, HoldAndContinueWithTheVirtualUsbPrinter) {
  std::string out = testroot::Root() + "/pages";
  BusPrinter printer("ql2200dn", "VPTEST", out);
  std::string error;
  auto script = vprinter::ParseScript("page 2 paper-out\n", &error);
  ASSERT_TRUE(script) << error;
  printer.o.script = *script;
  ASSERT_TRUE(printer.Start());
  std::string uri = printer.Uri();
  HANDLE h = testprinter::Install(u"Office", "ql2200dn", uri);
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  // Another process finds the device on the bus: the capability query's
  // vendor request is answered.
  auto caps = testcmd::Run("quorlen", {"capability", "query", "Office"});
  EXPECT_EQ(caps.rc, 0) << caps.err;
  EXPECT_NE(caps.out.find("PPM = " + std::to_string(printer.o.config.ppm)), std::string::npos) << caps.out;

  sb::JobSpec spec = sb::TwoPageJob();
  for (unsigned s = 3; s <= 5; ++s) spec.pages.push_back(sb::RandomPage(256, 96, s));
  Bytes stream = sb::Job(spec);
  std::atomic<DWORD> id{0};
  JobResult r;
  std::thread app([&] { r = RunJob(u"Office", stream, stream.size(), &id); });
  ASSERT_TRUE(WaitFor([&] { return Ini(u"Printer Information", u"Status") == "270|"; }));
  EXPECT_EQ(Ini(u"Printer Information", u"Message"), "1027");
  auto status = testcmd::Run("quorlen", {"printer", "status", "Office"});
  EXPECT_NE(status.out.find("held = yes"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("job = " + std::to_string(id.load())), std::string::npos) << status.out;
  // Still held: only two pages were printed.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  auto state = testcmd::Run("quorlen", {"virtual-printer", "state", uri});
  EXPECT_NE(state.out.find("pages = 2"), std::string::npos) << state.out;
  // Paper in, then the user's continue.
  auto ready = testcmd::Run("quorlen", {"virtual-printer", "state", uri, "ready"});
  EXPECT_EQ(ready.rc, 0) << ready.err;
  auto cont = testcmd::Run("quorlen", {"job", "continue", std::to_string(id.load())});
  EXPECT_EQ(cont.rc, 0) << cont.err;
  app.join();
  EXPECT_TRUE(r.writesOk && r.ended) << r.writeError << " " << r.endError;
  EXPECT_EQ(Ini(u"Printer Information", u"ContinuePrint"), "0");
  EXPECT_EQ(Ini(u"Printer Information", u"Message"), "1026");
  ASSERT_TRUE(WaitFor([&] {
    auto s = testcmd::Run("quorlen", {"virtual-printer", "state", uri});
    return s.out.find("pages = 5") != std::string::npos && s.out.find("active = no") != std::string::npos;
  }));
  EXPECT_EQ(printer.Stop(), "");
  int pngs = 0;
  for (const auto& e : std::filesystem::directory_iterator(out)) pngs += e.path().extension() == ".png";
  EXPECT_EQ(pngs, 5);
  // A job that is not on the monitor cannot be continued.
  auto again = testcmd::Run("quorlen", {"job", "continue", std::to_string(id.load())});
  EXPECT_EQ(again.rc, 1);
}

// Jobs of two `quorlen print` processes and one of the test itself reach
// one virtual USB printer at the same moment. The printer, as a real device,
// serves one open at a time: each job waits for the monitor's turn before it
// opens the port and closes the port before the next one's turn, so all
// three print, whole and one after the other.
TEST_F(SpoolerMonitor, JobsOfSeveralProcessesTakeTurnsOnOneUsbPrinter) {
  std::string out = testroot::Root() + "/turn-pages";
  BusPrinter printer("ql2200dn", "TURNS", out);
  ASSERT_TRUE(printer.Start());
  std::string uri = printer.Uri();
  HANDLE h = testprinter::Install(u"Shared", "ql2200dn", uri);
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  std::vector<std::string> docs;
  for (const char* text : {"first job\n", "second job\n"}) {
    docs.push_back(testroot::Root() + "/doc" + std::to_string(docs.size()) + ".txt");
    std::ofstream(docs.back()) << text;
  }

  // The turn is held here while the jobs start, as by a job of another
  // process, so that all three are under way together when it is given up.
  std::string lock = testroot::Root() + "/locks/monitor-QUORLEN_LANGUAGE_MONITOR.lock";
  std::filesystem::create_directories(testroot::Root() + "/locks");
  int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  testcmd::Result prints[2];
  std::vector<std::thread> apps;
  for (int i = 0; i < 2; ++i) {
    // On the default paper, which the virtual printer's trays hold.
    apps.emplace_back([&, i] { prints[i] = testcmd::Run("quorlen", {"print", docs[i], "--printer", "Shared"}); });
  }
  sb::JobSpec spec = sb::TwoPageJob();
  for (auto& page : spec.pages) page.paper = vprinter::LoadedPaper(printer.o.config);
  Bytes stream = sb::Job(spec);
  JobResult own;
  apps.emplace_back([&] { own = RunJob(u"Shared", stream, 4096); });
  // All three jobs exist (their ids are 1 to 3 on a fresh root) and wait.
  EXPECT_TRUE(WaitFor([] { return plat::FindJob(1) && plat::FindJob(2) && plat::FindJob(3); }, 30));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  close(fd);
  for (auto& t : apps) t.join();
  for (const auto& p : prints) EXPECT_EQ(p.rc, 0) << p.err;
  EXPECT_TRUE(own.writesOk && own.ended) << own.writeError << " " << own.endError;

  ASSERT_TRUE(WaitFor([&] {
    auto s = testcmd::Run("quorlen", {"virtual-printer", "state", uri});
    return s.out.find("jobs = 3") != std::string::npos && s.out.find("active = no") != std::string::npos;
  }));
  auto state = testcmd::Run("quorlen", {"virtual-printer", "state", uri});
  EXPECT_NE(state.out.find("pages = 4"), std::string::npos) << state.out;
  EXPECT_NE(state.out.find("connections = 3"), std::string::npos) << state.out;
  EXPECT_EQ(printer.Stop(), "");
  // Each job decoded whole on its own open of the device: every page, the
  // trailer, nothing the decoder found wrong.
  std::vector<int> pages;
  for (int job = 1; job <= 3; ++job) {
    char name[32];
    std::snprintf(name, sizeof name, "/job%03d-copy1.txt", job);
    std::ifstream f(out + name);
    std::string summary((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(summary.find("trailer = yes"), std::string::npos) << name << "\n" << summary;
    EXPECT_NE(summary.find("\nfindings = 0\n"), std::string::npos) << name << "\n" << summary;
    auto at = summary.find("\npages = ");
    pages.push_back(at == std::string::npos ? -1 : std::atoi(summary.c_str() + at + 9));
  }
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, (std::vector<int>{1, 1, 2}));
}

// ---- a printer in trouble ----------------------------------------------------------

// The moment the printer's trouble begins, as the application writes its job.
enum class Moment { kBeforeJob, kInHeader, kBetweenPages, kInLastPage };

struct TroubleCase {
  const char* state;  // the virtual printer's state word
  const char* named;  // what `quorlen printer status` says of it
  Moment moment;
  bool cancel;  // the user cancels the held job instead of continuing it
};

void PrintTo(const TroubleCase& k, std::ostream* os) { *os << k.state << " " << static_cast<int>(k.moment); }

std::string TroubleName(const ::testing::TestParamInfo<TroubleCase>& info) {
  static const char* kMoments[] = {"BeforeTheJob", "InTheHeader", "BetweenPages", "InTheLastPage"};
  std::string name;
  for (const char* c = info.param.state; *c; ++c) name += *c == '-' ? '_' : *c;
  return name + "_" + kMoments[static_cast<int>(info.param.moment)] + (info.param.cancel ? "_Cancelled" : "_Continued");
}

std::vector<TroubleCase> TroubleCases() {
  std::vector<TroubleCase> cases;
  for (auto [state, named] : {std::pair{"paper-out", "out of paper"}, std::pair{"paper-jam", "paper jam"},
                              std::pair{"cover-open", "cover open"}}) {
    for (Moment m : {Moment::kBeforeJob, Moment::kInHeader, Moment::kBetweenPages, Moment::kInLastPage}) {
      for (bool cancel : {false, true}) cases.push_back({state, named, m, cancel});
    }
  }
  return cases;
}

// The pages the virtual printer has printed, from its control answer.
int PrintedPages(const std::string& uri, bool* active = nullptr) {
  auto s = testcmd::Run("quorlen", {"virtual-printer", "state", uri});
  if (active) *active = s.out.find("active = yes") != std::string::npos;
  size_t at = s.out.find("pages = ");
  return at == std::string::npos ? -1 : std::atoi(s.out.c_str() + at + 8);
}

// The PNG files of a folder, by content (names aside), sorted.
std::vector<std::string> Pngs(const std::string& dir) {
  std::vector<std::string> files;
  if (!std::filesystem::exists(dir)) return files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".png") continue;
    std::ifstream f(e.path(), std::ios::binary);
    files.emplace_back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The PNG pages the printer of config prints from the stream, decoded
// straight from it into folder name of the test's root: what a job must
// print whatever held it on the way.
std::vector<std::string> ReferencePngs(const vprinter::PrinterConfig& config, const Bytes& stream,
                                       const std::string& name) {
  std::string reference = testroot::Root() + "/" + name;
  std::filesystem::create_directories(reference);
  vprinter::JobSink sink(reference, config, 1);
  streamdecode::Decoder d;
  streamdecode::Init(&d, config.decode, sink.Callbacks());
  streamdecode::Feed(&d, stream.data(), stream.size());
  streamdecode::End(&d);
  return Pngs(reference);
}

class PrinterTrouble : public SpoolerMonitor, public ::testing::WithParamInterface<TroubleCase> {};

// A default job (the printer picks the tray) of three pages on the virtual
// USB printer whose trouble begins at the case's moment: the job holds
// before its next page, `quorlen printer status` shows it held and why,
// nothing prints meanwhile; then either the user continues and paper is
// loaded, and every page prints bit for bit as the stream carries it, or
// the user cancels and nothing more prints.
TEST_P(PrinterTrouble, HoldsUntilContinuedOrCancelled) {
  const TroubleCase& k = GetParam();
  std::string out = testroot::Root() + "/pages";
  BusPrinter printer("ql2200dn", "TROUBLE", out);
  ASSERT_TRUE(printer.Start());
  std::string uri = printer.Uri();
  HANDLE h = testprinter::Install(u"Office", "ql2200dn", uri);
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);

  sb::JobSpec spec = sb::TwoPageJob();
  spec.autoSelect = true;
  spec.pages.push_back(sb::RandomPage(256, 96, 3));
  for (auto& page : spec.pages) page.paper = vprinter::LoadedPaper(printer.o.config);
  Bytes stream = sb::Job(spec);
  std::string text(stream.begin(), stream.end());
  size_t headerEnd = text.find("@PJL ENTER LANGUAGE=TXGDI\r\n") + 27;
  size_t page2 = text.find("\033EGDI", headerEnd + 1), page3 = text.find("\033EGDI", page2 + 1);
  ASSERT_NE(page3, std::string::npos);
  struct Split {
    size_t at;
    int printedBefore;
  } split = k.moment == Moment::kBeforeJob      ? Split{0, 0}
            : k.moment == Moment::kInHeader     ? Split{headerEnd - 40, 0}
            : k.moment == Moment::kBetweenPages ? Split{page2, 1}
                                                : Split{page3 + 100, 2};

  auto setState = [&](const char* word) {
    auto r = testcmd::Run("quorlen", {"virtual-printer", "state", uri, word});
    EXPECT_EQ(r.rc, 0) << r.err;
  };
  if (k.moment == Moment::kBeforeJob) setState(k.state);
  std::atomic<DWORD> id{0};
  std::atomic<bool> firstWritten{false}, goOn{false};
  JobResult r;
  std::thread app([&] {
    HANDLE p = nullptr;
    if (!OpenPrinterW(u"Office", &p, nullptr)) return;
    std::u16string doc = u"report", type = u"RAW";
    DOC_INFO_1W info{doc.data(), nullptr, type.data()};
    r.id = id = StartDocPrinterW(p, 1, reinterpret_cast<BYTE*>(&info));
    for (size_t at = 0; r.id && r.writesOk && at < stream.size();) {
      size_t end = at < split.at ? split.at : stream.size();
      DWORD written = 0;
      if (!WritePrinter(p, stream.data() + at, static_cast<DWORD>(end - at), &written)) {
        r.writesOk = false;
        r.writeError = GetLastError();
      }
      at += written;
      if (at == split.at) {
        firstWritten = true;
        while (!goOn) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    r.ended = r.id && EndDocPrinter(p);
    ClosePrinter(p);
  });
  if (k.moment != Moment::kBeforeJob) {
    EXPECT_TRUE(WaitFor([&] { return firstWritten.load(); }));
    EXPECT_TRUE(WaitFor([&] { return PrintedPages(uri) == split.printedBefore; }));
    setState(k.state);
  }
  goOn = true;

  EXPECT_TRUE(WaitFor([&] { return Ini(u"Printer Information", u"Message") == "1027"; })) << "never held";
  auto status = testcmd::Run("quorlen", {"printer", "status", "Office"});
  EXPECT_NE(status.out.find("held = yes"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find(k.named), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("job = " + std::to_string(id.load())), std::string::npos) << status.out;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(PrintedPages(uri), split.printedBefore);

  bool active = true;
  if (k.cancel) {
    auto cancel = testcmd::Run("quorlen", {"job", "cancel", std::to_string(id.load())});
    EXPECT_EQ(cancel.rc, 0) << cancel.err;
    app.join();
    EXPECT_FALSE(r.writesOk && r.ended);
    auto job = plat::FindJob(r.id);
    ASSERT_TRUE(job);
    EXPECT_EQ(plat::JobStatusText(job->status), "cancelled");
    setState("ready");
    EXPECT_TRUE(WaitFor([&] { return PrintedPages(uri, &active) >= 0 && !active; }));
    EXPECT_EQ(PrintedPages(uri), split.printedBefore);
    EXPECT_EQ(Pngs(out).size(), static_cast<size_t>(split.printedBefore));
    return;
  }
  // The user's continue while the trouble lasts does not let a page out;
  // the printer ready again does.
  auto cont = testcmd::Run("quorlen", {"job", "continue", std::to_string(id.load())});
  EXPECT_EQ(cont.rc, 0) << cont.err;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(PrintedPages(uri), split.printedBefore);
  setState("ready");
  app.join();
  EXPECT_TRUE(r.writesOk && r.ended) << r.writeError;
  EXPECT_TRUE(WaitFor([&] { return PrintedPages(uri, &active) == 3 && !active; }));
  EXPECT_EQ(Ini(u"Printer Information", u"Message"), "1026");
  EXPECT_EQ(printer.Stop(), "");
  // Every page as the stream carries it: the same pages decoded from it.
  std::vector<std::string> printed = Pngs(out), want = ReferencePngs(printer.o.config, stream, "reference");
  EXPECT_EQ(want.size(), 3u);
  EXPECT_TRUE(printed == want) << printed.size() << " pages printed";
}

INSTANTIATE_TEST_SUITE_P(VirtualUsbPrinter, PrinterTrouble, ::testing::ValuesIn(TroubleCases()), TroubleName);

// ---- a network printer in trouble ------------------------------------------------

// The virtual printer on a loopback TCP address, served by a thread of the
// test, with its SNMP agent where snmpd can run (root, scripts/deps.sh).
class NetPrinter {
 public:
  NetPrinter(const std::string& listen, const std::string& outputDir, bool snmp) {
    std::string error;
    auto config = vprinter::ConfigForModel("ql2200dn", &error);
    if (!config) ADD_FAILURE() << error;
    if (config) o.config = *config;
    o.outputDir = outputDir;
    o.listen = listen;
    o.snmp = snmp;
    o.stop = &stop_;
    o.context = this;
    o.ready = [](void* self, const std::string& jobs, const std::string&) {
      auto* p = static_cast<NetPrinter*>(self);
      std::lock_guard l(p->m_);
      p->address_ = jobs;
    };
    thread_ = std::thread([this] { served_ = vprinter::Serve(o); });
    WaitFor([&] { return !Address().empty(); }, 10);
  }
  ~NetPrinter() { Stop(); }
  std::string Address() {
    std::lock_guard l(m_);
    return address_;
  }
  std::string Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return served_;
  }
  // The printer's control answer to the state words.
  std::string State(const std::vector<std::string>& words = {}) {
    std::string error;
    auto reply = vprinter::Control(Address(), words, &error);
    return reply ? *reply : "error: " + error;
  }

  vprinter::ServeOptions o;

 private:
  std::mutex m_;
  std::string address_, served_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

bool SnmpAgentCanRun() { return geteuid() == 0 && access("/usr/sbin/snmpd", X_OK) == 0; }

// Out of paper before the job: the network printer reads the job's header
// and waits, the job waits at the port and `quorlen printer status` says so,
// with the printer's own word from the Printer MIB where it answers SNMP;
// once paper is in, every page prints bit for bit and the job succeeds.
TEST_F(SpoolerMonitor, NetworkPrinterOutOfPaperBeforeTheJob) {
  std::string out = testroot::Root() + "/net-pages";
  bool snmp = SnmpAgentCanRun();
  NetPrinter printer(snmp ? "127.0.0.77:0" : "127.0.0.1:0", out, snmp);
  ASSERT_FALSE(printer.Address().empty());
  HANDLE h = testprinter::Install(u"Net", "ql2200dn", "socket://" + printer.Address());
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  plat::PortLimits limits = plat::GetPortLimits();
  limits.ioTimeoutMs = 20000;
  plat::SetPortLimits(limits);
  printer.State({"paper-out"});

  sb::JobSpec spec = sb::TwoPageJob();
  spec.autoSelect = true;
  spec.pages.push_back(sb::RandomPage(256, 96, 3));
  Bytes stream = sb::Job(spec);
  std::atomic<DWORD> id{0};
  JobResult r;
  std::thread app([&] { r = RunJob(u"Net", stream, 4096, &id); });
  testcmd::Result status;
  EXPECT_TRUE(WaitFor([&] {
    status = testcmd::Run("quorlen", {"printer", "status", "Net"});
    return status.out.find("port = job " + std::to_string(id.load()) + " waits") != std::string::npos;
  })) << status.out;
  if (snmp) {
    EXPECT_NE(status.out.find("printer-mib = no paper"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("printer-alert = Tray 1 empty"), std::string::npos) << status.out;
  }
  auto job = plat::FindJob(id);
  ASSERT_TRUE(job);
  EXPECT_EQ(plat::JobStatusText(job->status), "waiting for the printer");
  EXPECT_EQ(Pngs(out).size(), 0u);
  printer.State({"ready"});
  app.join();
  EXPECT_TRUE(r.writesOk && r.ended) << r.writeError << " " << r.endError;
  EXPECT_TRUE(WaitFor([&] { return printer.State().find("pages = 3") != std::string::npos; }));
  job = plat::FindJob(r.id);
  ASSERT_TRUE(job);
  EXPECT_EQ(plat::JobStatusText(job->status), "printed");
  status = testcmd::Run("quorlen", {"printer", "status", "Net"});
  EXPECT_EQ(status.out.find("port = "), std::string::npos) << status.out;
  if (snmp) {
    EXPECT_NE(status.out.find("printer-mib = no error"), std::string::npos) << status.out;
  }
  EXPECT_EQ(printer.Stop(), "");
  EXPECT_TRUE(Pngs(out) == ReferencePngs(printer.o.config, stream, "net-reference"));
  EXPECT_EQ(Pngs(out).size(), 3u);
}

// A slow network printer (a delay per page) takes a six-page job whole, and
// the job succeeds only then.
TEST_F(SpoolerMonitor, SlowNetworkPrinterTakesTheWholeJob) {
  std::string out = testroot::Root() + "/slow-pages";
  NetPrinter printer("127.0.0.1:0", out, false);
  ASSERT_FALSE(printer.Address().empty());
  HANDLE h = testprinter::Install(u"Slow", "ql2200dn", "socket://" + printer.Address());
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  printer.State({"delay=200"});
  sb::JobSpec spec = sb::TwoPageJob();
  for (unsigned seed = 3; seed <= 6; ++seed) spec.pages.push_back(sb::RandomPage(256, 96, seed));
  JobResult r = RunJob(u"Slow", sb::Job(spec), 4096);
  EXPECT_TRUE(r.writesOk && r.ended) << r.writeError << " " << r.endError;
  // The job's success came after the printer's close: every page is in.
  EXPECT_NE(printer.State().find("pages = 6"), std::string::npos) << printer.State();
  EXPECT_EQ(printer.Stop(), "");
  std::ifstream f(out + "/job001-copy1.txt");
  std::string summary((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(summary.find("\nfindings = 0\n"), std::string::npos) << summary;
}

// A network printer that reads nothing (longer than the port's time-out,
// kept short here): the job fails, never passes for printed.
TEST_F(SpoolerMonitor, NetworkPrinterThatReadsNothingFailsTheJob) {
  testnet::Listener l;
  int small = 2048;
  ASSERT_EQ(setsockopt(l.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  HANDLE h = testprinter::Install(u"Deaf", "ql2200dn", l.Uri("socket"));
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  plat::PortLimits limits = plat::GetPortLimits();
  limits.ioTimeoutMs = 1000;
  plat::SetPortLimits(limits);
  sb::JobSpec spec = sb::TwoPageJob();
  spec.pages.push_back(sb::RandomPage(256, 96, 3));
  JobResult r = RunJob(u"Deaf", sb::Job(spec), 4096);
  EXPECT_FALSE(r.writesOk && r.ended);
  auto job = plat::FindJob(r.id);
  ASSERT_TRUE(job);
  EXPECT_EQ(plat::JobStatusText(job->status), "error");
  EXPECT_NE(job->problem.find("took nothing for 1 s"), std::string::npos) << job->problem;
}

}  // namespace
