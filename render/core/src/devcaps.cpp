// What the engine learns about the device (capabilities with the adjusted
// halftone cell, device information with the default palette), the page
// geometry after scaling and turning, and the size of the band bitmap.
#include <render/core.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <support/bitmap.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>

namespace {

// DEVINFO capability bits (the engine's GCAPS_ values).
constexpr FLONG kCapsHalftone = 0x00000010;
constexpr FLONG kCapsColorDither = 0x00000020;
constexpr FLONG kCapsMonoDither = 0x00000400;
constexpr FLONG kCapsDontJournal = 0x00002000;
constexpr FLONG kCapsArbitraryBrushOpaque = 0x00008000;
constexpr FLONG kCapsArbitraryBrushText = 0x10000000;
constexpr FLONG kCapsScreenPrecision = 0x20000000;
constexpr FLONG kCapsFontRasterizer = 0x40000000;
// Reported for every job; the arbitrary brush bits below are added only for jobs without twin
// colour and text as black.
constexpr FLONG kGraphicsCaps = kCapsHalftone | kCapsColorDither | kCapsMonoDither | kCapsDontJournal |
                                kCapsScreenPrecision | kCapsFontRasterizer;
constexpr FLONG kArbitraryBrushCaps = kCapsArbitraryBrushOpaque | kCapsArbitraryBrushText;

// The largest band bitmap: 16 MiB.
constexpr DWORD kMaxBandBytes = 0x1000000;

// Enable_FillDevCaps copies this into the device capabilities and then replaces the three gammas
// when the surface is not 1-bit.
constexpr COLORINFO kColorInfo = {
    {6400, 3300, 0},  {3000, 6000, 0}, {1500, 600, 0}, {0, 0, 65534}, {0, 0, 0}, {0, 0, 0},
    {3127, 3290, 10000},
    20000, 20000, 20000,  // gammas of a 1-bit surface; 10000 for the others
    712, 121, 86, 260, 21, 35,
};

// Scale is in thousandths, so 1000 keeps the value and 4960 at 707 gives 3506. The product is
// formed in 64 bits because it can pass 32 bits before the division; a negative scale counts as 0.
DWORD Scaled(DWORD v, LONG scale) {
  return static_cast<DWORD>(static_cast<ULONGLONG>(v) * static_cast<ULONGLONG>(std::max<LONG>(scale, 0)) / 1000);
}

// Rounds down to a multiple of 32, for example 3506 to 3488.
DWORD Trunc32(DWORD v) { return v / 32 * 32; }

// Appends the cell and the gamma table to "DrvGamma.log" in the trace folder.
void DumpGamma(const PDEV* pdev, const BYTE* gamma) {
  // Needs a cell: the caller checks that Halftone_tbl is not null. The file name is joined
  // directly to TraceFolder, which must therefore end in its own separator.
  WCHAR path[MAX_PATH];
  StringCchCopyW(path, MAX_PATH, pdev->TraceFolder);
  // A folder text cut by the copy above leaves no room for the name, so this test catches that
  // case as well.
  if (FAILED(StringCchCatW(path, MAX_PATH, u"DrvGamma.log"))) return;
  FILE* f = _wfopen(path, u"a");
  if (!f) {
    Dbg_TraceError(u"Enable_FillDevCaps", u"can't open gamma file %s", path);
    return;
  }
  std::fputs("================================================================\n", f);
  for (LONG y = 0; y < pdev->ClusterHeight; ++y) {
    for (LONG x = 0; x < pdev->ClusterWidth; ++x) {
      std::fprintf(f, "%3d,", pdev->Halftone_tbl[y * pdev->ClusterWidth + x]);
    }
    std::fputs("\n", f);
  }
  std::fputs("================================================================\n", f);
  for (int i = 0; i < 256; ++i) {
    std::fprintf(f, "%3d,", gamma[i]);
    if (i % 16 == 15) std::fputs("\n", f);
  }
  std::fputs("================================================================\n", f);
  std::fclose(f);
}

}  // namespace

// Scales, rounds and turns pOutPaperFmt in place, in that order. A second call on the same record
// would scale and swap again, so the format has to be computed afresh before each call, as
// SetPaperGeometry does.
void Enable_ResetPaperFormat(PDEV* pdev) {
  PaperEntry& p = pdev->pOutPaperFmt;
  LONG scale = pdev->imgScale;
  p.outXPhys = Scaled(p.outXPhys, scale);
  p.outYPhys = Scaled(p.outYPhys, scale);
  // Only a 1-bit page has its paper size and offsets scaled along with the output size. XPhys and
  // YPhys are not scaled for any surface.
  if (PDEV_BitsPerPixel(pdev->epType) == 1) {
    p.XPaperSize = Scaled(p.XPaperSize, scale);
    p.YPaperSize = Scaled(p.YPaperSize, scale);
    p.XPrintingOffset = Scaled(p.XPrintingOffset, scale);
    p.YPrintingOffset = Scaled(p.YPrintingOffset, scale);
  }
  // Both sides are rounded before the swap, so the width is a multiple of 32 in either
  // orientation.
  p.XPhys = Trunc32(p.XPhys);
  p.YPhys = Trunc32(p.YPhys);
  p.outXPhys = Trunc32(p.outXPhys);
  p.outYPhys = Trunc32(p.outYPhys);
  if (pdev->orientation == DMORIENT_LANDSCAPE) {
    std::swap(p.XPhys, p.YPhys);
    std::swap(p.outXPhys, p.outYPhys);
    std::swap(p.XPaperSize, p.YPaperSize);
  }
  Dbg_Trace(u"Enable_ResetPaperFormat", u"outXPhys = %d, outYPhys = %d, XPhys = %d, YPhys = %d",
            p.outXPhys, p.outYPhys, p.XPhys, p.YPhys);
}

// Reads the geometry that Enable_ResetPaperFormat left and the surface type, and sets the band's
// width, lines, bytes per line and buffer size.
void Enable_CalBandSzInfo(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Enable_CalBandSzInfo";
  DWORD bpp = PDEV_BitsPerPixel(pdev->epType);
  const PaperEntry& p = pdev->pOutPaperFmt;
  // 24-bit and 8-bit surfaces are drawn at the unscaled page size, the others at the scaled output
  // size.
  DWORD w = (bpp == 24 || bpp == 8) ? p.XPhys : p.outXPhys;
  DWORD h = (bpp == 24 || bpp == 8) ? p.YPhys : p.outYPhys;
  // A reset computes the band again: the orientation bits are replaced.
  pdev->epType = (pdev->epType & DEV_TYPE_MASK) |
                 (pdev->orientation == DMORIENT_LANDSCAPE ? DEV_LANDSCAPE : DEV_PORTRAIT);
  // A width already rounded to 32 stays as it is: 4960 + 17 gives 155 whole units, again 4960.
  // Thanks to the multiple of 32 each line below fills whole 32-bit words, even at 1 bit per
  // pixel: 4960 / 8 = 620 bytes.
  pdev->PG_Cross = (w + 17) / 32 * 32;
  switch (bpp) {
    case 24: pdev->stripeBytes = pdev->PG_Cross * 3; break;
    case 16: pdev->stripeBytes = pdev->PG_Cross * 2; break;
    case 8: pdev->stripeBytes = pdev->PG_Cross; break;
    case 4: pdev->stripeBytes = pdev->PG_Cross / 2; break;
    default: pdev->stripeBytes = pdev->PG_Cross / 8; break;
  }
  if (pdev->stripeBytes == 0 || h == 0) {
    // No printable page: one empty band rather than a division by zero.
    Dbg_TraceError(kName, u"no page, W = %d, H = %d", w, h);
    pdev->PG_Down = h;
    pdev->NoBanding = 1;
    pdev->bandBufSz = 0;
    pdev->BandOrgX = pdev->BandOrgY = 0;
    return;
  }
  pdev->PG_Down = kMaxBandBytes / pdev->stripeBytes;
  // A line larger than kMaxBandBytes would give 0 lines, and the division by PG_Down below would
  // fail.
  if (pdev->PG_Down == 0) pdev->PG_Down = 1;
  if (pdev->PG_Down < h) {
    for (DWORD i = h / pdev->PG_Down; i < h; ++i) {
      if (i > 0 && h % i == 0) {
        pdev->PG_Down = h / i;
        break;
      }
    }
  }
  // The page fits one band, so the band shrinks to the page. A 1-bit page of 620 bytes by 7008
  // lines could have 27060 lines in a band, gets 7008 and needs 4344960 bytes.
  if (pdev->PG_Down >= h) {
    pdev->PG_Down = h;
    pdev->NoBanding = 1;
  } else {
    pdev->NoBanding = 0;
  }
  pdev->bandBufSz = pdev->stripeBytes * pdev->PG_Down;
  // The factor is 1 for scales up to 999, 2 from 1000 to 1999 and 5 at 4000, so it is never 0.
  if (bpp != 1) pdev->bandBufSz *= static_cast<DWORD>((pdev->imgScale + 1000) / 1000);
  pdev->BandOrgX = pdev->BandOrgY = 0;
  Dbg_Trace(kName, u"PG_Cross = %d, PG_Down = %d, stripeBytes = %d, bandBufSz = %d, NoBanding = %d",
            pdev->PG_Cross, pdev->PG_Down, pdev->stripeBytes, pdev->bandBufSz, pdev->NoBanding);
}

// Adjusts Halftone_tbl in place and then describes the device to the engine. The gamma would be
// applied twice if this ran again on the same cell, so it expects one freshly loaded by
// Enable_FillDevData.
void Enable_FillDevCaps(PDEV* pdev, ULONG cb, void* caps) {
  constexpr LPCWSTR kName = u"Enable_FillDevCaps";
  Dbg_Trace(kName, u"In");
  const ResEntry& res = g_ResTable[LocateResTblInx(static_cast<SHORT>(pdev->resolutionID))];
  ULONG aspectX = static_cast<ULONG>(res.XDpi), aspectY = static_cast<ULONG>(res.YDpi);
  DWORD bpp = PDEV_BitsPerPixel(pdev->epType);

  BYTE gamma[256];
  // The table starts as identity before the gamma is applied; toner saving uses level 2 in place
  // of the job's density.
  for (int i = 0; i < 256; ++i) gamma[i] = static_cast<BYTE>(i);
  MISC_CreateGammaTable(gamma, pdev->TonerSaving ? 2 : static_cast<int>(pdev->density));
  // A missing or negative cell size gives 0 bytes, and the loops below do nothing.
  size_t cell = static_cast<size_t>(std::max<LONG>(pdev->ClusterWidth, 0)) *
                static_cast<size_t>(std::max<LONG>(pdev->ClusterHeight, 0));
  BYTE* t = pdev->Halftone_tbl;
  if (t) {
    // Debug switch: a flat cell of 128 takes the place of the screen.
    if (GetDebugLevel() && MISC_GetPrinterDataDWORD(pdev->hPrinter, u"ApplyHalftone", 1) == 0) {
      std::memset(t, 128, cell);
    } else if (bpp == 1) {
      // Thresholds of a 1-bit surface are kept at 1 or more.
      for (size_t i = 0; i < cell; ++i) t[i] = gamma[t[i]] ? gamma[t[i]] : 1;
    } else {
      for (size_t i = 0; i < cell; ++i) {
        // Other surfaces take the inverted value: 100 becomes 156. The clamp keeps results between
        // 2 and 255; without its lower bound, 256 - 0 would wrap to 0 in a byte.
        BYTE g = std::clamp<BYTE>(gamma[t[i]], 1, 254);
        t[i] = static_cast<BYTE>(256 - g);
      }
    }
  }

  GDIINFO gi{};
  gi.ulVersion = GDI_DRIVER_VERSION;
  gi.ulTechnology = DT_RASPRINTER;
  const PaperEntry& p = pdev->pOutPaperFmt;
  gi.ulHorzRes = bpp == 1 ? p.outXPhys : p.XPhys;
  gi.ulVertRes = bpp == 1 ? p.outYPhys : p.YPhys;
  // Pixels to whole millimetres, cut off: 4960 pixels at 600 dpi give 209.
  gi.ulHorzSize = static_cast<ULONG>(static_cast<float>(gi.ulHorzRes) * 25.4f / static_cast<float>(aspectX));
  gi.ulVertSize = static_cast<ULONG>(static_cast<float>(gi.ulVertRes) * 25.4f / static_cast<float>(aspectY));
  // The engine is told of a 24-bit device for every surface type; the real depth goes into
  // ulHTOutputFormat here and iDitherFormat in Enable_FillDevInfo.
  gi.cBitsPixel = 24;
  gi.cPlanes = 1;
  gi.ulNumColors = 0xFFFFFFFF;
  gi.ulNumPalReg = 0xFFFFFFFF;
  gi.ulDACRed = gi.ulDACGreen = gi.ulDACBlue = 8;
  if (bpp == 1) {
    // A 1-bit page is scaled by its reported resolution, matching the scaled page size above: 600
    // dpi at scale 707 is reported as 424.
    gi.ulLogPixelsX = static_cast<ULONG>(static_cast<ULONGLONG>(aspectX) * static_cast<ULONG>(std::max<SHORT>(pdev->imgScale, 0)) / 1000);
    gi.ulLogPixelsY = static_cast<ULONG>(static_cast<ULONGLONG>(aspectY) * static_cast<ULONG>(std::max<SHORT>(pdev->imgScale, 0)) / 1000);
  } else {
    gi.ulLogPixelsX = aspectX;
    gi.ulLogPixelsY = aspectY;
  }
  gi.ulAspectX = aspectX;
  gi.ulAspectY = aspectY;
  // Finds the smallest whole number whose square reaches the sum, the diagonal rounded up: 600 by
  // 600 gives 849.
  ULONGLONG sq = static_cast<ULONGLONG>(aspectX) * aspectX + static_cast<ULONGLONG>(aspectY) * aspectY;
  ULONG xy = 0;
  while (static_cast<ULONGLONG>(xy) * xy < sq) ++xy;
  gi.ulAspectXY = xy;
  gi.xStyleStep = 1;
  gi.yStyleStep = 1;
  gi.denStyleStep = static_cast<LONG>(aspectX / 25);
  gi.ptlPhysOffset = {static_cast<LONG>(p.XPrintingOffset), static_cast<LONG>(p.YPrintingOffset)};
  gi.szlPhysSize = {static_cast<LONG>(p.XPaperSize), static_cast<LONG>(p.YPaperSize)};
  gi.ciDevice = kColorInfo;
  if (bpp != 1) gi.ciDevice.RedGamma = gi.ciDevice.GreenGamma = gi.ciDevice.BlueGamma = 10000;
  gi.ulDevicePelsDPI = gi.ulLogPixelsX;
  gi.ulPrimaryOrder = 0;
  gi.ulHTPatternSize = HT_PATSIZE_USER;
  switch (bpp) {
    case 4: gi.ulHTOutputFormat = HT_FORMAT_4BPP; break;
    case 8: gi.ulHTOutputFormat = HT_FORMAT_8BPP; break;
    case 16: gi.ulHTOutputFormat = HT_FORMAT_16BPP; break;
    case 24: gi.ulHTOutputFormat = HT_FORMAT_24BPP; break;
    default: gi.ulHTOutputFormat = HT_FORMAT_1BPP; break;
  }
  gi.flHTFlags = bpp == 8 ? (HT_FLAG_HAS_BLACK_DYE | HT_FLAG_ADDITIVE_PRIMS) : HT_FLAG_HAS_BLACK_DYE;
  gi.cxHTPat = static_cast<ULONG>(pdev->ClusterWidth);
  gi.cyHTPat = static_cast<ULONG>(pdev->ClusterHeight);
  // The engine receives the record's own buffer for all three colours, not a copy, so the cell
  // must outlive its use by the engine.
  gi.pHTPatA = gi.pHTPatB = gi.pHTPatC = pdev->Halftone_tbl;

  // An older caller's shorter structure gets only its first cb bytes. With caps null the record is
  // still updated.
  if (caps) std::memcpy(caps, &gi, std::min<size_t>(cb, sizeof gi));
  pdev->HorzRes = gi.ulHorzRes;
  pdev->VertRes = gi.ulVertRes;
  if (GetDebugLevel() && t) DumpGamma(pdev, gamma);
  Dbg_Trace(kName, u"Out, HorzRes = %d, VertRes = %d", pdev->HorzRes, pdev->VertRes);
}

// Returns 0 when no palette could be made; info is then left untouched and hpalDefault is null.
int Enable_FillDevInfo(PDEV* pdev, ULONG cb, DEVINFO* info) {
  constexpr LPCWSTR kName = u"Enable_FillDevInfo";
  DEVINFO di{};
  di.flGraphicsCaps = (pdev->TwinColor || pdev->TextAsBlack) ? kGraphicsCaps : kGraphicsCaps | kArbitraryBrushCaps;
  DWORD bpp = PDEV_BitsPerPixel(pdev->epType);
  switch (bpp) {
    case 24: di.iDitherFormat = BMF_24BPP; break;
    case 16: di.iDitherFormat = BMF_16BPP; break;
    case 8: di.iDitherFormat = BMF_8BPP; break;
    case 4: di.iDitherFormat = BMF_4BPP; break;
    default: di.iDitherFormat = BMF_1BPP; break;
  }
  di.cxDither = static_cast<USHORT>(pdev->ClusterWidth);
  di.cyDither = static_cast<USHORT>(pdev->ClusterHeight);
  pdev->HTCellWidth = static_cast<DWORD>(pdev->ClusterWidth);
  pdev->HTCellHeight = static_cast<DWORD>(pdev->ClusterHeight);
  // The function may run again for the same record, so the palette made before is deleted first.
  if (pdev->hpalDefault) {
    EngDeletePalette(pdev->hpalDefault);
    pdev->hpalDefault = nullptr;
  }
  if (bpp == 1) {
    // Index 0 is black and index 1 white on a 1-bit surface; the others use direct BGR colour
    // without entries.
    const ULONG mono[2] = {0x000000, 0xFFFFFF};
    pdev->hpalDefault = EngCreatePalette(PAL_INDEXED, 2, mono, 0, 0, 0);
  } else {
    pdev->hpalDefault = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  }
  if (!pdev->hpalDefault) {
    Dbg_TraceError(kName, u"EngCreatePalette fail!");
    return 0;
  }
  di.hpalDefault = pdev->hpalDefault;
  if (info) std::memcpy(info, &di, std::min<size_t>(cb, sizeof di));
  Dbg_Trace(kName, u"Out, flGraphicsCaps = %x, iDitherFormat = %d", di.flGraphicsCaps,
            di.iDitherFormat);
  return 1;
}
