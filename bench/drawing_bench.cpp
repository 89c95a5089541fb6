// rendrv's drawing hooks on a whole A4 page at 600 dpi in 1 bit: a page of
// about 4,000 glyphs through DrvTextOut and a page of filled paths through
// DrvFillPath, each next to the same page drawn by cairo alone into an A1
// surface (no anti-aliasing), so that the ratio can be read off one run.
#include <benchmark/benchmark.h>

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <plat/engine.h>
#include <plat/fonts.h>
#include <render/flow.h>

#include "../render/core/src/draw.h"

namespace {

constexpr LONG kWidth = 4960;   // PG_Cross: a multiple of 32
constexpr LONG kHeight = 7016;
constexpr int kLines = 80;
constexpr int kColumns = 50;

// A device context of rendrv with a whole-page 1-bit surface.
struct Device {
  PDEV* pdev = nullptr;
  HDEV hdev = nullptr;
  HSURF hsurf = nullptr;
  SURFOBJ* dev = nullptr;
  Device() {
    // PDEV is zero-filled by calloc, so every field not set below starts as 0 or null. The memory
    // belongs to this struct and goes back through free, not delete.
    pdev = static_cast<PDEV*>(std::calloc(1, sizeof(PDEV)));
    pdev->BeginID = PDEV_BEGIN_ID;
    pdev->EndID = PDEV_END_ID;
    pdev->size = sizeof(PDEV);
    pdev->epType = DEV_1BPP | DEV_PORTRAIT;
    pdev->PG_Cross = kWidth;
    pdev->PG_Down = kHeight;
    // A line is 4960 / 8 = 620 bytes with no remainder, and the band buffer covers the whole page:
    // 620 * 7016 = 4,349,920 bytes.
    pdev->stripeBytes = kWidth / 8;
    pdev->bandBufSz = pdev->stripeBytes * kHeight;
    pdev->NoBanding = 1;
    pdev->resolutionID = 600;
    hdev = plat::EngCreateDevice(Drv_HookTable(), DRV_HOOK_COUNT);
    // Links engine device and PDEV in both directions before DrvEnableSurface runs, since that
    // call is given nothing but the PDEV.
    plat::EngSetDeviceInfo(hdev, reinterpret_cast<DHPDEV>(pdev), nullptr, nullptr);
    pdev->hdev = hdev;
    hsurf = DrvEnableSurface(reinterpret_cast<DHPDEV>(pdev));
    dev = EngLockSurface(hsurf);
  }
  ~Device() {
    // Teardown runs in the reverse order of the constructor. The PDEV is freed last because
    // DrvDisableSurface still takes it.
    EngUnlockSurface(dev);
    DrvDisableSurface(reinterpret_cast<DHPDEV>(pdev));
    plat::EngDeleteDevice(hdev);
    std::free(pdev);
  }
  // Set bits are blank paper and the benchmarks draw with brush colour 0. The constructor doesn't
  // assign pBandBufMem itself, so this depends on the surface having been enabled.
  void Clear() { std::memset(pdev->pBandBufMem, 0xFF, pdev->bandBufSz); }
};

std::u16string LineText(int line) {
  static const char16_t* kWords = u"The quick brown fox jumps over the lazy dog; 0123456789 QUORLEN pages. ";
  std::u16string s;
  for (int i = 0; i < kColumns; ++i) s.push_back(kWords[(line * 7 + i) % 71]);
  return s;
}

LOGFONTW SansFont() {
  LOGFONTW lf{};
  lf.lfHeight = -70;  // about 8.4 points at 600 dpi
  const char* face = "DejaVu Sans";
  // Copies the ASCII name without its terminator; the zeroed structure supplies that.
  for (int i = 0; face[i]; ++i) lf.lfFaceName[i] = static_cast<WCHAR>(face[i]);
  return lf;
}

void BM_TextPage_DrvTextOut(benchmark::State& state) {
  Device d;
  LOGFONTW lf = SansFont();
  FONTOBJ* font = plat::EngCreateFont(&lf, 600);
  std::vector<STROBJ*> lines;
  for (int l = 0; l < kLines; ++l) {
    std::u16string t = LineText(l);
    // Strings are laid out before the timed loop, so only drawing them is measured. Lines are 84
    // pixels apart, and the last one is placed at y = 200 + 79 * 84 = 6836, still on the page.
    lines.push_back(plat::EngCreateString(font, t.data(), static_cast<ULONG>(t.size()), {240, 200 + l * 84}, nullptr));
  }
  BRUSHOBJ* black = plat::EngCreateSolidBrush(0, d.dev, nullptr);
  CLIPOBJ* clip = EngCreateClip();
  RECTL page{0, 0, kWidth, kHeight};
  plat::EngSetClipRects(clip, &page, 1);
  for (auto _ : state) {
    // Clearing counts towards the measured time, as the CLEAR paint does in the cairo version.
    d.Clear();
    for (STROBJ* s : lines) {
      // The mix carries the foreground operation in its low byte and the background operation in
      // the next one; both are a plain copy.
      DrvTextOut(d.dev, s, font, clip, nullptr, nullptr, black, nullptr, nullptr, R2_COPYPEN | (R2_COPYPEN << 8));
    }
    benchmark::DoNotOptimize(d.pdev->pBandBufMem[0]);
  }
  state.counters["glyphs"] = kLines * kColumns;
  for (STROBJ* s : lines) plat::EngDeleteString(s);
  plat::EngDeleteBrush(black);
  EngDeleteClip(clip);
  plat::EngDeleteFont(font);
}
BENCHMARK(BM_TextPage_DrvTextOut)->Unit(benchmark::kMillisecond);

// The same glyphs at the same positions, shown by cairo into an A1 page.
void BM_TextPage_CairoA1(benchmark::State& state) {
  LOGFONTW lf = SansFont();
  FONTOBJ* font = plat::EngCreateFont(&lf, 600);
  std::vector<std::vector<cairo_glyph_t>> glyphs;
  for (int l = 0; l < kLines; ++l) {
    std::u16string t = LineText(l);
    // The engine string is made just to read its glyph numbers and positions, so that cairo
    // repeats the same layout instead of doing its own.
    STROBJ* s = plat::EngCreateString(font, t.data(), static_cast<ULONG>(t.size()), {240, 200 + l * 84}, nullptr);
    std::vector<cairo_glyph_t> g;
    for (ULONG i = 0; i < s->cGlyphs; ++i) g.push_back({s->pgp[i].hg, static_cast<double>(s->pgp[i].ptl.x), static_cast<double>(s->pgp[i].ptl.y)});
    glyphs.push_back(std::move(g));
    plat::EngDeleteString(s);
  }
  plat::EngDeleteFont(font);
  // The glyph numbers are the engine's face's: cairo draws from its file.
  plat::FontFace found;
  plat::FindFont("DejaVu Sans", false, false, &found);
  FcPattern* pat = FcPatternCreate();
  // Naming the file and the face index pins the exact face. Glyph numbers have meaning only within
  // one face, so a substitute would show other characters.
  FcPatternAddString(pat, FC_FILE, reinterpret_cast<const FcChar8*>(found.file.c_str()));
  FcPatternAddInteger(pat, FC_INDEX, found.index);
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pat);
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_A1, kWidth, kHeight);
  cairo_t* cr = cairo_create(surf);
  cairo_set_font_face(cr, face);
  // Matches the lfHeight of -70 in SansFont, where a negative value gives the em height and not
  // the cell height.
  cairo_set_font_size(cr, 70);
  cairo_font_options_t* opt = cairo_font_options_create();
  cairo_font_options_set_antialias(opt, CAIRO_ANTIALIAS_NONE);
  cairo_set_font_options(cr, opt);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  for (auto _ : state) {
    // CLEAR zeroes the A1 surface, and OVER with cairo's default opaque black source then sets
    // bits. Ink is 1 here, the opposite of the Device bitmap.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (const auto& g : glyphs) cairo_show_glyphs(cr, g.data(), static_cast<int>(g.size()));
    // Cairo requires a flush before the pixel data is read directly.
    cairo_surface_flush(surf);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surf)[0]);
  }
  cairo_font_options_destroy(opt);
  cairo_destroy(cr);
  cairo_surface_destroy(surf);
  cairo_font_face_destroy(face);
  FcPatternDestroy(pat);
}
BENCHMARK(BM_TextPage_CairoA1)->Unit(benchmark::kMillisecond);

// 600 shapes over the page: stars, rectangles and Bézier circles.
struct Shape {
  std::vector<POINTFIX> pts;  // move, then lines or (for circles) Béziers
  bool curves = false;
};

std::vector<Shape> Shapes() {
  // The fixed seed gives both path benchmarks the same shapes, as long as the order of the random
  // draws below stays the same.
  std::mt19937 rng(7);
  // Centres keep 100 pixels from the edges but radii reach 160, so a shape may run up to 60 pixels
  // off the page.
  std::uniform_real_distribution<double> x(100, kWidth - 100), y(100, kHeight - 100), r(20, 160);
  std::vector<Shape> out;
  // Converts pixels to 28.4 fixed point, rounded to the nearest sixteenth: 100.5 becomes 1608.
  auto fx = [](double v) { return static_cast<LONG>(std::lround(v * 16)); };
  for (int i = 0; i < 600; ++i) {
    double cx = x(rng), cy = y(rng), rad = r(rng);
    Shape s;
    if (i % 3 == 0) {
      for (int k = 0; k < 5; ++k) {
        // Starts at the top, as y grows downwards, and advances 144 degrees each time, joining
        // every second corner. The outline crosses itself, so the fill rule decides whether the
        // middle is filled.
        double a = -M_PI / 2 + k * 4 * M_PI / 5;
        s.pts.push_back({fx(cx + rad * std::cos(a)), fx(cy + rad * std::sin(a))});
      }
    } else if (i % 3 == 1) {
      s.pts = {{fx(cx - rad), fx(cy - rad / 2)}, {fx(cx + rad), fx(cy - rad / 2)}, {fx(cx + rad), fx(cy + rad / 2)},
               {fx(cx - rad), fx(cy + rad / 2)}};
    } else {
      // 0.5523 of the radius is the usual control point distance for a quarter circle: 55.23 for a
      // radius of 100. Four quarters take 1 + 4 * 3 = 13 points, the last equal to the first.
      const double k = 0.5523 * rad;
      s.curves = true;
      s.pts = {{fx(cx + rad), fx(cy)},
               {fx(cx + rad), fx(cy + k)}, {fx(cx + k), fx(cy + rad)}, {fx(cx), fx(cy + rad)},
               {fx(cx - k), fx(cy + rad)}, {fx(cx - rad), fx(cy + k)}, {fx(cx - rad), fx(cy)},
               {fx(cx - rad), fx(cy - k)}, {fx(cx - k), fx(cy - rad)}, {fx(cx), fx(cy - rad)},
               {fx(cx + k), fx(cy - rad)}, {fx(cx + rad), fx(cy - k)}, {fx(cx + rad), fx(cy)}};
    }
    out.push_back(std::move(s));
  }
  return out;
}

void BM_PathPage_DrvFillPath(benchmark::State& state) {
  Device d;
  std::vector<Shape> shapes = Shapes();
  std::vector<PATHOBJ*> paths;
  for (Shape& s : shapes) {
    PATHOBJ* p = EngCreatePath();
    PATHOBJ_bMoveTo(p, s.pts[0]);
    if (s.curves) {
      // The start point went to the move, which leaves 12 points, three for each curve.
      PATHOBJ_bPolyBezierTo(p, s.pts.data() + 1, static_cast<ULONG>(s.pts.size() - 1));
    } else {
      PATHOBJ_bPolyLineTo(p, s.pts.data() + 1, static_cast<ULONG>(s.pts.size() - 1));
    }
    // Stars and rectangles don't repeat their first point, so closing supplies their last edge.
    PATHOBJ_bCloseFigure(p);
    paths.push_back(p);
  }
  BRUSHOBJ* black = plat::EngCreateSolidBrush(0, d.dev, nullptr);
  for (auto _ : state) {
    d.Clear();
    // The same path objects are filled in every iteration; building them is outside the timing.
    for (PATHOBJ* p : paths) DrvFillPath(d.dev, p, nullptr, black, nullptr, R2_COPYPEN, FP_WINDINGMODE);
    benchmark::DoNotOptimize(d.pdev->pBandBufMem[0]);
  }
  for (PATHOBJ* p : paths) EngDeletePath(p);
  plat::EngDeleteBrush(black);
}
BENCHMARK(BM_PathPage_DrvFillPath)->Unit(benchmark::kMillisecond);

void BM_PathPage_CairoA1(benchmark::State& state) {
  std::vector<Shape> shapes = Shapes();
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_A1, kWidth, kHeight);
  cairo_t* cr = cairo_create(surf);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  for (auto _ : state) {
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (const Shape& s : shapes) {
      // cairo_fill consumes the current path, so it is rebuilt for each shape within the timed
      // loop. Dividing by 16 turns the fixed-point values back into pixels.
      cairo_move_to(cr, s.pts[0].x / 16.0, s.pts[0].y / 16.0);
      if (s.curves) {
        // With 13 points, i takes 1, 4, 7 and 10, one for each quarter circle.
        for (size_t i = 1; i + 2 < s.pts.size(); i += 3) {
          cairo_curve_to(cr, s.pts[i].x / 16.0, s.pts[i].y / 16.0, s.pts[i + 1].x / 16.0, s.pts[i + 1].y / 16.0,
                         s.pts[i + 2].x / 16.0, s.pts[i + 2].y / 16.0);
        }
      } else {
        for (size_t i = 1; i < s.pts.size(); ++i) cairo_line_to(cr, s.pts[i].x / 16.0, s.pts[i].y / 16.0);
      }
      cairo_close_path(cr);
      cairo_fill(cr);
    }
    cairo_surface_flush(surf);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surf)[0]);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surf);
}
BENCHMARK(BM_PathPage_CairoA1)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
