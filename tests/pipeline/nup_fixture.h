// N-up, booklet and twin-colour jobs driven the way the document flow
// drives them (a sheet prepared at its first page, pages captured band by
// band and sent, blank cells or the booklet imposition at the end), with
// numbered pages the tests can recognise on the decoded sheets.
#pragma once

#include "pipeline_fixture.h"

#include <render/pipeline.h>

namespace nuptest {

using pipetest::Pdev;

// A 1-bit page image, 1 = white, lines of width / 8 bytes (width a multiple
// of 32).
struct Image {
  DWORD width = 0, height = 0;
  std::vector<BYTE> bits;
  DWORD LineBytes() const { return (width + 7) / 8; }
  bool White(DWORD x, DWORD y) const { return bits[static_cast<size_t>(y) * LineBytes() + x / 8] & (0x80 >> (x % 8)); }
  void Black(DWORD x, DWORD y) { bits[static_cast<size_t>(y) * LineBytes() + x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8))); }
  void Fill(DWORD x0, DWORD y0, DWORD x1, DWORD y1) {
    for (DWORD y = y0; y < y1 && y < height; ++y)
      for (DWORD x = x0; x < x1 && x < width; ++x) Black(x, y);
  }
};

// Page `number` (1-based): its last digit drawn large with seven segments,
// and the number itself in binary as a row of squares in the top left, so
// that no two pages of a test look alike.
inline Image NumberedPage(DWORD width, DWORD height, unsigned number) {
  Image page{width, height, std::vector<BYTE>(static_cast<size_t>((width + 7) / 8) * height, 0xFF)};
  DWORD t = width / 12 > 2 ? width / 12 : 2;
  DWORD x0 = width / 5, x1 = width * 4 / 5, y0 = height / 6, y1 = height * 5 / 6, ym = (y0 + y1) / 2;
  static constexpr BYTE kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  BYTE seg = kSegments[number % 10];
  if (seg & 0x01) page.Fill(x0, y0, x1, y0 + t);          // top
  if (seg & 0x02) page.Fill(x1 - t, y0, x1, ym);          // top right
  if (seg & 0x04) page.Fill(x1 - t, ym, x1, y1);          // bottom right
  if (seg & 0x08) page.Fill(x0, y1 - t, x1, y1);          // bottom
  if (seg & 0x10) page.Fill(x0, ym, x0 + t, y1);          // bottom left
  if (seg & 0x20) page.Fill(x0, y0, x0 + t, ym);          // top left
  if (seg & 0x40) page.Fill(x0, ym - t / 2, x1, ym + t / 2 + 1);  // middle
  DWORD s = width / 24 > 2 ? width / 24 : 2;
  for (int bit = 0; bit < 6; ++bit) {
    if (number & (1u << bit)) page.Fill(2 + bit * (s + 2), 2, 2 + bit * (s + 2) + s, 2 + s);
  }
  return page;
}

// The page with the cell border of its N-up job drawn on its edges, as a
// reader of the printed sheet expects it (1 solid; 2 dashed, white first,
// 32 pixels at 600 dpi).
inline Image WithBorder(Image page, DWORD border) {
  if (border != 1 && border != 2) return page;
  auto ink = [&](DWORD along) { return border == 1 || (along / 32) % 2 == 1; };
  for (DWORD x = 0; x < page.width; ++x) {
    if (ink(x)) {
      page.Black(x, 0);
      page.Black(x, page.height - 1);
    }
  }
  for (DWORD y = 0; y < page.height; ++y) {
    if (ink(y)) {
      page.Black(0, y);
      page.Black(page.width - 1, y);
    }
  }
  return page;
}

// A device context of an N-up (or booklet) job on custom paper of width x
// length (0.1 mm) at 600 dpi: pages are drawn already reduced, on a 1-bit
// surface of the reduced size; the whole page is one band.
inline Pdev MakeNupPdev(HANDLE printer, DWORD jobId, LONG width, LONG length, DWORD nup, SHORT orientation) {
  Pdev p = pipetest::MakePdev(printer, jobId, pipetest::kCustom, width, length, 1, 0);
  p->NUP = nup;
  p->orientation = orientation;
  p->dm.dm.dmOrientation = orientation;
  p->dm.pdm.CenterImage = 0;
  p->NUPLayoutStyle = 1;
  p->m_PaperID = pipetest::kCustom;
  p->FitToPage = 1;
  p->imgScale = static_cast<SHORT>(Lib_CalculatePaperResizeScale(p->paperTable, 1, static_cast<LONG>(nup),
                                                                   pipetest::kCustom, width, length,
                                                                   pipetest::kCustom, nullptr));
  EXPECT_GT(p->imgScale, 0);
  EXPECT_EQ(Lres_CalPaperFormat(p->paperTable, pipetest::kCustom, width, length, orientation, 600, 1000,
                                static_cast<LONG>(nup), static_cast<LONG>(p->PageMargin), &p->pOutPaperFmt),
            1);
  Enable_ResetPaperFormat(p.get());
  p->epType = DEV_1BPP | (orientation == 2 ? DEV_LANDSCAPE : DEV_PORTRAIT);
  const PaperEntry& f = p->pOutPaperFmt;
  p->PG_Cross = f.outXPhys;
  p->stripeBytes = f.outXPhys / 8;
  p->PG_Down = f.outYPhys;
  p->TotalBand = 1;
  p->LastBandHeight = f.outYPhys;
  p->bandBufSz = p->stripeBytes * p->PG_Down;
  // The surface's buffers were made for the unreduced page: the reduced
  // page gets its own.
  std::free(p->pBandBufMem);
  std::free(p->pPageBuf);
  p->pBandBufMem = static_cast<BYTE*>(std::malloc(p->bandBufSz));
  p->pPageBuf = static_cast<BYTE*>(std::malloc(p->bandBufSz));
  p->PageBufBytes = p->bandBufSz;
  p->EnableThreadJBIG = 1;
  p->ThreadJBIGMax = 4;
  return p;
}

// The reduced page `number` of the job.
inline Image PageOf(const PDEV* p, unsigned number) {
  return NumberedPage(p->pOutPaperFmt.outXPhys, p->pOutPaperFmt.outYPhys, number);
}

// Captures the image into the page buffer band by band, as DrvNextBand does.
inline void Capture(PDEV* p, const Image& page) {
  p->PageLine = 0;
  DWORD y = 0;
  for (p->BandCount = 1; p->BandCount <= p->TotalBand; ++p->BandCount) {
    DWORD lines = Page_BandLines(p);
    std::memcpy(p->pBandBufMem, page.bits.data() + static_cast<size_t>(y) * page.LineBytes(),
                static_cast<size_t>(lines) * page.LineBytes());
    ASSERT_EQ(Page_1BitProcessAndSave(p), 1);
    y += lines;
  }
  p->BandCount = p->TotalBand;
}

// Starts the document: job header, pipeline thread, no sheet yet.
inline void StartDoc(PDEV* p) {
  p->flag |= PDEV_JOBSTARTED;
  p->NUPIndex = -1;
  ASSERT_EQ(SP_OpenFile(p), 1);
  ASSERT_EQ(Prnt_OpenJob(p), 1);
  Page_CreateProcThread(p);
}

// One page: a new sheet at its first page, capture, hand-over, and the
// wait for the next slot.
// The cells a sheet takes: a twin-colour page fills one a plane.
inline DWORD Cells(const PDEV* p) { return p->NUP * (p->PlaneCount > 1 ? static_cast<DWORD>(p->PlaneCount) : 1); }

// One page: a new sheet at its first page, capture (with twin colour the
// red plane from `red`), hand-over, and the wait for the next slot.
inline void PrintPage(PDEV* p, unsigned number, const Image* red = nullptr) {
  if (p->NUP == 1 || p->epPageCount % Cells(p) == 0) {
    p->NUPIndex = (p->NUPIndex + 1) % PDEV_PAGE_SLOTS;
    ASSERT_EQ(NUP_Init(p), 1);
  }
  if (red) {
    p->TwinPageLine = 0;
    std::memcpy(p->pTwinBufMem, red->bits.data(), red->bits.size());
  }
  Capture(p, PageOf(p, number));
  p->epPageCount += 1;
  ASSERT_EQ(Page_SendOnePage(p), 1);
  ASSERT_EQ(Page_WaitFreeSlot(p, static_cast<DWORD>(p->PlaneCount)), 1);
}

// The end of the document: blank cells complete the last sheet (or the
// booklet is imposed), the pipeline drains and stops, the job closes.
inline void EndDoc(PDEV* p) {
  Page_TerminateThread(p);
  bool booklet = p->DuplexEnable && (p->BookletMode == 173 || p->BookletMode == 174);
  if (p->NUP > 1 && !booklet) {
    DWORD n = p->NUP * static_cast<DWORD>(p->PlaneCount) * (p->DuplexEnable ? 2 : 1);
    DWORD add = p->epPageCount % n ? n - p->epPageCount % n : 0;
    for (DWORD i = 0; i < add; ++i) {
      if (p->epPageCount % Cells(p) == 0) {
        p->NUPIndex = (p->NUPIndex + 1) % PDEV_PAGE_SLOTS;
        ASSERT_EQ(NUP_Init(p), 1);
      }
      Page_AddBlankNUP(p);
    }
  } else if (booklet) {
    Page_TerminateThread(p);
    EXPECT_EQ(Page_BookletProc(p), 1);
  }
  Page_TerminateThread(p);
  p->m_JobData.ExitAllThread = 1;
  Page_TerminateThread(p);
  NUP_ResourceFree(p);
  EXPECT_EQ(Prnt_CloseJob(p), 1);
  SP_CloseFile(p);
}

// A printed page read back as the sheet it was before the printer's form:
// 1 = black in the decoder's image; turned back when it was turned by 90
// degrees (clockwise) for the feed direction.
struct Sheet {
  const streamdecode::Page* page = nullptr;
  bool turned = false;
  DWORD Width() const { return turned ? page->height : page->width; }
  DWORD Height() const { return turned ? page->width : page->height; }
  bool Black(DWORD x, DWORD y) const {
    DWORD px = turned ? page->width - 1 - y : x, py = turned ? x : y;
    return page->image[static_cast<size_t>(py) * ((page->width + 7) / 8) + px / 8] & (0x80 >> (px % 8));
  }
};

// Counts the pixels of the sheet's region at (x0, y0) that differ from the
// page centred in a cell of cellW x cellH there (a null page: all white).
inline DWORD CellDiff(const Sheet& sheet, DWORD x0, DWORD y0, DWORD cellW, DWORD cellH, const Image* page) {
  DWORD dx = page ? (cellW - page->width) / 2 : 0, dy = page ? (cellH - page->height) / 2 : 0;
  DWORD diff = 0;
  for (DWORD y = 0; y < cellH; ++y) {
    for (DWORD x = 0; x < cellW; ++x) {
      bool want = page && x >= dx && y >= dy && x - dx < page->width && y - dy < page->height &&
                  !page->White(x - dx, y - dy);
      if (x0 + x >= sheet.Width() || y0 + y >= sheet.Height()) {
        diff += want;
        continue;
      }
      diff += sheet.Black(x0 + x, y0 + y) != want;
    }
  }
  return diff;
}

}  // namespace nuptest
