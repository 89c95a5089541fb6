// The engine's side of whole documents for the flow tests: a device context
// of the rendering driver with its surface, pages of solid boxes drawn band
// by band through the driver's hooks, and the ink of the decoded pages.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <plat/engine.h>
#include <plat/jobs.h>
#include <render/flow.h>

#include "../pipeline/pipeline_fixture.h"
#include "driver_fixture.h"
#include "stream_pages.h"

namespace flowtest {

// The black box page n carries: it moves 200 pixels right and grows 10
// lines per page, and crosses band seams.
inline RECTL BoxOf(int page) { return RECTL{100 + 200 * page, 300, 400 + 200 * page, 700 + 10 * page}; }
inline uint64_t AreaOf(int page) {
  RECTL b = BoxOf(page);
  return static_cast<uint64_t>(b.right - b.left) * (b.bottom - b.top);
}

using streampages::Pages;

// A solid box of a page and its colour (0x00BBGGRR).
struct Box {
  RECTL rect;
  ULONG rgb = 0;
};

// The bounding box and count of the black pixels in a region of a decoded
// page, read as the page before its turn by 90 degrees (clockwise) when
// `turned`.
struct Ink {
  LONG left = 0x7FFFFFFF, top = 0x7FFFFFFF, right = -1, bottom = -1;
  uint64_t black = 0;
};
inline Ink InkIn(const streamdecode::Page& page, bool turned, LONG x0, LONG y0, LONG w, LONG h) {
  Ink ink;
  const uint32_t bpl = (page.width + 7) / 8;
  for (LONG y = y0; y < y0 + h; ++y) {
    for (LONG x = x0; x < x0 + w; ++x) {
      LONG px = turned ? static_cast<LONG>(page.width) - 1 - y : x, py = turned ? x : y;
      if (px < 0 || py < 0 || px >= static_cast<LONG>(page.width) || py >= static_cast<LONG>(page.height)) continue;
      if (!(page.image[static_cast<size_t>(py) * bpl + px / 8] & (0x80 >> (px % 8)))) continue;
      ++ink.black;
      ink.left = std::min(ink.left, x - x0);
      ink.top = std::min(ink.top, y - y0);
      ink.right = std::max(ink.right, x - x0 + 1);
      ink.bottom = std::max(ink.bottom, y - y0 + 1);
    }
  }
  return ink;
}
inline Ink InkOf(const streamdecode::Page& page) {
  return InkIn(page, false, 0, 0, static_cast<LONG>(page.width), static_cast<LONG>(page.height));
}

class EngineJob : public ::testing::Test {
 protected:
  // The printer of the model the tests print on.
  void Install(const std::u16string& name, const std::string& model) {
    name_ = name;
    printer_ = drvfix::InstallPrinter(name, model);
  }
  void TearDown() override {
    Close();
    if (printer_) ClosePrinter(printer_);
  }

  // Enables a device context for the record and its surface, as the engine;
  // bandLines > 0 makes the page come in bands of that many lines.
  bool Open(DriverDevmode* dm, DWORD bandLines = 0) {
    ctx_ = drvfix::Enable(printer_, dm, name_);
    if (!ctx_.pdev) return false;
    pdev_ = ctx_.pdev.get();
    if (bandLines) {
      pdev_->NoBanding = 0;
      pdev_->PG_Down = bandLines;
      pdev_->bandBufSz = pdev_->stripeBytes * bandLines;
    }
    hdev_ = plat::EngCreateDevice(Drv_HookTable(), DRV_HOOK_COUNT);
    plat::EngSetDeviceInfo(hdev_, reinterpret_cast<DHPDEV>(pdev_), &ctx_.caps, &ctx_.info);
    DrvCompletePDEV(reinterpret_cast<DHPDEV>(pdev_), hdev_);
    hsurf_ = DrvEnableSurface(reinterpret_cast<DHPDEV>(pdev_));
    if (!hsurf_) return false;
    surf_ = EngLockSurface(hsurf_);
    return surf_ != nullptr;
  }

  // The engine's reset of the device context between pages (the
  // application changed the settings): the job goes on on a new record.
  bool Reset(DriverDevmode* dm) {
    drvfix::Context next = drvfix::Enable(printer_, dm, name_);
    if (!next.pdev) return false;
    if (!DrvResetPDEV(reinterpret_cast<DHPDEV>(pdev_), reinterpret_cast<DHPDEV>(next.pdev.get()))) return false;
    plat::EngSetDeviceInfo(hdev_, reinterpret_cast<DHPDEV>(next.pdev.get()), &next.caps, &next.info);
    DrvCompletePDEV(reinterpret_cast<DHPDEV>(next.pdev.get()), hdev_);
    HSURF hsurf = DrvEnableSurface(reinterpret_cast<DHPDEV>(next.pdev.get()));
    if (!hsurf) return false;
    EngUnlockSurface(surf_);
    DrvDisableSurface(reinterpret_cast<DHPDEV>(pdev_));
    ctx_ = std::move(next);
    pdev_ = ctx_.pdev.get();
    hsurf_ = hsurf;
    surf_ = EngLockSurface(hsurf);
    return surf_ != nullptr;
  }

  void Close() {
    if (surf_) EngUnlockSurface(surf_);
    if (hsurf_) DrvDisableSurface(reinterpret_cast<DHPDEV>(pdev_));
    ctx_.pdev.reset();
    if (hdev_) plat::EngDeleteDevice(hdev_);
    surf_ = nullptr;
    hsurf_ = nullptr;
    pdev_ = nullptr;
    hdev_ = nullptr;
  }

  // A spooler job and the driver's document in it; the job's id.
  DWORD StartJob(std::u16string doc) {
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    DWORD id = StartDocPrinterW(printer_, 1, reinterpret_cast<BYTE*>(&info));
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(DrvStartDoc(surf_, doc.data(), id));
    return id;
  }

  // Ends the document and the spooler job: the job read back.
  Pages EndJob(DWORD id) {
    EXPECT_TRUE(DrvEndDoc(surf_, 0));
    Close();
    EXPECT_TRUE(EndDocPrinter(printer_));
    Pages printed = streampages::DecodeFile(plat::JobDataPath(id));
    EXPECT_TRUE(printed.findings.empty()) << printed.Report();
    return printed;
  }

  // Draws a page of boxes band by band (or whole, without banding); false
  // when the driver refused a band.
  bool DrawPage(const std::vector<Box>& boxes) {
    if (!DrvStartPage(surf_)) return false;
    POINTL origin{};
    const bool banding = !pdev_->NoBanding;
    if (banding && !DrvStartBanding(surf_, &origin)) return false;
    bool ok = true;
    while (origin.x != -1 || origin.y != -1) {
      PERBANDINFO band{};
      EXPECT_TRUE(DrvQueryPerBandInfo(surf_, &band));
      CLIPOBJ* clip = EngCreateClip();
      RECTL whole{0, 0, band.szlBand.cx, band.szlBand.cy};
      plat::EngSetClipRects(clip, &whole, 1);
      for (const Box& b : boxes) {
        RECTL r{b.rect.left - origin.x, b.rect.top - origin.y, b.rect.right - origin.x, b.rect.bottom - origin.y};
        if (r.bottom <= 0 || r.top >= band.szlBand.cy) continue;
        BRUSHOBJ* brush = plat::EngCreateSolidBrush(b.rgb, surf_, nullptr);
        EXPECT_TRUE(DrvBitBlt(surf_, nullptr, nullptr, clip, nullptr, &r, nullptr, nullptr, brush, nullptr, 0xF0F0));
        plat::EngDeleteBrush(brush);
      }
      EngDeleteClip(clip);
      if (!banding) {
        ok = DrvSendPage(surf_);
        break;
      }
      if (!DrvNextBand(surf_, &origin)) {
        ok = false;
        break;
      }
    }
    return ok;
  }

  std::u16string name_;
  HANDLE printer_ = nullptr;
  drvfix::Context ctx_;
  PDEV* pdev_ = nullptr;
  HDEV hdev_ = nullptr;
  HSURF hsurf_ = nullptr;
  SURFOBJ* surf_ = nullptr;
};

}  // namespace flowtest
