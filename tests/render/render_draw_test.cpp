// rendrv's drawing surface and hooks as the engine drives them: a page of
// text, strokes, pattern fills and halftoned pictures drawn band by band in
// three band heights equals the page drawn at once; the twin-colour brush
// classes and surfaces; the pattern fill's ROP table; the fixed patterns;
// the escapes; a colour source past its bitmap's edge.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <cstring>
#include <vector>

#include <plat/engine.h>
#include <plat/jobsink.h>
#include <render/flow.h>
#include <win/winspool_jobs.h>

#include "../engine/engine_golden.h"
#include "../../render/core/src/draw.h"
#include "driver_fixture.h"

namespace {

constexpr LONG kW = 1024;  // page width of the tests (pixels, a multiple of 32)
// No band height used below divides 480, so the page ends in a short band: 32 lines for bands of
// 64, 80 for 100 and 9 for 157.
constexpr LONG kH = 480;

// POINTFIX counts sixteenths of a pixel, so 1.5 becomes 24. lround rounds to the nearest unit on
// both sides of zero, which matters because points above a band have negative coordinates.
POINTFIX Fx(double x, double y) {
  return {static_cast<LONG>(std::lround(x * 16)), static_cast<LONG>(std::lround(y * 16))};
}

// A device context with an engine device and its drawing surface.
class Drawing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the driver's context supplies the record, caps and info, the engine
    // device is made from the driver's hook table, and then each side is told of the other.
    // Surfaces are created later, through Enable.
    printer_ = drvfix::InstallPrinter(u"Draw");
    dm_ = drvfix::DefaultRecord(u"Draw");
    ctx_ = drvfix::Enable(printer_, &dm_, u"Draw");
    ASSERT_TRUE(ctx_.pdev);
    pdev_ = ctx_.pdev.get();
    hdev_ = plat::EngCreateDevice(Drv_HookTable(), DRV_HOOK_COUNT);
    plat::EngSetDeviceInfo(hdev_, reinterpret_cast<DHPDEV>(pdev_), &ctx_.caps, &ctx_.info);
    DrvCompletePDEV(reinterpret_cast<DHPDEV>(pdev_), hdev_);
  }
  void TearDown() override {
    // Takes things down in the reverse order. The surface goes first because releasing it still
    // needs the PDEV, and the printer handle is closed last.
    Disable();
    ctx_.pdev.reset();
    plat::EngDeleteDevice(hdev_);
    if (printer_) ClosePrinter(printer_);
  }
  // A surface of kW x bandLines bands (1 bit unless said otherwise).
  SURFOBJ* Enable(LONG bandLines, bool banding) {
    // A test may call Enable several times, so the earlier surface and its band memory are
    // released first. Pointers into the old band are invalid from here on.
    Disable();
    pdev_->PG_Cross = kW;
    // Replaces the geometry derived from the paper with the test's own. At 1 bit a line is 1024 /
    // 8 = 128 bytes, and a band of 64 lines takes 8192.
    pdev_->stripeBytes = static_cast<DWORD>(kW * PDEV_BitsPerPixel(pdev_->epType) / 8);
    pdev_->PG_Down = static_cast<DWORD>(bandLines);
    pdev_->bandBufSz = pdev_->stripeBytes * pdev_->PG_Down;
    pdev_->NoBanding = banding ? 0 : 1;
    pdev_->BandOrgX = pdev_->BandOrgY = 0;
    hsurf_ = DrvEnableSurface(reinterpret_cast<DHPDEV>(pdev_));
    if (!hsurf_) return nullptr;
    dev_ = EngLockSurface(hsurf_);
    return dev_;
  }
  void Disable() {
    // Unlocks before the surface is released and clears both handles, so a second call does
    // nothing. Enable and TearDown rely on that.
    if (dev_) EngUnlockSurface(dev_);
    dev_ = nullptr;
    if (hsurf_) DrvDisableSurface(reinterpret_cast<DHPDEV>(pdev_));
    hsurf_ = nullptr;
  }
  // Pixel of the band (1 = white).
  int Band(LONG x, LONG y, SURFOBJ* band = nullptr) const {
    // Without a surface argument the main band is read; tests of twin colour pass the second one.
    // Coordinates count from the band's first line, not the page's.
    SURFOBJ* s = band ? band : pdev_->psurf;
    const BYTE* line = static_cast<const BYTE*>(s->pvScan0) + static_cast<std::ptrdiff_t>(y) * s->lDelta;
    // The leftmost pixel is the highest bit of its byte: x = 10 is bit 5 of byte 1. This holds for
    // 1-bit bands only.
    return (line[x / 8] >> (7 - x % 8)) & 1;
  }

  HANDLE printer_ = nullptr;
  DriverDevmode dm_{};
  drvfix::Context ctx_;
  PDEV* pdev_ = nullptr;
  HDEV hdev_ = nullptr;
  HSURF hsurf_ = nullptr;
  SURFOBJ* dev_ = nullptr;
};

// ---- the page drawn in bands --------------------------------------------------

// Objects of the test page that do not depend on the band.
struct PageObjects {
  // The same font, picture and pattern serve each band and the whole page, so a difference between
  // them can only come from the way the bands are drawn.
  FONTOBJ* font = nullptr;
  enginetest::Bitmap picture{160, 120, BMF_24BPP};
  enginetest::Bitmap pattern{8, 8, BMF_1BPP};
  HPALETTE patternPal = nullptr;
  PageObjects() {
    LOGFONTW lf{};
    lf.lfHeight = -56;
    const char* face = "DejaVu Sans";
    // The name is plain ASCII, so widening each character is enough, and the zeroed LOGFONTW
    // supplies the terminator.
    for (int i = 0; face[i]; ++i) lf.lfFaceName[i] = static_cast<WCHAR>(face[i]);
    font = plat::EngCreateFont(&lf, 600);
    for (LONG y = 0; y < 120; ++y) {
      for (LONG x = 0; x < 160; ++x) {
        // Red runs over the width and green over the height from 0 to 255, with blue as their
        // mean, so the halftone meets many levels in both directions.
        ULONG r = static_cast<ULONG>(x * 255 / 159), g = static_cast<ULONG>(y * 255 / 119);
        picture.Set(x, y, (r << 16) | (g << 8) | ((r + g) / 2));
      }
    }
    // A diagonal cross, highest bit on the left. Its bits are palette indexes, and index 1 is
    // white in the palette made below, so the cross itself is white on black.
    const BYTE rows[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
    for (LONG y = 0; y < 8; ++y) {
      for (LONG x = 0; x < 8; ++x) pattern.Set(x, y, (rows[y] >> (7 - x)) & 1);
    }
    const ULONG bw[2] = {0x000000, 0xFFFFFF};
    patternPal = EngCreatePalette(PAL_INDEXED, 2, bw, 0, 0, 0);
  }
  ~PageObjects() {
    plat::EngDeleteFont(font);
    EngDeletePalette(patternPal);
  }
};

// Draws the page's part that falls on the band starting at page line y0 and
// holding lines lines, through the hooks, as the engine would: coordinates
// moved by the band's origin, everything clipped to the band.
void DrawPage(PDEV* pdev, SURFOBJ* dev, PageObjects& o, LONG y0, LONG lines) {
  // The hooks get coordinates relative to the band, so this origin is what ties patterns and
  // halftone cells to the page. It has to be set before the first hook is called, or their phase
  // would start anew at each seam.
  pdev->BandOrgX = 0;
  pdev->BandOrgY = static_cast<DWORD>(y0);
  CLIPOBJ* clip = EngCreateClip();
  RECTL band{0, 0, kW, lines};
  plat::EngSetClipRects(clip, &band, 1);
  auto at = [y0](double x, double y) { return Fx(x, y - y0); };

  // Text with an underline, across the first band seams.
  const std::u16string text = u"Band seams: Quorlen 0123";
  STROBJ* str = plat::EngCreateString(o.font, text.data(), static_cast<ULONG>(text.size()), {24, 70 - y0}, nullptr);
  RECTL extra[2] = {{24, 76 - y0, 700, 80 - y0}, {0, 0, 0, 0}};
  BRUSHOBJ* black = plat::EngCreateSolidBrush(0, dev, nullptr);
  POINTL textOrg{0, 0};
  EXPECT_TRUE(DrvTextOut(dev, str, o.font, clip, extra, nullptr, black, nullptr, &textOrg, R2_COPYPEN | (R2_COPYPEN << 8)));
  plat::EngDeleteString(str);

  // A wide zigzag and a dashed cosmetic line.
  PATHOBJ* zig = EngCreatePath();
  PATHOBJ_bMoveTo(zig, at(30, 120));
  POINTFIX pts[4] = {at(120, 440), at(210, 110), at(300, 430), at(390, 130)};
  PATHOBJ_bPolyLineTo(zig, pts, 4);
  LINEATTRS wide{};
  wide.fl = LA_GEOMETRIC;
  wide.iJoin = JOIN_MITER;
  wide.iEndCap = ENDCAP_SQUARE;
  wide.elWidth.e = 9;
  wide.eMiterLimit = 4;
  EXPECT_TRUE(DrvStrokePath(dev, zig, clip, nullptr, black, nullptr, &wide, R2_COPYPEN));
  EngDeletePath(zig);
  PATHOBJ* dash = EngCreatePath();
  PATHOBJ_bMoveTo(dash, at(20, 100));
  // The line is passed from its true start on each band, never cut at the seam, so the dash
  // pattern has advanced by the same amount wherever a band begins.
  POINTFIX dashEnd = at(1000, 470);
  PATHOBJ_bPolyLineTo(dash, &dashEnd, 1);
  // A cosmetic line takes its dash lengths as integers in pixels, 12 on and 5 off, through the l
  // member, while the geometric line above gives its width as a float through e.
  FLOAT_LONG style[2];
  style[0].l = 12;
  style[1].l = 5;
  LINEATTRS cosmetic{};
  cosmetic.fl = LA_STYLED;
  cosmetic.cstyle = 2;
  cosmetic.pstyle = style;
  EXPECT_TRUE(DrvStrokePath(dev, dash, clip, nullptr, black, nullptr, &cosmetic, R2_COPYPEN));
  EngDeletePath(dash);

  // Pattern fills: a bitmap pattern (realized by the driver) with a brush
  // origin, a hatch merged over it, and a filled star.
  BRUSHOBJ* pat = plat::EngCreatePatternBrush(o.pattern.so(), o.patternPal, 6, dev, nullptr);
  RECTL fill{420, 150 - y0, 700, 420 - y0};
  // Unlike the rectangles, the brush origin is not moved by y0. The driver has to combine it with
  // BandOrgY to keep the pattern in place on the page.
  POINTL org{3, 5};
  EXPECT_TRUE(DrvBitBlt(dev, nullptr, nullptr, clip, nullptr, &fill, nullptr, nullptr, pat, &org, 0xF0F0));
  BRUSHOBJ* hatch = plat::EngCreateHatchBrush(HS_DIAGCROSS, 0x000000, 0xFFFFFF, dev, nullptr);
  RECTL over{560, 200 - y0, 760, 460 - y0};
  // 0xA0A0 is destination AND pattern. With black as 0 the result is black where either one is, so
  // the hatch adds its ink to the pattern already there.
  EXPECT_TRUE(DrvBitBlt(dev, nullptr, nullptr, clip, nullptr, &over, nullptr, nullptr, hatch, nullptr, 0xA0A0));
  PATHOBJ* star = EngCreatePath();
  std::vector<POINTFIX> sp;
  for (int i = 0; i < 5; ++i) {
    // Steps of 144 degrees join every second corner of a pentagon, starting at the top, and the
    // outline crosses itself. Winding mode fills the middle too, where alternate mode would leave
    // it empty.
    double a = -M_PI / 2 + i * 4 * M_PI / 5;
    sp.push_back(at(880 + 100 * std::cos(a), 150 + 100 * std::sin(a)));
  }
  PATHOBJ_bMoveTo(star, sp[0]);
  PATHOBJ_bPolyLineTo(star, sp.data() + 1, 4);
  PATHOBJ_bCloseFigure(star);
  EXPECT_TRUE(DrvFillPath(dev, star, clip, hatch, nullptr, R2_COPYPEN, FP_WINDINGMODE));
  EngDeletePath(star);

  // A colour picture halftoned twice: stretched, and copied.
  RECTL to{720, 260 - y0, 1020, 470 - y0};
  RECTL from{0, 0, 160, 120};
  EXPECT_TRUE(DrvStretchBlt(dev, o.picture.so(), nullptr, clip, nullptr, nullptr, nullptr, &to, &from, nullptr,
                            COLORONCOLOR));
  // The same size as the picture, so this one is halftoned without scaling.
  RECTL copyTo{40, 330 - y0, 200, 450 - y0};
  POINTL src0{0, 0};
  EXPECT_TRUE(DrvCopyBits(dev, o.picture.so(), clip, nullptr, &copyTo, &src0));

  // The brushes were made for this surface, so they are deleted with the band's drawing and not
  // kept for the next one.
  plat::EngDeleteBrush(pat);
  plat::EngDeleteBrush(hatch);
  plat::EngDeleteBrush(black);
  EngDeleteClip(clip);
}

TEST_F(Drawing, BandsOfThreeHeightsMatchTheWholePage) {
  PageObjects objects;
  ASSERT_NE(objects.font, nullptr);
  SURFOBJ* dev = Enable(kH, false);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->iType, STYPE_DEVICE);
  DrawPage(pdev_, dev, objects, 0, kH);
  const size_t stripe = pdev_->stripeBytes;
  // Copied out because the next call of Enable releases this band memory.
  std::vector<BYTE> whole(pdev_->pBandBufMem, pdev_->pBandBufMem + stripe * kH);
  EXPECT_TRUE(enginetest::MatchesGolden(pdev_->psurf, nullptr, "band_page"));

  // The halftone cell at 600 dpi is 128 lines high. Bands of 64 meet it at regular places, while
  // 100 and 157 put the seams at changing lines of the cell.
  for (LONG h : {64, 100, 157}) {
    SCOPED_TRACE(h);
    dev = Enable(h, true);
    ASSERT_NE(dev, nullptr);
    // Starts as all black, so a stretch of the page that no band was copied to stands out against
    // the white of the reference.
    std::vector<BYTE> page(stripe * kH, 0);
    for (LONG y = 0; y < kH; y += h) {
      LONG lines = std::min(h, kH - y);
      // One surface serves all bands of a height, so the ink of the previous band has to be
      // cleared here. The driver whitens the memory only when the surface is made.
      std::memset(pdev_->pBandBufMem, 0xFF, pdev_->bandBufSz);
      DrawPage(pdev_, dev, objects, y, lines);
      // Takes just the lines that belong to the page; the last band's buffer is larger than what
      // is left of it.
      std::memcpy(page.data() + stripe * y, pdev_->pBandBufMem, stripe * lines);
    }
    // Compared line by line, so a failure names the first page line that differs, which can be set
    // against the seams.
    for (LONG y = 0; y < kH; ++y) {
      ASSERT_EQ(std::memcmp(page.data() + stripe * y, whole.data() + stripe * y, stripe), 0)
          << "line " << y << " differs in bands of " << h;
    }
  }
}

// ---- surfaces, brush classes and twin colour ------------------------------------------

TEST_F(Drawing, SurfaceLifecycle) {
  SURFOBJ* dev = Enable(64, true);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(pdev_->pBandBufMem[0], 0xFF) << "band memory starts white";
  // The surface was enabled with banding, and the page buffer comes with it.
  EXPECT_NE(pdev_->pPageBuf, nullptr);
  EXPECT_EQ(pdev_->psurfTwin, nullptr) << "no twin band without twin colour";
  Disable();
  EXPECT_EQ(pdev_->pBandBufMem, nullptr);
  EXPECT_EQ(pdev_->psurf, nullptr);
  EXPECT_EQ(pdev_->pPageBuf, nullptr);
  DrvDisableSurface(reinterpret_cast<DHPDEV>(pdev_));  // a second call is harmless
  // A line takes 128 bytes here, so 64 lines need 8192. Enabling must be refused, and the check
  // below shows that no band memory is left behind.
  pdev_->bandBufSz = 16;                                 // less than a band needs
  pdev_->PG_Down = 64;
  EXPECT_EQ(DrvEnableSurface(reinterpret_cast<DHPDEV>(pdev_)), nullptr);
  EXPECT_EQ(pdev_->pBandBufMem, nullptr);
  PDEV broken{};
  EXPECT_EQ(DrvEnableSurface(reinterpret_cast<DHPDEV>(&broken)), nullptr);
  EXPECT_FALSE(DrvPaint(nullptr, nullptr, nullptr, nullptr, R2_COPYPEN)) << "no device record";
}

TEST_F(Drawing, TwinColourBrushClassesAndSurfaces) {
  // Set before Enable, because the twin band is created together with the surface.
  pdev_->TwinColor = 1;
  pdev_->TwinColorDiff = 30;
  dm_.pdm.QualityMode = 0;
  pdev_->dm.pdm.QualityMode = 0;
  SURFOBJ* dev = Enable(64, true);
  ASSERT_NE(dev, nullptr);
  ASSERT_NE(pdev_->psurfTwin, nullptr);
  // Colours hold red in the lowest byte. With a difference limit of 30, 0x6464C8 has red 200
  // against 100 and is class 1, while 0x646478 (120 against 100) stays 0. 0x1E1E3C lies exactly 30
  // apart and is still 0, so the limit must be exceeded. White has class 2.
  struct Case {
    ULONG rgb;
    int cls;
  } cases[] = {{0x6464C8, 1}, {0x646478, 0}, {0xFFFFFF, 2}, {0x000000, 0}, {0x1E1E3C, 0}};
  for (const Case& c : cases) {
    BRUSHOBJ* b = plat::EngCreateSolidBrush(c.rgb, dev, nullptr);
    EXPECT_EQ(CheckBrushColor(b, pdev_), c.cls) << std::hex << c.rgb;
    plat::EngDeleteBrush(b);
  }
  EXPECT_EQ(CheckBrushColor(nullptr, pdev_), 0);

  BRUSHOBJ* red = plat::EngCreateSolidBrush(0x0000E0, dev, nullptr);
  BRUSHOBJ* ink = plat::EngCreateSolidBrush(0x000000, dev, nullptr);
  RECTL r{10, 10, 40, 20};
  // Red and black fill the same box one after the other. The twin band must keep its ink
  // afterwards, so a black fill does not wipe the red beneath it.
  ASSERT_TRUE(DrvBitBlt(dev, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, red, nullptr, 0xF0F0));
  ASSERT_TRUE(DrvBitBlt(dev, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, ink, nullptr, 0xF0F0));
  EXPECT_EQ(Band(20, 15, pdev_->psurfTwin), 0) << "red lands on the twin band";
  EXPECT_EQ(Band(20, 15), 0) << "black on the band";
  RECTL wide{0, 0, 100, 30};
  // The main band is cleared and the black box drawn again, while the twin band keeps its red.
  // Both planes thus carry ink at the tested pixel before the white text.
  std::memset(pdev_->pBandBufMem, 0xFF, pdev_->bandBufSz);
  ASSERT_TRUE(DrvBitBlt(dev, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, ink, nullptr, 0xF0F0));
  // White text over black and red clears both planes.
  BRUSHOBJ* white = plat::EngCreateSolidBrush(0xFFFFFF, dev, nullptr);
  LOGFONTW lf{};
  lf.lfHeight = -30;
  FONTOBJ* font = plat::EngCreateFont(&lf, 600);
  // U+2588 is the full block. Together with the white opaque rectangle it covers the tested pixel,
  // so no letter shape has to be known.
  STROBJ* s = plat::EngCreateString(font, u"\u2588", 1, {12, 25}, nullptr);
  ASSERT_TRUE(DrvTextOut(dev, s, font, nullptr, nullptr, &wide, white, white, nullptr, R2_COPYPEN));
  EXPECT_EQ(Band(20, 15), 1);
  EXPECT_EQ(Band(20, 15, pdev_->psurfTwin), 1);
  plat::EngDeleteString(s);
  plat::EngDeleteFont(font);
  for (BRUSHOBJ* b : {red, ink, white}) plat::EngDeleteBrush(b);
}

TEST_F(Drawing, StrokesOnTheClipsEdgesStayVisible) {
  SURFOBJ* dev = Enable(64, true);
  ASSERT_NE(dev, nullptr);
  BRUSHOBJ* black = plat::EngCreateSolidBrush(0, dev, nullptr);
  CLIPOBJ* clip = EngCreateClip();
  RECTL box{10, 10, 50, 40};
  plat::EngSetClipRects(clip, &box, 1);
  PATHOBJ* frame = EngCreatePath();
  PATHOBJ_bMoveTo(frame, Fx(10, 10));
  // The right and bottom sides lie exactly on x = 50 and y = 40, which the clip excludes. Clipped
  // strictly, the frame would lose two of its four sides.
  POINTFIX corners[3] = {Fx(50, 10), Fx(50, 40), Fx(10, 40)};
  PATHOBJ_bPolyLineTo(frame, corners, 3);
  PATHOBJ_bCloseFigure(frame);
  LINEATTRS la{};
  ASSERT_TRUE(DrvStrokePath(dev, frame, clip, nullptr, black, nullptr, &la, R2_COPYPEN));
  EXPECT_EQ(Band(30, 10), 0) << "top edge";
  EXPECT_EQ(Band(50, 25), 0) << "the right edge, one pixel past the clip, is drawn";
  EXPECT_EQ(Band(30, 40), 0) << "and the bottom edge";
  EXPECT_EQ(clip->rclBounds.right, 50) << "the caller's clip is left as it was";
  // A path inside the clip gets no widening.
  std::memset(pdev_->pBandBufMem, 0xFF, pdev_->bandBufSz);
  PATHOBJ* inner = EngCreatePath();
  PATHOBJ_bMoveTo(inner, Fx(20, 20));
  // This line starts inside the clip and runs 10 pixels past its right edge, so it has to stop at
  // the edge: pixel 49 is inked and pixel 50 is not.
  POINTFIX far = Fx(60, 20);
  PATHOBJ_bPolyLineTo(inner, &far, 1);
  ASSERT_TRUE(DrvStrokePath(dev, inner, clip, nullptr, black, nullptr, &la, R2_COPYPEN));
  EXPECT_EQ(Band(49, 20), 0);
  EXPECT_EQ(Band(50, 20), 1);
  EngDeletePath(frame);
  EngDeletePath(inner);
  EngDeleteClip(clip);
  plat::EngDeleteBrush(black);
}

// ---- colour sources -------------------------------------------------------------------

TEST_F(Drawing, ColourSourcePastTheBitmapEdgeShortensTheDestination) {
  SURFOBJ* dev = Enable(64, true);
  ASSERT_NE(dev, nullptr);
  enginetest::Bitmap src(100, 40, BMF_24BPP);
  src.Fill(0x000000);
  RECTL to{200, 5, 260, 35};
  POINTL at{50, 0};  // 60 wide from x 50: 10 past the right edge
  ASSERT_TRUE(DrvCopyBits(dev, src.so(), nullptr, nullptr, &to, &at));
  // From x = 50 the source has 50 columns left, so the 60-wide destination starting at 200 ends
  // before 250.
  EXPECT_EQ(Band(249, 20), 0);
  EXPECT_EQ(Band(250, 20), 1) << "the destination is 10 pixels narrower";
  RECTL to2{300, 5, 360, 35};
  // A plain source copy through DrvBitBlt must shorten the destination as DrvCopyBits does: 300 +
  // 50 = 350.
  ASSERT_TRUE(DrvBitBlt(dev, src.so(), nullptr, nullptr, nullptr, &to2, &at, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_EQ(Band(349, 20), 0);
  EXPECT_EQ(Band(350, 20), 1);
  // Another ROP goes through the temporary device bitmap: source inverted.
  RECTL to3{400, 5, 460, 35};
  // 0x3333 writes the inverted source, so the black bitmap comes out white.
  ASSERT_TRUE(DrvBitBlt(dev, src.so(), nullptr, nullptr, nullptr, &to3, &at, nullptr, nullptr, nullptr, 0x3333));
  EXPECT_EQ(Band(420, 20), 1);
  // The detour through a temporary bitmap must leave the device surface in its own format.
  EXPECT_EQ(dev->iBitmapFormat, BMF_1BPP);
}

// ---- the pattern fill and the fixed patterns ---------------------------------------------

TEST_F(Drawing, PatternFillRopTable) {
  SURFOBJ* dev = Enable(96, true);
  ASSERT_NE(dev, nullptr);
  // Background: vertical stripes 8 wide; the pattern: a diagonal cross.
  for (DWORD i = 0; i < pdev_->bandBufSz; ++i) pdev_->pBandBufMem[i] = 0xF0;
  BRUSHOBJ* hatch = plat::EngCreateHatchBrush(HS_DIAGCROSS, 0x000000, 0xFFFFFF, dev, nullptr);
  const ROP4 rops[] = {0xF0F0, 0x0F0F, 0xFAFA, 0xAFAF, 0x5F5F, 0xF5F5,
                       0x5A5A, 0x0505, 0x5050, 0xA0A0, 0x0A0A, 0xA5A5};
  for (int i = 0; i < 12; ++i) {
    // The tiles start at x = 11, 91, 171 and so on, 3 pixels into a byte, and are 70 wide. Both
    // sides therefore end within a byte, where the fill has to keep the neighbouring pixels.
    RECTL r{8 + i * 80 + 3, 8, 8 + i * 80 + 73, 88};
    ASSERT_TRUE(DrvBitBlt(dev, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, hatch, nullptr, rops[i]));
  }
  // Outside the table nothing is drawn, yet the call succeeds.
  RECTL none{0, 90, 64, 96};
  ASSERT_TRUE(DrvBitBlt(dev, nullptr, nullptr, nullptr, nullptr, &none, nullptr, nullptr, hatch, nullptr, 0xB8B8));
  EXPECT_EQ(pdev_->pBandBufMem[pdev_->stripeBytes * 92], 0xF0);
  // Each tile holds the operation on the destination and pattern bits.
  const RBRUSH* rb = static_cast<const RBRUSH*>(BRUSHOBJ_pvGetRbrush(hatch));
  ASSERT_NE(rb, nullptr);
  // The realized pattern is stored in 32-bit words with the leftmost pixel in the highest bit, and
  // it repeats: with cx 32, x = 33 reads bit 30 of the first word.
  auto patBit = [rb](LONG x, LONG y) { return static_cast<int>((rb->bits[(y % rb->cy) * (rb->cx / 32) + (x % rb->cx) / 32] >> (31 - x % 32)) & 1); };
  // Reads the result from the ROP code itself: bit p * 4 + d, with the source taken as 0. For
  // 0xA0A0 white on white is bit 5, which is 1, and a white destination under black pattern is bit
  // 1, which is 0.
  auto ref = [](ROP4 rop, int d, int p) { return (rop >> (p * 4 + d)) & 1; };
  for (int i = 0; i < 12; ++i) {
    // Steps of 7 and 5 share no factor with the 8-pixel background, so the samples fall on
    // different phases without testing all pixels.
    for (LONG y = 8; y < 88; y += 7) {
      for (LONG x = 8 + i * 80 + 3; x < 8 + i * 80 + 73; x += 5) {
        // The background byte 0xF0 has four white pixels followed by four black ones, so x / 4
        // being even means white.
        int d = ((x / 4) & 1) ? 0 : 1;
        ASSERT_EQ(Band(x, y), ref(rops[i], d, patBit(x, y))) << std::hex << rops[i] << " at " << std::dec << x << "," << y;
      }
    }
  }
  EXPECT_TRUE(enginetest::MatchesGolden(pdev_->psurf, nullptr, "pattern_rops"));
  plat::EngDeleteBrush(hatch);
}

TEST_F(Drawing, PatternFillCachesComplexClips) {
  SURFOBJ* dev = Enable(64, true);
  ASSERT_NE(dev, nullptr);
  BRUSHOBJ* hatch = plat::EngCreateHatchBrush(HS_CROSS, 0x000000, 0xFFFFFF, dev, nullptr);
  CLIPOBJ* clip = EngCreateClip();
  RECTL parts[2] = {{0, 0, 50, 30}, {100, 20, 200, 60}};
  plat::EngSetClipRects(clip, parts, 2);
  RECTL all{0, 0, kW, 64};
  ASSERT_TRUE(DrvBitBlt(dev, nullptr, nullptr, clip, nullptr, &all, nullptr, nullptr, hatch, nullptr, 0x0F0F));
  // The clip's rectangles are kept in the PDEV together with the clip's iUniq, which tells whether
  // the kept list belongs to the clip at hand.
  EXPECT_EQ(pdev_->patClipUniq, clip->iUniq);
  EXPECT_GE(pdev_->patClipCount, 2u);
  int inked = 0;
  for (LONG y = 0; y < 64; ++y) {
    for (LONG x = 0; x < 300; ++x) {
      bool inside = (x < 50 && y < 30) || (x >= 100 && x < 200 && y >= 20);
      if (!inside) {
        ASSERT_EQ(Band(x, y), 1) << x << "," << y;
      }
      // Ink inside the parts is counted because a fill that drew nothing would satisfy the check
      // for white outside them.
      inked += inside && Band(x, y) == 0;
    }
  }
  EXPECT_GT(inked, 0);
  EngDeleteClip(clip);
  plat::EngDeleteBrush(hatch);
}

TEST(DrawPatterns, FixedPatternsAndThresholds) {
  // Hatches: every row and column of a horizontal or vertical hatch carries
  // ink in one line of width n / 8; diagonals cover n / 8 of each row.
  for (int n : {8, 16}) {
    for (ULONG h = 0; h <= HS_DIAGCROSS; ++h) {
      int total = 0;
      for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) total += Pat_HatchBit(h, n, x, y);
      }
      // Ink per hatch: a line is n / 8 wide; crossings share pixels.
      static const int kInk8[6] = {8, 8, 8, 8, 15, 16}, kInk16[6] = {32, 32, 32, 32, 60, 60};
      // At 8 a line is one pixel wide: a cross has 8 + 8 - 1 = 15, but the two diagonals of an
      // even square do not meet and keep 16. At 16 the lines are two wide and share 4 pixels, so
      // both crosses have 64 - 4 = 60.
      int want = n == 8 ? kInk8[h] : kInk16[h];
      EXPECT_EQ(total, want) << "hatch " << h << " at " << n;
    }
  }
  // Threshold matrices: each level from 1 to 255 turns a share of pixels
  // white that follows the grey, and white pixels of a level stay white at
  // every lighter level.
  for (int side : {16, 24}) {
    auto t = [side](int x, int y) { return side == 16 ? Pat_Threshold16(x, y) : Pat_Threshold24(x, y); };
    for (int g : {0, 32, 64, 128, 192, 255}) {
      int white = 0;
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) white += g >= std::max<int>(t(x, y), 1);
      }
      // For the side 16 and grey 128 about 128 of 256 pixels should be white, give or take 5. Grey
      // 0 allows a few as well, but the check below that thresholds are at least 1 rules them out.
      EXPECT_NEAR(white, g * side * side / 255, side * side / 64 + 1) << side << " grey " << g;
    }
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) EXPECT_GE(t(x, y), 1);
    }
  }
  // Recognised dithers and their 1200-dpi replacements keep their ink share.
  const BYTE grey50[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  // Differs from the 50 percent dither in a single bit of its last row, so a near match must not
  // be recognised.
  const BYTE other[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x54};
  EXPECT_EQ(Pat_RecognisedDither(grey50), 0);
  EXPECT_EQ(Pat_RecognisedDither(other), -1);
  const double ink[3] = {0.5, 0.25, 0.125};
  for (int i = 0; i < 3; ++i) {
    int white = 0;
    for (int y = 0; y < 32; ++y) white += __builtin_popcount(Pat_Replacement1200(i, y));
    // The replacement is 32 x 32 with set bits for white, so 512 set bits of 1024 mean an ink
    // share of 0.5. The tolerance is about 20 pixels.
    EXPECT_NEAR(1.0 - white / 1024.0, ink[i], 0.02) << i;
  }

  // Pictures of the patterns for the documentation.
  enginetest::Bitmap sheet(6 * 40 + 3 * 40 + 2 * 100, 100, BMF_8BPP);
  sheet.Fill(255);
  for (ULONG h = 0; h <= HS_DIAGCROSS; ++h) {
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) sheet.Set(4 + static_cast<LONG>(h) * 40 + x, 4 + y, Pat_HatchBit(h, 8, x % 8, y % 8) ? 0 : 255);
      for (int x = 0; x < 32; ++x) sheet.Set(4 + static_cast<LONG>(h) * 40 + x, 44 + y, Pat_HatchBit(h, 16, x % 16, y % 16) ? 0 : 255);
    }
  }
  // Two rows of each recognised dither, with ink as zero bits: 8 of 16, 4 of 16 and 2 of 16, the
  // same shares as in ink above.
  const BYTE sources[3][2] = {{0xAA, 0x55}, {0x77, 0xDD}, {0xEE, 0xFF}};
  for (int i = 0; i < 3; ++i) {
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        sheet.Set(244 + i * 40 + x, 4 + y, ((Pat_Replacement1200(i, y) >> (31 - x)) & 1) ? 255 : 0);
        // Each source pixel is drawn 4 x 4, so the original under the replacement appears at the
        // size it has at 1200 dpi.
        sheet.Set(244 + i * 40 + x, 44 + y, ((sources[i][(y / 4) % 2] >> (7 - (x / 4) % 8)) & 1) ? 255 : 0);
      }
    }
  }
  for (int y = 0; y < 96; ++y) {
    for (int x = 0; x < 96; ++x) {
      // The matrices are enlarged 6 and 4 times, so one full period of each, 16 * 6 and 24 * 4,
      // fills a square of 96.
      sheet.Set(364 + x, 2 + y, Pat_Threshold16(x / 6, y / 6));
      if (x < 96 && y < 96) sheet.Set(464 + x, 2 + y, Pat_Threshold24(x / 4, y / 4));
    }
  }
  EXPECT_TRUE(enginetest::MatchesGolden(sheet.so(), nullptr, "device_patterns"));
}

TEST_F(Drawing, RealizedBrushesPerResolution) {
  SURFOBJ* dev = Enable(32, true);
  ASSERT_NE(dev, nullptr);
  PageObjects o;
  struct Case {
    DWORD res;
    LONG side;
  } cases[] = {{300, 32}, {600, 32}, {1200, 32}};
  for (const Case& c : cases) {
    pdev_->resolutionID = c.res;
    // A new brush is made after each change of resolution, because the pattern is realized for the
    // resolution in the PDEV at that time.
    BRUSHOBJ* b = plat::EngCreatePatternBrush(o.pattern.so(), o.patternPal, 6, dev, nullptr);
    const auto* rb = static_cast<const RBRUSH*>(BRUSHOBJ_pvGetRbrush(b));
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->cx, c.side);
    // The 8-pixel pattern is enlarged 1, 2 or 4 times, so the 32-pixel realization holds four, two
    // or one repeats of it in each direction.
    int scale = c.res == 300 ? 1 : c.res == 600 ? 2 : 4;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        int want = (o.pattern.Get((x / scale) % 8, (y / scale) % 8)) & 1;
        ASSERT_EQ((rb->bits[y] >> (31 - x)) & 1, static_cast<DWORD>(want)) << c.res << " " << x << "," << y;
      }
    }
    plat::EngDeleteBrush(b);
  }
  // Two colours other than black and white at 1200 dpi: a 96 x 96 dither.
  const ULONG colours[2] = {0x0000FF, 0xC0C0C0};
  HPALETTE pal = EngCreatePalette(PAL_INDEXED, 2, colours, 0, 0, 0);
  // The PDEV is still at 1200 dpi from the last row of the loop, which this case depends on.
  BRUSHOBJ* b = plat::EngCreatePatternBrush(o.pattern.so(), pal, 6, dev, nullptr);
  const auto* rb = static_cast<const RBRUSH*>(BRUSHOBJ_pvGetRbrush(b));
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb->cx, 96);
  plat::EngDeleteBrush(b);
  EngDeletePalette(pal);
  // Refusals: a pattern not 8 wide.
  enginetest::Bitmap wide(16, 8, BMF_1BPP);
  BRUSHOBJ* w = plat::EngCreatePatternBrush(wide.so(), nullptr, 6, dev, nullptr);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(w), nullptr);
  plat::EngDeleteBrush(w);
}

// ---- escapes ------------------------------------------------------------------------------

TEST_F(Drawing, Escapes) {
  SURFOBJ* dev = Enable(32, true);
  ASSERT_NE(dev, nullptr);
  // Escape 8 asks whether another escape is supported: 17 is, 4 is not.
  ULONG ask = 17, out = 0;
  EXPECT_EQ(DrvEscape(dev, 8, 4, &ask, 0, nullptr), 1u);
  ask = 4;
  EXPECT_EQ(DrvEscape(dev, 8, 4, &ask, 0, nullptr), 0u);
  pdev_->cCopies = 2;
  // A count above 99 is cut to 99, stored in the PDEV and reported back through the output buffer.
  // Zero is refused below and leaves the stored count alone.
  ULONG copies = 150;
  EXPECT_EQ(DrvEscape(dev, 17, 4, &copies, 4, &out), 1u);
  EXPECT_EQ(pdev_->cCopies, 99u);
  EXPECT_EQ(out, 99u);
  copies = 0;
  EXPECT_EQ(DrvEscape(dev, 17, 4, &copies, 4, &out), 0u);
  EXPECT_EQ(pdev_->cCopies, 99u);
  // Pass-through bytes go straight into the spooler's job.
  DOC_INFO_1W doc{};
  std::u16string docName = u"passthrough";
  doc.pDocName = docName.data();
  // Pass-through data is written to the printer's current job, so a document has to be open on the
  // PDEV's own printer handle.
  DWORD job = StartDocPrinterW(pdev_->hPrinter, 1, reinterpret_cast<BYTE*>(&doc));
  ASSERT_NE(job, 0u);
  // The first two bytes are the length, low byte first, and the three data bytes follow. The call
  // answers with the number of data bytes, not the size of the buffer.
  const BYTE abc[5] = {0x03, 0x00, 0x41, 0x42, 0x43};
  EXPECT_EQ(DrvEscape(dev, 19, 5, const_cast<BYTE*>(abc), 0, nullptr), 3u);
  plat::SetWritePrinterHook([](DWORD, unsigned, DWORD) { return -1L; });
  EXPECT_EQ(DrvEscape(dev, 19, 5, const_cast<BYTE*>(abc), 0, nullptr), 0u) << "a failed write answers 0";
  // The hook has to be removed before the job is ended. The file then holds ABC once, since the
  // failed write added nothing.
  plat::SetWritePrinterHook(nullptr);
  ASSERT_TRUE(EndDocPrinter(pdev_->hPrinter));
  std::ifstream data(plat::JobDataPath(job), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "ABC");
  // Announces five bytes but brings three. The call must refuse it rather than read past the
  // buffer.
  const BYTE tooMany[5] = {0x05, 0x00, 0x41, 0x42, 0x43};
  SetLastError(0);
  EXPECT_EQ(DrvEscape(dev, 19, 5, const_cast<BYTE*>(tooMany), 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  // A length without data is a different error from a length that is too large, and callers can
  // tell them apart by GetLastError.
  const BYTE tiny[2] = {0x01, 0x00};
  EXPECT_EQ(DrvEscape(dev, 19, 2, const_cast<BYTE*>(tiny), 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  unsigned long long hdc = 0x1234567890ull;
  // Escape 6001 stores the 8-byte handle and still answers 0, so its return value does not say
  // whether it was taken.
  EXPECT_EQ(DrvEscape(dev, 6001, 8, &hdc, 0, nullptr), 0u);
  EXPECT_EQ(reinterpret_cast<unsigned long long>(pdev_->hOverlayDC), hdc);
  EXPECT_EQ(DrvEscape(dev, 4242, 0, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  EXPECT_EQ(DrvDitherColor(nullptr, 0, 0, nullptr), 2u);
  EXPECT_EQ(DrvGetGlyphMode(nullptr, nullptr), 1u);
}

}  // namespace
