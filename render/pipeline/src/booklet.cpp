// Booklet pages and twin-colour pages in the long-lived thread. A booklet
// job keeps every page in the booklet spool file (imposed at the job's end:
// sheets.cpp). A twin-colour job makes two planes per page; the red plane's
// job carries both, joined, as one printed page.
#include <render/pipeline.h>

#include <cstdlib>
#include <cstring>

#include <support/trace.h>

int Page_SaveBookletPage(PAGEJOB* job) {
  constexpr LPCWSTR kName = u"Band_PrintOneBandProc";
  if (!job->data || !job->SpoolBookletFile[0]) {
    Dbg_TraceError(kName, u"write spool fail");
    return 0;
  }
  if (job->TwinColor && job->TwinPageIndex == 1) {
    // A booklet is imposed from one image a page: the black plane.
    Dbg_TraceError(kName, u"red plane of page %d left out of the booklet", job->epPageIndex);
    return 1;
  }
  SpoolPageHeader header{};
  header.width = job->fmWidth;                 // pixels
  header.height = job->fmHeight;               // lines
  header.dataLen = job->fmWidthBytes * job->fmHeight;  // the image, lines of (width + 7) / 8 bytes
  header.fwPaper = job->curPaper;              // paper type of the page
  header.firstPageOri = static_cast<WORD>(job->FirstPageOri);
  Dbg_Trace(kName, u"write booklet page data");
  if (job->fmWidthBytes != (job->fmWidth + 7) / 8 || header.dataLen > job->len ||
      !MISC_SP_WritePageData(job->SpoolBookletFile, &header, job->data)) {
    Dbg_TraceError(kName, u"write spool fail");
    return 0;
  }
  return 1;
}

int Page_FlushTwinPage(PAGEJOB* job) {
  constexpr LPCWSTR kName = u"Page_FlushTwinPage";
  // N-up sheets join their planes themselves (Page_PrintNUP).
  if (!job->TwinColor || job->NUP > 1) return 1;
  if (job->TwinPageIndex == 0) {
    // The black plane goes out with the red one.
    Dbg_Trace(kName, u"not yet %d!", job->epPageIndex);
    job->ContinueProc = 0;
    return 1;
  }
  NUPCELL* twin = job->twinCell;
  if (!twin || !twin->buffer) {
    Dbg_TraceError(kName, u"no twin color image for page %d", job->epPageIndex);
    job->ContinueProc = 0;
    return 0;
  }
  Band_FreePageResource(job);
  DWORD lineBytes = static_cast<DWORD>(twin->lineBytes), height = static_cast<DWORD>(twin->height);
  job->data = twin->buffer;
  job->fmHeight = height;
  job->fmWidthBytes = lineBytes;
  job->fmWidth = 8 * lineBytes;
  job->len = height * lineBytes;
  twin->buffer = nullptr;  // the job owns the joined image now
  twin->filled = 0;
  Dbg_Trace(kName, u"flush twin color image");
  if (job->SaveBmp) {
    Dbg_Trace(kName, u"twin color merge save image");
    if (!Band_SavePage(job)) return 0;
  }
  if ((job->DriverFeature & DF_JBIG_OPTIONS) && job->DuplexMode != 1 && !(job->PrinterFeature & PF_FAMILY2) && job->NUP) {
    DWORD sheetNo = job->epPageIndex / job->NUP / 2;
    BOOL needRotate90 = Lib_IsNeedRotate(job->feeding, job->orientation, static_cast<LONG>(job->NUP));
    if (sheetNo % 2 == 0 && ((job->DuplexMode == DMDUP_DUPLEX_CALENDER && needRotate90) ||
                             (job->DuplexMode == DMDUP_DUPLEX_BOOKLET && !needRotate90))) {
      // Each plane turns on its own, so the black one stays first.
      DWORD half = height / 2;
      Band_Rotate180(job->data, lineBytes, job->fmWidth, half);
      Band_Rotate180(job->data + static_cast<size_t>(half) * lineBytes, lineBytes, job->fmWidth, half);
    }
  }
  return 1;
}
