// The application side of the engine against a small driver of the test's
// own: a 1-bit surface whose drawing hooks are the engine's, drawn band by
// band (or whole), each finished band copied into the page it belongs to.
// Pages are compared bit for bit: banded against whole, played twice, and a
// character the text's face lacks against the face that has it.
#include <engineapp/engineapp.h>
#include <gtest/gtest.h>

#include <win/wingdi_escape.h>

#include <algorithm>
#include <cstring>
#include <map>

#include <plat/engine.h>
#include <plat/fonts.h>
#include <settings/devmode.h>

namespace {

constexpr int kDpi = 150;
constexpr LONG kWidth = 320, kHeight = 300;  // portrait; landscape swaps them
constexpr LONG kStride = kWidth / 8;           // the longer side fits either way
constexpr int kBandRows = 64;                  // 300 rows: four bands and a short one

// 1 bit a pixel, rows top down, 0 black (the device's palette).
using Page = std::vector<BYTE>;

struct FakeDriver {
  bool banding = true;
  bool endless = false;  // never ends the page
  std::vector<BYTE> bits;  // the surface's, one band or the whole page
  HSURF surface = nullptr;  // of the newest device context
  std::map<DHPDEV, HSURF> surfaces;
  long contexts = 0;
  HDEV hdev = nullptr;
  HPALETTE palette = nullptr;
  LONG width = kWidth, height = kHeight;
  Page page;
  std::vector<Page> pages;
  POINTL band{0, 0};
  int startDocs = 0, resets = 0;
  std::vector<ULONG> escapes;  // DrvEscape's numbers
  FLONG endDocFlags = ~0u;
};
FakeDriver g;

LONG SurfaceRows() { return g.banding ? kBandRows : g.height; }
void Clear() { std::fill(g.bits.begin(), g.bits.end(), 0xFF); }
void Keep(LONG top) {
  for (LONG y = 0; y < SurfaceRows() && top + y < g.height; ++y) {
    std::memcpy(&g.page[static_cast<size_t>(top + y) * kStride], &g.bits[static_cast<size_t>(y) * kStride], kStride);
  }
}

DHPDEV EnablePDEV(DEVMODEW* dm, LPWSTR, ULONG, HSURF*, ULONG, ULONG* caps, ULONG, DEVINFO* info, HDEV, LPWSTR,
                  HANDLE) {
  bool landscape = dm->dmOrientation == 2;
  g.width = landscape ? kHeight : kWidth;
  g.height = landscape ? kWidth : kHeight;
  auto* gi = reinterpret_cast<GDIINFO*>(caps);
  *gi = GDIINFO{};
  gi->ulHorzRes = static_cast<ULONG>(g.width);
  gi->ulVertRes = static_cast<ULONG>(g.height);
  gi->ulLogPixelsX = gi->ulLogPixelsY = kDpi;
  gi->szlPhysSize = {g.width, g.height};
  const ULONG colors[2] = {0x000000, 0xFFFFFF};
  if (!g.palette) g.palette = EngCreatePalette(PAL_INDEXED, 2, colors, 0, 0, 0);
  *info = DEVINFO{};
  info->hpalDefault = g.palette;
  return reinterpret_cast<DHPDEV>(++g.contexts);
}
void CompletePDEV(DHPDEV, HDEV hdev) { g.hdev = hdev; }
void DisablePDEV(DHPDEV) {}
BOOL ResetPDEV(DHPDEV, DHPDEV) { return ++g.resets, TRUE; }
HSURF EnableSurface(DHPDEV pdev) {
  g.bits.assign(static_cast<size_t>(kStride) * SurfaceRows(), 0xFF);
  g.surface = reinterpret_cast<HSURF>(
      EngCreateBitmap({g.width, SurfaceRows()}, kStride, BMF_1BPP, BMF_TOPDOWN, g.bits.data()));
  if (g.banding) EngMarkBandingSurface(g.surface);
  EngAssociateSurface(g.surface, g.hdev, HOOK_COPYBITS | HOOK_STRETCHBLT | HOOK_TEXTOUT);
  return g.surfaces[pdev] = g.surface;
}
void DisableSurface(DHPDEV pdev) { EngDeleteSurface(g.surfaces[pdev]); }
BOOL StartDoc(SURFOBJ*, LPWSTR, DWORD) { return ++g.startDocs, TRUE; }
BOOL StartPage(SURFOBJ*) {
  g.page.assign(static_cast<size_t>(kStride) * g.height, 0xFF);
  Clear();
  return TRUE;
}
BOOL SendPage(SURFOBJ*) {
  Keep(0);
  g.pages.push_back(g.page);
  return TRUE;
}
BOOL StartBanding(SURFOBJ*, POINTL* origin) {
  g.band = *origin = {0, 0};
  Clear();
  return TRUE;
}
BOOL NextBand(SURFOBJ*, POINTL* origin) {
  Keep(g.band.y);
  g.band.y += kBandRows;
  if (g.band.y >= g.height && !g.endless) {
    g.pages.push_back(g.page);
    *origin = {-1, -1};
  } else {
    *origin = g.band;
  }
  Clear();
  return TRUE;
}
ULONG QueryPerBandInfo(SURFOBJ*, PERBANDINFO* band) {
  band->szlBand = {g.width, std::min<LONG>(kBandRows, g.height - g.band.y)};
  return TRUE;
}
BOOL EndDoc(SURFOBJ*, FLONG flags) { return g.endDocFlags = flags, TRUE; }

ULONG Escape(SURFOBJ*, ULONG escape, ULONG, PVOID, ULONG, PVOID) {
  g.escapes.push_back(escape);
  return 1;
}

// The engine draws: the hooks are there so that the host finds them.
BOOL CopyBits(SURFOBJ* d, SURFOBJ* s, CLIPOBJ* c, XLATEOBJ* x, RECTL* r, POINTL* p) {
  return EngCopyBits(d, s, c, x, r, p);
}
BOOL StretchBlt(SURFOBJ* d, SURFOBJ* s, SURFOBJ* m, CLIPOBJ* c, XLATEOBJ* x, COLORADJUSTMENT* ca, POINTL* ht,
                RECTL* rd, RECTL* rs, POINTL* pm, ULONG mode) {
  return EngStretchBlt(d, s, m, c, x, ca, ht, rd, rs, pm, mode);
}
BOOL TextOut(SURFOBJ* so, STROBJ* str, FONTOBJ* f, CLIPOBJ* c, RECTL* e, RECTL* o, BRUSHOBJ* fore, BRUSHOBJ* back,
             POINTL* org, MIX mix) {
  return EngTextOut(so, str, f, c, e, o, fore, back, org, mix);
}

template <typename F>
DRVFN Fn(ULONG index, F* f) {
  return {index, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(f))};
}
const DRVFN kHooks[] = {
    Fn(INDEX_DrvEnablePDEV, &EnablePDEV),     Fn(INDEX_DrvCompletePDEV, &CompletePDEV),
    Fn(INDEX_DrvDisablePDEV, &DisablePDEV),   Fn(INDEX_DrvResetPDEV, &ResetPDEV),
    Fn(INDEX_DrvEnableSurface, &EnableSurface), Fn(INDEX_DrvDisableSurface, &DisableSurface),
    Fn(INDEX_DrvStartDoc, &StartDoc),         Fn(INDEX_DrvStartPage, &StartPage),
    Fn(INDEX_DrvSendPage, &SendPage),         Fn(INDEX_DrvStartBanding, &StartBanding),
    Fn(INDEX_DrvNextBand, &NextBand),         Fn(INDEX_DrvQueryPerBandInfo, &QueryPerBandInfo),
    Fn(INDEX_DrvEndDoc, &EndDoc),             Fn(INDEX_DrvCopyBits, &CopyBits),
    Fn(INDEX_DrvStretchBlt, &StretchBlt),     Fn(INDEX_DrvTextOut, &TextOut),
    Fn(INDEX_DrvEscape, &Escape),
};
const DRVENABLEDATA kDriver{DDI_DRIVER_VERSION_NT5, static_cast<ULONG>(std::size(kHooks)),
                            const_cast<DRVFN*>(kHooks)};

std::vector<BYTE> Record(int orientation = 1) {
  std::vector<BYTE> record(DRIVER_DEVMODE_SIZE);
  reinterpret_cast<DriverDevmode*>(record.data())->dm.dmOrientation = static_cast<short>(orientation);
  return record;
}

// Pages of three kinds, each with something across the seam of the first
// two bands: text whose glyphs stand over it, a picture scaled over it
// (DrvStretchBlt), and a rendered page handed over band by band (DrvCopyBits).
class Sheets : public printdoc::Document {
 public:
  enum { kText, kPicture, kRendered, kPages };
  printdoc::TextPage text;

  Sheets() {
    text.font = "DejaVu Sans Mono";
    text.sizePoints = 10;
    text.cellWidth = 13;
    text.lineHeight = 24;
    text.runs = {{10, kBandRows + 6, U"Seam Qgjpy"}, {10, kBandRows + 6 + 24, U"second line"}};
    picture_.format = printdoc::PageBitmap::kMono1;
    picture_.width = picture_.height = 16;
    picture_.stride = 2;
    for (int y = 0; y < 16; ++y) {
      BYTE row = (y / 4) % 2 ? 0xF0 : 0x0F;  // checks of 4 x 4
      picture_.data.push_back(row), picture_.data.push_back(row);
    }
  }
  int PageCount(const printdoc::PageGeometry&) override { return kPages; }
  const printdoc::TextPage* Text(int index, const printdoc::PageGeometry&) override {
    return index == kText ? &text : nullptr;
  }
  const printdoc::PageBitmap* Picture(int index, const printdoc::PageGeometry&, printdoc::PageBitmap* place) override {
    if (index != kPicture) return nullptr;
    place->x = 40, place->y = kBandRows - 30, place->width = 100, place->height = 100;
    return &picture_;
  }
  // A grey disc over the seam, row by row from its own formula.
  bool Render(int, const printdoc::PageGeometry& g, int top, int rows, printdoc::PageBitmap* out,
              std::string*) override {
    int bottom = rows < 0 ? g.height : std::min(g.height, top + rows);
    *out = printdoc::PageBitmap{};
    out->format = printdoc::PageBitmap::kGray8;
    out->y = top;
    out->width = g.width;
    out->height = bottom - top;
    out->stride = (g.width + 3) & ~3;
    out->data.assign(static_cast<size_t>(out->stride) * out->height, 0xFF);
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < g.width; ++x) {
        int dx = x - 160, dy = y - kBandRows;
        if (dx * dx + dy * dy < 50 * 50) out->data[static_cast<size_t>(y - top) * out->stride + x] = (x % 7) * 30;
      }
    }
    return true;
  }

 private:
  printdoc::PageBitmap picture_;
};

std::unique_ptr<engineapp::DeviceContext> Open(std::string* reason, std::function<bool()> cancelled = nullptr) {
  engineapp::Target target;
  target.printer = "fake";
  target.job = 7;
  target.document = "sheets";
  target.cancelled = std::move(cancelled);
  return engineapp::DeviceContext::Open(kDriver, std::move(target), Record(), reason);
}

// The pages of the document as played, banded or whole.
std::vector<Page> Play(printdoc::Document& doc, bool banding, const std::vector<int>& indexes) {
  g = FakeDriver{};
  g.banding = banding;
  std::string reason;
  auto dc = Open(&reason);
  EXPECT_TRUE(dc) << reason;
  if (!dc) return {};
  EXPECT_TRUE(dc->StartDoc(&reason)) << reason;
  for (int i : indexes) EXPECT_TRUE(dc->PlayPage(doc, i, "sheets", &reason)) << reason;
  EXPECT_TRUE(dc->EndDoc(&reason)) << reason;
  dc.reset();
  EngDeletePalette(g.palette);
  return g.pages;
}

bool Ink(const Page& page, LONG y, LONG x0 = 0, LONG x1 = kWidth) {
  for (LONG x = x0; x < x1; ++x) {
    if (!(page[static_cast<size_t>(y) * kStride + x / 8] & (0x80 >> (x % 8)))) return true;
  }
  return false;
}

TEST(EngineApp, BandsJoinAtTheirSeamsAsTheWholePage) {
  Sheets doc;
  for (int kind : {Sheets::kText, Sheets::kPicture, Sheets::kRendered}) {
    SCOPED_TRACE(kind);
    std::vector<Page> banded = Play(doc, true, {kind});
    std::vector<Page> whole = Play(doc, false, {kind});
    ASSERT_EQ(banded.size(), 1u);
    ASSERT_EQ(whole.size(), 1u);
    // Drawn on both sides of the seam, cut there by the band's clip and
    // moved by the band's origin: nothing lost, doubled or shifted.
    EXPECT_TRUE(Ink(whole[0], kBandRows - 1) && Ink(whole[0], kBandRows));
    EXPECT_EQ(banded[0], whole[0]);
  }
}

TEST(EngineApp, APagePlayedTwiceGivesTheSameBits) {
  Sheets doc;
  std::vector<Page> pages = Play(doc, true, {0, 1, 2, 0, 1, 2});
  ASSERT_EQ(pages.size(), 6u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pages[i], pages[i + 3]) << "page " << i;
  EXPECT_EQ(Play(doc, true, {0, 1, 2}), std::vector<Page>(pages.begin(), pages.begin() + 3))
      << "a second device context draws them alike";
}

TEST(EngineApp, ACharacterTheFaceLacksIsDrawnInAFaceThatHasIt) {
  const std::string other = plat::FindFontFamilyFor(U'中', "monospace");
  ASSERT_FALSE(other.empty()) << "no face with CJK characters installed";
  ASSERT_NE(other, "DejaVu Sans Mono");
  const LONG cell = 13, x = 10, y = kBandRows + 6;
  Sheets mixed;
  mixed.text.runs = {{x, y, U"A中B"}};
  Sheets alone;  // the same character in the face that has it, in its cells
  alone.text.font = other;
  alone.text.runs = {{x + cell, y, U"中"}};
  Page a = Play(mixed, true, {Sheets::kText}).at(0);
  Page b = Play(alone, true, {Sheets::kText}).at(0);
  // Only the wide character's two cells, row by row.
  auto cells = [&](const Page& p) {
    std::vector<bool> bits;
    for (LONG row = 0; row < kHeight; ++row) {
      for (LONG col = x + cell; col < x + 3 * cell; ++col) bits.push_back(Ink(p, row, col, col + 1));
    }
    return bits;
  };
  const std::vector<bool> drawn = cells(a);
  EXPECT_EQ(drawn, cells(b));
  EXPECT_NE(std::count(drawn.begin(), drawn.end(), true), 0);
  // Its neighbours keep their cells: A before it, B after the two.
  bool aInk = false, bInk = false;
  for (LONG row = 0; row < kHeight; ++row) {
    aInk |= Ink(a, row, x, x + cell);
    bInk |= Ink(a, row, x + 3 * cell, x + 4 * cell);
  }
  EXPECT_TRUE(aInk && bInk);
}

TEST(EngineApp, NewSettingsBeforeAndDuringTheDocument) {
  g = FakeDriver{};
  std::string reason;
  auto dc = Open(&reason);
  ASSERT_TRUE(dc) << reason;
  EXPECT_EQ(dc->orientation(), 1);
  EXPECT_EQ(dc->geometry().width, kWidth);
  // Before the document: a context of its own, no reset.
  ASSERT_TRUE(dc->ChangeSettings(Record(2), &reason)) << reason;
  EXPECT_EQ(dc->orientation(), 2);
  EXPECT_EQ(dc->geometry().width, kHeight);
  EXPECT_EQ(g.resets, 0);
  ASSERT_TRUE(dc->StartDoc(&reason)) << reason;
  // During it: DrvResetPDEV, and the document goes on on the new surface.
  ASSERT_TRUE(dc->ChangeSettings(Record(1), &reason)) << reason;
  EXPECT_EQ(g.resets, 1);
  EXPECT_EQ(g.startDocs, 2);
  EXPECT_EQ(dc->geometry().width, kWidth);
  Sheets doc;
  ASSERT_TRUE(dc->PlayPage(doc, Sheets::kPicture, "sheets", &reason)) << reason;
  EXPECT_TRUE(dc->EndDoc(&reason));
  EXPECT_EQ(g.endDocFlags, 0u);
  dc.reset();
  EngDeletePalette(g.palette);
}

TEST(EngineApp, ACancelOrADriverThatNeverEndsThePageStopsItAndAbortsTheDocument) {
  struct Case {
    bool cancel;
    bool endless;
    const char* reason;
  } cases[] = {{true, false, "the job was cancelled"}, {false, true, "the driver did not end the page"}};
  for (const Case& c : cases) {
    g = FakeDriver{};
    g.endless = c.endless;
    std::string reason;
    auto dc = Open(&reason, [&] { return c.cancel; });
    ASSERT_TRUE(dc) << reason;
    ASSERT_TRUE(dc->StartDoc(&reason));
    Sheets doc;
    EXPECT_FALSE(dc->PlayPage(doc, Sheets::kText, "sheets", &reason));
    EXPECT_EQ(reason, c.reason);
    EXPECT_TRUE(g.pages.empty());
    dc.reset();
    EXPECT_EQ(g.endDocFlags, ED_ABORTDOC) << "a document left open ends as aborted";
    EngDeletePalette(g.palette);
  }
}

TEST(EngineApp, DocumentEventsComeBeforeTheDocumentAndEachPageAndTheirContextReachesTheDriver) {
  g = FakeDriver{};
  std::vector<int> events;
  std::vector<int> answers;
  engineapp::Target target;
  target.printer = "fake";
  target.document = "sheets";
  target.documentEvent = [&](int event, HDC dc) {
    events.push_back(event * 10 + g.startDocs);  // the driver's document not started yet at 5
    ULONGLONG handle = reinterpret_cast<ULONG_PTR>(dc);
    answers.push_back(ExtEscape(dc, 6001, sizeof handle, reinterpret_cast<LPCSTR>(&handle), 0, nullptr));
  };
  std::string reason;
  auto dc = engineapp::DeviceContext::Open(kDriver, std::move(target), Record(), &reason);
  ASSERT_TRUE(dc) << reason;
  ASSERT_TRUE(dc->StartDoc(&reason));
  Sheets doc;
  ASSERT_TRUE(dc->PlayPage(doc, Sheets::kText, "sheets", &reason)) << reason;
  ASSERT_TRUE(dc->PlayPage(doc, Sheets::kText, "sheets", &reason)) << reason;
  ASSERT_TRUE(dc->EndDoc(&reason));
  dc.reset();
  EXPECT_EQ(events, (std::vector<int>{50, 61, 61}));
  EXPECT_EQ(answers, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(g.escapes, (std::vector<ULONG>{6001, 6001, 6001}));
  EngDeletePalette(g.palette);
}

TEST(EngineApp, ADriverWithoutThePageHooksIsRefused) {
  DRVENABLEDATA partial{DDI_DRIVER_VERSION_NT5, 4, const_cast<DRVFN*>(kHooks)};
  engineapp::Target target;
  std::string reason;
  EXPECT_FALSE(engineapp::DeviceContext::Open(partial, target, Record(), &reason));
  EXPECT_EQ(reason, "the driver's hook table lacks a document or page hook");
}

}  // namespace
