// The drawing surface of a device context: the band bitmaps (black, twin
// red, colour bit-blit) on driver memory, the whole-page buffers, and the
// device surface the engine draws on through the driver's hooks.
#include "draw.h"

#include <cstdlib>
#include <cstring>

#include <support/trace.h>

namespace {

constexpr LPCWSTR kEnable = u"DrvEnableSurface";
constexpr LPCWSTR kDisable = u"DrvDisableSurface";

// Every drawing call the device surface routes to the driver.
constexpr FLONG kHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_PLGBLT | HOOK_TEXTOUT | HOOK_PAINT |
                         HOOK_STROKEPATH | HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | HOOK_LINETO |
                         HOOK_COPYBITS | HOOK_TRANSPARENTBLT | HOOK_ALPHABLEND |
                         HOOK_GRADIENTFILL;
// Pins the mask to its number, so adding or removing a hook stops the build until this value is
// changed with it.
static_assert(kHooks == 0x385FF);

// A band bitmap on band memory, locked and tied to the engine device.
bool MakeBand(PDEV* pdev, BYTE* mem, HANDLE* hsurf, SURFOBJ** pso, LPCWSTR createFail,
              LPCWSTR lockFail) {
  SIZEL size{static_cast<LONG>(pdev->PG_Cross), static_cast<LONG>(pdev->PG_Down)};
  // The bitmap lies directly on mem with stripeBytes from one line to the next. Its pixels are not
  // cleared here; DrvEnableSurface fills the memory once all the bands exist.
  HBITMAP h = EngCreateBitmap(size, static_cast<LONG>(pdev->stripeBytes), Draw_EngineFormat(pdev->epType),
                              BMF_TOPDOWN | BMF_NOZEROINIT, mem);
  if (!h) {
    Dbg_TraceError(kEnable, createFail, static_cast<long>(GetLastError()));
    return false;
  }
  *hsurf = reinterpret_cast<HANDLE>(h);
  *pso = EngLockSurface(reinterpret_cast<HSURF>(h));
  // The handle is already stored through hsurf, so a failure from here on leaves it where Release
  // can find and delete it.
  if (!*pso) {
    Dbg_TraceError(kEnable, lockFail);
    return false;
  }
  // With no hook flags the engine draws on this bitmap by itself and does not call back into the
  // driver, unlike the device surface, which is tied with kHooks.
  if (!EngAssociateSurface(reinterpret_cast<HSURF>(h), pdev->hdev, 0)) {
    Dbg_TraceError(kEnable, u"EngAssociateSurface for hsurf Fail!");
    return false;
  }
  return true;
}

// Goes from user to used: the lock, then the bitmap, then the memory under the bitmap. Each
// pointer is nulled, so a second call finds nothing to do.
void FreeBand(HANDLE* hsurf, SURFOBJ** pso, BYTE** mem, LPCWSTR surfText, LPCWSTR memText) {
  if (*pso) EngUnlockSurface(*pso);
  *pso = nullptr;
  if (*hsurf) {
    Dbg_Trace(kDisable, surfText);
    EngDeleteSurface(reinterpret_cast<HSURF>(*hsurf));
  }
  *hsurf = nullptr;
  if (*mem) {
    Dbg_Trace(kDisable, memText);
    std::free(*mem);
  }
  *mem = nullptr;
}

// A size of 0 gives null, which the callers treat as a failed allocation. The memory comes back
// with undefined contents.
BYTE* AllocBand(DWORD size) {
  if (size == 0) return nullptr;
  return static_cast<BYTE*>(std::malloc(size));
}

}  // namespace

// The result 0 stands for a depth the engine has no format for here, and DrvEnableSurface refuses
// such a device before allocating anything.
ULONG Draw_EngineFormat(DWORD epType) {
  switch (PDEV_BitsPerPixel(epType)) {
    case 1: return BMF_1BPP;
    case 4: return BMF_4BPP;
    case 8: return BMF_8BPP;
    case 16: return BMF_16BPP;
    case 24: return BMF_24BPP;
    default: return 0;
  }
}

BOOL Draw_QualityMode(const PDEV* pdev) { return pdev->dm.pdm.QualityMode != 0; }

POINTL Draw_BandBrushOrg(const PDEV* pdev, const POINTL* given) {
  POINTL g = given ? *given : POINTL{0, 0};
  if (pdev->NoBanding) return g;
  LONG cw = pdev->HTCellWidth ? static_cast<LONG>(pdev->HTCellWidth) : 1;
  LONG ch = pdev->HTCellHeight ? static_cast<LONG>(pdev->HTCellHeight) : 1;
  // The given origin is a page position; the band starts at the band
  // origin, so the cell's corner falls at (given - band) in band pixels,
  // taken modulo the cell.
  LONG mx = (static_cast<LONG>(pdev->BandOrgX) - g.x) % cw, my = (static_cast<LONG>(pdev->BandOrgY) - g.y) % ch;
  if (mx < 0) mx += cw;
  if (my < 0) my += ch;
  return {-mx, -my};
}

HSURF DrvEnableSurface(DHPDEV dhpdev) {
  PDEV* pdev = reinterpret_cast<PDEV*>(dhpdev);
  if (!PDEV_MarkersHold(pdev)) {
    Dbg_TraceError(kEnable, u"Enable_bValidatePDEV fail!");
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Dbg_Trace(kEnable, u"CurrentID = %d", pdev->CurrentID);
  Dbg_Trace(kEnable, u"dmPaperSize = %d", pdev->dm.dm.dmPaperSize);
  Dbg_Trace(kEnable, u"dmOrientation = %s",
            pdev->dm.dm.dmOrientation == DMORIENT_LANDSCAPE ? u"LANDSCAPE" : u"PORTRAIT");
  const bool twin = pdev->TwinColor != 0, quality = twin && Draw_QualityMode(pdev);
  const DWORD bpp = PDEV_BitsPerPixel(pdev->epType);
  auto fail = [pdev]() -> HSURF {
    Enable_FreeSurface(pdev);
    return nullptr;
  };

  // A band bitmap holds PG_Down lines of stripeBytes: anything less than
  // that in bandBufSz would let the engine draw past the memory.
  DWORD need = pdev->stripeBytes * pdev->PG_Down;
  if (Draw_EngineFormat(pdev->epType) == 0 || pdev->PG_Cross == 0 || pdev->PG_Down == 0 ||
      pdev->bandBufSz < need) {
    Dbg_TraceError(kEnable, u"MEMALLOC for pBandBufMem Fail, %d!", pdev->bandBufSz);
    SetLastError(ERROR_INVALID_PARAMETER);
    return fail();
  }
  Dbg_Trace(kEnable, u"pBandBufMem size, %d", pdev->bandBufSz);
  pdev->pBandBufMem = AllocBand(pdev->bandBufSz);
  if (!pdev->pBandBufMem) {
    Dbg_TraceError(kEnable, u"MEMALLOC for pBandBufMem Fail, %d!", pdev->bandBufSz);
    return fail();
  }
  if (twin) {
    pdev->pTwinBufMem = AllocBand(pdev->bandBufSz);
    if (!pdev->pTwinBufMem) {
      Dbg_TraceError(kEnable, u"MEMALLOC for pTwinBufMem Fail, %d!", pdev->bandBufSz);
      return fail();
    }
    if (quality) {
      pdev->pBitBltBufMem = AllocBand(pdev->bandBufSz);
      if (!pdev->pBitBltBufMem) {
        Dbg_TraceError(kEnable, u"MEMALLOC for pBitBltBufMem Fail, %d!", pdev->bandBufSz);
        return fail();
      }
    }
  }
  if (!MakeBand(pdev, pdev->pBandBufMem, &pdev->hsurf, &pdev->psurf, u"EngCreateBitmap for hsurf Fail, %ld!",
                u"EngLockSurface for psurf Fail!")) {
    return fail();
  }
  if (twin && !MakeBand(pdev, pdev->pTwinBufMem, &pdev->hsurfTwin, &pdev->psurfTwin,
                        u"EngCreateBitmap for hTwinBitmap Fail, %ld!", u"EngLockSurface for pTwinSurf Fail!")) {
    return fail();
  }
  if (quality && !MakeBand(pdev, pdev->pBitBltBufMem, &pdev->hsurfBitBlt, &pdev->psurfBitBlt,
                           u"EngCreateBitmap for hBitBltBitmap Fail, %ld!",
                           u"EngLockSurface for pBitBltSurf Fail!")) {
    return fail();
  }
  std::memset(pdev->pBandBufMem, 0xFF, pdev->bandBufSz);
  if (pdev->pTwinBufMem) std::memset(pdev->pTwinBufMem, 0xFF, pdev->bandBufSz);
  if (pdev->pBitBltBufMem) std::memset(pdev->pBitBltBufMem, 0xFF, pdev->bandBufSz);

  const PaperEntry& paper = pdev->pOutPaperFmt;
  size_t pageBytes;
  if (bpp == 8 || bpp == 24) {
    Dbg_Trace(kEnable, u"paperWidth = %d, paperLength = %d", paper.XPhys, paper.YPhys);
    pageBytes = static_cast<size_t>(paper.XPhys) * paper.YPhys;
    Dbg_Trace(kEnable, u"change bandSz = %d", pdev->bandBufSz);
  } else {
    pageBytes = static_cast<size_t>(paper.outYPhys) * ((paper.outXPhys + 7) / 8);
  }
  Dbg_Trace(kEnable, u"alloc job memory size %d", static_cast<DWORD>(pageBytes));
  if (pageBytes) {
    pdev->pPageBuf = static_cast<BYTE*>(std::malloc(pageBytes));
    if (!pdev->pPageBuf) {
      Dbg_TraceError(kEnable, u"MEMALLOC for feedingBuf Fail!");
      return fail();
    }
    pdev->PageBufBytes = pageBytes;
    if (twin) {
      pdev->pTwinPageBuf = static_cast<BYTE*>(std::malloc(pageBytes));
      if (!pdev->pTwinPageBuf) {
        Dbg_TraceError(kEnable, u"MEMALLOC for twin color feedingBuf Fail!");
        return fail();
      }
    }
  }

  SIZEL size{static_cast<LONG>(pdev->PG_Cross), static_cast<LONG>(pdev->PG_Down)};
  HSURF dev = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), size, Draw_EngineFormat(pdev->epType));
  if (!dev) {
    Dbg_TraceError(kEnable, u"EngCreateDeviceSurface for hsurf1 Fail!");
    return fail();
  }
  pdev->hsurf1 = reinterpret_cast<HANDLE>(dev);
  if (!pdev->NoBanding) {
    Dbg_Trace(kEnable, u"Banding");
    EngMarkBandingSurface(dev);
  } else {
    Dbg_Trace(kEnable, u"No Banding");
  }
  if (!EngAssociateSurface(dev, pdev->hdev, kHooks)) {
    Dbg_TraceError(kEnable, u"EngAssociateSurface for hsurf1 Fail!");
    return fail();
  }
  Dbg_Trace(kEnable, u"rc = %d", 1);
  return dev;
}

void Enable_FreeSurface(PDEV* pdev) {
  if (pdev->pPageBuf) Dbg_Trace(kDisable, u"free PAGE buffer");
  std::free(pdev->pPageBuf);
  pdev->pPageBuf = nullptr;
  if (pdev->pTwinPageBuf) Dbg_Trace(kDisable, u"free twin color PAGE buffer");
  std::free(pdev->pTwinPageBuf);
  pdev->pTwinPageBuf = nullptr;
  pdev->PageBufBytes = 0;
  if (pdev->psurf) EngUnlockSurface(pdev->psurf);
  pdev->psurf = nullptr;
  if (pdev->hsurf) {
    Dbg_Trace(kDisable, u"free serface buffer");
    EngDeleteSurface(reinterpret_cast<HSURF>(pdev->hsurf));
  }
  pdev->hsurf = nullptr;
  if (pdev->hsurf1) {
    Dbg_Trace(kDisable, u"free hsurf1 buffer");
    EngDeleteSurface(reinterpret_cast<HSURF>(pdev->hsurf1));
  }
  pdev->hsurf1 = nullptr;
  if (pdev->pBandBufMem) Dbg_Trace(kDisable, u"free pBandBufMem buffer");
  std::free(pdev->pBandBufMem);
  pdev->pBandBufMem = nullptr;
  FreeBand(&pdev->hsurfTwin, &pdev->psurfTwin, &pdev->pTwinBufMem, u"free twin color serface buffer",
           u"free pTwinBufMem buffer");
  FreeBand(&pdev->hsurfBitBlt, &pdev->psurfBitBlt, &pdev->pBitBltBufMem,
           u"free twin color bitblt serface buffer", u"free pBitBltBufMem buffer");
  std::free(pdev->patClipRects);
  pdev->patClipRects = nullptr;
  pdev->patClipCount = 0;
  pdev->patClipUniq = 0;
}
