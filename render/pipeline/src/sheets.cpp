// Sheets the engine's thread sends as pages of their own: a blank cell that
// completes an N-up sheet at the job's end or before a paper change, the
// current sheet flushed early, and the booklet's sides, imposed at the
// job's end two pages per side in sections so that the folded stack reads
// in order.
#include <render/pipeline.h>

#include <cstdlib>
#include <cstring>
#include <vector>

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

void Page_AddBlankNUP(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_AddBlankNUP";
  if (Page_IsJobCancel(pdev, pdev->JobId)) {
    Dbg_Trace(kName, u"Job cancel!");
    pdev->m_JobData.ExitAllThread = 1;
    return;
  }
  DWORD w = pdev->pOutPaperFmt.outXPhys, h = pdev->pOutPaperFmt.outYPhys;
  DWORD lineBytes = (w + 7) / 8;
  size_t bytes = static_cast<size_t>(lineBytes) * h;
  BYTE* white = static_cast<BYTE*>(std::malloc(bytes + 32));
  if (!white) {
    Dbg_TraceError(kName, u"MEMALLOC fail!");
    return;
  }
  std::memset(white, 0xFF, bytes + 32);
  pdev->epPageCount += 1;
  PAGEJOB job{};
  Page_GetPageSetting(pdev, &job);
  job.negative = pdev->negative;
  job.epType = DEV_1BPP | (job.epType & ~DEV_TYPE_MASK);
  job.NUPBorder = 0;
  job.wmKind = 0;
  job.data = white;
  job.fmWidth = w;
  job.fmHeight = h;
  job.fmWidthBytes = lineBytes;
  job.len = static_cast<DWORD>(bytes);
  Dbg_Trace(kName, u"lpJob->CurrentOri = %d", job.orientation);
  Dbg_Trace(kName, u"lpJob->NUP = %d", job.NUP);
  if (!Page_WaitFreeSlot(pdev, 1)) {
    Band_FreePageResource(&job);
    return;
  }
  // The blank cell ends the band walk of the page it stands for.
  pdev->BandCount = pdev->TotalBand;
  Page_PrintOneBand(pdev, &job);
}

int Page_FlushNUP(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_FlushNUP";
  if (Page_IsJobCancel(pdev, pdev->JobId)) {
    Dbg_Trace(kName, u"Job cancel!");
    pdev->m_JobData.ExitAllThread = 1;
    return 0;
  }
  if (pdev->NUPIndex < 0) return 0;
  const NUPCELL& sheet = pdev->NUPTable[pdev->NUPIndex % PDEV_PAGE_SLOTS];
  if (!sheet.buffer) {
    Dbg_TraceError(kName, u"no N-up sheet");
    return 0;
  }
  DWORD lineBytes = static_cast<DWORD>(sheet.lineBytes), height = static_cast<DWORD>(sheet.height);
  size_t bytes = static_cast<size_t>(lineBytes) * height;
  BYTE* copy = static_cast<BYTE*>(std::malloc(bytes + 32));
  if (!copy) {
    Dbg_TraceError(kName, u"MEMALLOC fail!");
    return 0;
  }
  std::memcpy(copy, sheet.buffer, bytes);
  pdev->epPageCount += 1;
  PAGEJOB job{};
  Page_GetPageSetting(pdev, &job);
  job.data = copy;
  job.fmWidth = 8 * lineBytes;
  job.fmHeight = height;
  job.fmWidthBytes = lineBytes;
  job.len = static_cast<DWORD>(bytes);
  job.imgScale = 1000;
  job.outXPhys = job.fmWidth;
  job.outYPhys = job.fmHeight;
  job.epType = DEV_1BPP | (job.epType & ~DEV_TYPE_MASK);
  job.NUP = 1;
  job.nupCell = nullptr;
  job.wmKind = 0;
  job.negative = pdev->negative;
  job.TwinColor = 0;  // one composed image, not a plane
  job.twinCell = nullptr;
  if (pdev->DuplexEnable && (pdev->BookletMode == DMDUP_DUPLEX_WITH_BOOKLET ||
                             pdev->BookletMode == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION)) {
    Dbg_Trace(kName, u"DMDUP_DUPLEX_WITH_BOOKLET");
    job.dmOrientation = DMORIENT_LANDSCAPE;
    job.orientation = DMORIENT_LANDSCAPE;
    job.paper = pdev->WorkPaperSize;
    job.BookletMode = 0;
    job.DuplexMode = DMDUP_DUPLEX_BOOKLET;
    if (job.SaveBmp >= 2) {
      Dbg_Trace(kName, u"save image, after rotate 90");
      Band_SavePage(&job);
    }
  }
  return Page_PrintOneBand(pdev, &job);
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
