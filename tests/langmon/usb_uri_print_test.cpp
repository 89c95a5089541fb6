// Printers installed on the device URIs CUPS users write for a USB printer,
// `usb://?serial=S` and `usb://MAKE/MODEL?serial=S`, print on the virtual
// USB printer of the simulated bus, as a user runs it: `quorlen printer
// add`, `quorlen print`, the capability query, `quorlen virtual-printer
// state` on the same URI. Each job is decoded whole on the printer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <plat/usb_bus.h>
#include <vprinter/vprinter.h>

#include "command_runner.h"
#include "test_root.h"
#include "wait_for.h"

namespace {

using testwait::WaitFor;
using testwait::ReadFile;

// The virtual USB printer of the model, served by a thread of the test until
// it goes out of scope.
class UsbPrinter {
 public:
  UsbPrinter(const char* model, const std::string& serial, const std::string& outputDir) {
    std::string error;
    auto config = vprinter::ConfigForModel(model, &error);
    EXPECT_TRUE(config) << error;
    if (config) o_.config = *config;
    o_.outputDir = outputDir;
    o_.usb = true;
    o_.usbSerial = serial;
    o_.stop = &stop_;
    if (!config) return;
    thread_ = std::thread([this] { served_ = vprinter::Serve(o_); });
    started_ = WaitFor([&] { return std::filesystem::exists(plat::UsbBusSocketPath(serial)); }, 5);
  }
  ~UsbPrinter() { Stop(); }
  bool started() const { return started_; }
  std::string Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return served_;
  }

 private:
  vprinter::ServeOptions o_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::string served_;
  bool started_ = false;
};

TEST(UsbUriPrint, SerialAloneAndMakeAndModelPrintWhole) {
  std::string doc = testroot::Root() + "/doc.txt";
  {
    std::ofstream f(doc);
    for (int i = 1; i <= 150; ++i) f << "line " << i << " of a job on a USB printer named by its URI\n";
  }
  // One device each: a device has one USB port, the first that names it.
  const struct {
    const char* printer;
    const char* serial;
    const char* uri;
  } kCases[] = {
      {"BySerial", "URI1", "usb://?serial=URI1"},
      {"ByModel", "URI3", "usb://Quorlen/QL-2200dn?serial=URI3"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.uri);
    std::string out = testroot::Root() + "/pages-" + c.serial;
    UsbPrinter printer("ql2200dn", c.serial, out);
    ASSERT_TRUE(printer.started());
    auto add = testcmd::Quorlen({"printer", "add", c.printer, "--model", "ql2200dn", "--port", c.uri});
    ASSERT_EQ(add.rc, 0) << add.err;
    EXPECT_TRUE(testcmd::Has(add.out, std::string("uri = ") + c.uri)) << add.out;
    // The capability query finds the device behind the port.
    auto caps = testcmd::Quorlen({"capability", "query", c.printer});
    EXPECT_EQ(caps.rc, 0) << caps.out << caps.err;
    auto print = testcmd::Quorlen({"print", doc, "--printer", c.printer});
    ASSERT_EQ(print.rc, 0) << print.out << print.err;
    ASSERT_TRUE(WaitFor([&] {
      auto s = testcmd::Quorlen({"virtual-printer", "state", c.uri});
      return s.out.find("jobs = 1") != std::string::npos &&
             s.out.find("active = no") != std::string::npos;
    })) << testcmd::Quorlen({"virtual-printer", "state", c.uri}).out;
    std::string summary = ReadFile(out + "/job001-copy1.txt");
    EXPECT_NE(summary.find("trailer = yes"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\nfindings = 0\n"), std::string::npos) << summary;
    auto at = summary.find("\npages = ");
    ASSERT_NE(at, std::string::npos) << summary;
    int pages = std::atoi(summary.c_str() + at + 9);
    EXPECT_GE(pages, 2) << summary;
    int pngs = 0;
    for (const auto& e : std::filesystem::directory_iterator(out)) {
      pngs += e.path().extension() == ".png";
    }
    EXPECT_EQ(pngs, pages);
    EXPECT_EQ(printer.Stop(), "");
  }
}

// A printer named by a make and model no attached device reports fails its
// job with the reason, never as printed.
TEST(UsbUriPrint, NoDeviceOfThatModel) {
  UsbPrinter printer("ql2200dn", "URI2", testroot::Root() + "/other-pages");
  ASSERT_TRUE(printer.started());
  auto add = testcmd::Quorlen({"printer", "add", "Elsewhere", "--port", "usb://Quorlen/QL-4200?serial=URI2"});
  ASSERT_EQ(add.rc, 0) << add.err;
  std::string doc = testroot::Root() + "/doc.txt";
  std::ofstream(doc) << "one line\n";
  auto print = testcmd::Quorlen({"print", doc, "--printer", "Elsewhere"});
  EXPECT_NE(print.rc, 0);
  EXPECT_NE(print.err.find("no USB printer usb://Quorlen/QL-4200?serial=URI2 is attached"), std::string::npos)
      << print.err;
}

}  // namespace
