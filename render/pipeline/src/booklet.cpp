// Booklets and twin-colour pages. A booklet job keeps every page in the
// booklet spool file and, at the job's end, imposes them two per side in
// sections so that the folded stack reads in order. A twin-colour job makes
// two planes per page; the red plane's job carries both, joined, as one
// printed page.
#include <render/nup.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <render/enable.h>
#include <render/output.h>
#include <render/page.h>
#include <support/trace.h>

namespace {

// The imposition of a section of f pages (f a multiple of 4): sheet i holds
// f - 1 - 2i and 2i on its front, 2i + 1 and f - 2 - 2i on its back.
std::vector<DWORD> ImpositionTable(DWORD f) {
  std::vector<DWORD> table;
  table.reserve(f);
  for (DWORD i = 0; i < f / 4; ++i) {
    table.push_back(f - 1 - 2 * i);
    table.push_back(2 * i);
    table.push_back(2 * i + 1);
    table.push_back(f - 2 - 2 * i);
  }
  return table;
}

// Copies a page read from the booklet file into its half of the sheet; a
// page larger than the half is cut.
void PutIntoHalf(NUPCELL& sheet, int column, const SpoolPageHeader& header, const BYTE* data) {
  DWORD sheetBytes = static_cast<DWORD>(sheet.lineBytes), sheetLines = static_cast<DWORD>(sheet.height);
  DWORD half = sheetBytes / 2;
  DWORD srcBytes = (header.width + 7) / 8;
  if (!srcBytes) return;
  DWORD bytes = srcBytes < half ? srcBytes : half;
  DWORD lines = header.height < sheetLines ? header.height : sheetLines;
  if (lines > header.dataLen / srcBytes) lines = header.dataLen / srcBytes;
  DWORD left = static_cast<DWORD>(column) * half;
  for (DWORD y = 0; y < lines; ++y) {
    std::memcpy(sheet.buffer + static_cast<size_t>(y) * sheetBytes + left, data + static_cast<size_t>(y) * srcBytes,
                bytes);
  }
}

}  // namespace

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

int Page_BookletProc(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_BookletProc";
  pdev->m_JobData.m_FinishCount = 0;
  // The sides count as the job's pages from here: side 1 is the front of
  // the first sheet, whatever number of pages the booklet had.
  pdev->epPageCount = 0;
  pdev->WorkPaperSize = pdev->m_PaperID;
  if (pdev->BookletMode == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION) {
    SHORT booklet = Enable_BookletPaperOf(pdev, pdev->m_PaperID);
    if (booklet > 0) pdev->WorkPaperSize = booklet;
  }
  Dbg_Trace(kName, u"SpoolBookletFile = %s", pdev->SpoolBookletFile);
  DWORD n = pdev->SpoolBookletFile[0] ? MISC_SP_GetPageCount(pdev->SpoolBookletFile) : 0;
  if (n == 0) {
    Dbg_TraceError(kName, u"no booklet page");
    return 0;
  }
  DWORD e = (n + 3) / 4 * 4;
  DWORD sheets = pdev->BookletSheets < 1 ? 1 : pdev->BookletSheets > 20 ? 20 : static_cast<DWORD>(pdev->BookletSheets);
  bool allAtOnce = pdev->dm.pdm.BookletDivideMode == 1;
  DWORD sectionSize = allAtOnce ? e : (e < 4 * sheets ? e : 4 * sheets);
  if (allAtOnce) {
    Dbg_Trace(kName, u"All Page at Once, nPageAlignment = %d", sectionSize);
  } else {
    Dbg_Trace(kName, u"nPageAlignment = %d", sectionSize);
  }
  DWORD f = sectionSize;
  DWORD g = (n / f) * (f / 2) + ((n % f) > f / 2 ? f / 2 : ((n % f) + 1) / 2 * 2);
  // The sheet of the current index, sized for the booklet paper.
  if (pdev->NUPIndex < 0) pdev->NUPIndex = 0;
  if (!NUP_Init(pdev)) return 0;
  NUPCELL& sheet = pdev->NUPTable[pdev->NUPIndex % PDEV_PAGE_SLOTS];
  size_t sheetBytes = static_cast<size_t>(sheet.lineBytes) * static_cast<DWORD>(sheet.height);
  std::vector<BYTE> page;
  DWORD sides = 0;
  for (DWORD s = 0; s < e; s += f) {
    f = allAtOnce ? e : (e - s < sectionSize ? e - s : sectionSize);
    std::vector<DWORD> table = ImpositionTable(f);
    for (DWORD k = 0; k < f; ++k) {
      DWORD t = s + table[k];
      int cell = static_cast<int>(k % 2);
      Dbg_Trace(kName, u"page %d check in, addr %d", t, cell);
      if (t < n) {
        DWORD paper = 0;
        DWORD size = MISC_SP_GetPageDataSize(pdev->SpoolBookletFile, t, &paper);
        if (size == 0) {
          Dbg_TraceError(kName, u"buffer size error!");
          return 0;
        }
        page.resize(size);
        SpoolPageHeader header{};
        if (!MISC_SP_GetPageData(pdev->SpoolBookletFile, t, &header, page.data(), size)) {
          Dbg_TraceError(kName, u"ReadOnePage fail!");
          return 0;
        }
        SHORT code = Lres_LocatePaperCode(pdev->paperTable, static_cast<SHORT>(header.fwPaper));
        if (code) pdev->WorkPaperSize = code;
        int column = pdev->BookletLayout == 1 ? 1 - cell : cell;
        PutIntoHalf(sheet, column, header, page.data());
        Dbg_Trace(kName, u"read page succ");
      }
      if (cell == 1) {
        if (sides < g) {
          Dbg_Trace(kName, u"using new wait process, 20140227");
          if (!Page_WaitFreeSlot(pdev, 1)) {
            Dbg_TraceError(kName, u"wait %d addr, No more space enter image process", pdev->m_JobData.m_CurPage);
            return 0;
          }
          if (!Page_FlushNUP(pdev)) {
            Dbg_TraceError(kName, u"Page_FlushNUP fail!");
            return 0;
          }
          ++sides;
        }
        std::memset(sheet.buffer, 0xFF, sheetBytes);
      }
      pdev->BandCount = 0;
    }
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
  if ((job->DriverFeature & (1u << 24)) && job->DuplexMode != 1 && !(job->PrinterFeature & 0x20) && job->NUP) {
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
