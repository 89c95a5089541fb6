// A device context with band and page buffers as the drawing surface lays
// them out, pages drawn into its bands line by line, and the job stream read
// back by the printer's decoder (stream_pages.h): the pieces the page
// pipeline tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <plat/jobsink.h>
#include <render/core.h>
#include <render/output.h>
#include <render/pipeline.h>
#include <settings/devmode.h>
#include <win/winspool.h>

#include "driver_fixture.h"
#include "printer_fixture.h"
#include "stream_pages.h"

namespace pipetest {

inline constexpr SHORT kA4 = 9;
inline constexpr SHORT kCustom = 256;

using Pdev = drvfix::Device;

// A device context of a host-rendered printer as the driver derives it for
// paper (a custom paper takes width and length in 0.1 mm) at 600 dpi, with
// the pipeline's own band layout and its band and page buffers: bpp 1 or 8;
// bands of bandLines lines (0: the whole page).
inline Pdev MakePdev(HANDLE printer, DWORD jobId, SHORT paper, LONG width, LONG length, DWORD bpp,
                     DWORD bandLines) {
  DriverDevmode dm = drvfix::DefaultRecord(u"Office");
  dm.dm.dmCopies = 1;
  dm.dm.dmPrintQuality = 600;
  dm.dm.dmYResolution = 600;
  dm.dm.dmPaperSize = paper;
  dm.dm.dmPaperWidth = static_cast<SHORT>(width);
  dm.dm.dmPaperLength = static_cast<SHORT>(length);
  drvfix::Context c = drvfix::Enable(printer, &dm);
  EXPECT_TRUE(c.pdev);
  if (!c.pdev) return nullptr;
  PDEV* p = c.pdev.get();
  p->JobId = jobId;
  // Image threads are each test's own choice.
  p->EnableThreadJBIG = 0;
  p->ThreadJBIGMax = 0;
  EXPECT_EQ(PDEV_BitsPerPixel(p->epType), 1u) << "a monochrome printer draws in 1 bit";
  if (bpp == 8) {
    // Grey bands are the test's choice.
    p->epType = DEV_8BPP_GRAY | DEV_PORTRAIT;
    p->ColorMode = COLOR_MODE_GRAY;
  }
  const PaperEntry& f = p->pOutPaperFmt;
  if (bpp == 1) {
    p->PG_Cross = f.outXPhys;
    p->stripeBytes = f.outXPhys / 8;
  } else {
    p->PG_Cross = (f.XPhys + 17) / 32 * 32;
    p->stripeBytes = p->PG_Cross;
  }
  DWORD pageLines = bpp == 1 ? f.outYPhys : f.YPhys;
  p->PG_Down = bandLines ? bandLines : pageLines;
  p->TotalBand = (pageLines + p->PG_Down - 1) / p->PG_Down;
  p->LastBandHeight = pageLines - (p->TotalBand - 1) * p->PG_Down;
  p->bandBufSz = p->stripeBytes * p->PG_Down;
  EXPECT_TRUE(drvfix::EnableSurface(&c));
  if (p->pPageBuf) std::memset(p->pPageBuf, 0xFF, p->PageBufBytes);
  return std::move(c.pdev);
}

// Screens the record's grey pages with the cell of w x h: a copy the record
// owns, as the one the driver loaded.
inline void SetHalftoneCell(PDEV* p, const std::vector<BYTE>& cell, DWORD w, DWORD h) {
  std::free(p->Halftone_tbl);
  p->Halftone_tbl = static_cast<BYTE*>(std::malloc(cell.size()));
  ASSERT_NE(p->Halftone_tbl, nullptr);
  std::memcpy(p->Halftone_tbl, cell.data(), cell.size());
  p->ClusterWidth = static_cast<LONG>(w);
  p->ClusterHeight = static_cast<LONG>(h);
}

// Line y of page `seed` as drawn (1 = white): text-like runs, a solid
// margin mark that differs from page to page.
inline void DrawLine(BYTE* line, DWORD bytes, DWORD y, unsigned seed) {
  unsigned x = (y + 1) * 2654435761u ^ (seed * 40503u);
  for (DWORD b = 0; b < bytes; ++b) {
    x = x * 1103515245u + 12345u;
    bool ink = ((y / 9) % 3 != 2) && ((b / 5) % 4 != 3);
    line[b] = ink ? static_cast<BYTE>(x >> 16) : 0xFF;
  }
  if (bytes > 2) line[0] = (y % 16 == seed % 16) ? 0x00 : 0xFF;
}

// The page `seed` as it should end in the page buffer.
inline std::vector<BYTE> DrawnPage(const PDEV* p, unsigned seed) {
  DWORD d = p->stripeBytes;
  DWORD lines = p->pOutPaperFmt.outYPhys;
  std::vector<BYTE> page(static_cast<size_t>(d) * lines);
  for (DWORD y = 0; y < lines; ++y) DrawLine(&page[static_cast<size_t>(y) * d], d, y, seed);
  return page;
}

// Draws page `seed` band by band and captures each band, as DrvNextBand does.
inline void CaptureMonoPage(PDEV* p, unsigned seed) {
  p->PageLine = 0;
  DWORD y = 0;
  for (p->BandCount = 1; p->BandCount <= p->TotalBand; ++p->BandCount) {
    DWORD lines = Page_BandLines(p);
    std::memset(p->pBandBufMem, 0xFF, p->bandBufSz);
    for (DWORD i = 0; i < lines; ++i) DrawLine(p->pBandBufMem + static_cast<size_t>(i) * p->stripeBytes, p->stripeBytes, y + i, seed);
    ASSERT_EQ(Page_1BitProcessAndSave(p), 1);
    y += lines;
  }
  p->BandCount = p->TotalBand;
}

// The printed form of a captured 1-up portrait page: placed top left on the
// paper's printable size, 1 = black.
inline std::vector<BYTE> PrintedPage(const PDEV* p, const std::vector<BYTE>& captured, DWORD* width,
                                     DWORD* height) {
  LONG w = 0, h = 0;
  EXPECT_EQ(Lres_CalPaperSize(p->paperTable, p->WorkPaperSize, p->m_PaperWidth, p->m_PaperLength, 1, 600,
                              p->DriverFeature, 1000, 1, static_cast<LONG>(p->PageMargin), &w, &h),
            1);
  *width = static_cast<DWORD>(w);
  *height = static_cast<DWORD>(h);
  DWORD bpl = (*width + 7) / 8, src = p->stripeBytes, srcLines = p->pOutPaperFmt.outYPhys;
  std::vector<BYTE> out(static_cast<size_t>(bpl) * *height, 0);
  for (DWORD y = 0; y < *height && y < srcLines; ++y) {
    for (DWORD x = 0; x < *width && x < src * 8; ++x) {
      bool white = captured[static_cast<size_t>(y) * src + x / 8] & (0x80 >> (x % 8));
      if (!white) out[static_cast<size_t>(y) * bpl + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  return out;
}

inline DWORD StartJob(HANDLE printer) {
  std::u16string doc = u"Pages.pdf";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  DWORD id = StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&info));
  EXPECT_NE(id, 0u);
  return id;
}

using streampages::ReadFile;

}  // namespace pipetest
