// quorlen printer add/show/list/remove and quorlen paper on a fresh state
// root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "command_runner.h"

namespace {

using testcmd::Has;
// Command lines as a person types them (quoted with '...').
constexpr auto& Quorlen = testcmd::QuorlenLine;

TEST(PrinterCommand, AddShowRemoveDefaultModel) {
  auto add = Quorlen("printer add Office");
  ASSERT_EQ(add.rc, 0) << add.out;
  EXPECT_TRUE(Has(add.out, "model = ql2200dn"));
  EXPECT_TRUE(Has(add.out, "configured = yes"));
  EXPECT_EQ(Quorlen("printer add Office").rc, 1);

  auto show = Quorlen("printer show Office");
  ASSERT_EQ(show.rc, 0);
  for (const char* line : {"driver = Quorlen QL-2200dn", "attributes = 0x00000040", "DriverFeature = 0x0903CC08",
                           "feature.27 = GDI", "feature.10 = Booklet mode", "PrintSpeed = 30",
                           "paper.count = 12", "paper.0 = 9 A4 (210 x 297 mm), paper_type 2, attrib 0x3D00, feeding 1",
                           "paper.8 = 6 Statement (139 x 215 mm), paper_type 142, attrib 0x1E00, feeding 2",
                           "media.count = 10", "tray.0 = 7 Auto Selection, printer tray 250",
                           "PrintArea.max_length = 3556", "DefaultDM.PJLTimeOut = 300", "DefaultDM.Density = 3"}) {
    EXPECT_TRUE(Has(show.out, line)) << line;
  }
  // Every value the installation writes is in the printer data.
  auto data = Quorlen("printer data Office");
  for (const char* name : {"DriverFeature", "Language", "PrintSpeed", "DataFile", "DriverVersion", "WebAddress",
                           "CompanyLogo", "PrinterPhoto", "PageLogo", "NetPort", "ComponentID", "wmAppName",
                           "wmIniFile", "DriverMediaType", "DriverPaperTray", "DriverPaperFormat", "PrintArea",
                           "DefaultDM", "smAppName"}) {
    EXPECT_NE(data.out.find(std::string(name) + " = "), std::string::npos) << name;
  }
  std::string file = std::string(getenv("QUORLEN_ROOT")) + "/virtual-printer.prn";
  EXPECT_TRUE(Has(Quorlen("printer list").out,
                  "Office = Quorlen QL-2200dn, port " + file + " (file://" + file + ")"));
  EXPECT_TRUE(Has(show.out, "uri = file://" + file));
  EXPECT_EQ(Quorlen("printer remove Office").rc, 0);
  EXPECT_EQ(Quorlen("printer show Office").rc, 1);
}

TEST(PrinterCommand, PortsFromDeviceUris) {
  const struct {
    const char* uri;
    const char* port;
    const char* shown;  // the URI as list and show give it back
  } kPorts[] = {
      {"socket://127.0.0.1:9101", "IP_127.0.0.1", "socket://127.0.0.1:9101"},
      {"lpd://localhost/queue1", "IP_localhost", "lpd://localhost/queue1"},
      {"usb://1a2b:3c4d?serial=QL42", "USB001", "usb://1a2b:3c4d?serial=QL42"},
      {"usb://1a2b:3c4d?serial=QL43", "USB002", "usb://1a2b:3c4d?serial=QL43"},
      {"usb://1a2b:3c4d?serial=QL42", "USB001", "usb://1a2b:3c4d?serial=QL42"},  // the same device again
      // A second raw port on the same host gets a name of its own.
      {"socket://127.0.0.1:9200", "IP_127.0.0.1_9200", "socket://127.0.0.1:9200"},
      {"socket://127.0.0.1:9101", "IP_127.0.0.1", "socket://127.0.0.1:9101"},  // the same port again
      {"lpd://localhost/queue2", "IP_localhost_queue2", "lpd://localhost/queue2"},
      {"socket://[::1]", "IP_::1", "socket://[::1]:9100"},
  };
  int n = 0;
  for (const auto& p : kPorts) {
    std::string name = "P" + std::to_string(n++);
    auto r = Quorlen("printer add " + name + " --model ql4200 --port '" + p.uri + "'");
    ASSERT_EQ(r.rc, 0) << p.uri << ": " << r.err;
    EXPECT_TRUE(Has(r.out, std::string("port = ") + p.port)) << p.uri;
    EXPECT_TRUE(Has(Quorlen("printer show " + name).out, std::string("uri = ") + p.shown)) << p.uri;
    EXPECT_TRUE(Has(Quorlen("printer list").out,
                    name + " = Quorlen QL-4200, port " + p.port + " (" + p.shown + ")")) << p.uri;
  }
  EXPECT_TRUE(Has(Quorlen("printer show P0").out, "ServerPrinterIP = 127.0.0.1"));
  for (const char* bad : {"socket://bad_host", "socket://h:0", "lpd://host", "lpd://host:516/q", "usb://nothing",
                          "file://relative", "ipp://host/q", "socket://[zz]", "socket://[::1", "socket://[1::2::3]",
                          "file:///dev/full", "file:///tmp", "file:///no/such/folder/out.prn"}) {
    auto r = Quorlen(std::string("printer add Y --port '") + bad + "'");
    EXPECT_EQ(r.rc, 1) << bad;
    EXPECT_NE(r.err, "") << bad;
  }
  EXPECT_EQ(Quorlen("printer add Y --model nosuch").rc, 1);
  EXPECT_EQ(Quorlen("printer show Y").rc, 1);
}

TEST(PrinterCommand, PaperGeometry) {
  ASSERT_EQ(Quorlen("printer add Office").rc, 0);
  auto r = Quorlen("paper A4 --printer Office");
  ASSERT_EQ(r.rc, 0);
  // The width traced at 600 dpi: 4960 pixels less a margin of 102 on both sides is 4756, and the
  // nearest multiple of 32 is 4768. The offset is half of what remains, (4960 - 4768) / 2 = 96.
  for (const char* line : {"PaperCode = 9", "XPaperSize = 4960", "YPaperSize = 7015", "XPhys = 4768",
                           "YPhys = 6816", "outXPhys = 4768", "XPrintingOffset = 96", "YPrintingOffset = 99",
                           "PaperWidth = 21000", "paper_type = 2", "margin = 102", "rotate_90 = 0"}) {
    EXPECT_TRUE(Has(r.out, line)) << line;
  }
  // At 1200 dpi the margins take 2 x 204 from 10200, leaving 9792, which is already a multiple of
  // 32.
  r = Quorlen("paper 1 --printer Office --res 1200 --orientation 2 --nup 4");
  EXPECT_TRUE(Has(r.out, "XPhys = 9792"));
  EXPECT_TRUE(Has(r.out, "rotate_90 = 1"));
  EXPECT_TRUE(Has(r.out, "nup_scale = 489"));
  r = Quorlen("paper user --printer Office --width 1000 --length 2000");
  EXPECT_TRUE(Has(r.out, "XPhys = 2144"));
  EXPECT_EQ(Quorlen("paper A3 --printer Office").rc, 1);  // not a paper of this model
  // An unsupported resolution and a user size without its measurements are option errors, hence 2
  // and not 1.
  EXPECT_EQ(Quorlen("paper A4 --printer Office --res 300").rc, 2);
  EXPECT_EQ(Quorlen("paper user --printer Office").rc, 2);
}

// A model file is read with a limit: an endless one is refused, not read
// until memory runs out.
TEST(PrinterCommand, EndlessModelFileIsRefused) {
  EXPECT_EQ(Quorlen("printer add Z --model /dev/zero").rc, 1);
  EXPECT_EQ(Quorlen("printer show Z").rc, 1);
}

// The raw port number a user installs with stays the printer's: the
// interface library's refresh of the printer data (every capability answer
// runs it) kept copying the model's number over it, and the next job went
// to that port.
TEST(PrinterCommand, RawPortNumberSurvivesTheRefresh) {
  ASSERT_EQ(Quorlen("printer add Office --port socket://127.0.0.1:9300").rc, 0);
  ASSERT_EQ(Quorlen("printer capabilities Office papers").rc, 0);
  EXPECT_EQ(Quorlen("printer data Office NetPort").out, "NetPort = 9300\n");
  EXPECT_TRUE(Has(Quorlen("printer show Office").out, "uri = socket://127.0.0.1:9300"));
}

}  // namespace
