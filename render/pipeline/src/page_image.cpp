// A page's image processing, as its image thread (or the engine's thread
// when the pipeline is off) runs it: the band image steps for a grey or
// 1-bit page, then, by the job's layout, its booklet cell, its N-up cell or
// its place on the paper.
#include "pipeline_internal.h"

#include <support/trace.h>
#include <support/watermark.h>

int Band_PrintOneBandProc(PAGEJOB* job) {
  constexpr LPCWSTR kName = u"Band_PrintOneBandProc";
  auto fail = [&](LPCWSTR what) {
    Dbg_TraceError(kName, what);
    Dbg_Trace(kName, u"ContinueProc = %d", job->ContinueProc);
    return 0;
  };
  if (!job->data) return fail(u"application image buffer null!");
  DWORD outW = job->outXPhys, outH = job->outYPhys;
  bool booklet = PDEV_IsBookletMode(job->BookletMode);
  if (booklet && job->ScaleOption == 2) {
    if (outW > job->XPhys) outW = job->XPhys;
    if (outH > job->YPhys) outH = job->YPhys;
  }
  bool grey = Band_IsGrey(job) && job->fmWidthBytes == job->fmWidth;
  if (grey) {
    Band_PreScalePage(job);
    if (!Band_ScalePage(job)) return fail(u"Band_ScalePage fail!");
    Band_DumpIf(job, 1, kName, u"save Band_ScalePage image");
  }
  job->ContinueProc = 0;
  if (grey && job->enableCoverPage != 1) {
    if (job->ColorMode == 2) {
      if (job->fmWidth > outW || job->fmHeight > outH) {
        DWORD w = job->fmWidth < outW ? job->fmWidth : outW;
        DWORD h = job->fmHeight < outH ? job->fmHeight : outH;
        Band_CropImage(job->data, job->fmWidth, job->fmHeight, job->fmWidthBytes, job->data, w, h, w);
        Band_SetImage(job, job->data, w, h, w);
      }
      if (!Band_BorderProc(job)) return fail(u"Band_BorderProc Fail!");
    }
    if (job->fmWidth == job->fmWidthBytes) {
      if (!Band_Gray2Halftone(job)) return fail(u"Band_Gray2Halftone fail!");
      Band_DumpIf(job, 2, kName, u"save halftone image");
    }
  }
  if (job->NUP > 1 && job->wmKind) {
    WM_ApplyImageWaterMark(job->wmMemory, job->wmMemorySize, job->wmKind, job->wmPosition, job->data,
                           static_cast<LONG>(job->fmWidth), static_cast<LONG>(job->fmHeight),
                           static_cast<LONG>(job->fmWidthBytes));
  }
  if (booklet) {
    // The page waits in its cell for the imposition at the job's end; it is
    // written to the booklet file in page order by the long-lived thread.
    if (job->orientation == 2 && !Band_RotatePage(job, 0)) return fail(u"rotate page fail!");
    if (!NUP_AdjustToWholePage(job)) return fail(u"NUP_AdjustToWholePage fail!");
    return 1;
  }
  if (job->NUP >= 2) return NUP_PrintOneBand(job) ? 1 : fail(u"NUP_PrintOneBand fail!");
  // 1-up: cut to the output size, then place on the paper.
  if (job->fmWidth > outW || job->fmHeight > outH) {
    DWORD w = job->fmWidth < outW ? job->fmWidth : outW;
    DWORD h = job->fmHeight < outH ? job->fmHeight : outH;
    DWORD lb = (w + 7) / 8;
    Band_CropImage(job->data, job->fmWidth, job->fmHeight, job->fmWidthBytes, job->data, w, h, lb);
    Band_SetImage(job, job->data, w, h, lb);
  }
  Dbg_Trace(kName, u"before adjust");
  if (!Band_WholePageAdjust(job)) return fail(u"Band_WholePageOut fail!");
  if (job->NUP == 1 && job->TwinPageIndex == 0 && job->wmKind) {
    WM_ApplyImageWaterMark(job->wmMemory, job->wmMemorySize, job->wmKind, job->wmPosition, job->data,
                           static_cast<LONG>(job->fmWidth), static_cast<LONG>(job->fmHeight),
                           static_cast<LONG>(job->fmWidthBytes));
  }
  if (job->NUP == 1) job->ContinueProc = 1;
  return 1;
}
