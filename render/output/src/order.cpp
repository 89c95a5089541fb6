// The output order of a spooled job: pages encoded once into the software
// spool are sent as the job needs them -- the first copy page by page while
// the job still renders, the driver's further copies, reverse order, the
// side order of a hardware duplex unit (with blank backs where a job-build
// sheet cannot be filled), manual duplex in two passes, and copies as PJL
// jobs of their own. Runs on the engine thread of the device context.
#include <render/output.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winspool.h>

#include "output_internal.h"

namespace {

// The page data starts kDataOffset bytes in, which leaves the other 1,024 bytes behind it for what
// Prnt_EndPage writes. Changing one constant means checking the other.
constexpr DWORD kSlack = 2048;       // room around the page data in the send buffer
constexpr DWORD kDataOffset = 1024;  // where the page data is read to
DWORD g_flagStepMs = 50;
DWORD g_flagLimitMs = 5000;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<BYTE, FreeDeleter>;

// The page job fields a page header takes from the job rather than from the
// stored page.
void PageSetting(PDEV* pdev, PAGEJOB* job) {
  Prnt_GetOutputSetting(pdev, job);
  // A booklet is imposed from the black planes: its sides are one plane.
  job->TwinColor = pdev->BookletMode ? 0 : pdev->TwinColor;
  // The spooled pages were thinned when they were encoded.
  job->TonerSaving = 0;
}

// The spooled page k's header, and with data its bytes (capacity bytes).
int ReadSpooled(PDEV* pdev, DWORD k, SpoolPageHeader* header, BYTE* data, DWORD capacity) {
  if (pdev->JobBuildEnable) {
    // For a job build the size query fills in just the length and the paper. Width, height and dot
    // count are valid only after a read with data.
    if (!data) {
      DWORD paper = 0;
      DWORD len = MISC_SP_GetPageDataSize(pdev->SpoolFile, k, &paper);
      *header = SpoolPageHeader{};
      header->dataLen = len;
      header->fwPaper = paper;
      return len != 0;
    }
    return MISC_SP_GetPageData(pdev->SpoolFile, k, header, data, capacity);
  }
  return SP_ReadPageFile(pdev->SavePath, k, header, data, capacity);
}

// The job did not reach the printer as built: its close reports failure.
void FailJob(PDEV* pdev, DWORD error) { Prnt_FailJob(pdev, error, nullptr); }

// Page header and data at buf + kDataOffset - 34, written and counted.
int SendRecord(PDEV* pdev, PAGEJOB* job, BYTE* buf, DWORD dataLen, LPCWSTR kName, bool copyFile) {
  if (!Prnt_StartPage(pdev)) {
    Dbg_TraceError(kName, u"Prnt_StartPage fail");
    return 0;
  }
  Dbg_Trace(kName, u"Prnt_StartPage done");
  if (!(pdev->DriverFeature & (DF_GDI | DF_FAX))) return 0;
  // The header is placed directly in front of the data, at 1,024 - 34 = 990, so that header, data
  // and page end go out in one write. This needs headerLen to equal GDI_PAGE_HEADER_BYTES.
  BYTE* record = buf + kDataOffset - GDI_PAGE_HEADER_BYTES;
  DWORD headerLen = 0, endLen = 0;
  PJL_WritePageHeaderType2(job, record, &headerLen);
  if (!Prnt_EndPage(job, record + headerLen + dataLen, &endLen)) {
    Dbg_TraceError(kName, u"Prnt_EndPage fail");
    return 0;
  }
  DWORD length = headerLen + dataLen + endLen;
  Dbg_Trace(kName, u"write JBIG data");
  DWORD written = 0;
  int ok = ENGWRITEPRINTER(pdev->hPrinter, record, length, &written);
  // Counted before the result is tested, because a short write has still sent bytes to the
  // printer.
  if (written) Out_Count(pdev, record, written);
  if (!ok || written != length) {
    Dbg_TraceError(kName, u"write JBIG data fail");
    FailJob(pdev, ERROR_WRITE_FAULT);
    return 0;
  }
  Dbg_Trace(kName, u"bufsize = %d", length);
  Dbg_Trace(kName, u"JobSize = %d", pdev->JobSize);
  if (copyFile && (pdev->DriverFeature & DF_PAY_PRINT) && job->payPrintPath[0]) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%d", pdev->m_JobData.payPrintFileCount);
    // The number moves on only after a copy was saved, so the suffixes have no gaps.
    if (Out_SaveCopy(job->payPrintPath, suffix, record, length)) ++pdev->m_JobData.payPrintFileCount;
  }
  return 1;
}

}  // namespace

int SP_SpoolBlankPage(PDEV* pdev) {
  constexpr LPCWSTR kName = u"SP_SpoolBlankPage";
  DWORD count = pdev->m_JobData.m_FinishCount;
  SpoolPageHeader last{};
  // The test for zero comes first, as count - 1 would wrap around. The last page lends the blank
  // one its size, paper and orientation.
  if (count == 0 || !SP_ReadPageFile(pdev->SavePath, count - 1, &last, nullptr, 0)) {
    Dbg_TraceError(kName, u"no page to take the size from");
    return 0;
  }
  auto job = std::make_unique<PAGEJOB>();
  PageSetting(pdev, job.get());
  job->fmWidth = last.width;
  job->fmHeight = last.height;
  job->fmWidthBytes = (last.width + 7) / 8;
  job->curPaper = last.fwPaper;
  job->FirstPageOri = static_cast<SHORT>(last.firstPageOri);
  job->len = job->fmWidthBytes * job->fmHeight;
  // Zero bits are white. The page then takes the normal way through Prnt_WriteOneBandData, so it
  // is stored in the same form as its neighbours.
  job->data = static_cast<BYTE*>(std::calloc(job->len ? job->len : 1, 1));
  if (!job->data) return 0;
  job->epPageIndex = ++pdev->epPageCount;
  // Stored under the next free index. m_FinishCount is raised only after the write succeeded, so
  // it never covers a page that cannot be read.
  int ok = Prnt_WriteOneBandData(job.get(), count, nullptr);
  Band_FreePageResource(job.get());
  if (!ok) {
    Dbg_TraceError(kName, u"write spool fail");
    return 0;
  }
  ++pdev->m_JobData.m_FinishCount;
  return 1;
}

namespace {

// One pass of manual duplex: pages first, first - step, ... (count of them).
int SendSeries(PDEV* pdev, LONG first, LONG step, LONG count, LONG total) {
  constexpr LPCWSTR kName = u"SP_ManualDuplexOutputType3";
  // first 5, step -2 and count 3 send pages 5, 3, 1. The first failure ends the pass.
  for (LONG n = 0; n < count; ++n) {
    LONG page = first + n * step;
    Dbg_Trace(kName, u"page %d", page);
    int ok;
    if (page >= total && page > 0) {
      // An odd flushed job build has no back for its last sheet: a blank
      // one of the last page's size.
      LPCWSTR file = pdev->JobBuildEnable ? pdev->SpoolFile : pdev->SavePath;
      ok = SP_AddBlankPage(pdev, file, static_cast<DWORD>(total - 1));
    } else {
      ok = SP_OutputOnePage(pdev, static_cast<DWORD>(page));
    }
    if (!ok) {
      Dbg_TraceError(kName, u"SP_OutputOnePage fail!");
      return 0;
    }
  }
  return 1;
}

int SetManualFlag(PDEV* pdev, DWORD value) {
  // The flag lives in the printer's data and not in pdev, so it can be seen outside this print
  // job.
  DWORD rc = SetPrinterDataW(pdev->hPrinter, u"ManulDuplex", REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof value);
  if (rc != ERROR_SUCCESS) {
    Dbg_TraceError(u"SP_ManualDuplexOut", u"GetPrinterData ManulDuplex fail! error = %d", rc);
    return 0;
  }
  return 1;
}

}  // namespace

void SP_SetManualDuplexWait(DWORD stepMs, DWORD limitMs) {
  // stepMs must be above zero: the wait in SP_ManualDuplexOut advances its clock by this value and
  // could otherwise run forever.
  g_flagStepMs = stepMs;
  g_flagLimitMs = limitMs;
}

int SP_OutputOnePage(PDEV* pdev, DWORD k) {
  constexpr LPCWSTR kName = u"SP_OutputOnePage";
  // Called for each page, not just the first, so that whichever page comes first opens the job.
  Prnt_OpenJob(pdev);
  Dbg_Trace(kName, u"----------------------------------------");
  Dbg_Trace(kName, u"CollateType = %d", pdev->CollateType);
  Dbg_Trace(kName, u"dmCollate = %d", pdev->dm.dm.dmCollate);
  Dbg_Trace(kName, u"Collate = %d", pdev->dm.pdm.Collate);
  if (pdev->dm.pdm.Collate && pdev->dm.pdm.SortingMode == 1) {
    // The parity of the copies already made selects the code. With dmCopies at 3, cCopies of 3, 2
    // and 1 give differences 0, 1 and 2, hence odd, even, odd. It must be set before PageSetting
    // copies CollateType into the page job.
    LONG diff = static_cast<LONG>(pdev->dm.dm.dmCopies) - static_cast<LONG>(pdev->cCopies);
    pdev->CollateType = (diff & 1) ? SORTING_EVEN_COPY : SORTING_ODD_COPY;
    Dbg_Trace(kName, u"cCopies = %d", pdev->cCopies);
    Dbg_Trace(kName, u"dmCopies = %d", pdev->dm.dm.dmCopies);
    Dbg_Trace(kName, u"lpDevice->CollateType = %d", pdev->CollateType);
  }
  auto job = std::make_unique<PAGEJOB>();
  PageSetting(pdev, job.get());
  // Setting ExitAllThread makes the cancel last: later pages stop here as well, and
  // SP_HardwareDuplexOut leaves its loops.
  if (Page_IsJobCancel(pdev, pdev->JobId) || pdev->m_JobData.ExitAllThread) {
    pdev->m_JobData.ExitAllThread = 1;
    Dbg_Trace(kName, u"Job cancel!");
    return 0;
  }
  SpoolPageHeader stored{};
  // This first read only learns the length for the allocation. The upper limit keeps length +
  // kSlack from overflowing.
  if (!ReadSpooled(pdev, k, &stored, nullptr, 0) || stored.dataLen == 0 ||
      stored.dataLen > 0x7FFFFFFF - kSlack) {
    Dbg_TraceError(kName, u"buffer size error!");
    Dbg_TraceError(kName, u"SpoolFile = %s", pdev->JobBuildEnable ? pdev->SpoolFile : pdev->SavePath);
    FailJob(pdev, ERROR_READ_FAULT);
    return 0;
  }
  DWORD length = stored.dataLen;
  Buffer buf(static_cast<BYTE*>(std::malloc(length + kSlack)));
  // The whole page is read and checked before a byte of it is sent.
  if (!buf || !ReadSpooled(pdev, k, &stored, buf.get() + kDataOffset, length) || stored.dataLen != length) {
    Dbg_TraceError(kName, u"ReadOnePage fail!");
    FailJob(pdev, buf ? ERROR_READ_FAULT : ERROR_OUTOFMEMORY);
    return 0;
  }
  job->curPaper = stored.fwPaper;
  job->fmWidth = stored.width;
  job->fmHeight = stored.height;
  job->fmWidthBytes = (stored.width + 7) / 8;
  job->BlackDotCount = stored.BlackDotCount;
  job->DataSize = stored.dataSize;
  Dbg_Trace(kName, u"lpPageHeader.width = %d", stored.width);
  Dbg_Trace(kName, u"lpPageHeader.height = %d", stored.height);
  Dbg_Trace(kName, u"lpPageHeader.dataLen = %d", stored.dataLen);
  Dbg_Trace(kName, u"lpPageHeader.BlackDotCount = %d", stored.BlackDotCount);
  // A length of 2 is the blank mark. It is dropped only from a one-sided job build; in duplex a
  // missing page would shift all later pages to the other side of the sheet. Dropping it counts as
  // success.
  if (pdev->FlushJobBuildData && !pdev->DuplexEnable && length == 2) {
    Dbg_Trace(kName, u"Remove blank page");
    return 1;
  }
  std::memset(buf.get(), 0, kDataOffset);
  return SendRecord(pdev, job.get(), buf.get(), length, kName, true);
}

int SP_AddBlankPage(PDEV* pdev, LPCWSTR file, DWORD k) {
  constexpr LPCWSTR kName = u"SP_AddBlankPage";
  auto job = std::make_unique<PAGEJOB>();
  PageSetting(pdev, job.get());
  SpoolPageHeader stored{};
  int ret = 0;
  bool build = pdev->JobBuildEnable != 0;
  DWORD paper = 0;
  // Page k is read for its size and paper; its image is overwritten below and never sent.
  DWORD length = build ? MISC_SP_GetPageDataSize(file, k, &paper)
                       : (SP_ReadPageFile(file, k, &stored, nullptr, 0) ? stored.dataLen : 0);
  Buffer buf(length ? static_cast<BYTE*>(std::malloc(length + kSlack)) : nullptr);
  if (!buf) {
    Dbg_TraceError(kName, length ? u"buffer size error!" : u"ReadOnePage fail!");
    FailJob(pdev, ERROR_READ_FAULT);
  } else if (!(build ? MISC_SP_GetPageData(file, k, &stored, buf.get() + kDataOffset, length)
                     : SP_ReadPageFile(file, k, &stored, buf.get() + kDataOffset, length))) {
    Dbg_TraceError(kName, u"ReadOnePage fail!");
    FailJob(pdev, ERROR_READ_FAULT);
  } else {
    BYTE* data = buf.get() + kDataOffset;
    // Two bytes of blank mark, plus four zero bytes where the checking modes carry their check
    // value.
    DWORD blankLen = (pdev->compressMode == COMPRESS_JBIG_BARE_CHECK || pdev->compressMode == COMPRESS_JBIG_CHECK)
                         ? 6 : 2;
    // Fits even when the stored page is shorter than blankLen, because kSlack reaches well past
    // kDataOffset.
    std::memset(buf.get(), 0, kDataOffset + blankLen);
    data[0] = 0xFF;  // the blank page mark
    data[1] = 0x02;
    job->curPaper = stored.fwPaper;
    job->fmWidth = stored.width;
    job->fmHeight = stored.height;
    job->fmWidthBytes = (stored.width + 7) / 8;
    job->BlackDotCount = 0;
    job->DataSize = blankLen;
    // No copy file is saved for a blank back, so it uses up no file number.
    ret = SendRecord(pdev, job.get(), buf.get(), blankLen, kName, false);
    if (ret) Dbg_Trace(kName, u"write JBIG data and header %d bytes", GDI_PAGE_HEADER_BYTES + blankLen);
  }
  Dbg_Trace(kName, u"out ret = %d", ret);
  return ret;
}

DWORD SP_BuildOutputTable(PDEV* pdev, SpoolOutEntry* table, DWORD end) {
  constexpr LPCWSTR kName = u"SP_BuildOutputTable";
  // While the first copy goes out during rendering, only the newest sheet is listed, that is the
  // last two pages.
  DWORD i = (pdev->flag & PDEV_QUICK2PAGE_ONECOPY) && end >= 2 ? end - 2 : 0;
  pdev->flag |= PDEV_QUICK2PAGE_DONE_ONE;
  Dbg_Trace(kName, u"i = %d", i);
  Dbg_Trace(kName, u"epPageReverse = %d", pdev->epPageReverse);
  DWORD n = 0;
  if (!pdev->JobBuildEnable) {
    for (; i < end; ++i, ++n) {
      DWORD j;
      // The second side of a sheet goes out before the first. For four pages the forward order is
      // 1, 0, 3, 2 and the reverse order 2, 3, 0, 1. An odd end would yield an index past the last
      // page, so end must be even here; SP_FlushFile spools blanks for that.
      if (!pdev->epPageReverse) j = (i % 2 == 0) ? i + 1 : i - 1;
      else j = (i % 2 == 0) ? end - i - 2 : end - i;
      table[n] = SpoolOutEntry{j, 0};
      Dbg_Trace(kName, u"tbl[%d]=%d", n, j);
      Dbg_Trace(kName, u"i = %d, j = %d", i, j);
    }
    return n;
  }
  // Several documents: a sheet whose two pages differ in paper, or whose
  // second page is missing, stays one-sided with a blank back.
  LONG b = 1;
  while (i < end) {
    // The pairing is decided at the start of a sheet only, when an even number of entries has been
    // written. Deciding it halfway would separate the two sides.
    if (n % 2 == 0) {
      DWORD paper1 = 0, paper2 = 0;
      DWORD len1 = MISC_SP_GetPageDataSize(pdev->SpoolFile, i, &paper1);
      DWORD len2 = i + 1 < end ? MISC_SP_GetPageDataSize(pdev->SpoolFile, i + 1, &paper2) : 0;
      Dbg_Trace(kName, u"datalen1 = %d", len1);
      Dbg_Trace(kName, u"datalen2 = %d", len2);
      if (len1 == 0 || len2 == 0 || paper1 != paper2) b = 0;
    }
    if (b == 0 && n % 2 == 0) {
      // i stays where it is, so the next round writes the page itself as the other side and sets b
      // back to 1.
      table[n++] = SpoolOutEntry{i, 1};
    } else {
      table[n++] = SpoolOutEntry{static_cast<DWORD>(static_cast<LONG>(i) + b), 0};
      b = b > 0 ? -1 : 1;
      ++i;
    }
    Dbg_Trace(kName, u"i = %d, adj = %d", i, b);
  }
  return n;
}

int SP_HardwareDuplexOut(PDEV* pdev, DWORD, LONG totalPages) {
  constexpr LPCWSTR kName = u"SP_HardwareDuplexOut";
  bool quick = (pdev->flag & PDEV_QUICK2PAGE_ONECOPY) != 0;
  if (pdev->epPageReverse && quick) {
    Dbg_Trace(kName, u"need to wait all page done, then start send procedure!");
    return 1;
  }
  DWORD end = totalPages > 0 ? static_cast<DWORD>(totalPages) : 0;
  std::unique_ptr<SpoolOutEntry[]> table(new (std::nothrow) SpoolOutEntry[static_cast<size_t>(end) * 4 + 4]);
  if (!table) {
    Dbg_TraceError(kName, u"buffer size error!");
    FailJob(pdev, ERROR_OUTOFMEMORY);
    return 0;
  }
  DWORD entries = SP_BuildOutputTable(pdev, table.get(), end);
  Dbg_Trace(kName, u"total page %d output", entries);
  int result = 1;
  while (pdev->cCopies != 0) {
    Dbg_Trace(kName, u"print out copy %d", pdev->cCopies);
    for (DWORD e = 0; e < entries; ++e) {
      // A failed page lets the pass go on, but the job is marked failed.
      int ok;
      if (table[e].blank) {
        ok = SP_AddBlankPage(pdev, pdev->JobBuildEnable ? pdev->SpoolFile : pdev->SavePath, table[e].page);
      } else {
        Dbg_Trace(kName, u"normal output");
        ok = SP_OutputOnePage(pdev, table[e].page);
      }
      Dbg_Trace(kName, u"output %s page %d output", table[e].blank ? u"blank" : u"file", table[e].page);
      if (!ok) result = 0;
      if (pdev->m_JobData.ExitAllThread) break;  // cancelled: nothing more goes out
    }
    if (pdev->m_JobData.ExitAllThread) break;
    if ((pdev->epPageCollate == 1 && quick) || quick) break;
    if (--pdev->cCopies == 0) break;
    // Each copy a PJL job of its own, as the one-sided copies are.
    if ((pdev->DriverFeature & DF_PJL_COPY_INDEX) && !SP_StartNextCopyJob(pdev, pdev->cCopies)) return 0;
  }
  Dbg_Trace(kName, u"cCopies %d", pdev->cCopies);
  Dbg_Trace(kName, u"out");
  return result;
}

int SP_ManualDuplexOutputType3(PDEV* pdev, LONG total, int pass) {
  constexpr LPCWSTR kName = u"SP_ManualDuplexOutputType3";
  // For five pages sheets is 3, first 4 and back 5. Index 5 does not exist, and SendSeries puts a
  // blank page in its place.
  LONG sheets = (total + 1) / 2;
  LONG first = 2 * sheets - 2, back = 2 * sheets - 1;
  bool manualFeed = pdev->trayCode == 0;
  // In forward order the second sides go first: five pages from a tray give 1, 3, 5, by manual
  // feed 5, 3, 1, and the second pass prints 0, 2, 4.
  if (!pdev->epPageReverse) {
    if (pass == 1 && !manualFeed) {
      Dbg_Trace(kName, u"Fordward/ENG_INBIN_TRAY1/Odd");
      return SendSeries(pdev, 1, 2, sheets, total);
    }
    if (pass == 1) {
      Dbg_Trace(kName, u"Fordward/ENG_INBIN_MANUAL/Odd");
      return SendSeries(pdev, back, -2, sheets, total);
    }
    Dbg_Trace(kName, u"Fordward/Even");
    return SendSeries(pdev, 0, 2, sheets, total);
  }
  // In reverse order the first sides go first: 4, 2, 0 from a tray or 0, 2, 4 by manual feed. The
  // second pass then prints 5, 3, 1.
  if (pass == 1 && !manualFeed) {
    Dbg_Trace(kName, u"Reverse/ENG_INBIN_TRAY1/Odd");
    return SendSeries(pdev, first, -2, sheets, total);
  }
  if (pass == 1) {
    Dbg_Trace(kName, u"Reverse/ENG_INBIN_MANUAL/Odd");
    return SendSeries(pdev, 0, 2, sheets, total);
  }
  Dbg_Trace(kName, u"Even");
  return SendSeries(pdev, back, -2, sheets, total);
}

int SP_ManualDuplexOut(PDEV* pdev, DWORD copies, LONG total) {
  constexpr LPCWSTR kName = u"SP_ManualDuplexOut";
  // Both passes need the full page count, so nothing can go out during rendering. Unlike
  // SP_HardwareDuplexOut, this returns 0.
  if (pdev->flag & PDEV_QUICK2PAGE_ONECOPY) {
    Dbg_Trace(kName, u"need to wait all page done, then start send procedure!");
    return 0;
  }
  Dbg_Trace(kName, u"reset ManulDuplex flag");
  SetManualFlag(pdev, 0);
  // All copies of the first pass come before any of the second, so the stack is turned over once
  // and not once per copy.
  for (DWORD c = 0; c < copies; ++c) {
    Dbg_Trace(kName, u"print out even %d", c);
    if (!SP_ManualDuplexOutputType3(pdev, total, 1)) {
      Dbg_TraceError(kName, u"ManulDuplex odd page fail!");
      return 0;
    }
  }
  // The first pass has to be a finished job before the flag is raised; the second pass then opens
  // a job of its own.
  if (!Prnt_CloseJob(pdev)) {
    Dbg_TraceError(kName, u"close the first pass fail");
    return 0;
  }
  Dbg_Trace(kName, u"Write Manual Duplex flag to ini");
  SetManualFlag(pdev, 1);
  // Polls until the flag reads back as set. With the defaults it gives up after 100 sleeps of 50
  // ms, and the second pass goes ahead in either case.
  for (DWORD waited = 0;; waited += g_flagStepMs) {
    if (MISC_GetPrinterDataDWORD(pdev->hPrinter, u"ManulDuplex", 0) != 0) break;
    if (waited >= g_flagLimitMs) break;
    Dbg_Trace(kName, u"wait ManulDuplex sign write finish");
    Sleep(g_flagStepMs);
  }
  Prnt_OpenJob(pdev);
  for (DWORD c = 0; c < copies; ++c) {
    Dbg_Trace(kName, u"print out odd %d", c);
    if (!SP_ManualDuplexOutputType3(pdev, total, 0)) {
      Dbg_TraceError(kName, u"ManulDuplex even page fail!");
      return 0;
    }
  }
  return 1;
}

int SP_StartNextCopyJob(PDEV* pdev, DWORD left) {
  ++pdev->cCopiesIndex;
  if (!Prnt_CloseJob(pdev)) return 0;
  // The header names the last copy by cCopiesIndex + 1 == cCopies, cCopies
  // being all the copies the driver makes; the document end may already
  // have counted the first one off.
  DWORD kept = pdev->cCopies;
  pdev->cCopies = static_cast<DWORD>(pdev->cCopiesIndex) + left;
  Prnt_OpenJob(pdev);
  pdev->cCopies = kept;
  return 1;
}

int SP_FlushFile(PDEV* pdev, LONG s) {
  constexpr LPCWSTR kName = u"SP_FlushFile";
  if (pdev->cCopies == 0) {
    Dbg_TraceError(kName, u"lpDevice->cCopies is zero!");
    return 0;
  }
  bool quick = (pdev->flag & PDEV_QUICK2PAGE_ONECOPY) != 0;
  LONG total;
  if (pdev->DuplexEnable && quick) {
    total = s + 2;
  } else {
    LONG pages;
    if (pdev->JobBuildEnable) {
      DWORD count = MISC_SP_GetPageCount(pdev->SpoolFile);
      // The last record must be readable: a count beyond what the file
      // holds is a damaged build, not thousands of missing pages to send.
      if (count > 0x7FFFFFFF || (count && pdev->FlushJobBuildData &&
                                 !MISC_SP_GetPageDataSize(pdev->SpoolFile, count - 1, nullptr))) {
        Dbg_TraceError(kName, u"the job build %s holds fewer pages than its count %d", pdev->SpoolFile, count);
        FailJob(pdev, ERROR_READ_FAULT);
        return 0;
      }
      pages = static_cast<LONG>(count);
    } else {
      pages = static_cast<LONG>(pdev->m_JobData.m_FinishCount);
      Dbg_Trace(kName, u"m_FinishCount = %d", pages);
    }
    total = pages;
    // The spool holds printed sides: a twin-colour page's planes are
    // joined into one, so one blank side fills the last sheet.
    if (pdev->DuplexEnable && !pdev->JobBuildEnable && pages % 2 != 0 && !pdev->FlushJobBuildData) {
      Dbg_Trace(kName, u"Add blank page");
      if (!SP_SpoolBlankPage(pdev)) {
        FailJob(pdev, GetLastError() ? GetLastError() : ERROR_WRITE_FAULT);
        return 0;
      }
      total = static_cast<LONG>(pdev->m_JobData.m_FinishCount);
    }
    if (quick) total = s + 1;
  }
  Dbg_Trace(kName, u"totalPages = %d", total);
  Dbg_Trace(kName, u"StartPage = %d", s);
  if (total < 0) {
    Dbg_Trace(kName, u"no data to send!!!");
    return 1;
  }
  if (pdev->JobBuildEnable && !pdev->FlushJobBuildData) {
    Dbg_Trace(kName, u"JobBuildEnable = %d, exit", pdev->JobBuildEnable);
    return 1;
  }
  if ((pdev->DuplexEnable && total >= 2) ||
      (pdev->JobBuildEnable && pdev->FlushJobBuildData && pdev->DuplexEnable && total > 0)) {
    Dbg_Trace(kName, u"DuplexOut");
    if (pdev->DuplexMode == DMDUP_MANUAL) return SP_ManualDuplexOut(pdev, pdev->cCopies, total);
    return SP_HardwareDuplexOut(pdev, pdev->cCopies, total);
  }
  for (DWORD n = pdev->cCopies; n >= 1; --n) {
    Dbg_Trace(kName, u"print out copies %d, lpDevice->cCopiesIndex = %d", n, pdev->cCopiesIndex);
    // The sorting code follows the copy being made, so that alternate
    // copies differ; the count itself stays as the document flow keeps it.
    DWORD kept = pdev->cCopies;
    pdev->cCopies = n;
    int ok = 1;
    if (pdev->epPageReverse) {
      for (LONG k = total - 1; k >= 0; --k) {
        Dbg_Trace(kName, u"print out reverse %d", k);
        if (!SP_OutputOnePage(pdev, static_cast<DWORD>(k))) {
          Dbg_TraceError(kName, u"SP_OutputOnePage fail!");
          ok = 0;
          break;
        }
      }
    } else {
      for (LONG k = s; k < total; ++k) {
        Dbg_Trace(kName, u"print out forward page %d", k);
        if (!SP_OutputOnePage(pdev, static_cast<DWORD>(k))) {
          Dbg_TraceError(kName, u"SP_OutputOnePage fail!");
          ok = 0;
          break;
        }
      }
    }
    pdev->cCopies = kept;
    if (!ok) return 0;
    // A progressive call sends one page of the first copy, which stays one
    // job: the document end starts the next copy's job.
    if (quick) break;
    if ((pdev->DriverFeature & DF_PJL_COPY_INDEX) && n > 1 && !SP_StartNextCopyJob(pdev, n - 1)) return 0;
  }
  return 1;
}
