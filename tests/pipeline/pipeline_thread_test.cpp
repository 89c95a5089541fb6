// The image threads and the long-lived thread: pages leave in page order
// with 1, 2 and 30 slots while image threads finish out of order, and a job
// cancelled from another process stops within a page and leaves no thread,
// no page and no job file behind. Also the platform's threads and events.
#include "pipeline_fixture.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <plat/codepage.h>
#include <plat/engine.h>
#include <plat/jobs.h>

#include "test_root.h"

// Drives the page pipeline with real threads, spooler jobs and a second process, then checks page
// order, output bytes and clean-up. A test installs hooks that receive a page's PAGEJOB, sends
// pages through RunJob or its own loop, and compares the decoded job file or the page files with
// what it expects. Hooks run on the pipeline's threads, so their records go into globals guarded
// by g_mutex or held in atomics, while plain globals are set before pages are sent. The last tests
// leave the pipeline and check cancel queries, job control and the platform's waits directly.
extern char** environ;

using namespace pipetest;

namespace {

// Counts the entries of /proc/self/task, which has one numeric directory per live thread, so the
// dot test drops just "." and "..". Tests take the figure before and after a job to show that no
// thread is left. Returns 0 if the directory can't be opened.
size_t ThreadCount() {
  // Sanitizers start a helper thread with the first thread of a process.
  static bool warm = [] {
    // Runs in the first call only, so a helper thread is already part of the "before" figure and
    // doesn't look like a leak afterwards.
    std::thread([] {}).join();
    return true;
  }();
  (void)warm;
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// What the hooks saw, shared with the pipeline's threads.
std::mutex g_mutex;
// Page indices in the order the encode hook saw them; guarded by g_mutex.
std::vector<DWORD> g_encoded;
// Page indices in the order the image threads came out of their delay; guarded by g_mutex.
std::vector<DWORD> g_processed;
// Has no lock: a test sets it before the pipeline's threads start, and the hooks only read it.
DWORD g_pages = 0;
std::atomic<int> g_cancelAt{0};
std::string g_printerName;
DWORD g_jobId = 0;
// Exit status of the cancel tool; -1 means it has not run, could not be started or did not exit
// normally.
std::atomic<int> g_cancelResult{-1};

// Later pages finish first: page k waits longer the earlier it is.
void DelayEarlyPages(const PAGEJOB* job) {
  // With 8 pages, page 1 waits (8 - 1) * 4 = 28 ms and page 8 waits 0. The modulo keeps the
  // unsigned subtraction from wrapping: index 9 gives 9 % 9 = 0 and so 32 ms.
  DWORD wait = (g_pages - job->epPageIndex % (g_pages + 1)) * 4;
  // The sleep comes before the lock; sleeping with g_mutex held would make the threads wait in
  // turn and hide the reordering.
  Sleep(wait);
  std::lock_guard lock(g_mutex);
  g_processed.push_back(job->epPageIndex);
}

void RecordEncode(const PAGEJOB* job) {
  std::lock_guard lock(g_mutex);
  g_encoded.push_back(job->epPageIndex);
}

// Starts the tool with the printer name and job id as arguments and blocks until it ends. The
// calling image thread is therefore held on its page until the cancel request has been made.
int RunCancelTool() {
  std::string id = std::to_string(g_jobId);
  const char* argv[] = {PIPELINE_CANCEL_TOOL, g_printerName.c_str(), id.c_str(), nullptr};
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be a usable path. The cast only fits its
  // parameter type; the strings are not modified.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Page g_cancelAt's image thread has the job cancelled by another process.
void CancelDuringPage(const PAGEJOB* job) {
  if (static_cast<int>(job->epPageIndex) == g_cancelAt) g_cancelResult = RunCancelTool();
}

class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    Prnt_SetWriteRetryWait(0);
    printer = drvfix::InstallPrinter(u"Office");
    g_printerName = "Office";
    std::lock_guard lock(g_mutex);
    g_encoded.clear();
    g_processed.clear();
  }
  void TearDown() override {
    Page_SetImageThreadHook(nullptr);
    Page_SetEncodeHook(nullptr);
    if (printer) ClosePrinter(printer);
  }

  // A job of `pages` pages through the pipeline with `depth` slots, as the
  // driver's entry points drive it; false when the job was cancelled.
  bool RunJob(PDEV* p, DWORD pages, DWORD depth) {
    p->EnableThreadJBIG = 1;
    p->ThreadJBIGMax = depth;
    p->flag |= PDEV_JOBSTARTED;
    // EXPECT is used throughout this method because ASSERT returns without a value and does not
    // compile in a function that returns bool.
    EXPECT_EQ(Prnt_OpenJob(p), 1);
    Page_CreateProcThread(p);
    bool cancelled = false;
    for (unsigned page = 1; page <= pages && !cancelled; ++page) {
      // The slot is awaited before the page is captured, which bounds the pages in flight by
      // `depth`. A zero result is taken as a cancelled job.
      if (!Page_WaitFreeSlot(p, 1)) {
        cancelled = true;
        break;
      }
      CaptureMonoPage(p, page);
      p->epPageCount += 1;
      EXPECT_EQ(Page_SendOnePage(p), 1);
    }
    // The end of the document: drain, then end the thread.
    Page_TerminateThread(p);
    // A cancel can arrive after the last page was sent, when the loop has ended normally, so the
    // job is asked once more. This must precede Prnt_CloseJob, whose expected result depends on
    // it.
    if (Page_IsJobCancel(p, p->JobId)) cancelled = true;
    // The same call drains first and ends the thread second; the flag set between the two calls
    // makes the difference.
    p->m_JobData.ExitAllThread = 1;
    Page_TerminateThread(p);
    if (!cancelled) EXPECT_EQ(Prnt_CloseJob(p), 1);
    else EXPECT_EQ(Prnt_CloseJob(p), 0);
    return !cancelled;
  }

  HANDLE printer = nullptr;
};

TEST_F(Threads, PagesLeaveInPageOrderWhateverOrderThreadsFinish) {
  constexpr DWORD kPages = 8;
  g_pages = kPages;
  Page_SetImageThreadHook(DelayEarlyPages);
  Page_SetEncodeHook(RecordEncode);
  for (DWORD depth : {1u, 2u, 30u}) {
    {
      std::lock_guard lock(g_mutex);
      g_encoded.clear();
      g_processed.clear();
    }
    size_t threadsBefore = ThreadCount();
    DWORD id = StartJob(printer);
    Pdev p = MakePdev(printer, id, kCustom, 300, 200, 1, 40);
    ASSERT_TRUE(RunJob(p.get(), kPages, depth));
    ASSERT_TRUE(EndDocPrinter(printer));
    EXPECT_EQ(ThreadCount(), threadsBefore) << "depth " << depth;

    std::vector<DWORD> inOrder;
    for (DWORD i = 1; i <= kPages; ++i) inOrder.push_back(i);
    {
      std::lock_guard lock(g_mutex);
      EXPECT_EQ(g_encoded, inOrder) << "depth " << depth;
      if (depth == 30) {
        EXPECT_NE(g_processed, inOrder) << "the image threads finished out of order";
      }
    }
    streampages::Pages printed = streampages::DecodeFile(plat::JobDataPath(id));
    EXPECT_TRUE(printed.findings.empty()) << printed.Report();
    ASSERT_EQ(printed.pages.size(), kPages) << "depth " << depth;
    for (unsigned page = 1; page <= kPages; ++page) {
      DWORD w = 0, h = 0;
      EXPECT_TRUE(printed.pages[page - 1].image == PrintedPage(p.get(), DrawnPage(p.get(), page), &w, &h))
          << "depth " << depth << " page " << page;
    }
    EXPECT_EQ(p->m_JobData.PageCount, kPages);
    for (PAGEJOB& job : p->lpJob) {
      EXPECT_EQ(job.data, nullptr);
      EXPECT_EQ(job.hImgProcThread, nullptr);
    }
  }
}

// Image threads that take their time: how many run at once, and in which
// order they start.
std::atomic<int> g_running{0}, g_mostRunning{0};
std::vector<DWORD> g_started;

void SlowImage(const PAGEJOB* job) {
  {
    std::lock_guard lock(g_mutex);
    g_started.push_back(job->epPageIndex);
  }
  int now = ++g_running;
  for (int most = g_mostRunning; now > most && !g_mostRunning.compare_exchange_weak(most, now);) {
  }
  Sleep(15);
  --g_running;
}

TEST_F(Threads, ImageThreadsTakeTheProcessorsOldestPageFirst) {
  // Eight slots, two processors: never more than two image threads at
  // work, and they take their turns in page order (a page's hook may run a
  // moment before its elder neighbour's, once both have had their turn);
  // the pages come out whole.
  constexpr DWORD kPages = 8;
  Page_SetImageThreadHook(SlowImage);
  g_running = g_mostRunning = 0;
  g_started.clear();
  DWORD id = StartJob(printer);
  Pdev p = MakePdev(printer, id, kCustom, 300, 200, 1, 40);
  p->m_JobData.imageThreads = 2;
  ASSERT_TRUE(RunJob(p.get(), kPages, kPages));
  ASSERT_TRUE(EndDocPrinter(printer));
  EXPECT_LE(g_mostRunning.load(), 2);
  {
    std::lock_guard lock(g_mutex);
    ASSERT_EQ(g_started.size(), kPages);
    for (size_t i = 0; i < kPages; ++i) {
      EXPECT_LE(static_cast<long>(g_started[i]) - static_cast<long>(i + 1), 1) << "position " << i;
      EXPECT_GE(static_cast<long>(g_started[i]) - static_cast<long>(i + 1), -1) << "position " << i;
    }
  }
  streampages::Pages printed = streampages::DecodeFile(plat::JobDataPath(id));
  EXPECT_TRUE(printed.findings.empty()) << printed.Report();
  EXPECT_EQ(printed.pages.size(), kPages);
}

TEST_F(Threads, PageRecordsAreTheBytesOfTheSynchronousPath) {
  // The same pages through the engine's thread alone and through the image
  // threads (which compress 1-up pages themselves) with 1, 2 and 30 slots:
  // the page records on the stream are the same bytes in the same order.
  constexpr DWORD kPages = 5;
  g_pages = kPages;
  Page_SetImageThreadHook(DelayEarlyPages);
  std::vector<BYTE> reference;
  for (DWORD depth : {0u, 1u, 2u, 30u}) {
    DWORD id = StartJob(printer);
    Pdev p = MakePdev(printer, id, kCustom, 300, 200, 1, 40);
    if (depth) {
      ASSERT_TRUE(RunJob(p.get(), kPages, depth));
    } else {
      p->flag |= PDEV_JOBSTARTED;
      ASSERT_EQ(Prnt_OpenJob(p.get()), 1);
      for (unsigned page = 1; page <= kPages; ++page) {
        CaptureMonoPage(p.get(), page);
        p->epPageCount += 1;
        ASSERT_EQ(Page_SendOnePage(p.get()), 1);
      }
      ASSERT_EQ(Prnt_CloseJob(p.get()), 1);
    }
    ASSERT_TRUE(EndDocPrinter(printer));
    std::vector<BYTE> stream = ReadFile(plat::JobDataPath(id));
    streampages::Pages printed = streampages::Decode(stream);
    EXPECT_TRUE(printed.findings.empty()) << printed.Report();
    ASSERT_EQ(printed.pages.size(), kPages) << "depth " << depth;
    // From the first page record to the end of the last one.
    const streamdecode::Page& first = printed.pages.front();
    const streamdecode::Page& last = printed.pages.back();
    size_t end = static_cast<size_t>(last.offset) + GDI_PAGE_HEADER_BYTES + last.streamBytes;
    ASSERT_LE(end, stream.size());
    std::vector<BYTE> records(stream.begin() + static_cast<std::ptrdiff_t>(first.offset),
                              stream.begin() + static_cast<std::ptrdiff_t>(end));
    if (depth == 0) {
      ASSERT_GT(records.size(), kPages * (GDI_PAGE_HEADER_BYTES + 100u));
      reference = records;
    } else {
      EXPECT_TRUE(records == reference) << "depth " << depth;
    }
  }
}

TEST_F(Threads, SpooledPagesAreTheBytesOfTheSynchronousPath) {
  // Pages of the driver's own spool are compressed in the image threads too
  // and written to the page files in page order.
  constexpr DWORD kPages = 4;
  g_pages = kPages;
  Page_SetImageThreadHook(DelayEarlyPages);
  std::vector<BYTE> reference;
  for (DWORD depth : {0u, 2u, 30u}) {
    // Job id 0: this test starts no spooler job and reads its result from the page files.
    Pdev p = MakePdev(printer, 0, kCustom, 300, 200, 1, 40);
    // Toner saving and the check value change the image as they encode it:
    // a page encoded twice would show.
    p->PrinterFeature |= PF_DRIVER_TONER_SAVING;
    p->TonerSaving = 1;
    p->compressMode = COMPRESS_JBIG_CHECK;
    p->DriverFeature |= DF_JBIG_OPTIONS;
    std::u16string dir = plat::FromUtf8(testroot::Fresh() + "/");
    // The count includes the terminating zero. Each depth asks for a directory of its own, so page
    // files of an earlier depth are not read by mistake.
    std::memcpy(p->SavePath, dir.c_str(), (dir.size() + 1) * sizeof(WCHAR));
    p->fMySpool = 1;
    p->EnableThreadJBIG = depth ? 1 : 0;
    p->ThreadJBIGMax = depth;
    Page_CreateProcThread(p.get());
    for (unsigned page = 1; page <= kPages; ++page) {
      ASSERT_EQ(Page_WaitFreeSlot(p.get(), 1), 1);
      CaptureMonoPage(p.get(), page);
      p->epPageCount += 1;
      ASSERT_EQ(Page_SendOnePage(p.get()), 1);
    }
    Page_TerminateThread(p.get());
    p->m_JobData.ExitAllThread = 1;
    Page_TerminateThread(p.get());
    ASSERT_EQ(p->m_JobData.m_FinishCount, kPages) << "depth " << depth;
    std::vector<BYTE> files;
    // Page files are numbered from 0, pages from 1: file 0 holds page 1.
    for (DWORD k = 0; k < kPages; ++k) {
      SpoolPageHeader header{};
      // The first read passes no buffer and fetches only the header, whose dataLen then sizes the
      // buffer for the second read.
      ASSERT_EQ(SP_ReadPageFile(p->SavePath, k, &header, nullptr, 0), 1) << "depth " << depth << " page " << k;
      std::vector<BYTE> data(header.dataLen);
      ASSERT_EQ(SP_ReadPageFile(p->SavePath, k, &header, data.data(), header.dataLen), 1);
      const BYTE* h = reinterpret_cast<const BYTE*>(&header);
      // The header bytes are compared too, so a differing header field fails the test even when
      // the image data agrees.
      files.insert(files.end(), h, h + sizeof header);
      files.insert(files.end(), data.begin(), data.end());
    }
    if (depth == 0) {
      ASSERT_GT(files.size(), kPages * (sizeof(SpoolPageHeader) + 100u));
      reference = files;
    } else {
      EXPECT_TRUE(files == reference) << "depth " << depth;
    }
  }
}

TEST_F(Threads, CancelFromAnotherProcessStopsWithinAPage) {
  constexpr DWORD kPages = 12;
  g_cancelAt = 3;
  g_cancelResult = -1;
  Page_SetImageThreadHook(CancelDuringPage);
  Page_SetEncodeHook(RecordEncode);
  size_t threadsBefore = ThreadCount();
  DWORD id = StartJob(printer);
  // Must be set before RunJob, because the hook reads it without a lock from an image thread.
  g_jobId = id;
  Pdev p = MakePdev(printer, id, kCustom, 300, 200, 1, 40);
  EXPECT_FALSE(RunJob(p.get(), kPages, 4));
  EXPECT_EQ(g_cancelResult.load(), 0) << "the other process could cancel the job";
  {
    std::lock_guard lock(g_mutex);
    // Pages 1 and 2 may be out before the cancel; page 3 is where it came
    // and is not encoded.
    EXPECT_LE(g_encoded.size(), 2u);
  }
  // The bound is 3 + 4 + 1 = 8: the page that brings the cancel, four slots that may already be
  // filled, and one page more. It lies below the 12 pages asked for, so a job that ran on would
  // fail here.
  EXPECT_LE(p->m_JobData.m_CurPage, 3u + 4u + 1u) << "the engine stopped giving pages";
  for (PAGEJOB& job : p->lpJob) {
    EXPECT_EQ(job.data, nullptr);
    EXPECT_EQ(job.hImgProcThread, nullptr);
  }
  EXPECT_EQ(p->m_JobData.hJBIGThread, nullptr);
  EXPECT_EQ(ThreadCount(), threadsBefore);

  EndDocPrinter(printer);  // the host ends the job; a cancelled one ends deleted
  EXPECT_FALSE(std::filesystem::exists(plat::JobDataPath(id))) << "a cancelled job leaves no file";
  // The buffer is read as a JOB_INFO_1W, which holds pointers and so needs their alignment; the
  // strings they point to need room behind the structure.
  alignas(8) BYTE buf[2048];
  DWORD needed = 0;
  ASSERT_TRUE(GetJobW(printer, id, 1, buf, sizeof buf, &needed));
  EXPECT_TRUE(reinterpret_cast<JOB_INFO_1W*>(buf)->Status & JOB_STATUS_DELETED);
}

std::vector<BYTE> g_seenImage;
DWORD g_seenWidth = 0, g_seenHeight = 0;
// Copies the pixels, since the job's buffer is released once the page is done and the test looks
// at them later.
void KeepImage(const PAGEJOB* job) {
  std::lock_guard lock(g_mutex);
  g_seenImage.assign(job->data, job->data + job->len);
  g_seenWidth = job->fmWidth;
  g_seenHeight = job->fmHeight;
}

// A landscape fax cover page enters the pipeline as it was drawn, in the
// landscape page's own geometry: the pipeline turns it for the feed as it
// turns the job's drawn pages (turned before, it came out cut and turned
// back).
TEST_F(Threads, LandscapeFaxCoverPageKeepsThePagesGeometry) {
  // A 1-bit cover page of 40 x 24 pixels (rows top-down, 8 bytes a row):
  // pixel (x, y) is black where x == y or x == 39.
  constexpr LONG kW = 40, kH = 24;
  std::vector<BYTE> bmp(62 + 8 * kH, 0);
  auto put32 = [&](size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(10, 62);
  put32(14, 40);
  put32(18, kW);
  put32(22, kH);
  bmp[26] = 1;
  bmp[28] = 1;
  for (LONG y = 0; y < kH; ++y) {
    for (LONG x = 0; x < kW; ++x) {
      if (x != y && x != kW - 1) bmp[62 + 8 * y + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  DWORD id = StartJob(printer);
  Pdev p = MakePdev(printer, id, kCustom, 300, 200, 1, 0);
  p->orientation = 2;
  p->lpWM = bmp.data();
  p->lpWMSize = static_cast<DWORD>(bmp.size());
  p->EnableThreadJBIG = 1;
  p->ThreadJBIGMax = 2;
  ASSERT_EQ(Prnt_OpenJob(p.get()), 1);
  Page_SetImageThreadHook(KeepImage);
  Page_CreateProcThread(p.get());
  ASSERT_EQ(Page_SendFaxCoverPage(p.get()), 1);
  EXPECT_EQ(p->m_JobData.PageCount, 1u) << "the cover page is out before the document's pages";
  p->m_JobData.ExitAllThread = 1;
  Page_TerminateThread(p.get());
  p->lpWM = nullptr;
  std::lock_guard lock(g_mutex);
  ASSERT_EQ(g_seenWidth, static_cast<DWORD>(kW));
  ASSERT_EQ(g_seenHeight, static_cast<DWORD>(kH));
  ASSERT_GE(g_seenImage.size(), static_cast<size_t>(8 * kH));
  EXPECT_TRUE(std::equal(g_seenImage.begin(), g_seenImage.begin() + 8 * kH, bmp.begin() + 62)) << "rows as drawn";
  AbortPrinter(printer);
}

TEST_F(Threads, EngineAbortAndFaxCancelAreCancels) {
  Pdev p = MakePdev(printer, 0, kCustom, 300, 200, 1, 0);
  EXPECT_EQ(Page_IsJobCancel(p.get(), 0), 0);
  SURFOBJ band{};
  // The surface carries the same handle that EngSetAbort is given below, which ties the engine's
  // abort to this PDEV.
  band.hdev = reinterpret_cast<HDEV>(p.get());
  p->psurf = &band;
  EXPECT_EQ(Page_IsJobCancel(p.get(), 0), 0);
  plat::EngSetAbort(band.hdev, true);
  EXPECT_EQ(Page_IsJobCancel(p.get(), 0), 1) << "the engine reports the job aborted";
  plat::EngSetAbort(band.hdev, false);
  p->psurf = nullptr;
  EXPECT_EQ(Page_IsJobCancel(p.get(), 0), 0);
  p->DriverFeature |= DF_FAX;
  // The engine's abort is off again and psurf is null, so the cancel reported next comes from the
  // fax setting.
  testprinter::SetDword(printer, u"FaxCancel", 1);
  EXPECT_EQ(Page_IsJobCancel(p.get(), 0), 1);
}

TEST_F(Threads, JobControlFromTheSpooler) {
  DWORD id = StartJob(printer);
  alignas(8) BYTE buf[2048];
  DWORD needed = 0;
  auto status = [&] {
    EXPECT_TRUE(GetJobW(printer, id, 1, buf, sizeof buf, &needed));
    return reinterpret_cast<JOB_INFO_1W*>(buf)->Status;
  };
  EXPECT_FALSE(SetJobW(printer, id, 1, nullptr, JOB_CONTROL_DELETE)) << "level 0 only";
  EXPECT_FALSE(SetJobW(printer, id + 100, 0, nullptr, JOB_CONTROL_DELETE));
  ASSERT_TRUE(SetJobW(printer, id, 0, nullptr, JOB_CONTROL_PAUSE));
  EXPECT_TRUE(status() & JOB_STATUS_PAUSED);
  ASSERT_TRUE(SetJobW(printer, id, 0, nullptr, JOB_CONTROL_RESUME));
  EXPECT_FALSE(status() & JOB_STATUS_PAUSED);
  // Level 1 takes only the status text: the reason a failed job gives.
  std::u16string why = u"a page could not be encoded";
  JOB_INFO_1W text{};
  text.pStatus = why.data();
  ASSERT_TRUE(SetJobW(printer, id, 1, reinterpret_cast<BYTE*>(&text), 0));
  EXPECT_EQ(plat::FindJob(id)->problem, "a page could not be encoded");
  EXPECT_FALSE(status() & JOB_STATUS_ERROR) << "the status bits stay the spooler's";
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(printer, "abc", 3, &written));
  ASSERT_TRUE(SetJobW(printer, id, 0, nullptr, JOB_CONTROL_CANCEL));
  EXPECT_TRUE(status() & JOB_STATUS_DELETING);
  EXPECT_FALSE(WritePrinter(printer, "d", 1, &written)) << "a cancelled job takes no more data";
  EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
  EndDocPrinter(printer);
  EXPECT_TRUE(status() & JOB_STATUS_DELETED);
  EXPECT_FALSE(std::filesystem::exists(plat::JobDataPath(id)));
  // A finished job stays as it ended.
  DWORD done = StartJob(printer);
  ASSERT_TRUE(EndDocPrinter(printer));
  EXPECT_FALSE(SetJobW(printer, done, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_FALSE(SetJobW(printer, done, 1, reinterpret_cast<BYTE*>(&text), 0));
  id = done;
  EXPECT_FALSE(status() & JOB_STATUS_DELETING);
  EXPECT_TRUE(std::filesystem::exists(plat::JobDataPath(done)));
}

// Sleeps first so that the waiter is likely to block before the thread ends; the 7 is read back as
// the exit code.
DWORD AddOne(LPVOID param) {
  auto* n = static_cast<std::atomic<int>*>(param);
  Sleep(10);
  ++*n;
  return 7;
}

TEST(PlatformThreads, ThreadsAndEventsWaitWithoutSpinning) {
  std::atomic<int> n{0};
  HANDLE t = CreateThread(nullptr, 0, AddOne, &n, 0, nullptr);
  ASSERT_NE(t, nullptr);
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE autoReset = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(autoReset, 5), static_cast<DWORD>(WAIT_TIMEOUT));
  HANDLE both[] = {manual, t};
  // Waiting for either object returns the index of the signalled one: the event is unset, so it is
  // the thread at index 1.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(n.load(), 1);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  // Waiting for both times out, since the thread has ended but the event is still unset.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(manual));
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0) << "a manual event stays set";
  ASSERT_TRUE(SetEvent(autoReset));
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "an auto event resets";
  // Only unnamed events are supported here: a name gives a null handle.
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"named"), nullptr);
  EXPECT_EQ(WaitForMultipleObjects(0, both, FALSE, 0), WAIT_FAILED);
  for (HANDLE h : {t, manual, autoReset}) EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_FAILED);
}

}  // namespace
