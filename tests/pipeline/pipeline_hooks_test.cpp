// A page drawn through the driver's hooks band by band (text, a wide
// stroke, a solid fill across the band seams) and captured after each band
// ends in the page buffer bit for bit as the same page drawn in one band.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <plat/engine.h>
#include <render/flow.h>

#include "../../render/core/src/draw.h"
#include "driver_fixture.h"

namespace {

POINTFIX Fx(LONG x, LONG y) { return {x * 16, y * 16}; }

// The page's objects that fall on the band of page lines [y0, y0 + lines).
void DrawPage(PDEV* pdev, SURFOBJ* dev, FONTOBJ* font, LONG y0, LONG lines) {
  pdev->BandOrgX = 0;
  pdev->BandOrgY = static_cast<DWORD>(y0);
  LONG w = static_cast<LONG>(pdev->PG_Cross);
  CLIPOBJ* clip = EngCreateClip();
  RECTL band{0, 0, w, lines};
  plat::EngSetClipRects(clip, &band, 1);
  BRUSHOBJ* black = plat::EngCreateSolidBrush(0, dev, nullptr);
  RECTL fill{300, 90 - y0, 2200, 260 - y0};
  // 0xF0F0 copies the brush for foreground and background alike and reads no source, hence the
  // null source surface.
  EXPECT_TRUE(DrvBitBlt(dev, nullptr, nullptr, clip, nullptr, &fill, nullptr, nullptr, black, nullptr, 0xF0F0));
  const std::u16string text = u"Captured 0123";
  STROBJ* str = plat::EngCreateString(font, text.data(), static_cast<ULONG>(text.size()), {40, 120 - y0}, nullptr);
  POINTL org{0, 0};
  EXPECT_TRUE(DrvTextOut(dev, str, font, clip, nullptr, nullptr, black, nullptr, &org, R2_COPYPEN | (R2_COPYPEN << 8)));
  plat::EngDeleteString(str);
  PATHOBJ* line = EngCreatePath();
  PATHOBJ_bMoveTo(line, Fx(10, 20 - y0));
  POINTFIX to[2] = {Fx(w - 20, 380 - y0), Fx(w / 2, 30 - y0)};
  PATHOBJ_bPolyLineTo(line, to, 2);
  LINEATTRS wide{};
  wide.fl = LA_GEOMETRIC;
  wide.iJoin = JOIN_MITER;
  wide.iEndCap = ENDCAP_SQUARE;
  // Geometric lines take their width from the float member; cosmetic ones use the integer member.
  wide.elWidth.e = 7;
  wide.eMiterLimit = 4;
  EXPECT_TRUE(DrvStrokePath(dev, line, clip, nullptr, black, nullptr, &wide, R2_COPYPEN));
  EngDeletePath(line);
  plat::EngDeleteBrush(black);
  EngDeleteClip(clip);
}

TEST(Hooks, PageDrawnThroughTheHooksEndsInThePageBuffer) {
  HANDLE printer = drvfix::InstallPrinter(u"Draw");
  DriverDevmode dm = drvfix::DefaultRecord(u"Draw");
  drvfix::Context ctx = drvfix::Enable(printer, &dm, u"Draw");
  ASSERT_TRUE(ctx.pdev);
  PDEV* pdev = ctx.pdev.get();
  HDEV hdev = plat::EngCreateDevice(Drv_HookTable(), DRV_HOOK_COUNT);
  plat::EngSetDeviceInfo(hdev, reinterpret_cast<DHPDEV>(pdev), &ctx.caps, &ctx.info);
  DrvCompletePDEV(reinterpret_cast<DHPDEV>(pdev), hdev);
  ASSERT_EQ(PDEV_BitsPerPixel(pdev->epType), 1u);
  LOGFONTW lf{};
  lf.lfHeight = -56;
  const char* face = "DejaVu Sans";
  for (int i = 0; face[i]; ++i) lf.lfFaceName[i] = static_cast<WCHAR>(face[i]);
  FONTOBJ* font = plat::EngCreateFont(&lf, 600);
  ASSERT_NE(font, nullptr);

  // The page's top 400 lines in bands of 64 lines (the last one 16).
  const LONG kLines = 400;
  const DWORD width = pdev->pOutPaperFmt.outXPhys;
  pdev->PG_Cross = width;
  // Exact only when the width is a multiple of 8.
  pdev->stripeBytes = width / 8;
  std::vector<BYTE> whole;
  for (LONG bandLines : {kLines, static_cast<LONG>(64)}) {
    pdev->PG_Down = static_cast<DWORD>(bandLines);
    pdev->bandBufSz = pdev->stripeBytes * pdev->PG_Down;
    pdev->NoBanding = bandLines == kLines ? 1 : 0;
    HSURF hsurf = DrvEnableSurface(reinterpret_cast<DHPDEV>(pdev));
    ASSERT_NE(hsurf, nullptr);
    SURFOBJ* dev = EngLockSurface(hsurf);
    ASSERT_NE(pdev->pPageBuf, nullptr);
    // Rounds up: (400 + 63) / 64 gives 7 bands, which leaves 400 - 6 * 64 = 16 lines for the last.
    pdev->TotalBand = static_cast<DWORD>((kLines + bandLines - 1) / bandLines);
    pdev->LastBandHeight = static_cast<DWORD>(kLines - (static_cast<LONG>(pdev->TotalBand) - 1) * bandLines);
    pdev->PageLine = 0;
    LONG y = 0;
    for (pdev->BandCount = 1; pdev->BandCount <= pdev->TotalBand; ++pdev->BandCount) {
      LONG lines = static_cast<LONG>(Page_BandLines(pdev));
      // White is 1 here; without this, ink from the previous band would be captured again.
      std::memset(pdev->pBandBufMem, 0xFF, pdev->bandBufSz);
      DrawPage(pdev, dev, font, y, lines);
      ASSERT_EQ(Page_1BitProcessAndSave(pdev), 1);
      y += lines;
    }
    EXPECT_EQ(pdev->PageLine, static_cast<DWORD>(kLines));
    // Copied because the surface is disabled before the next pass.
    std::vector<BYTE> page(pdev->pPageBuf, pdev->pPageBuf + static_cast<size_t>(pdev->stripeBytes) * kLines);
    if (whole.empty()) {
      whole = page;
      // The fill is there, black, and the page around it white.
      EXPECT_EQ(page[static_cast<size_t>(200) * pdev->stripeBytes + 100], 0x00);
      EXPECT_EQ(page[static_cast<size_t>(395) * pdev->stripeBytes + 20], 0xFF);
    } else {
      for (LONG row = 0; row < kLines; ++row) {
        ASSERT_EQ(std::memcmp(&page[static_cast<size_t>(row) * pdev->stripeBytes],
                              &whole[static_cast<size_t>(row) * pdev->stripeBytes], pdev->stripeBytes),
                  0)
            << "line " << row;
      }
    }
    EngUnlockSurface(dev);
    DrvDisableSurface(reinterpret_cast<DHPDEV>(pdev));
  }
  plat::EngDeleteFont(font);
  // Left to ctx's destructor, the PDEV would outlive the device and the printer handle.
  ctx.pdev.reset();
  plat::EngDeleteDevice(hdev);
  ClosePrinter(printer);
}

}  // namespace
