// The software spool and the output order of a spooled job: page files and
// record files on disk, the order of pages, sides and PJL jobs for every mix
// of copies, collation, reverse order and duplex mode (read back from the
// job stream with the stream decoder), blank backs of a job build, damaged
// spool pages, and spool folders left by cancelled jobs and dead processes.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <models/models.h>
#include <plat/debug_output.h>
#include <plat/jobsink.h>
#include <render/core.h>
#include <settings/devmode.h>
#include <support/misc.h>
#include <support/trace.h>
#include <support/misc.h>
#include <win/strsafe.h>
#include <win/winspool.h>

#include "driver_fixture.h"
#include "output_fixture.h"
#include "stream_pages.h"
#include "test_root.h"

using namespace outtest;
namespace fs = std::filesystem;
namespace sd = streamdecode;

namespace {

constexpr DWORD kWidth = 64;
constexpr DWORD kBaseHeight = 16;
constexpr DWORD kOne = 1;  // page k is kBaseHeight + k lines high: the page's identity

using Pdev = drvfix::Device;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string Narrow(LPCWSTR s) { return std::string(s, s + std::char_traits<char16_t>::length(s)); }


// How a case prints.
enum class Sides { kSimplex, kLongEdge, kShortEdge, kManual };

struct Settings {
  int copies = 1;
  bool collate = false;
  bool reverse = false;
  Sides sides = Sides::kSimplex;
  bool copyJobs = false;   // DriverFeature bit 17
  bool sorting = false;    // Collate on, SortingMode 1
  DWORD tray = 1;          // 0 is manual feed
};

// What the printer got: PJL jobs separated by " | ", each page as its
// spool index, "b<k>" for a blank of page k's size, "w" for a white page
// added to fill the last sheet.
struct Received {
  std::string order;
  std::vector<int> sorting;
  std::vector<sd::Finding> findings;
  int jobs = 0;
};

Received Decode(const std::vector<BYTE>& stream) {
  streampages::Pages seen = streampages::Decode(stream);
  Received r;
  r.findings = seen.findings;
  r.jobs = static_cast<int>(seen.jobs.size());
  size_t job = 0;
  auto toJob = [&](size_t next) {
    for (; job < next; ++job) r.order += " |";
  };
  for (size_t i = 0; i < seen.pages.size(); ++i) {
    const sd::Page& p = seen.pages[i];
    toJob(seen.jobOf[i]);
    std::string token;
    int k = static_cast<int>(p.height) - static_cast<int>(kBaseHeight);
    if (p.blank) token = "b" + std::to_string(k);
    else if (p.decoded && p.countedDots == 0) token = "w";
    else token = std::to_string(k);
    r.order += (r.order.empty() ? "" : " ") + token;
    r.sorting.push_back(p.sorting);
  }
  if (!seen.jobs.empty()) toJob(seen.jobs.size() - 1);
  return r;
}

std::string Describe(const std::vector<sd::Finding>& findings) {
  std::string s;
  for (const auto& f : findings) s += std::to_string(f.code) + " " + f.text + "\n";
  return s;
}

class Spool : public ::testing::Test {
 protected:
  void SetUp() override {
    Prnt_SetWriteRetryWait(0);
    SP_SetManualDuplexWait(1, 50);
    printer = Install(u"Office", "ql2200dn");
    WCHAR temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    tempDir = Narrow(temp);
    fs::create_directories(tempDir);
  }
  void TearDown() override {
    if (printer) ClosePrinter(printer);
  }

  DWORD StartJob() {
    std::u16string doc = u"Report.txt";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    DWORD id = StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&info));
    EXPECT_NE(id, 0u);
    return id;
  }

  // A device context of a job as the driver derives it from the settings;
  // the job's own choices of copies, order and sides made on it as the job
  // description makes them: the driver repeats collated copies itself.
  Pdev MakePdev(DWORD jobId, const Settings& s) {
    DriverDevmode dm = drvfix::DefaultRecord(u"Office");
    dm.pdm.PJLTimeOut = 300;
    dm.dm.dmCopies = static_cast<SHORT>(s.copies);
    dm.dm.dmCollate = s.collate;
    dm.pdm.Collate = s.sorting ? 1 : 0;
    dm.pdm.SortingMode = s.sorting ? 1 : 0;
    dm.dm.dmPrintQuality = 600;
    Pdev p = std::move(drvfix::Enable(printer, &dm).pdev);
    EXPECT_TRUE(p);
    if (!p) return nullptr;
    p->JobId = jobId;
    // A plain host-rendered printer (copies in one job unless the case
    // says otherwise) whose pages the test encodes with JBIG options 8.
    p->DriverFeature = DF_GDI | (s.copyJobs ? DF_PJL_COPY_INDEX : 0);
    p->JBig_options = 8;
    p->FirstPageOri = 1;
    std::strcpy(p->JobTag, "123456");
    p->epPageCollate = s.collate || s.sorting;
    p->cCopies = p->epPageCollate ? s.copies : 1;
    p->epPageReverse = s.reverse;
    p->trayCode = s.tray;
    p->DuplexEnable = s.sides != Sides::kSimplex;
    p->DuplexMode = s.sides == Sides::kManual ? DMDUP_MANUAL : s.sides == Sides::kShortEdge ? 172 : s.sides == Sides::kLongEdge ? 171 : 1;
    p->ThreadJBIGMax = 1;  // the pages are encoded here, one at a time
    p->fMySpool = 1;
    // The output path is the case's, whatever the record's duplex said.
    bool hardware = s.sides == Sides::kLongEdge || s.sides == Sides::kShortEdge;
    if (hardware && !s.reverse) p->flag |= PDEV_QUICK2PAGE_ONECOPY;
    else p->flag &= ~PDEV_QUICK2PAGE_ONECOPY;
    StringCchCopyW(p->SavePath, MAX_PATH, Wide(tempDir).c_str());
    EXPECT_EQ(CreateTempSpoolDir(p.get()), 1);
    return p;
  }

  // Page k encoded into the spool, as the pipeline does.
  static void EncodePage(PDEV* p, DWORD paper) {
    DWORD k = p->m_JobData.m_FinishCount;
    DWORD height = kBaseHeight + k;
    Job job = MakeJob(Page(kWidth, height, k + 1), kWidth, height, p->compressMode);
    job->fMySpool = 1;
    job->JobBuildEnable = p->JobBuildEnable;
    job->curPaper = paper;
    job->FirstPageOri = p->FirstPageOri;
    StringCchCopyW(job->SavePath, MAX_PATH, p->SavePath);
    StringCchCopyW(job->SpoolFile, MAX_PATH, p->SpoolFile);
    job->epPageIndex = ++p->epPageCount;
    ASSERT_EQ(Prnt_WriteOneBandData(job.get(), k, nullptr), 1);
    ++p->m_JobData.m_FinishCount;
  }

  // The document flow around the spool: the job opens with the first page,
  // the first copy leaves while later pages are still drawn, the document
  // end sends the rest of it and the further copies, then the trailer.
  // 0 when an output call failed.
  static int RunDocument(PDEV* p, int pages, int failAfterCopy = 0) {
    int ok = 1;
    JOBDATA& jd = p->m_JobData;
    for (int i = 0; i < pages; ++i) {
      if (i == 0) Prnt_OpenJob(p);
      EncodePage(p, 2);
      LONG total = static_cast<LONG>(jd.m_FinishCount / p->NUP);
      if (p->DuplexEnable && (p->flag & PDEV_QUICK2PAGE_ONECOPY) && total > 0) {
        if (total - static_cast<LONG>(jd.LastDuplexOut) > 1) {
          SP_FlushFile(p, static_cast<LONG>(jd.LastDuplexOut));
          jd.LastDuplexOut += 2;
        }
      } else if (p->fMySpool && !p->epPageReverse && !p->JobBuildEnable && !p->BookletMode) {
        if (static_cast<LONG>(jd.LastDuplexOut) < total) {
          p->flag |= PDEV_QUICK2PAGE_ONECOPY;
          SP_FlushFile(p, static_cast<LONG>(jd.LastDuplexOut));
          jd.LastDuplexOut += 1;
        }
      }
    }
    if (failAfterCopy) return 0;
    LONG planes = p->PlaneCount ? p->PlaneCount : 1;
    if (p->DuplexEnable && p->NUP == 1 && p->epPageCount % (2 * planes) != 0) {
      for (LONG plane = 0; plane < planes; ++plane) EXPECT_EQ(SP_SpoolBlankPage(p), 1);
    }
    if (p->DuplexEnable && (p->flag & PDEV_QUICK2PAGE_ONECOPY)) {
      for (;;) {
        LONG total = static_cast<LONG>(p->epPageCount / (planes * p->NUP));
        if (total - static_cast<LONG>(jd.LastDuplexOut) > 1) {
          SP_FlushFile(p, static_cast<LONG>(jd.LastDuplexOut));
          jd.LastDuplexOut += 2;
        } else {
          break;
        }
      }
      p->flag &= ~PDEV_QUICK2PAGE_ONECOPY;
      if ((p->flag & PDEV_QUICK2PAGE_DONE_ONE) && p->cCopies > 0) --p->cCopies;
      if (p->cCopies != 0) ok = SP_FlushFile(p, 0);
      p->flag |= PDEV_QUICK2PAGE_ONECOPY;
      p->cCopies = 1;
    } else {
      if (!p->epPageReverse && !p->JobBuildEnable && (p->flag & PDEV_QUICK2PAGE_ONECOPY)) {
        LONG total = static_cast<LONG>(p->epPageCount / (planes * p->NUP));
        for (; static_cast<LONG>(jd.LastDuplexOut) < total; ++jd.LastDuplexOut) {
          if (!SP_FlushFile(p, static_cast<LONG>(jd.LastDuplexOut))) ok = 0;
        }
        --p->cCopies;
        p->flag &= ~PDEV_QUICK2PAGE_ONECOPY;
      }
      if (p->cCopies != 0 && !SP_FlushFile(p, 0)) ok = 0;
    }
    if (!Prnt_CloseJob(p)) ok = 0;
    return ok;
  }

  // Prints pages with the settings; what reached the printer.
  Received Print(int pages, const Settings& s, int* result = nullptr) {
    DWORD id = StartJob();
    Pdev p = MakePdev(id, s);
    int ok = RunDocument(p.get(), pages);
    if (result) *result = ok;
    std::string folder = Narrow(p->SavePath);
    SP_CloseFile(p.get());
    EXPECT_FALSE(fs::exists(folder)) << folder;
    EndDocPrinter(printer);
    return Decode(streampages::ReadFile(plat::JobDataPath(id)));
  }

  HANDLE printer = nullptr;
  std::string tempDir;
};

// ---- the order of pages, sides and jobs ----------------------------------------------------

struct OrderCase {
  int pages;
  Settings s;
  const char* want;
};

// Written out from the rules: simplex copies repeat the pages (reversed
// when asked); hardware duplex sends each sheet back side first (reverse:
// sheets from the last, front first) and fills an odd last sheet with a
// white page; manual duplex sends one pass of every copy, then the other.
TEST_F(Spool, OrderByHand) {
  const Sides S = Sides::kSimplex, L = Sides::kLongEdge, H = Sides::kShortEdge, M = Sides::kManual;
  const OrderCase cases[] = {
      {3, {2, true, false, S}, "0 1 2 0 1 2"},
      {3, {2, true, true, S}, "2 1 0 2 1 0"},
      {3, {3, false, true, S}, "2 1 0"},  // uncollated: the printer makes the copies
      {1, {3, true, false, S}, "0 0 0"},
      {7, {1, false, true, S}, "6 5 4 3 2 1 0"},
      {4, {1, false, false, L}, "1 0 3 2"},
      {4, {1, false, true, L}, "2 3 0 1"},
      {4, {2, true, false, H}, "1 0 3 2 1 0 3 2"},
      {5, {1, false, false, L}, "1 0 3 2 w 4"},
      {5, {1, false, true, H}, "4 w 2 3 0 1"},
      {1, {2, true, false, L}, "w 0 w 0"},
      {3, {2, true, true, L}, "2 w 0 1 2 w 0 1"},
      {7, {1, false, false, H}, "1 0 3 2 5 4 w 6"},
      {6, {1, false, false, M}, "1 3 5 | 0 2 4"},
      {6, {1, false, false, M, false, false, 0}, "5 3 1 | 0 2 4"},
      {6, {1, false, true, M}, "4 2 0 | 5 3 1"},
      {6, {1, false, true, M, false, false, 0}, "0 2 4 | 5 3 1"},
      {3, {2, true, false, M}, "1 w 1 w | 0 2 0 2"},
      {5, {2, true, true, M}, "4 2 0 4 2 0 | w 3 1 w 3 1"},
      {1, {1, false, false, M}, "w | 0"},
      {3, {3, true, true, S, true}, "2 1 0 | 2 1 0 | 2 1 0"},
      {2, {2, true, true, L, true}, "0 1 | 0 1"},  // duplex copies are jobs of their own too
  };
  for (const auto& c : cases) {
    Received r = Print(c.pages, c.s);
    EXPECT_EQ(r.order, c.want) << c.pages << " pages, copies " << c.s.copies << (c.s.collate ? " collated" : "")
                               << (c.s.reverse ? " reverse" : "") << " sides " << static_cast<int>(c.s.sides);
    EXPECT_EQ(Describe(r.findings), "") << c.want;
  }
}

// The same rules over every mix, from a sheet-by-sheet reading.
std::string Expected(int pages, const Settings& s) {
  int copies = s.collate ? s.copies : 1;
  std::vector<std::string> one;
  auto page = [&](int k) { return k < pages ? std::to_string(k) : std::string("w"); };
  auto repeat = [&](const std::vector<std::string>& seq) {
    std::string out;
    for (int c = 0; c < copies; ++c) {
      for (const auto& t : seq) out += (out.empty() ? "" : " ") + t;
    }
    return out;
  };
  int sheets = (pages + 1) / 2;
  std::vector<std::string> seq;
  switch (s.sides) {
    case Sides::kSimplex:
      for (int i = 0; i < pages; ++i) seq.push_back(std::to_string(s.reverse ? pages - 1 - i : i));
      return repeat(seq);
    case Sides::kLongEdge:
    case Sides::kShortEdge:
      for (int i = 0; i < sheets; ++i) {
        int sheet = s.reverse ? sheets - 1 - i : i;
        if (s.reverse) {
          seq.push_back(page(2 * sheet));
          seq.push_back(page(2 * sheet + 1));
        } else {
          seq.push_back(page(2 * sheet + 1));
          seq.push_back(page(2 * sheet));
        }
      }
      return repeat(seq);
    case Sides::kManual: {
      std::vector<std::string> first, second;
      for (int i = 0; i < sheets; ++i) {
        int sheet = s.reverse ? sheets - 1 - i : i;
        // A tray takes the stack face down: backs of the sheets in order.
        first.push_back(s.reverse ? page(2 * sheet) : page(2 * sheet + 1));
        second.push_back(s.reverse ? page(2 * sheet + 1) : page(2 * sheet));
      }
      return repeat(first) + " | " + repeat(second);
    }
  }
  return "";
}

TEST_F(Spool, OrderOfEveryMix) {
  for (int pages = 1; pages <= 7; ++pages) {
    for (int copies = 1; copies <= 3; ++copies) {
      for (bool collate : {false, true}) {
        for (bool reverse : {false, true}) {
          for (Sides sides : {Sides::kSimplex, Sides::kLongEdge, Sides::kShortEdge, Sides::kManual}) {
            Settings s{copies, collate, reverse, sides};
            bool spooled = reverse || (collate && copies > 1) || sides != Sides::kSimplex;
            if (!spooled) continue;  // such a job goes straight out page by page
            Received r = Print(pages, s);
            ASSERT_EQ(r.order, Expected(pages, s))
                << pages << " pages, copies " << copies << (collate ? " collated" : "") << (reverse ? " reverse" : "")
                << " sides " << static_cast<int>(sides);
            ASSERT_EQ(Describe(r.findings), "");
          }
        }
      }
    }
  }
}

// Collate with sorting: each copy's pages carry 51 or 52 by the parity of
// the copies left, so the printer can offset alternate copies.
TEST_F(Spool, SortingCodePerCopy) {
  Settings s{3, true, false, Sides::kSimplex};
  s.sorting = true;
  Received simplex = Print(2, s);
  EXPECT_EQ(simplex.order, "0 1 0 1 0 1");
  EXPECT_EQ(simplex.sorting, (std::vector<int>{51, 51, 52, 52, 51, 51}));
  s.sides = Sides::kLongEdge;
  s.reverse = true;
  Received duplex = Print(2, s);
  EXPECT_EQ(duplex.order, "0 1 0 1 0 1");
  EXPECT_EQ(duplex.sorting, (std::vector<int>{51, 51, 52, 52, 51, 51}));
  s.sorting = false;
  Received plain = Print(2, s);
  EXPECT_EQ(plain.sorting, (std::vector<int>(6, 0)));
}

// Copies as separate jobs: every copy has a job of its own, named by its index.
TEST_F(Spool, CopiesAsSeparateJobs) {
  Settings s{3, true, true, Sides::kSimplex, true};
  DWORD id = StartJob();
  Pdev p = MakePdev(id, s);
  ASSERT_EQ(RunDocument(p.get(), 2), 1);
  SP_CloseFile(p.get());
  EndDocPrinter(printer);
  std::vector<std::string> names;
  for (const sd::Job& job : streampages::DecodeFile(plat::JobDataPath(id)).jobs) names.push_back(job.name);
  EXPECT_EQ(names, (std::vector<std::string>{"123456-0", "123456-1", "123456-END"}));
}

// Manual duplex: the "ManulDuplex" flag reads 0 while the first pass goes
// out and 1 once the stack is to be turned over.
TEST_F(Spool, ManualDuplexFlagBetweenPasses) {
  std::vector<DWORD> seen;
  // Left at 1 by an earlier job; the job header goes out before the reset.
  SetPrinterDataW(printer, u"ManulDuplex", REG_DWORD, reinterpret_cast<const BYTE*>(&kOne), 4);
  plat::SetWritePrinterHook([&](DWORD, unsigned, DWORD requested) -> long {
    seen.push_back(MISC_GetPrinterDataDWORD(printer, u"ManulDuplex", 7));
    return static_cast<long>(requested);
  });
  Received r = Print(4, Settings{1, false, false, Sides::kManual});
  plat::SetWritePrinterHook(nullptr);
  EXPECT_EQ(r.order, "1 3 | 0 2");
  // Header, pages 1 and 3, trailer; header, pages 0 and 2, trailer.
  EXPECT_EQ(seen, (std::vector<DWORD>{1, 0, 0, 0, 1, 1, 1, 1}));
}

// ---- job build --------------------------------------------------------------------------------

// Three documents feed the build; papers change mid-sheet; the flush sends
// full sheets back first and one-sided sheets with a blank back.
TEST_F(Spool, JobBuildBlankBacks) {
  std::string build = tempDir + "jobbuild.spl";
  std::u16string path = Wide(build);
  ASSERT_EQ(SetPrinterDataW(printer, u"Job Build", REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                            static_cast<DWORD>((path.size() + 1) * 2)),
            static_cast<DWORD>(ERROR_SUCCESS));
  // Papers: document 1 A4 A4 Letter; document 2 A4; document 3 A4 A4 Legal.
  const std::vector<std::vector<DWORD>> docs = {{2, 2, 1}, {2}, {2, 2, 5}};
  DWORD index = 0;
  for (const auto& papers : docs) {
    DWORD id = StartJob();
    Pdev p = MakePdev(id, Settings{});
    p->JobBuildEnable = 1;
    ASSERT_EQ(SP_OpenFile(p.get()), 1);
    EXPECT_EQ(Narrow(p->SpoolFile), build);
    for (DWORD paper : papers) {
      p->m_JobData.m_FinishCount = index++;
      EncodePage(p.get(), paper);
    }
    EXPECT_EQ(SP_FlushFile(p.get(), 0), 1);  // pages stay in the build
    EXPECT_EQ(Prnt_CloseJob(p.get()), 1);
    SP_CloseFile(p.get());
    EndDocPrinter(printer);
    EXPECT_EQ(streampages::ReadFile(plat::JobDataPath(id)).size(), 0u);
  }
  EXPECT_EQ(MISC_SP_GetPageCount(path.c_str()), 7u);
  // The flush: the document named "Job Build", duplex.
  DWORD id = StartJob();
  Settings s{1, false, false, Sides::kLongEdge};
  Pdev p = MakePdev(id, s);
  p->flag &= ~PDEV_QUICK2PAGE_ONECOPY;  // a job build is never sent progressively
  p->JobBuildEnable = 1;
  p->FlushJobBuildData = 1;
  ASSERT_EQ(SP_OpenFile(p.get()), 1);
  ASSERT_EQ(SP_FlushFile(p.get(), 0), 1);
  EXPECT_EQ(Prnt_CloseJob(p.get()), 1);
  SP_CloseFile(p.get());
  EndDocPrinter(printer);
  Received r = Decode(streampages::ReadFile(plat::JobDataPath(id)));
  // 0,1 A4 full; 2 Letter alone; 3,4 A4 full; 5 A4 before 6 Legal; 6 alone.
  EXPECT_EQ(r.order, "1 0 b2 2 4 3 b5 5 b6 6");
  EXPECT_EQ(Describe(r.findings), "");
  EXPECT_TRUE(fs::exists(build)) << "the build's record file is not the driver's to remove";
}

// The flush of a build without duplex drops the blank pages it holds.
TEST_F(Spool, JobBuildDropsBlankPages) {
  std::u16string path = Wide(tempDir + "build2.spl");
  const BYTE blank[2] = {0xFF, 0x02};
  const BYTE page[3] = {1, 2, 3};
  for (int k = 0; k < 3; ++k) {
    SpoolPageHeader h{};
    h.width = kWidth;
    h.height = kBaseHeight + k;
    h.dataLen = k == 1 ? 2 : 3;
    h.dataSize = h.dataLen;
    h.fwPaper = 2;
    ASSERT_EQ(MISC_SP_WritePageData(path.c_str(), &h, k == 1 ? blank : page), 1);
  }
  DWORD id = StartJob();
  Pdev p = MakePdev(id, Settings{});
  p->JobBuildEnable = 1;
  p->FlushJobBuildData = 1;
  p->flag &= ~PDEV_QUICK2PAGE_ONECOPY;
  StringCchCopyW(p->SpoolFile, MAX_PATH, path.c_str());
  std::vector<DWORD> heights;
  ASSERT_EQ(SP_FlushFile(p.get(), 0), 1);
  Prnt_CloseJob(p.get());
  SP_CloseFile(p.get());
  EndDocPrinter(printer);
  sd::Config config;
  config.decodeImages = false;
  for (const sd::Page& pg : streampages::DecodeFile(plat::JobDataPath(id), config).pages) heights.push_back(pg.height);
  EXPECT_EQ(heights, (std::vector<DWORD>{kBaseHeight, kBaseHeight + 2}));
}

// A build whose count claims more pages than the file holds fails whole.
TEST_F(Spool, JobBuildCountBeyondTheFile) {
  std::string file = tempDir + "build3.spl";
  std::u16string path = Wide(file);
  const BYTE page[3] = {1, 2, 3};
  SpoolPageHeader h{kWidth, kBaseHeight, 0, 1, 3, 3, 2, 1};
  ASSERT_EQ(MISC_SP_WritePageData(path.c_str(), &h, page), 1);
  ASSERT_EQ(MISC_SP_WritePageData(path.c_str(), &h, page), 1);
  {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.put(static_cast<char>(200));  // pages: 200
  }
  DWORD id = StartJob();
  Pdev p = MakePdev(id, Settings{1, false, false, Sides::kLongEdge});
  p->flag &= ~PDEV_QUICK2PAGE_ONECOPY;
  p->JobBuildEnable = 1;
  p->FlushJobBuildData = 1;
  StringCchCopyW(p->SpoolFile, MAX_PATH, path.c_str());
  EXPECT_EQ(SP_FlushFile(p.get(), 0), 0);
  EXPECT_EQ(Prnt_CloseJob(p.get()), 0);
  SP_CloseFile(p.get());
  EndDocPrinter(printer);
  EXPECT_EQ(Decode(streampages::ReadFile(plat::JobDataPath(id))).order, "");
}

// ---- the files on disk ------------------------------------------------------------------------

TEST_F(Spool, RecordFileLayout) {
  std::u16string path = Wide(tempDir + "records.spl");
  SpoolPageHeader h{7, 9, 0, 11, 13, 3, 2, 1};
  const BYTE data[3] = {0xAA, 0xBB, 0xCC};
  ASSERT_EQ(MISC_SP_WritePageData(path.c_str(), &h, data), 1);
  auto bytes = streampages::ReadFile(Narrow(path.c_str()));
  ASSERT_EQ(bytes.size(), 8u + 30 + 3);
  EXPECT_EQ(U32(&bytes[0]), 1u);   // pages
  EXPECT_EQ(U32(&bytes[4]), 8u);   // header size
  EXPECT_EQ(U32(&bytes[8]), 7u);   // width: the first record starts at 8
  EXPECT_EQ(U32(&bytes[28]), 3u);  // dataLen
  EXPECT_EQ(bytes[36], 1);         // first-page orientation
  EXPECT_EQ(bytes[38], 0xAA);
  // Junk behind the counted records (an interrupted append) is overwritten.
  h.width = 8;
  ASSERT_EQ(MISC_SP_WritePageData(path.c_str(), &h, data), 1);
  {
    std::ofstream f(Narrow(path.c_str()), std::ios::binary | std::ios::app);
    f << "half a record";
  }
  h.width = 9;
  ASSERT_EQ(MISC_SP_WritePageData(path.c_str(), &h, data), 1);
  bytes = streampages::ReadFile(Narrow(path.c_str()));
  EXPECT_EQ(U32(&bytes[0]), 3u);
  EXPECT_EQ(U32(&bytes[8 + 2 * 33]), 9u) << "the third record follows the second directly";
  SpoolPageHeader out{};
  BYTE buf[3];
  DWORD paper = 0;
  EXPECT_EQ(MISC_SP_GetPageDataSize(path.c_str(), 2, &paper), 3u);
  EXPECT_EQ(paper, 2u);
  EXPECT_EQ(MISC_SP_GetPageData(path.c_str(), 2, &out, buf, 3), 1);
  EXPECT_EQ(out.width, 9u);
  EXPECT_EQ(MISC_SP_GetPageData(path.c_str(), 3, &out, buf, 3), 0) << "index past the count";
  EXPECT_EQ(MISC_SP_GetPageData(path.c_str(), 1, &out, buf, 2), 0) << "buffer too small";
  EXPECT_EQ(MISC_SP_GetPageCount(u"/nonexistent/records.spl"), 0u);
}

TEST_F(Spool, PageFileNamesAndReads) {
  DWORD id = StartJob();
  Pdev p = MakePdev(id, Settings{});
  std::string folder = Narrow(p->SavePath);
  std::string name = fs::path(folder).parent_path().filename().string();
  // xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx
  ASSERT_EQ(name.size(), 36u);
  EXPECT_EQ(name[8], '-');
  EXPECT_EQ(name[14], '4');
  EXPECT_NE(std::string("89AB").find(name[19]), std::string::npos);
  SpoolPageHeader h{kWidth, 20, 0, 5, 4, 4, 2, 1};
  const BYTE data[4] = {1, 2, 3, 4};
  ASSERT_EQ(SP_WritePageFile(p->SavePath, 12, &h, data), 1);
  EXPECT_TRUE(fs::exists(folder + "00000012"));
  SpoolPageHeader out{};
  BYTE buf[4];
  EXPECT_EQ(SP_ReadPageFile(p->SavePath, 12, &out, nullptr, 0), 1);
  EXPECT_EQ(out.dataLen, 4u);
  EXPECT_EQ(SP_ReadPageFile(p->SavePath, 12, &out, buf, 3), 0) << "buffer one byte short";
  EXPECT_EQ(SP_ReadPageFile(p->SavePath, 12, &out, buf, 4), 1);
  EXPECT_EQ(buf[3], 4);
  p->m_JobData.m_FinishCount = 13;
  SP_CloseFile(p.get());
  EXPECT_FALSE(fs::exists(folder));
  EndDocPrinter(printer);
}

// The booklet's temporary file is named at document start and removed at
// the end; with debug level 2 the page files stay for inspection, and no
// later job takes them for a dead job's.
TEST_F(Spool, BookletFileAndDebugKeep) {
  DWORD id = StartJob();
  Pdev p = MakePdev(id, Settings{});
  p->BookletMode = 1;
  ASSERT_EQ(SP_OpenFile(p.get()), 1);
  ASSERT_NE(p->SpoolBookletFile[0], 0);
  std::string booklet = Narrow(p->SpoolBookletFile);
  std::ofstream(booklet) << "raw pages";
  EncodePage(p.get(), 2);
  std::string folder = Narrow(p->SavePath);

  std::vector<std::u16string> lines;
  plat::SetDebugOutputHook([&](std::u16string_view s) { lines.emplace_back(s); });
  SetPrinterDataW(printer, u"DebugLevel", REG_DWORD, reinterpret_cast<const BYTE*>(&kOne), 4);
  DWORD two = 2;
  SetPrinterDataW(printer, u"Drv", REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4);
  Dbg_Init(TRACE_MODULE_DRV, printer);
  SP_CloseFile(p.get());
  EXPECT_FALSE(fs::exists(booklet));
  EXPECT_TRUE(fs::exists(folder + "00000000"));
  Pdev next = MakePdev(id, Settings{});
  EXPECT_TRUE(fs::exists(folder + "00000000")) << "kept for inspection";
  // A damaged page is named in the trace.
  std::ofstream(Narrow(next->SavePath) + "00000000", std::ios::binary) << "short";
  next->m_JobData.m_FinishCount = 1;
  EXPECT_EQ(SP_OutputOnePage(next.get(), 0), 0);
  DWORD zero = 0;
  SetPrinterDataW(printer, u"DebugLevel", REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
  Dbg_Init(TRACE_MODULE_DRV, printer);
  plat::SetDebugOutputHook(nullptr);
  bool named = false;
  for (const auto& l : lines) named |= l.find(u"read spool file header fail") != std::u16string::npos;
  EXPECT_TRUE(named);
  SP_CloseFile(next.get());
  AbortPrinter(printer);
}

// A damaged page fails the job: no byte of it is sent, and the job's
// close reports the failure.
TEST_F(Spool, DamagedPageFailsTheJob) {
  for (int damage : {0, 1, 2}) {
    DWORD id = StartJob();
    Pdev p = MakePdev(id, Settings{1, false, true, Sides::kSimplex});
    for (int i = 0; i < 3; ++i) EncodePage(p.get(), 2);
    std::string file = Narrow(p->SavePath) + "00000001";
    auto bytes = streampages::ReadFile(file);
    if (damage == 0) {
      bytes.resize(bytes.size() - 5);  // cut short
    } else {
      bytes[20] += damage == 1 ? 7 : -3;  // dataLen too large, too small
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<char*>(bytes.data()),
                                                                     static_cast<std::streamsize>(bytes.size()));
    Prnt_OpenJob(p.get());
    EXPECT_EQ(SP_FlushFile(p.get(), 0), 0) << damage;
    EXPECT_EQ(Prnt_CloseJob(p.get()), 0) << "the job is reported failed";
    std::string folder = Narrow(p->SavePath);
    SP_CloseFile(p.get());
    EXPECT_FALSE(fs::exists(folder));
    EndDocPrinter(printer);
    Received r = Decode(streampages::ReadFile(plat::JobDataPath(id)));
    EXPECT_EQ(r.order, "2") << "page 2 went out, then the damaged page stopped the job";
    for (const auto& f : r.findings) EXPECT_NE(f.code, sd::kTruncatedPage) << "nothing half-sent";
  }
}

// A spool page that cannot be written leaves no half file.
TEST_F(Spool, UnwritableSpoolFolder) {
  SpoolPageHeader h{kWidth, 20, 0, 5, 4, 4, 2, 1};
  const BYTE data[4] = {1, 2, 3, 4};
  EXPECT_EQ(SP_WritePageFile(u"/nonexistent-folder/", 0, &h, data), 0);

  // A disk that fills up mid-page (here a file size limit): the page fails
  // with the system's reason and leaves no half file behind.
  Pdev spool = drvfix::EnableDefault(printer, u"Office");
  StringCchCopyW(spool->SavePath, MAX_PATH, Wide(tempDir).c_str());
  ASSERT_EQ(CreateTempSpoolDir(spool.get()), 1);
  std::vector<BYTE> big(4096, 0x5A);
  SpoolPageHeader bigHeader{kWidth, 20, 0, 5, 4096, 4096, 2, 1};
  struct rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int rc = SP_WritePageFile(spool->SavePath, 0, &bigHeader, big.data());
  DWORD error = GetLastError();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(error, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(fs::exists(Narrow(spool->SavePath) + "00000000"));
  SP_CloseFile(spool.get());
  Pdev p = drvfix::EnableDefault(printer, u"Office");
  StringCchCopyW(p->SavePath, MAX_PATH, u"/proc/no-such/");
  EXPECT_EQ(CreateTempSpoolDir(p.get()), 0);
}

// Cancelling during the second copy: nothing more is sent, no folder stays.
TEST_F(Spool, CancelDuringSecondCopy) {
  DWORD id = StartJob();
  Settings s{3, true, false, Sides::kSimplex};
  Pdev p = MakePdev(id, s);
  p->DriverFeature |= DF_FAX;  // the cancel signal this module can see today
  p->DriverType = DRIVER_TYPE_FAX;
  std::string folder = Narrow(p->SavePath);
  // The second copy's second page answers the cancel.
  int writes = 0;
  plat::SetWritePrinterHook([&](DWORD, unsigned, DWORD requested) -> long {
    if (++writes == 5) {
      DWORD one = 1;
      SetPrinterDataW(printer, u"FaxCancel", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4);
    }
    return static_cast<long>(requested);
  });
  EXPECT_EQ(RunDocument(p.get(), 3), 0);
  plat::SetWritePrinterHook(nullptr);
  EXPECT_EQ(p->m_JobData.ExitAllThread, 1u);
  SP_CloseFile(p.get());
  EXPECT_FALSE(fs::exists(folder));
  AbortPrinter(printer);
  DWORD zero = 0;
  SetPrinterDataW(printer, u"FaxCancel", REG_DWORD, reinterpret_cast<BYTE*>(&zero), 4);
}

// A folder whose process was killed is removed by the next job; one of a
// live process with a running job stays.
TEST_F(Spool, StaleFolderOfKilledProcess) {
  DWORD id = StartJob();
  Pdev live = MakePdev(id, Settings{});
  std::string liveFolder = Narrow(live->SavePath);
  EncodePage(live.get(), 2);

  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PDEV dead{};
    dead.JobId = 999;
    StringCchCopyW(dead.SavePath, MAX_PATH, Wide(tempDir).c_str());
    char ok = CreateTempSpoolDir(&dead) ? 1 : 0;
    if (ok) {
      SpoolPageHeader h{kWidth, 20, 0, 5, 4, 4, 2, 1};
      const BYTE data[4] = {1, 2, 3, 4};
      SP_WritePageFile(dead.SavePath, 0, &h, data);
    }
    (void)!write(pipefd[1], &ok, 1);
    pause();
    _exit(0);
  }
  close(pipefd[1]);
  char ok = 0;
  ASSERT_EQ(read(pipefd[0], &ok, 1), 1);
  close(pipefd[0]);
  ASSERT_EQ(ok, 1);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  int folders = 0;
  for (const auto& e : fs::directory_iterator(tempDir)) folders += e.is_directory();
  ASSERT_EQ(folders, 2);

  // The next job clears the dead one's folder, not the running one's.
  Pdev next = MakePdev(id, Settings{});
  folders = 0;
  for (const auto& e : fs::directory_iterator(tempDir)) folders += e.is_directory();
  EXPECT_EQ(folders, 2);
  EXPECT_TRUE(fs::exists(liveFolder + "00000000"));
  SP_CloseFile(next.get());
  SP_CloseFile(live.get());
  EndDocPrinter(printer);
  EXPECT_TRUE(fs::is_empty(tempDir));
}

}  // namespace
