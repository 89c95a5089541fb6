// Fax jobs end to end: `quorlen fax send` on the fax model, printed to the
// virtual printer on loopback, which decodes the fax form of the stream into
// PNG pages: the cover page first (English, and Chinese in the user's
// language), the header line on every page, a fax cancelled in the middle
// through "FaxCancel", and a fax without its status monitor.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <plat/codepage.h>
#include <plat/jobs.h>
#include <support/misc.h>
#include <vprinter/vprinter.h>
#include <win/winspool.h>

#include "examples.h"
#include "print_fixture.h"

namespace fs = std::filesystem;

namespace {

// The virtual printer of the fax model on a loopback port of its own,
// writing pages into dir.
class FaxPrinter {
 public:
  explicit FaxPrinter(const std::string& dir) {
    std::string error;
    o_.config = *vprinter::ConfigForModel("ql3100fx", &error);
    o_.listen = "127.0.0.1:0";
    o_.outputDir = dir;
    o_.stop = &stop_;
    o_.context = this;
    o_.ready = [](void* self, const std::string& jobs, const std::string&) {
      auto* p = static_cast<FaxPrinter*>(self);
      std::lock_guard lock(p->m_);
      p->address_ = jobs;
      p->cv_.notify_all();
    };
    thread_ = std::thread([this] { vprinter::Serve(o_); });
    std::unique_lock lock(m_);
    cv_.wait_for(lock, std::chrono::seconds(10), [this] { return !address_.empty(); });
  }
  ~FaxPrinter() {
    stop_ = true;
    thread_.join();
  }
  std::string Uri() const { return "socket://" + address_; }

 private:
  vprinter::ServeOptions o_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::string address_;
};

struct Page {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> grey;  // 0 black
  // Black pixels inside [left, right) x [top, bottom).
  long Ink(unsigned left, unsigned top, unsigned right, unsigned bottom) const {
    long n = 0;
    for (unsigned y = top; y < std::min(bottom, height); ++y) {
      for (unsigned x = left; x < std::min(right, width); ++x) n += grey[static_cast<size_t>(y) * width + x] < 128;
    }
    return n;
  }
};

Page ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Page p;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_GRAY;
  p.grey.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.grey.data(), 0, nullptr)) return Page{};
  p.width = image.width;
  p.height = image.height;
  return p;
}

// The pages the printer wrote, in order.
std::vector<std::string> PagesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".png") names.push_back(e.path().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Waits until the printer has written the summaries of that many jobs.
bool WaitForJobs(const std::string& dir, int jobs) {
  for (int i = 0; i < 500; ++i) {
    int done = 0;
    for (const auto& e : fs::directory_iterator(dir)) done += e.path().extension() == ".txt";
    if (done >= jobs) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::u16string FaxStringFile() {
  WCHAR path[MAX_PATH];
  EXPECT_EQ(1, FAX_GetPathName(path, FAX_STRING_FILE));
  return path;
}

int DataForSM(const char16_t* key) {
  return static_cast<int>(GetPrivateProfileIntW(u"DataForSM", key, -1, FaxStringFile().c_str()));
}

std::u16string PrinterText(const char16_t* printer, const char16_t* name) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer, &h, nullptr)) return u"?";
  WCHAR text[64];
  MISC_GetPrinterDataString(h, name, text, sizeof text);
  ClosePrinter(h);
  return text;
}

// Files a job leaves in the shared documents and temporary folders other
// than the two the front end shares, and spool folders anywhere.
std::vector<std::string> LeftBehind() {
  static const std::regex guid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::vector<std::string> left;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(testroot::Root(), ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    std::string ext = it->path().extension().string();
    if (it->is_directory() && std::regex_match(name, guid)) left.push_back(it->path().string());
    if (!it->is_directory() && (ext == ".bmp" || (ext == ".ini" && name != "str.ini" && name != "cover.ini" &&
                                                   it->path().parent_path().filename() != "virtual-printer"))) {
      if (name.rfind("Quorlen", 0) != 0) left.push_back(it->path().string());
    }
  }
  return left;
}

class Fax : public printtest::PrintCommandTest {
 protected:
  void SetUp() override {
    PrintCommandTest::SetUp();
    pages_ = dir_ + "/pages";
    fs::create_directories(pages_);
  }
  // quorlen fax send DOCUMENT --printer Fax --to NUMBER ... on A4.
  testcmd::Result Send(const std::string& document, std::vector<std::string> more) {
    std::vector<std::string> args{"fax", "send", document, "--printer", "Fax", "--to", "+44 20 7946 0100",
                                  "-o", "media=iso_a4_210x297mm"};
    args.insert(args.end(), more.begin(), more.end());
    return testcmd::Run("quorlen", args);
  }
  void InstallOn(const std::string& uri) {
    HANDLE h = testprinter::Install(u"Fax", "ql3100fx", uri);
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
  }
  // The pages of the jobs printed so far, in order.
  std::vector<Page> Printed(int jobs = 1) {
    EXPECT_TRUE(WaitForJobs(pages_, jobs));
    std::vector<Page> pages;
    for (const std::string& p : PagesIn(pages_)) pages.push_back(ReadPng(p));
    return pages;
  }
  std::string pages_;
};

// Where the A4 cover template puts things on the 600 dpi page: the heading
// at (200, 198), the thick rule along row 734, the label column from x
// 229, the first message line from row 2559.
void ExpectCoverPage(const Page& p) {
  ASSERT_EQ(p.width, 4768u);
  EXPECT_GT(p.Ink(200, 198, 1700, 700), 20000) << "heading";
  EXPECT_EQ(p.Ink(0, 0, 4768, 195), 0) << "nothing above the heading";
  EXPECT_GT(p.Ink(150, 727, 4700, 742), 4550 * 15 / 3) << "rule 12";
  EXPECT_GT(p.Ink(229, 783, 990, 997), 5000) << "first label";
  EXPECT_GT(p.Ink(1000, 802, 4000, 997), 5000) << "sender's name";
  EXPECT_GT(p.Ink(350, 2555, 4000, 2712), 2000) << "first message line";
  EXPECT_EQ(p.Ink(0, 4000, 4768, 6816), 0) << "nothing low on the page";
}

TEST_F(Fax, CoverPageGoesFirstThenTheDocument) {
  FaxPrinter printer(pages_);
  InstallOn(printer.Uri());
  auto r = Send(printtest::Examples() + "/example.txt",
                {"--to-name", "Bob Stone", "--from-name", "Alice Martin", "--from-company", "Quorlen Labs",
                 "--subject", "The pages", "--message", "Here are the pages we spoke about.\nBest regards", "--cover"});
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<Page> pages = Printed();
  ASSERT_EQ(pages.size(), 4u) << "the cover page and the document's three";
  ExpectCoverPage(pages[0]);
  EXPECT_EQ(pages[1].Ink(0, 0, 4768, 150), 0) << "no header on the document's pages";
  // What the driver told the status monitor, and what the job's end reset.
  EXPECT_EQ(DataForSM(u"Xres"), 600);
  EXPECT_EQ(DataForSM(u"Yres"), 600);
  EXPECT_EQ(DataForSM(u"enableCoverPage"), 1);
  EXPECT_EQ(DataForSM(u"PaperSize"), 9);
  EXPECT_EQ(DataForSM(u"Orientation"), 0);
  EXPECT_EQ(PrinterText(u"Fax", u"FaxNumber"), u"0");
  EXPECT_EQ(PrinterText(u"Fax", u"FaxCancel"), u"0");
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

// The labels in the user's language and Chinese sender values and message
// (fonts-wqy-microhei draws what the Latin face lacks).
TEST_F(Fax, ChineseCoverPage) {
  FaxPrinter printer(pages_);
  InstallOn(printer.Uri());
  setenv("LANGUAGE", "zh_CN", 1);
  auto r = Send(printtest::Examples() + "/example.txt",
                {"--to-name", "李华", "--from-name", "王小明", "--from-company", "夸伦实验室", "--subject", "季度报告",
                 "--message", "您好，\n这是我们讨论过的文件。", "--cover"});
  unsetenv("LANGUAGE");
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<Page> pages = Printed();
  ASSERT_EQ(pages.size(), 4u);
  ExpectCoverPage(pages[0]);
  WCHAR label[32];
  GetPrivateProfileStringW(u"SMTextOut", u"FROM", u"", label, 32, FaxStringFile().c_str());
  EXPECT_EQ(std::u16string(label), u"发件人:");
}

// The sender's name in the top left corner of every page, and only there
// (a fax without header has nothing in that corner).
TEST_F(Fax, HeaderLineOnEveryPage) {
  FaxPrinter printer(pages_);
  InstallOn(printer.Uri());
  auto r = Send(printtest::Examples() + "/example.txt", {"--from-name", "Alice Martin", "--header"});
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<Page> pages = Printed();
  ASSERT_EQ(pages.size(), 3u) << "no cover page";
  for (const Page& p : pages) {
    EXPECT_GT(p.Ink(17, 18, 1500, 130), 3000);
    EXPECT_EQ(p.Ink(1500, 0, 4768, 130), 0);
  }
  EXPECT_EQ(DataForSM(u"enableCoverPage"), 2);
}

// A watermark named by the fax's settings does not lay the fax picture over
// the pages: the document's pages of a fax with a cover page are the same
// as without the watermark (the cover page was merged into each of them).
TEST_F(Fax, SettingsWatermarkLeavesTheFaxPictureAlone) {
  FaxPrinter printer(pages_);
  InstallOn(printer.Uri());
  ASSERT_EQ(testcmd::Quorlen({"watermark", "add", "--printer", "Fax", "--text", "DRAFT", "--name", "Draft"}).rc, 0);
  const std::string doc = printtest::Examples() + "/example.txt";
  ASSERT_EQ(Send(doc, {"--from-name", "Alice Martin", "--cover"}).rc, 0);
  ASSERT_EQ(Send(doc, {"--from-name", "Alice Martin", "--cover", "-o", "watermark=Draft"}).rc, 0);
  std::vector<Page> pages = Printed(2);
  ASSERT_EQ(pages.size(), 8u);
  for (size_t i = 1; i < 4; ++i) {
    const Page& plain = pages[i];
    EXPECT_EQ(pages[4 + i].Ink(0, 0, plain.width, plain.height), plain.Ink(0, 0, plain.width, plain.height))
        << "page " << i + 1;
  }
}

// A landscape fax: the string file says so, and its cover page goes first,
// whole, turned for the paper's feed as the document's pages are (it came
// out cut when it was turned before the pipeline as well).
TEST_F(Fax, LandscapeFaxHasItsWholeCoverPage) {
  FaxPrinter printer(pages_);
  InstallOn(printer.Uri());
  const std::string doc = printtest::Examples() + "/example.txt";
  ASSERT_EQ(Send(doc, {"--from-name", "Alice Martin", "--cover"}).rc, 0);
  std::vector<Page> portrait = Printed();
  ASSERT_EQ(portrait.size(), 4u);
  auto r = Send(doc, {"--from-name", "Alice Martin", "--cover", "-o", "orientation-requested=4"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(DataForSM(u"Orientation"), 1);
  std::vector<Page> both = Printed(2);
  ASSERT_GT(both.size(), 5u);
  const Page& upright = both[0];
  const Page& turned = both[4];
  ASSERT_EQ(turned.width, upright.width);
  long ink = upright.Ink(0, 0, upright.width, upright.height);
  EXPECT_NEAR(turned.Ink(0, 0, turned.width, turned.height), ink, ink / 20) << "the whole cover page";
  // The heading along the right edge: the landscape page's top.
  EXPECT_GT(turned.Ink(turned.width - 700, 0, turned.width, 1700), 20000);
  EXPECT_EQ(turned.Ink(0, 0, turned.width - 3400, turned.height), 0) << "nothing below the message";
}

// Without a status monitor to draw it the fax goes without its cover page.
TEST_F(Fax, NoStatusMonitorNoCoverPage) {
  FaxPrinter printer(pages_);
  InstallOn(printer.Uri());
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Fax", &h, nullptr));
  testprinter::SetText(h, u"wmAppName", u"");
  ClosePrinter(h);
  auto r = Send(printtest::Examples() + "/example.txt", {"--cover"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Printed().size(), 3u) << "the document's three pages";
}

// A status monitor that leaves a white page-sized bitmap, whole, or with a
// size field that is not its length: the first is sent as the cover page,
// the second is dropped and the fax goes without its cover page.
TEST_F(Fax, BitmapOfAnotherSizeThanItSaysIsDropped) {
  FaxPrinter printer(pages_);
  InstallOn(printer.Uri());
  const uint32_t w = 4768, h = 6816, row = (w / 8 + 3) / 4 * 4, length = 62 + row * h;
  std::string bmp(length, '\xFF');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>(v >> (8 * i));
  };
  bmp.replace(0, 62, 62, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(10, 62);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  bmp[26] = 1;
  bmp[28] = 1;
  put32(58, 0xFFFFFF);  // palette: black, white
  // Called as the status monitor: CreateTextBMP "PARAMETERS"; the bitmap is
  // named as its parameter file, with ".bmp".
  std::string monitor = dir_ + "/monitor.sh";
  std::ofstream(monitor) << "#!/bin/sh\ncp \"" << dir_ << "/picture.bmp\" \"${2%.ini}.bmp\"\n";
  ASSERT_EQ(chmod(monitor.c_str(), 0755), 0);
  HANDLE handle = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Fax", &handle, nullptr));
  testprinter::SetText(handle, u"wmAppName", plat::FromUtf8(monitor));
  ClosePrinter(handle);
  int jobs = 0;
  for (uint32_t sizeField : {length, length + 1}) {
    SCOPED_TRACE(sizeField);
    put32(2, sizeField);
    std::ofstream(dir_ + "/picture.bmp", std::ios::binary) << bmp;
    size_t before = Printed(jobs).size();
    auto r = Send(printtest::Examples() + "/example.txt", {"--cover"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Printed(++jobs).size() - before, sizeField == length ? 4u : 3u);
  }
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

// `quorlen fax cancel` while the fax goes out: the driver stops within a
// page or two, the job fails, "FaxCancel" and "FaxNumber" are "0" again and
// nothing of the job is left.
TEST_F(Fax, CancelledInTheMiddle) {
  const int kPages = 30;
  std::string text;
  for (int p = 1; p <= kPages; ++p) {
    for (int l = 0; l < 60; ++l) text += "Page " + std::to_string(p) + ", line " + std::to_string(l) + "\n";
    if (p < kPages) text += "\f";
  }
  std::ofstream(dir_ + "/long.txt") << text;
  std::string fifo = dir_ + "/fax.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  InstallOn("file://" + fifo);
  auto cut = printtest::CancelOnTheWay(fifo, "Fax", [&] { return Send(dir_ + "/long.txt", {"--header"}); },
                                       {"fax", "cancel"});
  ASSERT_NE(cut.job, 0u);
  EXPECT_EQ(cut.cancel.rc, 0) << cut.cancel.err;
  EXPECT_EQ(cut.printed.rc, 1) << cut.printed.err;
  std::ofstream(dir_ + "/cut.prn", std::ios::binary) << cut.read;
  streampages::Pages d = printtest::DecodeFile(dir_ + "/cut.prn", "ql3100fx");
  EXPECT_LT(d.pages.size(), static_cast<size_t>(kPages / 2));
  EXPECT_NE(plat::FindJob(cut.job)->status & (JOB_STATUS_ERROR | JOB_STATUS_DELETED), 0u);
  EXPECT_EQ(PrinterText(u"Fax", u"FaxCancel"), u"0");
  EXPECT_EQ(PrinterText(u"Fax", u"FaxNumber"), u"0");
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
  // The job has ended: a second cancel is refused.
  EXPECT_EQ(testcmd::Run("quorlen", {"fax", "cancel", std::to_string(cut.job)}).rc, 1);
}

TEST_F(Fax, RefusedRequests) {
  Install(u"Fax", "ql3100fx");
  Install(u"Desk");
  const std::string doc = printtest::Examples() + "/example.txt";
  struct Case {
    std::vector<std::string> args;
    int rc;
    const char* says;
  };
  const Case cases[] = {
      {{"fax", "send", doc, "--printer", "Fax"}, 2, "--to is needed"},
      {{"fax", "send", doc, "--printer", "Fax", "--to", "call me"}, 2, "is not a fax number"},
      {{"fax", "send", doc, "--printer", "Fax", "--to", "123", "--cover", "--header"}, 2, "not both"},
      {{"fax", "send", doc, "--printer", "Fax", "--to", "123", "--message", "a", "--message-file", doc}, 2, "not both"},
      {{"fax", "send", doc, "--printer", "Desk", "--to", "123"}, 1, "is no fax printer"},
      {{"fax", "send", doc, "--printer", "Fax", "--to", "123", "--message-file", dir_ + "/none"}, 1, "none"},
      {{"fax", "cancel", "999"}, 1, "no job 999"},
      {{"fax", "cancel", "x"}, 2, "is not a job id"},
  };
  for (const Case& c : cases) {
    auto r = testcmd::Run("quorlen", c.args);
    EXPECT_EQ(r.rc, c.rc) << c.says << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

}  // namespace
