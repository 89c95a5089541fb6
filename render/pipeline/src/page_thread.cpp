// The page pipeline's threads: one image thread per page in flight (which
// also compresses a 1-up page), one long-lived thread that takes processed
// pages in page order, encodes the others and writes them all,
// and the engine's thread that fills free slots and releases written ones
// in order. Slots change owner by their state bits; each
// hand-over is published through an atomic counter (release/acquire) and
// waits sleep on events and thread handles, never spinning.
#include <render/pipeline.h>

#include <atomic>
#include <cstring>

#include <support/misc.h>
#include <support/trace.h>

namespace {

std::atomic<void (*)(const PAGEJOB*)> g_imageHook{nullptr};
std::atomic<void (*)(const PAGEJOB*)> g_encodeHook{nullptr};

DWORD Load(const DWORD& v) { return std::atomic_ref<DWORD>(const_cast<DWORD&>(v)).load(std::memory_order_acquire); }
void Store(DWORD& v, DWORD x) { std::atomic_ref<DWORD>(v).store(x, std::memory_order_release); }

DWORD Depth(const PDEV* pdev) {
  DWORD depth = pdev->m_JobData.depth ? pdev->m_JobData.depth : pdev->ThreadJBIGMax;
  if (depth == 0 || depth > PDEV_PAGE_SLOTS) depth = 1;
  return depth;
}

// A 1-up page is compressed in its own image thread: JBIG compression is
// most of a page's time and depends on nothing but the page, so pages in
// flight compress side by side. The long-lived thread still writes them
// (to the printer's record or the spool) in page order. Booklet, twin-colour
// and N-up pages are encoded by the long-lived thread.
bool CompressesOnItsOwn(const PAGEJOB* job) {
  return job->NUP == 1 && job->ContinueProc && job->BookletMode == 0 && !job->TwinColor;
}

// Image threads take their turns in page order, at most imageThreads at
// work at once: page n goes when every older page has gone (imageAdmitted
// is n) and fewer than imageThreads of them are still at work (n - imageEnded
// < imageThreads). Whoever makes a page's condition true sets its event;
// the page checks the condition again after each wake, so a late or
// repeated set never lets it go early.
bool MayGo(JOBDATA* jd, DWORD n) {
  return std::atomic_ref<DWORD>(jd->imageAdmitted).load() == n &&
         n - std::atomic_ref<DWORD>(jd->imageEnded).load() < jd->imageThreads;
}

void Wake(JOBDATA* jd, DWORD n) {
  if (MayGo(jd, n)) {
    if (HANDLE e = jd->hImageTurn[n % PDEV_PAGE_SLOTS]) SetEvent(e);
  }
}

void WaitImageTurn(const PAGEJOB* job) {
  JOBDATA* jd = job->pipeline;
  if (!jd || !jd->imageThreads) return;
  const DWORD n = job->pipelinePage;
  HANDLE turn = jd->hImageTurn[n % PDEV_PAGE_SLOTS];
  while (turn && !MayGo(jd, n)) {
    WaitForSingleObject(turn, INFINITE);
    ResetEvent(turn);
  }
  std::atomic_ref<DWORD>(jd->imageAdmitted).store(n + 1);
  Wake(jd, n + 1);
}

void EndImageTurn(const PAGEJOB* job) {
  JOBDATA* jd = job->pipeline;
  if (!jd || !jd->imageThreads) return;
  std::atomic_ref<DWORD>(jd->imageEnded).fetch_add(1);
  Wake(jd, std::atomic_ref<DWORD>(jd->imageAdmitted).load());
}

DWORD WINAPI_ImageThread(LPVOID param) {
  constexpr LPCWSTR kName = u"THREAD_ImageProcThread";
  PAGEJOB* job = static_cast<PAGEJOB*>(param);
  WaitImageTurn(job);
  if (auto hook = g_imageHook.load()) hook(job);
  job->flag = PAGEJOB_STARTED;
  bool ok = Band_PrintOneBandProc(job) != 0;
  if (ok && job->NUP == 1 && job->ContinueProc && !Band_EnhanceProc(job)) {
    Dbg_TraceError(kName, u"Band_EnhanceProc fail!");
    ok = false;
  }
  if (ok && CompressesOnItsOwn(job) && !Prnt_CompressOneBandData(job)) {
    Dbg_TraceError(kName, u"Prnt_CompressOneBandData fail!");
  }
  // A page that failed is not marked processed: the long-lived thread
  // passes it on unwritten, so it never holds back the pages after it.
  if (ok) job->flag |= PAGEJOB_PROCESSED;
  Dbg_Trace(kName, u"lpdata->data.flag = %x", job->flag);
  Dbg_Trace(kName, u"image process done.");
  EndImageTurn(job);
  return 0;
}

DWORD WINAPI_JBIGThread(LPVOID param) {
  constexpr LPCWSTR kName = u"THREAD_JBIGProcThread";
  PDEV* pdev = static_cast<PDEV*>(param);
  JOBDATA& jd = pdev->m_JobData;
  DWORD depth = Depth(pdev);
  DWORD n = Load(jd.handedPages);
  while (!Load(jd.stopThread)) {
    if (Load(jd.m_CurPage) <= n) {
      Dbg_Trace(kName, u"wait page #%d create", n);
      WaitForSingleObject(jd.hQueueEvent, INFINITE);
      continue;
    }
    PAGEJOB& slot = pdev->lpJob[n % depth];
    if (slot.hImgProcThread) {
      DWORD start = GetTickCount();
      WaitForSingleObject(slot.hImgProcThread, INFINITE);
      CloseHandle(slot.hImgProcThread);
      slot.hImgProcThread = nullptr;
      Dbg_Trace(kName, u"WaitForSingleObject using %4.2f second", (GetTickCount() - start) / 1000.0);
    }
    if (Load(jd.stopThread)) break;
    // A cancelled job stops here, before another page is encoded.
    if ((pdev->hPrinter && pdev->JobId && Enable_SpoolerSaysCancelled(pdev, pdev->JobId, true)) ||
        Page_IsJobCancel(pdev, pdev->JobId)) {
      Store(jd.stopThread, 1);
      break;
    }
    bool processed = (slot.flag & PAGEJOB_PROCESSED) && !(slot.flag & PAGEJOB_FINISHED);
    if (!processed) slot.ContinueProc = 0;
    // An image thread that failed left its page started, not processed.
    bool failed = (slot.flag & PAGEJOB_STARTED) && !(slot.flag & (PAGEJOB_PROCESSED | PAGEJOB_FINISHED));
    if (failed && !slot.failure) slot.failure = "a page could not be processed";
    auto fail = [&](const char* why) {
      if (!slot.failure) slot.failure = why;
      failed = true;
    };
    if (!(slot.flag & PAGEJOB_FINISHED)) {
      if (processed && !Page_FlushTwinPage(&slot)) fail("a twin-colour page lost its planes");
      if (slot.BookletMode != 0) {
        if (processed && !Page_SaveBookletPage(&slot)) fail("a booklet page could not be kept");
      } else {
        // A sheet is output with the page that completes it, also when
        // that page itself failed (its cell stays white).
        if (slot.NUP > 1 && !Page_PrintNUP(&slot)) fail("an N-up sheet could not be made");
        if (slot.ContinueProc) {
          if (auto hook = g_encodeHook.load()) hook(&slot);
          if (!Prnt_WriteOneBandData(&slot, Load(jd.m_FinishCount), &jd.jbigTime)) failed = true;
          Store(jd.m_FinishCount, Load(jd.m_FinishCount) + 1);
        }
      }
    }
    slot.flag |= PAGEJOB_PROCESSED | PAGEJOB_FINISHED | (failed ? PAGEJOB_FAILED : 0);
    ++n;
    Store(jd.handedPages, n);
    Dbg_Trace(kName, u"next page is #%d", n);
    SetEvent(jd.hDoneEvent);
  }
  SetEvent(jd.hDoneEvent);
  return 0;
}

// Ends every image thread still running and frees every slot's page.
void ClearSlots(PDEV* pdev) {
  for (PAGEJOB& slot : pdev->lpJob) {
    if (slot.hImgProcThread) {
      WaitForSingleObject(slot.hImgProcThread, INFINITE);
      CloseHandle(slot.hImgProcThread);
      slot.hImgProcThread = nullptr;
    }
    if (slot.data) Dbg_Trace(u"Page_TerminateThread", u"drop page %d", slot.epPageIndex);
    Band_FreePageResource(&slot);
    slot.flag = 0;
    slot.ContinueProc = 0;
    slot.outputReady = 0;
    slot.sentBytes = 0;
  }
}

// The spooler's word on a job. Asked at most every 20 ms unless fresh (the
// drawing hooks ask on every call, and a query is a database read); the
// encoding thread asks fresh before every page.
}  // namespace

void Page_SetImageThreadHook(void (*hook)(const PAGEJOB* job)) { g_imageHook = hook; }
void Page_SetEncodeHook(void (*hook)(const PAGEJOB* job)) { g_encodeHook = hook; }

void Page_CreateProcThread(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_CreateProcThread";
  JOBDATA& jd = pdev->m_JobData;
  if (!pdev->EnableThreadJBIG) {
    Dbg_Trace(kName, u"jbig thread disable");
    return;
  }
  // Also for the document that flushes a job build: a page it draws joins
  // the build (without the thread it would wait for ever).
  if (jd.hJBIGThread) {
    Dbg_Trace(kName, u"jbig thread is running");
    return;
  }
  if (!jd.hQueueEvent) jd.hQueueEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!jd.hDoneEvent) jd.hDoneEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  for (HANDLE& turn : jd.hImageTurn) {
    if (!turn) turn = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  if (!jd.hQueueEvent || !jd.hDoneEvent) {
    Dbg_TraceError(kName, u"CreateThread for JBIG fail!");
    return;
  }
  if (!jd.imageThreads) jd.imageThreads = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  // Turns count from the first page this thread sees.
  jd.imageAdmitted = jd.imageEnded = jd.m_CurPage;
  if (!jd.depth) jd.depth = pdev->ThreadJBIGMax;
  jd.handedPages = jd.PageCount;
  jd.stopThread = 0;
  OutputDebugStringW(u"Page_CreateAllThread:: CreateThread, THREAD_JBIGProcThread\n");
  jd.hJBIGThread = CreateThread(nullptr, 0, WINAPI_JBIGThread, pdev, 0, nullptr);
  if (!jd.hJBIGThread) {
    Dbg_TraceError(kName, u"CreateThread for JBIG fail!");
    return;
  }
  SetThreadPriority(jd.hJBIGThread, THREAD_PRIORITY_HIGHEST);
}

int THREAD_PrintOneBand(PDEV* pdev, PAGEJOB* job) {
  constexpr LPCWSTR kName = u"THREAD_PrintOneBand";
  JOBDATA& jd = pdev->m_JobData;
  DWORD depth = Depth(pdev);
  DWORD page = jd.m_CurPage;
  DWORD index = page % depth;
  Dbg_Trace(kName, u"Using %d memory", index);
  PAGEJOB& slot = pdev->lpJob[index];
  slot = *job;
  job->data = nullptr;  // the slot owns the page now
  job->len = 0;
  slot.flag = PAGEJOB_STARTED;
  slot.pipeline = &jd;
  slot.pipelinePage = page;
  slot.hImgProcThread = CreateThread(nullptr, 0, WINAPI_ImageThread, &slot, 0, nullptr);
  if (!slot.hImgProcThread) {
    Dbg_TraceError(kName, u"hImgProcThread NULL");
    Band_FreePageResource(&slot);
    slot.flag = 0;
    return 0;
  }
  SetThreadPriority(slot.hImgProcThread, THREAD_PRIORITY_HIGHEST);
  Store(jd.m_CurPage, page + 1);
  if (jd.hQueueEvent) SetEvent(jd.hQueueEvent);
  Dbg_Trace(kName, u"got new page, set page into %d buffer", index);
  return 1;
}

DWORD Page_FlushFinishedPages(PDEV* pdev) {
  JOBDATA& jd = pdev->m_JobData;
  DWORD depth = Depth(pdev);
  DWORD released = 0;
  while (jd.PageCount < Load(jd.handedPages)) {
    if (!Prnt_FlushPage(pdev, &pdev->lpJob[jd.PageCount % depth])) break;
    ++released;
  }
  return released;
}

int Page_WaitFreeSlot(PDEV* pdev, DWORD planes) {
  constexpr LPCWSTR kName = u"Page_WaitFreeSlot";
  if (!pdev->EnableThreadJBIG) return 1;
  JOBDATA& jd = pdev->m_JobData;
  Page_CreateProcThread(pdev);
  DWORD depth = Depth(pdev);
  if (planes == 0) planes = 1;
  for (;;) {
    Page_FlushFinishedPages(pdev);
    if (jd.m_CurPage + planes - 1 < jd.PageCount + depth) return 1;
    if (jd.ExitAllThread) return 0;
    OutputDebugStringW(u"wait addr for next page for application\n");
    if (Page_IsJobCancel(pdev, pdev->JobId)) {
      Dbg_Trace(kName, u"Job cancel!");
      jd.ExitAllThread = 1;
      return 0;
    }
    if (!jd.hJBIGThread || !jd.hDoneEvent) {
      // Nothing can free a slot: no long-lived thread.
      jd.ExitAllThread = 1;
      return 0;
    }
    WaitForSingleObject(jd.hDoneEvent, 20);
  }
}

void Page_TerminateThread(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_TerminateThread";
  if (!pdev || !pdev->EnableThreadJBIG) return;
  JOBDATA& jd = pdev->m_JobData;
  Dbg_Trace(kName, u"checkInPages = %d", jd.m_CurPage);
  for (;;) {
    Page_FlushFinishedPages(pdev);
    bool empty = jd.PageCount >= jd.m_CurPage;
    if (!empty) Dbg_Trace(kName, u"wait page %d do image process", jd.PageCount);
    if (Page_IsJobCancel(pdev, pdev->JobId)) {
      Dbg_Trace(kName, u"Job cancel!");
      jd.ExitAllThread = 1;
      break;
    }
    if (empty) break;
    if (jd.ExitAllThread) break;
    // Without the long-lived thread no page can finish.
    if (!jd.hJBIGThread || !jd.hDoneEvent) {
      Dbg_TraceError(kName, u"no pipeline thread, %d pages dropped", jd.m_CurPage - jd.PageCount);
      jd.ExitAllThread = 1;
      break;
    }
    WaitForSingleObject(jd.hDoneEvent, 20);
  }
  if (jd.ExitAllThread) {
    Dbg_Trace(kName, u"Terminate All Thread start!");
    Store(jd.stopThread, 1);
    if (jd.hQueueEvent) SetEvent(jd.hQueueEvent);
    if (jd.hJBIGThread) {
      WaitForSingleObject(jd.hJBIGThread, INFINITE);
      CloseHandle(jd.hJBIGThread);
      jd.hJBIGThread = nullptr;
    }
    if (jd.hSecondThread) {
      CloseHandle(jd.hSecondThread);
      jd.hSecondThread = nullptr;
    }
    // Pages still in the slots (a cancelled job) are dropped. The counters
    // stay: a later long-lived thread passes a page it finds no image of
    // on unwritten, so a carried count never stalls it.
    ClearSlots(pdev);
    if (jd.hQueueEvent) CloseHandle(jd.hQueueEvent);
    if (jd.hDoneEvent) CloseHandle(jd.hDoneEvent);
    jd.hQueueEvent = nullptr;
    jd.hDoneEvent = nullptr;
    for (HANDLE& turn : jd.hImageTurn) {
      if (turn) CloseHandle(turn);
      turn = nullptr;
    }
    Dbg_Trace(kName, u"Terminate All Thread end!");
  }
  Dbg_Trace(kName, u"PageCount = %d / %d", jd.PageCount, jd.m_CurPage);
}
