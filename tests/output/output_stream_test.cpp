// The job stream end to end: PJL job headers for a table of settings
// against texts written out by hand, the page header fields, trailers and
// their alignment, the write loop's retries, page order, a sink that fails
// mid-job, pay-print copy files, and the encryption key as configuration.
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cctype>
#include <string>

#include <openssl/evp.h>

#include <models/models.h>
#include <plat/jobsink.h>
#include <plat/debug_output.h>
#include <plat/jobs.h>
#include <settings/config.h>
#include <settings/devmode.h>
#include <settings/secrets.h>
#include <support/trace.h>
#include <win/winspool.h>

#include "command_runner.h"
#include "driver_fixture.h"
#include "output_fixture.h"
#include "stream_pages.h"
#include "test_root.h"

using namespace outtest;

namespace {

using Pdev = drvfix::Device;

// A device context of a host-rendered printer with plain settings, as the
// driver derives it from the printer's default record.
Pdev MakePdev(HANDLE printer, const std::u16string& printerName, DWORD jobId) {
  // The record is changed before Enable, so the driver derives the device from these values: a
  // timeout of 300, one copy and 600 dpi, which the expected headers show as TIMEOUT=300, COPIES=1
  // and RESOLUTION=600.
  DriverDevmode dm = drvfix::DefaultRecord(printerName);
  dm.pdm.PJLTimeOut = 300;
  dm.dm.dmCopies = 1;
  dm.dm.dmPrintQuality = 600;
  Pdev p = std::move(drvfix::Enable(printer, &dm).pdev);
  // An ASSERT cannot be used in a function that returns a value, so a failed Enable is recorded
  // here and the caller gets a null device.
  EXPECT_TRUE(p);
  if (!p) return nullptr;
  // The header looks up the document name by this job id. Tests that only look at header lines
  // pass 0, and the job then has no title.
  p->JobId = jobId;
  // The tag becomes the PJL job name, and copies that are jobs of their own add a suffix to it, as
  // in "123456-0".
  std::strcpy(p->JobTag, "123456");
  // The header texts below are those of a plain host-rendered printer, not
  // of the model's features: one job for all copies, JBIG options 8, no
  // duplex type. The document flow sets the first page's orientation at
  // that page; these jobs start without one. One page slot: the tests pass
  // their pages through the first.
  p->DriverFeature = DF_GDI;
  p->JBig_options = 8;
  p->DuplexMode = 1;
  p->FirstPageOri = 1;
  p->ThreadJBIGMax = 1;
  return p;
}

// Opens a spooler job on the printer handle and returns its id. The name is copied first because
// DOC_INFO_1W takes pointers to writable text. A handle holds one job at a time, so the caller
// ends it with EndDocPrinter or AbortPrinter before starting another.
DWORD StartJob(HANDLE printer, const std::u16string& document) {
  std::u16string doc = document;
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  DWORD id = StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&info));
  EXPECT_NE(id, 0u);
  return id;
}

// Builds the header in memory, without writing it to the printer, and replaces the two lines that
// change from run to run by placeholders. A header the builder refuses has length 0 and comes back
// as an empty string, which tests use to detect the refusal.
std::string Header(PDEV* pdev) {
  std::vector<char> buf(32768);
  DWORD n = PJL_BuildStartJobCmdType2(pdev, buf.data(), static_cast<DWORD>(buf.size()));
  std::string text(buf.data(), n);
  // The date and time lines vary: "dddd/dd/dd" and "dd:dd:dd:dd(d)".
  auto shape = [](const std::string& v) {
    std::string s;
    for (char c : v) s += std::isdigit(static_cast<unsigned char>(c)) ? '9' : c;
    return s;
  };
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    // The line keeps its CR LF, so missing or doubled line ends show up in the comparison. A last
    // part without a line end runs to the end of the text.
    end = end == std::string::npos ? text.size() : end + 2;
    std::string line = text.substr(at, end - at);
    const std::string c = "@PJL COMMENT ";
    if (line.rfind(c, 0) == 0) {
      std::string v = shape(line.substr(c.size()));
      if (v == "9999/99/99\r\n") line = c + "{date}\r\n";
      if (v == "99:99:99:99\r\n" || v == "99:99:99:999\r\n") line = c + "{time}\r\n";
    }
    out += line;
    at = end;
  }
  return out;
}

std::string UserName() { return getpwuid(getuid())->pw_name; }
std::string MachineName() {
  char host[256] = {};
  // One byte less than the array is offered, so the zero from the initializer always ends the
  // name, even if gethostname cuts it without a terminator.
  gethostname(host, sizeof host - 1);
  return host;
}

// Puts the values of this machine and user into an expected text, so that the texts can be written
// out as constants.
std::string Fill(std::string text) {
  std::string user = UserName();
  // The closing brace is part of each key, so "{user}" does not match inside "{user14}" and the
  // order of the pairs does not matter. The job name line carries at most the first 14 characters
  // of the user name.
  for (auto [key, value] : {std::pair<std::string, std::string>{"{user}", user},
                            {"{user14}", user.substr(0, 14)},
                            {"{machine}", MachineName()}}) {
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  }
  return text;
}

using streampages::ReadFile;

// Gives each test an installed printer named Office. TearDown also runs when an ASSERT has ended
// the test early, so what must not leak into the next test is undone there.
class Stream : public ::testing::Test {
 protected:
  void SetUp() override {
    // The write loop pauses between tries; with a wait of 0 the tests that make it fail many times
    // do not slow down.
    Prnt_SetWriteRetryWait(0);
    printer = Install(u"Office", "ql2200dn");
  }
  void TearDown() override {
    // The hook is global and the tests' lambdas may refer to their local variables, so it must be
    // gone before another test writes.
    plat::SetWritePrinterHook(nullptr);
    if (printer) ClosePrinter(printer);
  }
  HANDLE printer = nullptr;
};

// Pins the whole header of a job with plain settings, line by line and in order. The path is cut
// from the document name, and the two empty comments are the places of the port name and the
// address.
TEST_F(Stream, PlainJobHeader) {
  DWORD id = StartJob(printer, u"C:\\Docs\\Report.txt");
  Pdev p = MakePdev(printer, u"Office", id);
  std::string want =
      "\033E\033%-12345X@PJL CANCEL\r\n@PJL EOJ\r\n\033%-12345X"
      "\033%-12345X"
      "@PJL\r\n"
      "@PJL JOB NAME=\"123456\"\r\n"
      "@PJL SET TIMEOUT=300\r\n"
      "@PJL COMMENT 20.21.02.08\r\n"
      "@PJL COMMENT Report.txt\r\n"
      "@PJL COMMENT {user}\r\n"
      "@PJL COMMENT {machine}\r\n"
      "@PJL COMMENT Office\r\n"
      "@PJL COMMENT \r\n"
      "@PJL COMMENT \r\n"
      "@PJL COMMENT {date}\r\n"
      "@PJL COMMENT {time}\r\n"
      "@PJL COMMENT JBIG,00,08\r\n"
      "@PJL COMMENT Copies,1\r\n"
      "@PJL SET JOBNAME=\"{user14}:Report.txt\"\r\n"
      "@PJL SET ECONOMODE=OFF\r\n"
      "@PJL SET DENSITY=3\r\n"
      "@PJL SET AUTOSELECT=ON\r\n"
      "@PJL SET DUPLEX=OFF\r\n"
      "@PJL SET RESOLUTION=600\r\n"
      "@PJL SET RET=OFF\r\n"
      "@PJL SET BITSPERPIXEL=1\r\n"
      "@PJL SET COPIES=1\r\n"
      "@PJL SET MEDIASOURCE=TRAY1\r\n"
      "@PJL SET JUSTIFIED=LEFT\r\n"
      "@PJL SET MIRROR=OFF\r\n"
      "@PJL SET MARGINS=NORMAL\r\n"
      "@PJL SET BIDICOMM=OFF\r\n"
      "@PJL SET ORIENTATION=PORTRAIT\r\n"
      "@PJL ENTER LANGUAGE=TXGDI\r\n";
  EXPECT_EQ(Header(p.get()), Fill(want));
  // Building the header also stores the title in the device. The trailer takes it from there
  // later, so the header has to be built before the job is closed.
  EXPECT_STREQ(p->DocTitle, "Report.txt");
  EndDocPrinter(printer);
}

// Turns on many features at once to pin the order of their lines and how they affect each other.
// PJL_BuildStartJobCmdType2 works from the fields of the device, so they are set directly instead
// of through the printer's settings.
TEST_F(Stream, SecureAccountedHighResolutionJobHeader) {
  // The bidirectional attribute is a property of the installed printer, not of the device; it
  // gives BIDICOMM=ON here, where the plain printer has OFF.
  HANDLE lab = Install(u"Lab", "ql2200dn", PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_ENABLE_BIDI);
  DWORD id = StartJob(lab, u"Microsoft Excel - Budget.xlsx");
  Pdev p = MakePdev(lab, u"Lab", id);
  p->DriverFeature = DF_GDI | DF_JBIG_OPTIONS;
  p->JBig_options = 64;
  p->PrinterFeature = PF_SECURE_PRINT | PF_PRINTER_COPIES | PF_FAMILY2 | PF_TWO_BITS | PF_ENCRYPTION | PF_RET |
                      PF_PORT_INFO;
  std::char_traits<char16_t>::copy(p->pwPortName, u"IP_10.0.0.5", 12);
  std::char_traits<char16_t>::copy(p->pwPrinterIP, u"10.0.0.5", 9);
  // Level 2 makes a private stored job, with the password in HOLDKEY; level 1, in the table test
  // below, makes a public one without HOLDKEY. DeleteAfterPrint adds HOLDLIMIT=1.
  p->SecLevel = 2;
  std::char_traits<char16_t>::copy(p->SecID, u"alice", 6);
  std::char_traits<char16_t>::copy(p->SecPassWord, u"1234", 5);
  p->DeleteAfterPrint = 1;
  p->AccountingEnable = 1;
  std::char_traits<char16_t>::copy(p->ActName, u"bob", 4);
  std::char_traits<char16_t>::copy(p->ActPWD, u"pw", 3);
  p->TonerSaving = 1;
  p->density = 5;
  p->trayCode = 1;
  p->DuplexEnable = 1;
  p->DuplexMode = 172;
  // A quality of 1200 with HighResAs600 is announced as RESOLUTION=600 with two bits per pixel and
  // RET on. Without HighResAs600 the table test below expects 1200, one bit and RET off, although
  // the same two feature bits are set.
  p->dm.dm.dmPrintQuality = 1200;
  p->HighResAs600 = 1;
  p->resolutionID = 1200;
  // Collated copies made by the printer go into QTY=3 while COPIES stays 1, so the copies are not
  // multiplied. Copies that are not collated use COPIES and have no QTY line.
  p->epPageCollate = 1;
  p->dm.dm.dmCopies = 3;
  // Two portrait pages on a sheet turn the sheet, hence ORIENTATION=LANDSCAPE although the first
  // page is portrait.
  p->NUP = 2;
  std::string want =
      "\033E\033%-12345X@PJL CANCEL\r\n@PJL EOJ\r\n\033%-12345X"
      "\033%-12345X"
      "@PJL\r\n"
      "@PJL JOB TYPE=STOREPRN\r\n"
      "@PJL SET TIMEOUT=300\r\n"
      "@PJL COMMENT 20.21.02.08\r\n"
      "@PJL COMMENT Budget.xlsx\r\n"
      "@PJL COMMENT {user}\r\n"
      "@PJL COMMENT {machine}\r\n"
      "@PJL COMMENT Lab\r\n"
      "@PJL COMMENT IP_10.0.0.5\r\n"
      "@PJL COMMENT 10.0.0.5\r\n"
      "@PJL COMMENT {date}\r\n"
      "@PJL COMMENT {time}\r\n"
      "@PJL COMMENT JBIG,00,64\r\n"
      "@PJL COMMENT Copies,1\r\n"
      "@PJL SET HOLDTYPE=PRIVATE\r\n"
      "@PJL SET HOLD=STORE\r\n"
      "@PJL SET HOLDKEY=\"1234\"\r\n"
      "@PJL SET HOLDLIMIT=1\r\n"
      "@PJL SET JOBNAME=\"alice\"\r\n"
      "@PJL SET USERNAME=\"bob\"\r\n"
      "@PJL SET ACCTPASS=\"pw\"\r\n"
      "@PJL SET ECONOMODE=ON\r\n"
      "@PJL SET DENSITY=5\r\n"
      "@PJL SET AUTOSELECT=OFF\r\n"
      "@PJL SET DUPLEX=ON\r\n"
      "@PJL SET DUPLEXTYPE=CALENDAR\r\n"
      "@PJL SET RESOLUTION=600\r\n"
      "@PJL SET RET=ON\r\n"
      "@PJL SET BITSPERPIXEL=2\r\n"
      "@PJL SET QTY=3\r\n"
      "@PJL SET ENCRYPTION = SSL\r\n"
      "@PJL SET COPIES=1\r\n"
      "@PJL SET MEDIASOURCE=TRAY1\r\n"
      "@PJL SET JUSTIFIED=LEFT\r\n"
      "@PJL SET MIRROR=OFF\r\n"
      "@PJL SET MARGINS=NORMAL\r\n"
      "@PJL SET IMPR=1\r\n"
      "@PJL SET BIDICOMM=ON\r\n"
      "@PJL SET ORIENTATION=LANDSCAPE\r\n"
      "@PJL ENTER LANGUAGE=TXGDI\r\n";
  EXPECT_EQ(Header(p.get()), Fill(want));
  EndDocPrinter(lab);
  ClosePrinter(lab);
}

// The pay-print pair and the accounting pair both use USERNAME and ACCTPASS. The search text is
// one unbroken block, so it also checks that the accounting pair comes after the pay-print pair
// and the job name.
TEST_F(Stream, PayPrintTestJobWithAccountingCarriesBothPairs) {
  HANDLE post = Install(u"Post", "ql4200");
  // Job id 0 leaves both the user and the title empty, which is why the expected job name is just
  // a colon.
  Pdev p = MakePdev(post, u"Post", 0);
  p->DriverFeature = DF_GDI | DF_PAY_PRINT;
  p->MirelWorkType = 2;
  p->AccountingEnable = 1;
  std::char_traits<char16_t>::copy(p->ActName, u"bob", 4);
  std::char_traits<char16_t>::copy(p->ActPWD, u"pw", 3);
  std::string h = Header(p.get());
  EXPECT_NE(h.find("@PJL COMMENT Copies,1\r\n"
                   "@PJL SET FAUTHCODE=QZMTRHOLDKX631740528\r\n"
                   "@PJL SET ORDERNO=QZMTRWINGSN631740528\r\n"
                   "@PJL SET USERNAME=\"QZMTRHOLDKX631740528\"\r\n"
                   "@PJL SET ACCTPASS=\"QZMTRWINGSN631740528\"\r\n"
                   "@PJL SET JOBNAME=\":\"\r\n"
                   "@PJL SET USERNAME=\"bob\"\r\n"
                   "@PJL SET ACCTPASS=\"pw\"\r\n"),
            std::string::npos)
      << h;
  // The same device is used again: building a header leaves nothing behind that disturbs the next
  // one, so only the work type has to change.
  p->MirelWorkType = 3;
  EXPECT_NE(Header(p.get()).find("@PJL SET FAUTHCODE=QZNTRHOLDKX631740528\r\n@PJL SET ORDERNO=QZNTRWINGSN631740528\r\n"),
            std::string::npos);
  // Work type 1 takes its codes from the ATM_ fields, unlike types 2 and 3, whose codes are fixed.
  // The authorisation code and the order number are sent a second time as USERNAME and ACCTPASS.
  p->MirelWorkType = 1;
  std::strcpy(p->ATM_AUTHCODE, "A1");
  std::strcpy(p->ATM_ORDERNO, "O2");
  std::strcpy(p->ATM_APPIP, "10.1.1.1");
  std::strcpy(p->ATM_APPPORT, "8080");
  std::strcpy(p->ATM_NOTIFYURL, "http://n/");
  std::strcpy(p->ATM_CHECKURL, "http://c/");
  EXPECT_NE(Header(p.get()).find("@PJL SET FAUTHCODE=A1\r\n@PJL SET ORDERNO=O2\r\n@PJL SET APPIP=\"10.1.1.1\"\r\n"
                                 "@PJL SET APPPORT=8080\r\n@PJL SET NOTIFYURL=\"http://n/\"\r\n"
                                 "@PJL SET CHECKAUTHCODEURL=\"http://c/\"\r\n@PJL SET USERNAME=\"A1\"\r\n"
                                 "@PJL SET ACCTPASS=\"O2\"\r\n"),
            std::string::npos);
  // A line break in a terminal's text would start a PJL command of its own.
  std::strcpy(p->ATM_ORDERNO, "O2\r\n@PJL SET X=1");
  // The whole header is refused, not just the bad line, so no job starts with a part of its order
  // data.
  EXPECT_EQ(Header(p.get()), "");
  ClosePrinter(post);
}

// Settings that change single lines of the header.
struct LineCase {
  const char* what;
  // A plain function pointer is enough because the lambdas capture nothing; each changes a fresh
  // device just before its header is built.
  void (*set)(PDEV*);
  // An entry may span several lines and then also checks that they follow each other directly.
  // "DUPLEX=OFF" followed by "SET RESOLUTION", for example, leaves no room for a DUPLEXTYPE line
  // between them.
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// Each case starts from the plain settings and names only the lines its change affects, so a new
// header line does not break every case.
TEST_F(Stream, HeaderLinesFollowTheSettings) {
  const LineCase cases[] = {
      {"calendar duplex while duplex is off", [](PDEV* p) { p->DuplexMode = 172; },
       {"@PJL SET DUPLEX=OFF\r\n@PJL SET DUPLEXTYPE=CALENDAR\r\n"}, {}},
      {"manual duplex", [](PDEV* p) { p->DuplexEnable = 1; p->DuplexMode = DMDUP_MANUAL; },
       {"@PJL SET DUPLEX=OFF\r\n@PJL SET RESOLUTION"}, {"DUPLEXTYPE"}},
      {"booklet", [](PDEV* p) { p->DuplexEnable = 1; p->DuplexMode = 173; p->BookletMode = 173; },
       {"@PJL SET DUPLEX=ON\r\n@PJL SET DUPLEXTYPE=BOOKLET\r\n", "ORIENTATION=LANDSCAPE"}, {}},
      {"storage print", [](PDEV* p) {
         p->PrinterFeature = PF_SECURE_PRINT;
         p->SecLevel = 1;
         std::char_traits<char16_t>::copy(p->SecID, u"box7", 5);
       },
       {"@PJL JOB TYPE=STOREPRN\r\n", "@PJL SET HOLDTYPE=PUBLIC\r\n@PJL SET HOLD=STORE\r\n@PJL SET JOBNAME=\"box7\"\r\n"},
       {"HOLDKEY", "HOLDLIMIT"}},
      {"stored-job printer, plain job", [](PDEV* p) { p->PrinterFeature = PF_SECURE_PRINT; },
       {"@PJL JOB NAME=\"123456\" TYPE=PCPRN\r\n"}, {"HOLD"}},
      {"toner saving by the driver", [](PDEV* p) { p->TonerSaving = 1; p->PrinterFeature = PF_DRIVER_TONER_SAVING; },
       {"ECONOMODE=OFF"}, {}},
      {"collated driver copies", [](PDEV* p) { p->epPageCollate = 1; p->dm.dm.dmCopies = 4; p->cCopies = 4; },
       {"@PJL COMMENT Copies,4\r\n", "@PJL SET COPIES=1\r\n"}, {"QTY"}},
      {"uncollated printer copies", [](PDEV* p) { p->dm.dm.dmCopies = 4; }, {"@PJL SET COPIES=4\r\n"}, {"QTY"}},
      {"1200 dpi printed as 1200", [](PDEV* p) {
         // HighResAs600 is not set here, so the resolution stays 1200, and RET and two bits per
         // pixel stay off even though the printer has both features.
         p->dm.dm.dmPrintQuality = 1200;
         p->resolutionID = 1200;
         p->PrinterFeature = PF_TWO_BITS | PF_RET;
       },
       {"RESOLUTION=1200\r\n@PJL SET RET=OFF\r\n@PJL SET BITSPERPIXEL=1\r\n"}, {}},
      {"2-up of portrait pages", [](PDEV* p) { p->NUP = 2; }, {"ORIENTATION=LANDSCAPE"}, {}},
      {"landscape on a printer that prints portrait", [](PDEV* p) {
         // The first page is landscape, yet with DF_JBIG_OPTIONS the header says portrait. The bit
         // is added with |= so that DF_GDI stays set.
         p->FirstPageOri = 2;
         p->DriverFeature |= DF_JBIG_OPTIONS;
       },
       {"ORIENTATION=PORTRAIT"}, {"IMPR"}},
      {"manual tray", [](PDEV* p) { p->trayCode = 0; }, {"AUTOSELECT=OFF"}, {}},
      {"port fields unknown", [](PDEV* p) { std::char_traits<char16_t>::copy(p->pwPortName, u"USB001", 7); },
       {"@PJL COMMENT Office\r\n@PJL COMMENT \r\n@PJL COMMENT \r\n"}, {"USB001"}},
  };
  for (const LineCase& c : cases) {
    // A new device for each case keeps the settings of one case out of the next.
    Pdev p = MakePdev(printer, u"Office", 0);
    c.set(p.get());
    std::string h = Header(p.get());
    // An empty header would pass every check for an absent line, so it has to be ruled out first.
    ASSERT_FALSE(h.empty()) << c.what;
    for (const auto& s : c.present) EXPECT_NE(h.find(s), std::string::npos) << c.what << ": " << s << "\n" << h;
    for (const auto& s : c.absent) EXPECT_EQ(h.find(s), std::string::npos) << c.what << ": " << s;
  }
}

// With DF_PJL_COPY_INDEX each copy is a PJL job of its own and is told apart by its name. Of three
// copies, index 0 and 1 get their number and the last, index 2, gets END.
TEST_F(Stream, CopiesAsJobsNameEachCopy) {
  Pdev p = MakePdev(printer, u"Office", 0);
  p->DriverFeature = DF_GDI | DF_PJL_COPY_INDEX;
  p->cCopies = 3;
  const char* names[] = {"@PJL JOB NAME=\"123456-0\"\r\n", "@PJL JOB NAME=\"123456-1\"\r\n",
                         "@PJL JOB NAME=\"123456-END\"\r\n"};
  for (SHORT copy = 0; copy < 3; ++copy) {
    p->cCopiesIndex = copy;
    std::string h = Header(p.get());
    // Only the first copy starts with the reset and CANCEL; a later copy that did so could cancel
    // the copies sent before it. Searching with rfind from position 0 tests for a prefix.
    EXPECT_EQ(h.rfind(copy == 0 ? "\033E\033%-12345X@PJL CANCEL" : "\033%-12345X@PJL\r\n", 0), 0u) << copy;
    EXPECT_NE(h.find(names[copy]), std::string::npos) << h;
    EXPECT_EQ(h.find("JOBNAME"), std::string::npos);
  }
}

// The identifier the user gave a stored job is its name on the printer,
// also where copies are jobs of their own.
TEST_F(Stream, StoredJobOnAPrinterThatNamesCopiesKeepsItsName) {
  // The plain copy job above has no JOBNAME line at all; a stored job must have one, because it is
  // listed on the printer under the user's identifier.
  Pdev p = MakePdev(printer, u"Office", 0);
  p->DriverFeature = DF_GDI | DF_PJL_COPY_INDEX;
  p->PrinterFeature |= PF_SECURE_PRINT;
  p->SecLevel = 1;
  std::char_traits<char16_t>::copy(p->SecID, u"box7", 5);
  std::string h = Header(p.get());
  EXPECT_NE(h.find("@PJL SET HOLD=STORE\r\n"), std::string::npos) << h;
  EXPECT_NE(h.find("@PJL SET JOBNAME=\"box7\"\r\n"), std::string::npos) << h;
}

// Separates texts that must arrive exactly from texts that only describe. A password or an account
// name that cannot be sent unchanged stops the job, while a document name is altered and sent.
TEST_F(Stream, TextsThatCannotBeSentFailTheHeaderWithNothingWritten) {
  DWORD id = StartJob(printer, u"Doc\r\n@PJL SET HOLD=STORE \"x\"");
  struct Case {
    const char* what;
    void (*set)(PDEV*);
  } cases[] = {
      {"password outside the code page", [](PDEV* p) {
         p->PrinterFeature = PF_SECURE_PRINT;
         p->SecLevel = 2;
         std::char_traits<char16_t>::copy(p->SecID, u"a", 2);
         // The second character has no code in the code page. Replacing it by a question mark, as
         // is done for titles, would store the job under a password the user never chose.
         std::char_traits<char16_t>::copy(p->SecPassWord, u"p\u5BC6", 3);
       }},
      {"accounting name with a quote", [](PDEV* p) {
         p->AccountingEnable = 1;
         // The name is sent between double quotes, so a quote inside it would end the value early.
         std::char_traits<char16_t>::copy(p->ActName, u"a\"b", 4);
       }},
      {"stored-job name with a line break", [](PDEV* p) {
         p->PrinterFeature = PF_SECURE_PRINT;
         p->SecLevel = 1;
         std::char_traits<char16_t>::copy(p->SecID, u"a\nb", 4);
       }},
  };
  for (const Case& c : cases) {
    Pdev p = MakePdev(printer, u"Office", id);
    c.set(p.get());
    EXPECT_EQ(PJL_WriteStartJobCmd(p.get()), 0) << c.what;
    // JobSize counts the bytes sent for the job, so 0 shows that the header was checked before any
    // of it was written.
    EXPECT_EQ(p->JobSize, 0) << c.what;
  }
  // A document name is only described: its line break and quote are defused.
  Pdev p = MakePdev(printer, u"Office", id);
  ASSERT_EQ(PJL_WriteStartJobCmd(p.get()), 1);
  std::string h = Header(p.get());
  // CR and LF each become a question mark. The double quotes stay in the comment line, where the
  // text is not quoted, but turn into single quotes in JOBNAME, where they would end the value.
  EXPECT_NE(h.find("@PJL COMMENT Doc??@PJL SET HOLD=STORE \"x\"\r\n"), std::string::npos) << h;
  EXPECT_NE(h.find(":Doc??@PJL SET HOLD=STORE 'x'\"\r\n"), std::string::npos) << h;
  EXPECT_EQ(h.find("\r\n@PJL SET HOLD=STORE"), std::string::npos);
  ASSERT_TRUE(EndDocPrinter(printer));
  // The refused attempts above used the same spooler job. The file is exactly as long as the one
  // header that was accepted, so they left no bytes in it.
  EXPECT_EQ(ReadFile(plat::JobDataPath(id)).size(), static_cast<size_t>(p->JobSize));
}

// The title is the last part of a path, or what follows the dash after a known application prefix.
// The prefix word without a dash, or a dash without the prefix at the start, changes nothing.
// Characters outside the code page become question marks.
TEST(Title, DocumentTitleRules) {
  struct Case {
    const char16_t* name;
    const char* title;
  } cases[] = {
      {u"C:\\Docs\\Report.txt", "Report.txt"},
      {u"Microsoft Excel - Budget.xlsx", "Budget.xlsx"},
      {u"Microsoft Notes", "Microsoft Notes"},
      {u"x - Microsoft", "x - Microsoft"},
      {u"", ""},
      {u"Caf\u00e9 \u5BC6", "Caf\xe9 ?"},
  };
  char out[260];
  for (const Case& c : cases) {
    PJL_DocumentTitle(c.name, out);
    EXPECT_STREQ(out, c.title);
  }
  // The limit lies between these two lengths: 64 characters are kept whole, but 65 are cut to 63,
  // not to 64.
  std::u16string t64(64, u'a'), t65(65, u'b');
  PJL_DocumentTitle(t64.c_str(), out);
  EXPECT_EQ(std::string(out), std::string(64, 'a'));
  PJL_DocumentTitle(t65.c_str(), out);
  EXPECT_EQ(std::string(out), std::string(63, 'b'));
}

// Pins the 34-byte header in front of each page, byte by byte. Numbers wider than a byte are
// stored low byte first, which U32 reads back.
TEST(PageHeader, FieldsFromThePageJob) {
  struct Case {
    DWORD tray, driverFeature;
    SHORT collate, twin, mono;
    BYTE wantTray, wantSort, wantPlanes;
  } cases[] = {
      {250, DF_GDI, 0, 0, 0, 0, 0, 1},
      {250, DF_GDI | DF_JBIG_OPTIONS | DF_HALFTONE_FAMILY2, 1, 0, 0, 1, 0, 1},
      {250, DF_GDI | DF_JBIG_OPTIONS, 51, 0, 0, 0, 51, 1},
      {3, DF_GDI, 52, 1, 1, 3, 52, 2},
  };
  for (const Case& c : cases) {
    PAGEJOB job{};
    job.fmWidth = 4800;
    job.fmHeight = 7000;
    // A row of 4800 dots takes 600 bytes, and 600 times 7000 rows gives the 4200000 bytes of raw
    // image expected at offset 14.
    job.fmWidthBytes = 600;
    job.DataSize = 1234;
    job.BlackDotCount = 99;
    // The paper code has one byte in the header, so only the low byte of 0x182 arrives, 0x82.
    job.curPaper = 0x182;
    job.mediaCode = 17;
    job.trayCode = c.tray;
    job.DriverFeature = c.driverFeature;
    job.CollateType = c.collate;
    job.TwinColor = c.twin;
    job.MonochromeType = c.mono;
    job.compressMode = 4;
    BYTE h[40];
    DWORD len = 0;
    ASSERT_EQ(PJL_WritePageHeaderType2(&job, h, &len), 1);
    ASSERT_EQ(len, 34u);
    const BYTE start[] = {0x1B, 'E', 'G', 'D', 'I', 0};
    EXPECT_EQ(std::memcmp(h, start, 6), 0);
    EXPECT_EQ(U32(h + 6), 4800u);
    EXPECT_EQ(U32(h + 10), 7000u);
    EXPECT_EQ(U32(h + 14), 4200000u);
    EXPECT_EQ(U32(h + 18), 1234u);
    EXPECT_EQ(U32(h + 22), 99u);
    EXPECT_EQ(h[26], 0x82);
    EXPECT_EQ(h[27], 17);
    // Tray 3 is sent as it is, while 250 becomes 0, or 1 in the row with DF_HALFTONE_FAMILY2.
    EXPECT_EQ(h[28], c.wantTray);
    EXPECT_EQ(h[29], c.wantSort);
    // Collate types 51 and 52 pass through as the sort byte; type 1 is sent as 0.
    EXPECT_EQ(h[30], 1);
    EXPECT_EQ(h[31], c.wantPlanes);
    // Twin colour doubles the planes from one to two.
    EXPECT_EQ(h[32], c.mono);
    EXPECT_EQ(h[33], 4);
  }
}

// Checks the trailer by its length alone: without a printer handle nothing is written, but JobSize
// still grows by the bytes that would have been sent.
TEST(Trailer, AlignmentAndPageTotal) {
  HANDLE printer = Install(u"Office", "ql2200dn");
  Pdev p = MakePdev(printer, u"Office", 0);
  ASSERT_TRUE(p);
  p->hPrinter = nullptr;  // no printer: the trailer is counted only
  p->DriverFeature = DF_GDI;
  p->NUP = 4;
  p->epPageCount = 10;
  std::strcpy(p->DocTitle, "T");
  ASSERT_EQ(PJL_WriteCloseJobCmd(p.get()), 1);  // no printer: counted only
  const LONG len = p->JobSize;
  EXPECT_EQ(static_cast<size_t>(len),
            std::string("\033E\033%-12345X@PJL\r\n@PJL COMMENT T\r\n@PJL COMMENT TOTAL,2,PAGES\r\n"
                        "@PJL SET TIMEOUT=5\r\n@PJL EOJ\r\n\033%-12345X")
                .size());
  // The job is set up to end at exactly 1024 bytes, a multiple of 512. The trailer then grows by
  // 33 bytes, so the total is 1057 and no longer falls on such a boundary.
  p->JobSize = 1024 - len;
  ASSERT_EQ(PJL_WriteCloseJobCmd(p.get()), 1);
  EXPECT_EQ(p->JobSize, 1024 + 33);
  // Stored-job printers name the job type in the end of job.
  p->PrinterFeature = PF_SECURE_PRINT;
  // Writing adds to JobSize, so it is set back to 0 for the next trailer to be measured on its
  // own.
  p->JobSize = 0;
  ASSERT_EQ(PJL_WriteCloseJobCmd(p.get()), 1);
  EXPECT_EQ(p->JobSize, len + 14);  // " TYPE=PCPRN   "
  // A document that only feeds a job build writes no trailer.
  p->JobBuildEnable = 1;
  p->JobSize = 0;
  ASSERT_EQ(PJL_WriteCloseJobCmd(p.get()), 1);
  EXPECT_EQ(p->JobSize, 0);
  p.reset();
  ClosePrinter(printer);
}

// ---- the write path ---------------------------------------------------------------

// Encodes page n of the job into the record, as the pipeline would.
void EncodePage(PDEV* pdev, PAGEJOB* slot, unsigned seed) {
  // The seed is both the content of the page and its number in the job, so a test can rebuild the
  // image from the page's place in the stream and compare.
  std::vector<BYTE> img = Page(960, 120, seed);
  Job job = MakeJob(img, 960, 120, pdev->compressMode);
  // The band writer works from the page record, not from the device. The printer handle leads it
  // to the key and the feature bits decide on encryption, so both have to be copied before the
  // call.
  job->hPrinter = pdev->hPrinter;
  job->PrinterFeature = pdev->PrinterFeature;
  job->DriverFeature = pdev->DriverFeature;
  job->JBig_options = pdev->JBig_options;
  job->epPageIndex = seed;
  std::strcpy(job->payPrintPath, pdev->PATHNAME);
  // Compresses, and where asked encrypts, the image inside the record. On failure the slot has not
  // been touched and the Job still frees its data.
  ASSERT_EQ(Prnt_WriteOneBandData(job.get(), 0, nullptr), 1);
  *slot = *job;
  job->data = nullptr;  // the slot owns it now
}

// The page records of a stream after its header, up to the trailer.
std::vector<std::vector<BYTE>> PageRecords(const std::vector<BYTE>& s, size_t* end) {
  static const std::string kEnter = "@PJL ENTER LANGUAGE=TXGDI\r\n";
  std::string text(s.begin(), s.end());
  size_t at = text.find(kEnter);
  std::vector<std::vector<BYTE>> pages;
  // Without a header there are no pages, and *end keeps the value the caller gave it.
  if (at == std::string::npos) return pages;
  at += kEnter.size();
  // A whole header must be left before its fields are read. The trailer also starts with ESC E,
  // but its third byte is another ESC and not G, which ends the walk.
  while (at + 34 <= s.size() && s[at] == 0x1B && s[at + 1] == 'E' && s[at + 2] == 'G') {
    // The size at offset 18 is that of the compressed data before encryption. An encrypted page
    // takes more room in the stream, so this walk fits only pages that are not encrypted.
    size_t len = 34 + U32(&s[at + 18]);
    pages.emplace_back(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + len));
    at += len;
  }
  *end = at;
  return pages;
}

// Follows a normal job from open to close and then checks the file the spooler kept: its size, its
// checksum, each decoded page and the exact trailer.
TEST_F(Stream, ThreePagesReachTheJobWholeAndDecode) {
  DWORD id = StartJob(printer, u"three.pdf");
  Pdev p = MakePdev(printer, u"Office", id);
  p->ThreadJBIGMax = 4;
  ASSERT_EQ(Prnt_OpenJob(p.get()), 1);
  for (unsigned n = 1; n <= 3; ++n) {
    ASSERT_EQ(Prnt_StartPage(p.get()), 1);
    // Page n belongs in slot (n - 1) % 4. The flush looks for the next page in the slot given by
    // the number of pages already written, so a page in another slot would not be found in its
    // turn.
    EncodePage(p.get(), &p->lpJob[(n - 1) % 4], n);
  }
  ASSERT_EQ(Prnt_FlushAllFinishPage(p.get()), 1);
  EXPECT_EQ(p->m_JobData.PageCount, 3u);
  // This count, not the number of pages flushed, gives the total in the trailer, so it has to be
  // set before the job is closed.
  p->epPageCount = 3;
  ASSERT_EQ(Prnt_CloseJob(p.get()), 1);
  ASSERT_TRUE(EndDocPrinter(printer));
  std::vector<BYTE> s = ReadFile(plat::JobDataPath(id));
  EXPECT_EQ(s.size(), static_cast<size_t>(p->JobSize));
  EXPECT_NE(s.size() % 512, 0u);
  DWORD sum = 0;
  // The checksum is the plain sum of all bytes of the job, header and trailer included, modulo 2
  // to the 32.
  for (BYTE b : s) sum += b;
  EXPECT_EQ(sum, static_cast<DWORD>(p->JobChecksum));
  size_t end = 0;
  auto pages = PageRecords(s, &end);
  ASSERT_EQ(pages.size(), 3u);
  for (unsigned n = 1; n <= 3; ++n) {
    Decoded d = DecodeJbig(std::vector<BYTE>(pages[n - 1].begin() + 34, pages[n - 1].end()));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.image, Page(960, 120, n)) << n;
  }
  std::string trailer(s.begin() + static_cast<long>(end), s.end());
  EXPECT_EQ(trailer, "\033E\033%-12345X@PJL\r\n@PJL COMMENT three.pdf\r\n@PJL COMMENT TOTAL,3,PAGES\r\n"
                     "@PJL SET TIMEOUT=5\r\n@PJL EOJ\r\n\033%-12345X");
  // The job totals, for the end of the document.
  p->CurrentID = 77;
  std::u16string lines;
  plat::SetDebugOutputHook([&](std::u16string_view line) { lines.append(line); });
  Prnt_ReportJobTotals(p.get());
  plat::SetDebugOutputHook(nullptr);
  std::string want = "77 - JobSize " + std::to_string(s.size()) + "\n77 - JobChecksum " + std::to_string(sum) + "\n";
  // The expected text is plain ASCII, so widening it character by character gives the right
  // UTF-16.
  EXPECT_EQ(lines, std::u16string(want.begin(), want.end()));
}

// Decrypts a page with OpenSSL directly instead of the driver's own code, so an error shared by
// the driver's two directions could not hide. It also checks that the trace does not give the key
// material away.
TEST_F(Stream, EncryptedPagesUseTheConfiguredKey) {
  // Everything traced, to see that neither the key nor the vector is.
  for (LPCWSTR name : {u"DebugLevel", u"Drv"}) {
    DWORD one = 1;
    SetPrinterDataW(printer, name, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  }
  // Comes after the trace settings have been stored on the printer, so that they are in force for
  // this job.
  Dbg_Init(TRACE_MODULE_DRV, printer);
  std::u16string traced;
  plat::SetDebugOutputHook([&](std::u16string_view line) { traced.append(line); });
  DWORD id = StartJob(printer, u"secret.pdf");
  Pdev p = MakePdev(printer, u"Office", id);
  p->PrinterFeature = PF_ENCRYPTION;
  p->compressMode = 4;
  ASSERT_EQ(Prnt_OpenJob(p.get()), 1);
  EncodePage(p.get(), &p->lpJob[0], 7);
  // Read before the flush, which writes the page and releases its record.
  const DWORD dataSize = p->lpJob[0].DataSize;
  ASSERT_EQ(Prnt_FlushAllFinishPage(p.get()), 1);
  ASSERT_EQ(Prnt_CloseJob(p.get()), 1);
  plat::SetDebugOutputHook(nullptr);
  // Shows that the driver's trace was really captured; with tracing off the two checks below would
  // pass without proving anything.
  EXPECT_NE(traced.find(u"out AES data len"), std::u16string::npos) << "tracing was on";
  EXPECT_EQ(traced.find(u"ZebulonGarnetK9x"), std::u16string::npos);
  EXPECT_EQ(traced.find(u"MaplewoodQuartz5"), std::u16string::npos);
  ASSERT_TRUE(EndDocPrinter(printer));
  std::vector<BYTE> s = ReadFile(plat::JobDataPath(id));
  std::string text(s.begin(), s.end());
  size_t at = text.find("@PJL ENTER LANGUAGE=TXGDI\r\n");
  ASSERT_NE(at, std::string::npos);
  ASSERT_NE(text.find("@PJL SET ENCRYPTION = SSL\r\n"), std::string::npos);
  // The language line is 27 bytes long with its CR LF, so this points at the first byte of the
  // page header.
  const BYTE* h = &s[at + 27];
  EXPECT_EQ(U32(h + 18), dataSize);
  // An encrypted page has its padded length in four bytes right behind the 34-byte header, and the
  // encrypted data starts at offset 38.
  DWORD m = U32(h + 34);
  // The padding adds 1 to 16 bytes, so the length always grows to the next multiple of 16: 100
  // bytes become 112, and 96 also become 112.
  EXPECT_EQ(m, (dataSize / 16 + 1) * 16);
  // The model's shipped pair, read by OpenSSL on its own.
  const BYTE key[] = "ZebulonGarnetK9x", iv[] = "MaplewoodQuartz5";
  // OpenSSL may write up to one block more than it is given, hence 16 spare bytes.
  std::vector<BYTE> plain(m + 16);
  int n = 0, tail = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ASSERT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv), 1);
  ASSERT_EQ(EVP_DecryptUpdate(ctx, plain.data(), &n, h + 38, static_cast<int>(m)), 1);
  ASSERT_EQ(EVP_DecryptFinal_ex(ctx, plain.data() + n, &tail), 1);
  EVP_CIPHER_CTX_free(ctx);
  plain.resize(static_cast<size_t>(n + tail));
  // The size in the page header covers the compressed image and the four-byte check value behind
  // it, but not the padding.
  ASSERT_EQ(plain.size(), dataSize);
  plain.resize(dataSize - 4);  // the check value
  Decoded d = DecodeJbig(plain);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.image, Page(960, 120, 7));
}

// Follows a cipher value from the one installed with the model, through the printer's own, to
// values of a wrong length, and then checks how the command line treats them.
TEST_F(Stream, KeyAndVectorAreConfiguration) {
  BYTE v[16];
  ASSERT_EQ(SET_GetCipherValue(printer, CIPHER_KEY_NAME, v), CIPHER_VALUE_OK);
  EXPECT_EQ(std::memcmp(v, "ZebulonGarnetK9x", 16), 0);
  // The printer's own value wins, text or binary.
  const BYTE binary[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_EQ(SetPrinterDataW(printer, CIPHER_IV_NAME, REG_BINARY, binary, 16), ERROR_SUCCESS);
  ASSERT_EQ(SET_GetCipherValue(printer, CIPHER_IV_NAME, v), CIPHER_VALUE_OK);
  EXPECT_EQ(std::memcmp(v, binary, 16), 0);
  // Wrong lengths are refused, never padded or cut; the page then fails.
  const BYTE longer[17] = {};
  // The two lengths lie on either side of the required 16 bytes. The array holds 17, so both can
  // be read from it.
  for (DWORD cb : {15u, 17u}) {
    ASSERT_EQ(SetPrinterDataW(printer, CIPHER_KEY_NAME, REG_BINARY, longer, cb), ERROR_SUCCESS);
    EXPECT_EQ(SET_GetCipherValue(printer, CIPHER_KEY_NAME, v), CIPHER_VALUE_INVALID) << cb;
  }
  const char16_t shortKey[] = u"ShortKey";
  // The size includes the terminating zero, as registry text has it. The value has eight
  // characters, half of what is needed.
  ASSERT_EQ(SetPrinterDataW(printer, CIPHER_KEY_NAME, REG_SZ, reinterpret_cast<const BYTE*>(shortKey), sizeof shortKey),
            ERROR_SUCCESS);
  EXPECT_EQ(SET_GetCipherValue(printer, CIPHER_KEY_NAME, v), CIPHER_VALUE_INVALID);
  Job job = MakeJob(Page(320, 40, 1), 320, 40, 2);
  job->hPrinter = printer;
  job->PrinterFeature = PF_ENCRYPTION;
  // With a key that cannot be used the page fails; it is not sent unencrypted instead.
  EXPECT_EQ(Prnt_WriteOneBandData(job.get(), 0, nullptr), 0);

  // quorlen shows neither value and refuses a wrong length with a reason.
  testcmd::Result r = testcmd::Quorlen({"printer", "data", "Office"});
  EXPECT_EQ(r.rc, 0);
  // The key on the printer is still the short one from above, so "set" says only that there is a
  // value, not that it can be used.
  EXPECT_NE(r.out.find("AESKey = set"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("AESIV = set"), std::string::npos);
  EXPECT_EQ(r.out.find("ShortKey"), std::string::npos);
  r = testcmd::Quorlen({"printer", "data", "Office", "AESKey", "--set", "TooShort", "--type", "sz"});
  EXPECT_EQ(r.rc, 1);
  // The message has to name the required length without repeating the rejected value.
  EXPECT_NE(r.err.find("16"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("TooShort"), std::string::npos);
  r = testcmd::Quorlen({"printer", "data", "Office", "AESKey", "--set", "SixteenCharsKey!", "--type", "sz"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "AESKey = set\n");
}

// The loop gives up after six tries in a row that move no data, whether they fail or succeed with
// 0 bytes. Any progress starts the count again: with 600 bytes on every fifth call, 3000 bytes
// take 25 calls and never see more than four failures in a row.
TEST_F(Stream, WriteLoopRetries) {
  StartJob(printer, u"retry");
  std::vector<BYTE> piece(3000, 0x5A);
  struct Case {
    const char* what;
    std::function<long(unsigned, DWORD)> decide;
    int result;
    DWORD written;
    unsigned calls;
  } cases[] = {
      {"two failures, then success", [](unsigned call, DWORD n) { return call <= 2 ? -1L : long(n); }, 1, 3000, 3},
      {"six failures in a row", [](unsigned, DWORD) { return -1L; }, 0, 0, 6},
      {"1,000 bytes a call", [](unsigned, DWORD) { return 1000L; }, 1, 3000, 3},
      {"success that takes nothing", [](unsigned, DWORD) { return 0L; }, 0, 0, 6},
      {"failures reset by a success",
       [](unsigned call, DWORD) { return call % 5 == 0 ? 600L : -1L; }, 1, 3000, 25},
  };
  for (const Case& c : cases) {
    unsigned calls = 0, base = 0;
    bool first = true;
    plat::SetWritePrinterHook([&](DWORD, unsigned call, DWORD n) {
      // The spooler's call number runs on through the job, while each case wants to count from 1.
      // If the first case used calls 1 to 3, the next starts at call 4 with base 3, and its first
      // call is 1 again.
      if (first) base = call - 1, first = false;
      ++calls;
      return c.decide(call - base, n);
    });
    // A value no case expects, so that a loop which leaves the count unset when it fails is
    // noticed.
    DWORD written = 99;
    EXPECT_EQ(ENGWRITEPRINTER(printer, piece.data(), 3000, &written), c.result) << c.what;
    EXPECT_EQ(written, c.written) << c.what;
    EXPECT_EQ(calls, c.calls) << c.what;
  }
  plat::SetWritePrinterHook(nullptr);
  EndDocPrinter(printer);
}

// A job cancelled in the spooler is not written to again and again: the
// write loop stops at the first refusal instead of retrying.
TEST_F(Stream, WriteLoopStopsAtACancelledJob) {
  for (LPCWSTR name : {u"DebugLevel", u"Drv"}) {
    DWORD one = 1;
    SetPrinterDataW(printer, name, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  }
  Dbg_Init(TRACE_MODULE_DRV, printer);
  DWORD id = StartJob(printer, u"cancelled");
  ASSERT_TRUE(SetJobW(printer, id, 0, nullptr, JOB_CONTROL_CANCEL));
  std::u16string traced;
  plat::SetDebugOutputHook([&](std::u16string_view line) { traced.append(line); });
  std::vector<BYTE> piece(100, 0x5A);
  DWORD written = 99;
  EXPECT_EQ(ENGWRITEPRINTER(printer, piece.data(), 100, &written), 0);
  plat::SetDebugOutputHook(nullptr);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
  size_t tries = 0;
  // Each refused try leaves one such line in the trace, so counting the lines counts the tries.
  // This is why tracing is switched on above.
  for (size_t at = traced.find(u"Write Error"); at != std::u16string::npos; at = traced.find(u"Write Error", at + 1)) {
    ++tries;
  }
  EXPECT_EQ(tries, 1u) << "one refused call, no retries";
  EndDocPrinter(printer);
}

// Pages may finish in any order but must be written in theirs. A finished page waits in its slot
// until every page before it has gone.
TEST_F(Stream, PagesLeaveInPageOrder) {
  DWORD id = StartJob(printer, u"order");
  Pdev p = MakePdev(printer, u"Office", id);
  p->ThreadJBIGMax = 4;
  ASSERT_EQ(Prnt_OpenJob(p.get()), 1);
  const LONG afterHeader = p->JobSize;
  EncodePage(p.get(), &p->lpJob[1], 2);  // page 2 finishes first
  // The result 1 means that nothing failed, not that something was written: page 2 is still
  // waiting for page 1.
  ASSERT_EQ(Prnt_FlushAllFinishPage(p.get()), 1);
  EXPECT_EQ(p->m_JobData.PageCount, 0u);
  EXPECT_EQ(p->JobSize, afterHeader);
  EncodePage(p.get(), &p->lpJob[0], 1);
  // With page 1 finished, a single flush writes both pages.
  ASSERT_EQ(Prnt_FlushAllFinishPage(p.get()), 1);
  EXPECT_EQ(p->m_JobData.PageCount, 2u);
  // A spooled page is counted and released, never written.
  p->lpJob[2].flag = PAGEJOB_FINISHED;
  p->lpJob[2].fMySpool = 1;
  const LONG before = p->JobSize;
  ASSERT_EQ(Prnt_FlushPage(p.get(), &p->lpJob[2]), 1);
  EXPECT_EQ(p->m_JobData.PageCount, 3u);
  EXPECT_EQ(p->JobSize, before);
  ASSERT_EQ(Prnt_CloseJob(p.get()), 1);
  ASSERT_TRUE(EndDocPrinter(printer));
  size_t end = 0;
  auto pages = PageRecords(ReadFile(plat::JobDataPath(id)), &end);
  // The job counted three pages, but the spooled one never reached the stream.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(DecodeJbig(std::vector<BYTE>(pages[0].begin() + 34, pages[0].end())).image, Page(960, 120, 1));
  EXPECT_EQ(DecodeJbig(std::vector<BYTE>(pages[1].begin() + 34, pages[1].end())).image, Page(960, 120, 2));
}

TEST_F(Stream, AWriteThatFailsOnTheThirdPageFailsTheJob) {
  DWORD id = StartJob(printer, u"broken");
  Pdev p = MakePdev(printer, u"Office", id);
  p->ThreadJBIGMax = 4;
  // Call 1 is the header, calls 2 and 3 the first pages; then the port is gone.
  plat::SetWritePrinterHook([](DWORD, unsigned call, DWORD n) { return call >= 4 ? -1L : long(n); });
  ASSERT_EQ(Prnt_OpenJob(p.get()), 1);
  for (unsigned n = 1; n <= 4; ++n) EncodePage(p.get(), &p->lpJob[n - 1], n);
  // Kept to show below that the failed write does not change the page record.
  const DWORD third = p->lpJob[2].len;
  EXPECT_EQ(Prnt_FlushPage(p.get(), &p->lpJob[0]), 1);
  EXPECT_EQ(Prnt_FlushPage(p.get(), &p->lpJob[1]), 1);
  const LONG twoPages = p->JobSize;
  EXPECT_EQ(Prnt_FlushPage(p.get(), &p->lpJob[2]), 0);
  // The page stays finished in its record, and no later page overtakes it.
  EXPECT_EQ(p->lpJob[2].flag & PAGEJOB_FINISHED, PAGEJOB_FINISHED);
  EXPECT_EQ(p->lpJob[2].len, third);
  // The flush reports no error of its own here, so the page count and JobSize have to show that
  // page 4 was not sent in place of page 3.
  ASSERT_EQ(Prnt_FlushAllFinishPage(p.get()), 1);
  EXPECT_EQ(p->m_JobData.PageCount, 2u);
  EXPECT_EQ(p->JobSize, twoPages);
  EXPECT_EQ(Prnt_CloseJob(p.get()), 0) << "a job that lost a page is not a success";
  plat::SetWritePrinterHook(nullptr);
  ASSERT_TRUE(EndDocPrinter(printer));
  std::vector<BYTE> s = ReadFile(plat::JobDataPath(id));
  // The file ends after the second page. Closing a failed job adds no trailer, so the stream does
  // not look complete.
  EXPECT_EQ(s.size(), static_cast<size_t>(twoPages));
  size_t end = 0;
  EXPECT_EQ(PageRecords(s, &end).size(), 2u);
}

// A page that was sent in part must go on from the byte where it stopped. Sent again from its
// start, it would put 100 stray bytes into the stream and spoil every page behind them.
TEST_F(Stream, AShortWriteResumesWithoutRepeatingBytes) {
  DWORD id = StartJob(printer, u"resume");
  Pdev p = MakePdev(printer, u"Office", id);
  ASSERT_EQ(Prnt_OpenJob(p.get()), 1);
  EncodePage(p.get(), &p->lpJob[0], 1);
  // The page's first call takes 100 bytes, then the port fails for a while.
  plat::SetWritePrinterHook([](DWORD, unsigned call, DWORD n) { return call == 2 ? 100L : call <= 8 ? -1L : long(n); });
  // Call 1 was the header. Call 2 takes 100 bytes and calls 3 to 8 are the six failures at which
  // the write loop gives up; the second flush starts at call 9 and sends the rest.
  EXPECT_EQ(Prnt_FlushPage(p.get(), &p->lpJob[0]), 0);
  EXPECT_EQ(Prnt_FlushPage(p.get(), &p->lpJob[0]), 1);
  plat::SetWritePrinterHook(nullptr);
  p->epPageCount = 1;
  ASSERT_EQ(Prnt_CloseJob(p.get()), 1);
  ASSERT_TRUE(EndDocPrinter(printer));
  std::vector<BYTE> s = ReadFile(plat::JobDataPath(id));
  EXPECT_EQ(s.size(), static_cast<size_t>(p->JobSize));
  size_t end = 0;
  auto pages = PageRecords(s, &end);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(DecodeJbig(std::vector<BYTE>(pages[0].begin() + 34, pages[0].end())).image, Page(960, 120, 1));
}

TEST_F(Stream, CancelledJobGetsNoTrailer) {
  Pdev p = MakePdev(printer, u"Office", 0);
  p->DriverFeature = DF_FAX;
  // Set by hand in place of opening the job, so that closing it sees a job whose header has gone
  // out.
  p->flag = PDEV_JOBHEADER;
  SetPrinterDataW(printer, u"FaxCancel", REG_DWORD, reinterpret_cast<const BYTE*>("\1\0\0\0"), 4);
  EXPECT_EQ(Prnt_CloseJob(p.get()), 0);
  // Closing a cancelled job also tells the worker threads to stop.
  EXPECT_EQ(p->m_JobData.ExitAllThread, 1u);
}

TEST_F(Stream, FaxJobHasNoHeaderAndAFaxTrailer) {
  DWORD id = StartJob(printer, u"fax");
  Pdev p = MakePdev(printer, u"Office", id);
  p->DriverFeature = DF_FAX;
  ASSERT_EQ(Prnt_OpenJob(p.get()), 1);
  EncodePage(p.get(), &p->lpJob[0], 1);
  ASSERT_EQ(Prnt_FlushAllFinishPage(p.get()), 1);
  ASSERT_EQ(Prnt_CloseJob(p.get()), 1);
  ASSERT_TRUE(EndDocPrinter(printer));
  std::vector<BYTE> s = ReadFile(plat::JobDataPath(id));
  ASSERT_GE(s.size(), 6u);
  // The stream begins with a page header straight away, since a fax job has no PJL header before
  // its pages.
  EXPECT_EQ(std::string(s.begin(), s.begin() + 5), "\033EGDI");
  const std::string trailer = "\033E\033%-12345X@PJL\r\n@PJL EOJ TYPE =  PCFAX\r\n\033%-12345X";
  EXPECT_EQ(std::string(s.end() - static_cast<long>(trailer.size()), s.end()), trailer);
}

// Every part of a pay-print job is kept in a file of its own next to the spooled stream: the
// header, each page numbered from 0, and the trailer.
TEST_F(Stream, PayPrintJobLeavesCopyFiles) {
  DWORD id = StartJob(printer, u"paid");
  Pdev p = MakePdev(printer, u"Office", id);
  p->DriverFeature = DF_GDI | DF_PAY_PRINT;
  std::string base = testroot::Fresh() + "/order";
  // Must be set before the job is opened, because the header is the first part to get a file.
  // EncodePage passes the path on to each page record.
  std::strcpy(p->PATHNAME, base.c_str());
  ASSERT_EQ(Prnt_OpenJob(p.get()), 1);
  for (unsigned n = 1; n <= 3; ++n) {
    // The device has a single slot, so each page has to be flushed before the next is encoded into
    // it.
    EncodePage(p.get(), &p->lpJob[0], n);
    ASSERT_EQ(Prnt_FlushAllFinishPage(p.get()), 1);
  }
  ASSERT_EQ(Prnt_CloseJob(p.get()), 1);
  ASSERT_TRUE(EndDocPrinter(printer));
  std::vector<BYTE> joined;
  for (const char* suffix : {"-header", "-0", "-1", "-2", "-end"}) {
    std::vector<BYTE> part = ReadFile(base + suffix);
    EXPECT_FALSE(part.empty()) << suffix;
    joined.insert(joined.end(), part.begin(), part.end());
  }
  // Joined in order, the parts give the spooled job byte for byte, so they can stand in for it
  // when copies are sent later.
  EXPECT_EQ(joined, ReadFile(plat::JobDataPath(id)));
  EXPECT_FALSE(std::filesystem::exists(base + "-3"));
}

TEST_F(Stream, SpoolerJobInformationAndAbort) {
  DWORD id = StartJob(printer, u"C:\\x\\info.txt");
  DWORD needed = 0;
  // The first call has no buffer and fails, but reports the size needed for the second.
  EXPECT_FALSE(GetJobW(printer, id, 1, nullptr, 0, &needed));
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetJobW(printer, id, 1, buf.data(), needed, &needed));
  // The texts of the record lie in the same buffer, so the pointers are good only as long as buf
  // lives.
  const auto* info = reinterpret_cast<const JOB_INFO_1W*>(buf.data());
  EXPECT_EQ(info->JobId, id);
  EXPECT_EQ(std::u16string(info->pDocument), u"C:\\x\\info.txt");
  EXPECT_EQ(std::u16string(info->pPrinterName), u"Office");
  std::u16string second = u"second";
  DOC_INFO_1W doc{second.data(), nullptr, nullptr};
  EXPECT_EQ(StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&doc)), 0u) << "one job at a time on a handle";
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(printer, "abc", 3, &written));
  EXPECT_EQ(written, 3u);
  // Aborting removes the job's data and ends the document, so the handle takes no further writes
  // until a new one is started.
  ASSERT_TRUE(AbortPrinter(printer));
  EXPECT_FALSE(std::filesystem::exists(plat::JobDataPath(id)));
  EXPECT_FALSE(WritePrinter(printer, "abc", 3, &written));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
}

// A job sent to a file goes there in place of the job file, once it is
// whole; one whose file fails (a full device) fails its write, cannot go
// on, and ends in error with the reason even when aborted.
TEST_F(Stream, JobsSentToAFileGoThereWhole) {
  std::string path = testroot::Root() + "/sent.prn";
  // /dev/full is a Linux device that fails every write as if the disk were full, which gives a
  // real write error without filling one.
  std::u16string doc = u"sent", out = plat::FromUtf8(path), full = u"/dev/full";
  DOC_INFO_1W toFile{doc.data(), out.data(), nullptr};
  DWORD id = StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&toFile));
  ASSERT_NE(id, 0u);
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(printer, "hello", 5, &written));
  EXPECT_FALSE(std::filesystem::exists(path)) << "a part of a job never passes for the file";
  ASSERT_TRUE(EndDocPrinter(printer));
  EXPECT_EQ(ReadFile(path), std::vector<BYTE>({'h', 'e', 'l', 'l', 'o'}));
  EXPECT_FALSE(std::filesystem::exists(plat::JobDataPath(id)));

  DOC_INFO_1W toFull{doc.data(), full.data(), nullptr};
  id = StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&toFull));
  ASSERT_NE(id, 0u);
  EXPECT_FALSE(WritePrinter(printer, "hello", 5, &written));
  // The first write reports the cause; later writes report a cancelled job, which also stops the
  // driver's write loop from trying again.
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_FALSE(WritePrinter(printer, "hello", 5, &written));
  EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED) << "a job whose file failed does not go on";
  EXPECT_FALSE(AbortPrinter(printer));
  auto job = plat::FindJob(id);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->status, JOB_STATUS_ERROR);
  EXPECT_NE(job->problem.find("/dev/full"), std::string::npos) << job->problem;
}

// Sends two copies of three pages with encryption, JBIG options and copy names switched on
// together, and reads the result with the virtual printer's decoder, which must find nothing to
// complain about.
TEST_F(Stream, ThePrintersDecoderReadsEveryFeatureBackWithoutFindings) {
  DWORD id = StartJob(printer, u"Microsoft Word - Letter.docx");
  Pdev p = MakePdev(printer, u"Office", id);
  p->DriverFeature = DF_GDI | DF_JBIG_OPTIONS | DF_HALFTONE_FAMILY2 | DF_PJL_COPY_INDEX;
  p->PrinterFeature = PF_ENCRYPTION | PF_COMPRESS_4 | PF_FAMILY2;
  p->JBig_options = 64;
  p->compressMode = 4;
  p->cCopies = 2;
  p->ThreadJBIGMax = 2;
  ASSERT_EQ(Prnt_OpenJob(p.get()), 1);
  for (SHORT copy = 0; copy < 2; ++copy) {
    p->cCopiesIndex = copy;
    // Closing and opening again between the copies makes each a PJL job with its own header and
    // trailer, while the spooler sees a single job.
    if (copy) {
      ASSERT_EQ(Prnt_CloseJob(p.get()), 1);
      ASSERT_EQ(Prnt_OpenJob(p.get()), 1);
    }
    for (unsigned n = 1; n <= 3; ++n) {
      ASSERT_EQ(Prnt_StartPage(p.get()), 1);
      // The slot follows the count of pages written, not n. With two slots the first copy uses 0,
      // 1 and 0, each free again because the page before was flushed.
      EncodePage(p.get(), &p->lpJob[p->m_JobData.PageCount % 2], n);
      ASSERT_EQ(Prnt_FlushAllFinishPage(p.get()), 1);
    }
  }
  p->epPageCount = 3;
  ASSERT_EQ(Prnt_CloseJob(p.get()), 1);
  ASSERT_TRUE(EndDocPrinter(printer));
  std::vector<BYTE> s = ReadFile(plat::JobDataPath(id));

  streamdecode::Config config;
  config.haveKey = true;
  std::memcpy(config.key.data(), "ZebulonGarnetK9x", 16);
  std::memcpy(config.iv.data(), "MaplewoodQuartz5", 16);
  streampages::Pages seen = streampages::Decode(s, config);
  EXPECT_TRUE(seen.findings.empty()) << seen.Report();
  EXPECT_EQ(seen.jobs.size(), 2u);
  for (const streamdecode::Job& job : seen.jobs) {
    EXPECT_TRUE(job.trailer);
    // The title in the trailer has lost its application prefix, so the rule for titles holds for
    // the whole stream and not only for the header.
    EXPECT_EQ(job.title, "Letter.docx");
  }
  ASSERT_EQ(seen.pages.size(), 6u);
  // The two copies follow each other, so pages 0 to 2 and 3 to 5 show the same images: index 3
  // gives seed 1 again and index 5 gives seed 3.
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(seen.pages[i].image, Page(960, 120, i % 3 + 1)) << i;
}

}  // namespace
