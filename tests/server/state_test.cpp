// The language monitor's status under the server: a virtual USB printer
// that runs out of paper in the middle of a job shows it in the printer's
// state reasons and the held job's reasons and text; once it has paper
// again and the hold is answered, the rest of the job prints.
#include <plat/usb_bus.h>

#include "server_fixture.h"

namespace {

using servertest::ServerTest;
using servertest::WaitFor;

// The virtual printer as a USB device on the test's bus.
class UsbPrinter {
 public:
  UsbPrinter(const char* model, const std::string& serial, const std::string& dir, const std::string& script) {
    std::string error;
    auto config = vprinter::ConfigForModel(model, &error);
    EXPECT_TRUE(config) << error;
    auto steps = vprinter::ParseScript(script, &error);
    EXPECT_TRUE(steps) << error;
    if (!config || !steps) return;
    o_.config = *config;
    o_.script = *steps;
    o_.outputDir = dir;
    o_.usb = true;
    o_.usbSerial = serial;
    o_.stop = &stop_;
    thread_ = std::thread([this] { vprinter::Serve(o_); });
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(plat::UsbBusSocketPath(serial)); }, 5));
  }
  ~UsbPrinter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  vprinter::ServeOptions o_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string Request(const std::string& operation, const std::string& extra, const std::string& expect) {
  return "{\n NAME \"" + operation + "\"\n OPERATION " + operation + "\n GROUP operation-attributes-tag\n" +
         " ATTR charset attributes-charset utf-8\n ATTR language attributes-natural-language en\n"
         " ATTR uri printer-uri $uri\n ATTR name requesting-user-name $user\n" +
         extra + " STATUS successful-ok\n" + expect + "}\n";
}

// A printer "Office" on a virtual USB printer that runs into trouble after
// page 2 (out of paper unless told), the server, a subscription to its
// state and a four-page job held by the trouble.
class HeldJob : public ServerTest {
 protected:
  const std::string uri = "usb://?serial=SRVSTATE";

  void StartHeldJob(const std::string& trouble = "paper-out") {
    usb_ = std::make_unique<UsbPrinter>("ql2200dn", "SRVSTATE", testroot::Fresh(), "page 2 " + trouble + "\n");
    auto add = testcmd::Quorlen({"printer", "add", "Office", "--model", "ql2200dn", "--port", uri});
    ASSERT_EQ(add.rc, 0) << add.err;
    StartServer();
    std::string doc = testroot::Root() + "/long.txt";
    {
      std::ofstream f(doc);
      for (int i = 1; i <= 240; ++i) f << "line " << i << " of a job that runs out of paper\n";
    }
    std::string subscribe = TestFile(
        "subscribe.test",
        Request("Create-Printer-Subscriptions",
                " GROUP subscription-attributes-tag\n"
                " ATTR keyword notify-pull-method ippget\n ATTR keyword notify-events printer-state-changed\n",
                " EXPECT notify-subscription-id\n"));
    auto subscribed = Ipptool({"-t", Uri("Office"), subscribe});
    ASSERT_EQ(subscribed.rc, 0) << subscribed.out;
    std::string print = TestFile("print.test", Request("Print-Job", " ATTR mimeMediaType document-format text/plain\n"
                                                                    " FILE $filename\n", " EXPECT job-id\n"));
    auto printed = Ipptool({"-t", "-f", doc, Uri("Office"), print});
    ASSERT_EQ(printed.rc, 0) << printed.out;
    std::string held = TestFile("held.test", Request("Get-Job-Attributes", " ATTR integer job-id 1\n",
                                                     " EXPECT job-state-reasons WITH-VALUE printer-stopped\n"));
    ASSERT_TRUE(WaitFor([&] { return Ipptool({"-q", Uri("Office"), held}).rc == 0; }, 30))
        << Ipptool({"-tv", Uri("Office"), held}).out << ServerLog();
  }

  bool JobState(int state, double seconds) {
    std::string test = TestFile("state.test", Request("Get-Job-Attributes", " ATTR integer job-id 1\n",
                                                      " EXPECT job-state WITH-VALUE " + std::to_string(state) + "\n"));
    bool ok = WaitFor([&] { return Ipptool({"-q", Uri("Office"), test}).rc == 0; }, seconds);
    EXPECT_TRUE(ok) << Ipptool({"-tv", Uri("Office"), test}).out;
    return ok;
  }

  std::unique_ptr<UsbPrinter> usb_;
};

TEST_F(HeldJob, PaperOutShowsInThePrinterAndJobStatesAndContinuePrintsTheRest) {
  StartHeldJob();
  std::string empty = TestFile("empty.test", Request("Get-Printer-Attributes", "",
                                                     " EXPECT printer-state-reasons WITH-VALUE \"/^media-empty/\"\n"));
  EXPECT_TRUE(WaitFor([&] { return Ipptool({"-q", Uri("Office"), empty}).rc == 0; }, 1))
      << Ipptool({"-tv", Uri("Office"), empty}).out;
  // The subscription has the change as an event. (PAPPL's event groups
  // carry an empty notify-subscription-uuid, which ipptool refuses: the
  // answer is read as text.)
  std::string events = TestFile("events.test", Request("Get-Notifications", " ATTR integer notify-subscription-ids 1\n", ""));
  auto hasEvent = [&] {
    std::string out = Ipptool({"-tv", Uri("Office"), events}).out;
    return out.find("notify-subscribed-event (keyword) = printer-state-changed") != std::string::npos &&
           out.find("printer-state-reasons (keyword) = media-empty") != std::string::npos;
  };
  EXPECT_TRUE(WaitFor(hasEvent, 1)) << Ipptool({"-tv", Uri("Office"), events}).out;
  std::string why = TestFile("why.test", Request("Get-Job-Attributes", " ATTR integer job-id 1\n",
                                                 " EXPECT job-state-message WITH-VALUE \"/paper empty[.]$/\"\n"));
  auto shown = Ipptool({"-t", Uri("Office"), why});
  EXPECT_EQ(shown.rc, 0) << shown.out;

  auto ready = testcmd::Quorlen({"virtual-printer", "state", uri, "ready"});
  EXPECT_EQ(ready.rc, 0) << ready.err;
  // The hold answered as the status monitor's Continue does.
  auto running = plat::ListJobs("Office");
  ASSERT_EQ(running.size(), 1u);
  auto cont = testcmd::Quorlen({"job", "continue", std::to_string(running[0].id)});
  EXPECT_EQ(cont.rc, 0) << cont.err;
  JobState(9, 30);
  std::string clear = TestFile("clear.test", Request("Get-Printer-Attributes", "",
                                                     " EXPECT printer-state-reasons WITH-VALUE none\n"));
  EXPECT_TRUE(WaitFor([&] { return Ipptool({"-q", Uri("Office"), clear}).rc == 0; }, 5))
      << Ipptool({"-tv", Uri("Office"), clear}).out;
  auto pages = testcmd::Quorlen({"virtual-printer", "state", uri});
  EXPECT_NE(pages.out.find("pages = 4"), std::string::npos) << pages.out;
}

// A cancel waits neither for paper nor for a printer that stopped
// answering meanwhile.
TEST_F(HeldJob, CancelJobEndsAHeldJobAtOnce) {
  StartHeldJob();
  auto offline = testcmd::Quorlen({"virtual-printer", "state", uri, "offline"});
  EXPECT_EQ(offline.rc, 0) << offline.err;
  std::string cancel = TestFile("cancel.test", Request("Cancel-Job", " ATTR integer job-id 1\n", ""));
  auto canceled = Ipptool({"-t", Uri("Office"), cancel});
  EXPECT_EQ(canceled.rc, 0) << canceled.out;
  JobState(7, 2);
  EXPECT_TRUE(WaitFor([&] { return EndedJobs().size() == 1; }, 2));
  auto pages = testcmd::Quorlen({"virtual-printer", "state", uri});
  EXPECT_NE(pages.out.find("pages = 2"), std::string::npos) << pages.out;
}

struct Trouble {
  const char* state;   // of the virtual printer
  const char* reason;  // printer-state-reasons
  const char* text;    // the start of the held job's message
};

class PrinterTrouble : public HeldJob, public ::testing::WithParamInterface<Trouble> {};

TEST_P(PrinterTrouble, ShowsInThePrinterAndJobStates) {
  StartHeldJob(GetParam().state);
  std::string test = TestFile(
      "reasons.test",
      Request("Get-Printer-Attributes", "",
              std::string(" EXPECT printer-state-reasons WITH-VALUE ") + GetParam().reason + "\n"));
  EXPECT_TRUE(WaitFor([&] { return Ipptool({"-q", Uri("Office"), test}).rc == 0; }, 1))
      << Ipptool({"-tv", Uri("Office"), test}).out;
  std::string why = TestFile("why.test", Request("Get-Job-Attributes", " ATTR integer job-id 1\n",
                                                 std::string(" EXPECT job-state-message WITH-VALUE \"/^") +
                                                     GetParam().text + "/\"\n"));
  auto shown = Ipptool({"-t", Uri("Office"), why});
  EXPECT_EQ(shown.rc, 0) << shown.out;
  // The server's shutdown waits for a held job.
  std::string cancel = TestFile("cancel.test", Request("Cancel-Job", " ATTR integer job-id 1\n", ""));
  EXPECT_EQ(Ipptool({"-q", Uri("Office"), cancel}).rc, 0);
  JobState(7, 2);
}

INSTANTIATE_TEST_SUITE_P(States, PrinterTrouble,
                         ::testing::Values(Trouble{"paper-jam", "media-jam", "Paper jam"},
                                           Trouble{"cover-open", "cover-open", "Front cover open"}),
                         [](const auto& info) {
                           std::string n = info.param.state;
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });

}  // namespace
