// The rendering driver's side of the job watermark image: the job's settings
// handed to the shared maker, the image kept in the device context.
#include <render/core.h>

#include <cstring>

namespace {

// Clears the whole job first, so fields not listed here reach the maker as zero. The image pointer
// is handed over rather than copied, so job and record refer to the same image.
void Fill(const PDEV* pdev, WM_JOB* job) {
  std::memset(job, 0, sizeof *job);
  std::memcpy(&job->WM, &pdev->WM, sizeof job->WM);
  job->statusMonitor = pdev->wmAppName;
  job->DriverType = pdev->DriverType;
  job->resolutionID = pdev->resolutionID;
  job->HighResAs600 = pdev->HighResAs600;
  job->density = pdev->density;
  job->TonerSaving = pdev->TonerSaving;
  job->NUP = pdev->NUP;
  job->cell = pdev->Halftone_tbl;
  job->cellWidth = pdev->ClusterWidth;
  job->cellHeight = pdev->ClusterHeight;
  job->HalftoneType = pdev->HalftoneType;
  job->image = pdev->lpWM;
  job->imageSize = pdev->lpWMSize;
}

}  // namespace

void WM_CreateWMFile(LPCWSTR bmpPath, LONG width, LONG height, PDEV* pdev, BOOL text) {
  if (!pdev) return;
  WM_JOB job;
  Fill(pdev, &job);
  // The WM_JOB argument selects the shared maker's overload, so this is no recursion.
  WM_CreateWMFile(bmpPath, width, height, &job, text);
  // The job lives on the stack, so image and size must be taken back into the record before it
  // goes.
  pdev->lpWM = job.image;
  pdev->lpWMSize = job.imageSize;
}

void Page_FreeWatermark(PDEV* pdev) {
  if (!pdev) return;
  WM_JOB job;
  Fill(pdev, &job);
  WM_FreeWMImage(&job);
  // Nulled so that a later call or a new watermark does not start from the freed image.
  pdev->lpWM = nullptr;
  pdev->lpWMSize = 0;
}

void Page_WatermarkSize(const PDEV* pdev, LONG* width, LONG* height) {
  // A NUP of 0 or 1 counts as a single page and takes the plain size unless FitToPage is set.
  bool output = pdev->NUP > 1 || pdev->FitToPage;
  *width = static_cast<LONG>(output ? pdev->pOutPaperFmt.outXPhys : pdev->pOutPaperFmt.XPhys);
  *height = static_cast<LONG>(output ? pdev->pOutPaperFmt.outYPhys : pdev->pOutPaperFmt.YPhys);
}
