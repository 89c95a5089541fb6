// Paths: building and enumerating them, filling (alternate, winding),
// stroking with cosmetic and geometric pens, lines with mixes, through
// clips and brushes on every format.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_golden.h"

namespace {

using enginetest::Bitmap;

// The tests build paths in fixed point, fill or stroke them onto small bitmaps, and check pixels,
// rows of dashes or golden pictures. Fx turns pixel coordinates into the engine's units of a
// sixteenth of a pixel, rounding to the nearest. Path owns a path object, and its Poly and the
// free function Star add figures to it. On the 1-bit pages a set bit is white paper and 0 is ink.
// One test runs fills and blits side by side to show that both combine pixels alike.
POINTFIX Fx(double x, double y) {
  return {static_cast<LONG>(std::lround(x * 16)), static_cast<LONG>(std::lround(y * 16))};
}

// A path owned by the scope.
struct Path {
  PATHOBJ* p = EngCreatePath();
  ~Path() { EngDeletePath(p); }
  // Starts a new figure at the first point and draws lines through the rest, so pts must not be
  // empty. Further calls add figures to the same path.
  void Poly(std::initializer_list<POINTFIX> pts, bool close) {
    auto it = pts.begin();
    PATHOBJ_bMoveTo(p, *it);
    std::vector<POINTFIX> rest(it + 1, pts.end());
    PATHOBJ_bPolyLineTo(p, rest.data(), static_cast<ULONG>(rest.size()));
    if (close) PATHOBJ_bCloseFigure(p);
  }
};

// Each step turns 4/5 of pi, 144 degrees, which skips a corner every time; the edges cross and
// wind twice round the centre. The first corner is at the top, because y grows downwards.
void Star(Path& path, double cx, double cy, double r) {
  std::vector<POINTFIX> pts;
  for (int i = 0; i < 5; ++i) {
    double a = -M_PI / 2 + i * 4 * M_PI / 5;
    pts.push_back(Fx(cx + r * std::cos(a), cy + r * std::sin(a)));
  }
  PATHOBJ_bMoveTo(path.p, pts[0]);
  // The first point was used by the move; these four lines and the closing one make five edges.
  PATHOBJ_bPolyLineTo(path.p, pts.data() + 1, 4);
  PATHOBJ_bCloseFigure(path.p);
}

TEST(EnginePath, BuildsEnumeratesAndBounds) {
  Path path;
  PATHDATA pd;
  PATHOBJ_vEnumStart(path.p);
  EXPECT_FALSE(PATHOBJ_bEnum(path.p, &pd));
  EXPECT_EQ(pd.count, 0u) << "an empty path has no records";
  POINTFIX none{0, 0};
  EXPECT_FALSE(PATHOBJ_bPolyLineTo(path.p, &none, 1)) << "no current point yet";

  path.Poly({Fx(1, 1), Fx(9, 1), Fx(9, 9)}, false);
  POINTFIX bez[3] = {Fx(12, 12), Fx(-3, 20), Fx(0, 5)};
  EXPECT_FALSE(PATHOBJ_bPolyBezierTo(path.p, bez, 2)) << "Béziers come in threes";
  ASSERT_TRUE(PATHOBJ_bPolyBezierTo(path.p, bez, 3));
  ASSERT_TRUE(PATHOBJ_bCloseFigure(path.p));
  path.Poly({Fx(20, 20), Fx(30, 20)}, false);
  // Two lines, one Bézier and the line of the second figure. The line that closes the first figure
  // is not counted.
  EXPECT_EQ(path.p->cCurves, 4u);
  EXPECT_TRUE(path.p->fl & PO_BEZIERS);

  RECTFX b;
  PATHOBJ_vGetBounds(path.p, &b);
  // The left edge is the Bézier's second control point, although the curve itself does not reach
  // that far: bounds cover the control points.
  EXPECT_EQ(b.xLeft, -3 * 16);
  EXPECT_EQ(b.yTop, 16);
  EXPECT_EQ(b.xRight, 30 * 16);
  EXPECT_EQ(b.yBottom, 20 * 16);

  struct Rec { FLONG flags; ULONG count; };
  std::vector<Rec> recs;
  PATHOBJ_vEnumStart(path.p);
  BOOL more;
  do {
    // FALSE comes together with the last record, so the record is stored before the result is
    // tested.
    more = PATHOBJ_bEnum(path.p, &pd);
    recs.push_back({pd.flags, pd.count});
  } while (more);
  ASSERT_EQ(recs.size(), 3u);
  // One record for each run of lines or Béziers. The first figure is split in two, so its begin
  // flag is on the lines and its end and close flags are on the Bézier record.
  EXPECT_EQ(recs[0].flags, PD_BEGINSUBPATH | PD_RESETSTYLE);
  EXPECT_EQ(recs[0].count, 3u);
  EXPECT_EQ(recs[1].flags, PD_BEZIERS | PD_ENDSUBPATH | PD_CLOSEFIGURE);
  EXPECT_EQ(recs[1].count, 3u);
  EXPECT_EQ(recs[2].flags, PD_BEGINSUBPATH | PD_RESETSTYLE | PD_ENDSUBPATH);
  EXPECT_EQ(recs[2].count, 2u);
}

TEST(EnginePath, StarAlternateAndWinding) {
  Bitmap page(200, 100, BMF_1BPP);
  page.Fill(1);
  BRUSHOBJ* black = plat::EngCreateSolidBrush(0, page.so(), nullptr);
  Path a, w;
  Star(a, 50, 52, 45);
  Star(w, 150, 52, 45);
  ASSERT_TRUE(EngFillPath(page.so(), a.p, nullptr, black, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
  ASSERT_TRUE(EngFillPath(page.so(), w.p, nullptr, black, nullptr, R2_COPYPEN, FP_WINDINGMODE));
  // The outline winds twice round the centre: an even count is outside for the alternate rule, a
  // count other than zero is inside for winding.
  EXPECT_EQ(page.Get(50, 52), 1u) << "the centre is outside with the alternate rule";
  EXPECT_EQ(page.Get(150, 52), 0u) << "and inside with winding";
  EXPECT_TRUE(enginetest::MatchesGolden(page.so(), nullptr, "path_star"));
  plat::EngDeleteBrush(black);
}

TEST(EnginePath, WideStrokesJoinsAndCaps) {
  Bitmap page(240, 150, BMF_8BPP);
  page.Fill(255);
  BRUSHOBJ* ink = plat::EngCreateSolidBrush(0x000000, page.so(), nullptr);
  const ULONG joins[3] = {JOIN_ROUND, JOIN_BEVEL, JOIN_MITER};
  const ULONG caps[3] = {ENDCAP_ROUND, ENDCAP_SQUARE, ENDCAP_BUTT};
  for (int i = 0; i < 3; ++i) {
    Path path;
    double x = 20 + i * 75;
    // A narrow peak: each leg goes 25 across and 100 up, which makes the miter long.
    path.Poly({Fx(x, 130), Fx(x + 25, 30), Fx(x + 50, 130)}, false);
    LINEATTRS la{};
    la.fl = LA_GEOMETRIC;
    la.iJoin = joins[i];
    la.iEndCap = caps[i];
    la.elWidth.e = 14;
    // The miter is 1 / sin(half the angle), about 4.1 times the width, so a limit of 10 lets it
    // through.
    la.eMiterLimit = 10;
    ASSERT_TRUE(EngStrokePath(page.so(), path.p, nullptr, nullptr, ink, nullptr, &la, R2_COPYPEN));
  }
  // Caps past the lower ends: round and square reach on, butt stops.
  EXPECT_EQ(page.Get(20, 135), 0u);
  // The width of 14 carries a round or square cap 7 pixels past the end at y = 130, so row 135 is
  // still covered.
  EXPECT_EQ(page.Get(93, 135), 0u);
  EXPECT_EQ(page.Get(168, 135), 255u);
  // The miter's tip rises far above the apex; the round join does not.
  EXPECT_EQ(page.Get(195, 22), 0u);
  // The round join reaches 7 above the apex at y = 30, which stops at 23. The miter goes about 29
  // above it, nearly to the top of the page.
  EXPECT_EQ(page.Get(45, 22), 255u);
  EXPECT_TRUE(enginetest::MatchesGolden(page.so(), nullptr, "path_wide_stroke"));
  plat::EngDeleteBrush(ink);
}

TEST(EnginePath, CosmeticStylesAndLines) {
  Bitmap page(64, 24, BMF_1BPP);
  page.Fill(1);
  BRUSHOBJ* black = plat::EngCreateSolidBrush(0, page.so(), nullptr);
  Path dashed, alt, gap;
  dashed.Poly({Fx(2, 2), Fx(60, 2)}, false);
  alt.Poly({Fx(2, 5), Fx(60, 5)}, false);
  gap.Poly({Fx(2, 8), Fx(60, 8), Fx(60, 20)}, false);
  FLOAT_LONG style[3];
  style[0].l = 6;
  style[1].l = 3;
  style[2].l = 2;
  LINEATTRS la{};
  // Without LA_GEOMETRIC the pen is cosmetic: one pixel wide, with its style entries given as
  // integers in l.
  la.fl = LA_STYLED;
  la.cstyle = 3;
  la.pstyle = style;
  ASSERT_TRUE(EngStrokePath(page.so(), dashed.p, nullptr, nullptr, black, nullptr, &la, R2_COPYPEN));
  // 6 on, 3 off, 2 on, 6 off, 3 on, 2 off: odd styles alternate their roles.
  std::string row;
  // Renders the row as text, ink as '#' and paper as '.'.
  for (int x = 2; x < 24; ++x) row += page.Get(x, 2) ? '.' : '#';
  EXPECT_EQ(row, "######...##......###..");
  LINEATTRS alternate{};
  alternate.fl = LA_ALTERNATE;
  ASSERT_TRUE(EngStrokePath(page.so(), alt.p, nullptr, nullptr, black, nullptr, &alternate, R2_COPYPEN));
  EXPECT_EQ(page.Get(2, 5), 0u);
  EXPECT_EQ(page.Get(3, 5), 1u);
  // The same style with its roles swapped: 6 off, 3 on, 2 off, then the next 6 on, of which the 12
  // columns read show one.
  la.fl = LA_STYLED | LA_STARTGAP;
  ASSERT_TRUE(EngStrokePath(page.so(), gap.p, nullptr, nullptr, black, nullptr, &la, R2_COPYPEN));
  row.clear();
  for (int x = 2; x < 14; ++x) row += page.Get(x, 8) ? '.' : '#';
  EXPECT_EQ(row, "......###..#") << "the style starts with its first entry as a gap";
  EXPECT_TRUE(enginetest::MatchesGolden(page.so(), nullptr, "path_cosmetic_styles"));
  plat::EngDeleteBrush(black);
}

TEST(EnginePath, CosmeticStylesCountInTheDevicesStyleUnits) {
  HDEV hdev = plat::EngCreateDevice(nullptr, 0);
  GDIINFO caps{};
  // One pixel advances the style by 1/3 unit, so a unit is three pixels long: a style of 2 on and
  // 1 off draws 6 and skips 3.
  caps.xStyleStep = caps.yStyleStep = 1;
  caps.denStyleStep = 3;
  plat::EngSetDeviceInfo(hdev, nullptr, &caps, nullptr);
  Bitmap page(40, 4, BMF_1BPP);
  page.Fill(1);
  // The style step belongs to the device, so the page has to be tied to it before the stroke.
  ASSERT_TRUE(EngAssociateSurface(page.so()->hsurf, hdev, 0));
  BRUSHOBJ* black = plat::EngCreateSolidBrush(0, page.so(), nullptr);
  Path line;
  line.Poly({Fx(0, 1), Fx(40, 1)}, false);
  FLOAT_LONG style[2];
  style[0].l = 2;
  style[1].l = 1;
  LINEATTRS la{};
  la.fl = LA_STYLED;
  la.cstyle = 2;
  la.pstyle = style;
  ASSERT_TRUE(EngStrokePath(page.so(), line.p, nullptr, nullptr, black, nullptr, &la, R2_COPYPEN));
  std::string row;
  for (int x = 0; x < 18; ++x) row += page.Get(x, 1) ? '.' : '#';
  EXPECT_EQ(row, "######...######...");
  plat::EngDeleteBrush(black);
  plat::EngDeleteDevice(hdev);
}

TEST(EnginePath, LineToLeavesTheLastPixelOutEitherWay) {
  Bitmap page(20, 20, BMF_1BPP);
  page.Fill(1);
  BRUSHOBJ* black = plat::EngCreateSolidBrush(0, page.so(), nullptr);
  ASSERT_TRUE(EngLineTo(page.so(), nullptr, black, 2, 3, 12, 3, nullptr, R2_COPYPEN));
  ASSERT_TRUE(EngLineTo(page.so(), nullptr, black, 12, 6, 2, 6, nullptr, R2_COPYPEN));
  ASSERT_TRUE(EngLineTo(page.so(), nullptr, black, 15, 15, 15, 5, nullptr, R2_COPYPEN));
  for (int x = 0; x < 14; ++x) {
    // Drawn rightwards, the line covers 2 to 11; drawn leftwards from 12, it covers 12 down to 3.
    // The start is drawn and the end is left out in both cases.
    EXPECT_EQ(page.Get(x, 3), x >= 2 && x < 12 ? 0u : 1u) << x;
    EXPECT_EQ(page.Get(x, 6), x > 2 && x <= 12 ? 0u : 1u) << x;
  }
  for (int y = 0; y < 20; ++y) EXPECT_EQ(page.Get(15, y), y > 5 && y <= 15 ? 0u : 1u) << y;
  // A bounds rectangle limits the line; XOR twice gives back the page.
  RECTL bounds{0, 0, 6, 20};
  ASSERT_TRUE(EngLineTo(page.so(), nullptr, black, 0, 10, 20, 10, &bounds, R2_COPYPEN));
  EXPECT_EQ(page.Get(5, 10), 0u);
  EXPECT_EQ(page.Get(6, 10), 1u);
  BRUSHOBJ* white = plat::EngCreateSolidBrush(0xFFFFFF, page.so(), nullptr);
  // White is a set bit here, so XOR turns the paper to 0 and a second pass turns it back.
  ASSERT_TRUE(EngLineTo(page.so(), nullptr, white, 0, 12, 20, 12, nullptr, R2_XORPEN));
  EXPECT_EQ(page.Get(7, 12), 0u);
  ASSERT_TRUE(EngLineTo(page.so(), nullptr, white, 0, 12, 20, 12, nullptr, R2_XORPEN));
  EXPECT_EQ(page.Get(7, 12), 1u);
  EXPECT_FALSE(EngLineTo(page.so(), nullptr, black, 0, 0, 5, 5, nullptr, 0)) << "mix 0 is refused";
  plat::EngDeleteBrush(black);
  plat::EngDeleteBrush(white);
}

// A square filled with a hatch through a two-rectangle clip with each
// mix gives the same pixels as EngBitBlt of the square with the mix's ROP,
// on every format.
TEST(EnginePath, FillMatchesBitBltOnEveryFormat) {
  const ULONG formats[] = {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP};
  for (ULONG f : formats) {
    // A hatch on every format; on 1 bit solid white and black too (a
    // faster path).
    for (int kind = 0; kind < 3; ++kind) {
      if (kind && f != BMF_1BPP) continue;
      for (MIX mix : {R2_COPYPEN, R2_XORPEN, R2_MASKPEN, R2_NOT, R2_MERGENOTPEN, R2_BLACK, R2_NOP, R2_NOTCOPYPEN,
                      R2_NOTXORPEN}) {
        // a receives the path fill and b the blit, both from the same starting pixels.
        Bitmap a(40, 30, f), b(40, 30, f);
        for (int y = 0; y < 30; ++y) {
          for (int x = 0; x < 40; ++x) {
            // 7x + 3y is odd exactly when x + y is, so this is a checkerboard of 0 and 1. Each mix
            // meets both destination bits.
            a.Set(x, y, static_cast<ULONG>((x * 7 + y * 3) & 1));
            b.Set(x, y, static_cast<ULONG>((x * 7 + y * 3) & 1));
          }
        }
        BRUSHOBJ* hatch = kind == 1   ? plat::EngCreateSolidBrush(0xFFFFFF, a.so(), nullptr)
                          : kind == 2 ? plat::EngCreateSolidBrush(0x000000, a.so(), nullptr)
                                      : plat::EngCreateHatchBrush(HS_DIAGCROSS, 0x000000, 0xFFFFFF, a.so(), nullptr);
        CLIPOBJ* clip = EngCreateClip();
        // The parts cut the square on different sides and leave a gap between them, so both calls
        // must also leave pixels alone inside the square.
        RECTL parts[2] = {{0, 0, 20, 15}, {25, 10, 40, 30}};
        plat::EngSetClipRects(clip, parts, 2);
        Path sq;
        sq.Poly({Fx(5, 4), Fx(35, 4), Fx(35, 26), Fx(5, 26)}, true);
        // Both calls need the same brush origin, or the hatches would be shifted against each
        // other.
        POINTL org{3, 1};
        ASSERT_TRUE(EngFillPath(a.so(), sq.p, clip, hatch, &org, mix, FP_ALTERNATEMODE));
        RECTL r{5, 4, 35, 26};
        BYTE rop = 0;
        // A mix minus 1 is a four-entry truth table indexed by 2 * pen + destination, while a ROP3
        // has eight entries indexed by 4 * pattern + 2 * source + destination. Each mix bit is
        // copied for both source values, so no source is needed. R2_COPYPEN is 13: 12 is binary
        // 1100, which sets entries 4 to 7 and gives 0xF0. R2_XORPEN is 7: 6 is 0110, giving 0x5A.
        for (int i = 0; i < 8; ++i) {
          int p = (i >> 2) & 1, d = i & 1;
          if (((mix - 1) >> (p * 2 + d)) & 1) rop = static_cast<BYTE>(rop | (1 << i));
        }
        // A ROP4 has one ROP3 for each mask value; with the same byte in both, no mask is needed.
        ASSERT_TRUE(EngBitBlt(b.so(), nullptr, nullptr, clip, nullptr, &r, nullptr, nullptr, hatch, &org,
                              rop | (static_cast<ROP4>(rop) << 8)));
        for (int y = 0; y < 30; ++y) {
          for (int x = 0; x < 40; ++x) ASSERT_EQ(a.Get(x, y), b.Get(x, y)) << f << " brush " << kind << " mix " << mix << " " << x << "," << y;
        }
        EngDeleteClip(clip);
        plat::EngDeleteBrush(hatch);
      }
    }
  }
}

TEST(EnginePath, StrokeAndFillAndRefusals) {
  Bitmap page(30, 30, BMF_8BPP);
  page.Fill(255);
  BRUSHOBJ* grey = plat::EngCreateSolidBrush(0x808080, page.so(), nullptr);
  BRUSHOBJ* black = plat::EngCreateSolidBrush(0, page.so(), nullptr);
  Path sq;
  sq.Poly({Fx(5, 5), Fx(25, 5), Fx(25, 25), Fx(5, 25)}, true);
  // All zero means a solid cosmetic pen, so the outline is one pixel wide and x = 3 stays paper.
  LINEATTRS la{};
  ASSERT_TRUE(EngStrokeAndFillPath(page.so(), sq.p, nullptr, nullptr, black, &la, grey, nullptr,
                                   R2_COPYPEN, FP_WINDINGMODE));
  EXPECT_EQ(page.Get(15, 15), 0x80u);
  EXPECT_EQ(page.Get(5, 15), 0u) << "the outline is stroked over the fill";
  EXPECT_EQ(page.Get(3, 15), 255u);
  EXPECT_FALSE(EngFillPath(page.so(), nullptr, nullptr, black, nullptr, R2_COPYPEN, FP_WINDINGMODE));
  EXPECT_FALSE(EngFillPath(page.so(), sq.p, nullptr, nullptr, nullptr, R2_COPYPEN, FP_WINDINGMODE))
      << "copy pen needs a brush";
  EXPECT_TRUE(EngFillPath(page.so(), sq.p, nullptr, nullptr, nullptr, R2_NOT, FP_WINDINGMODE))
      << "invert needs none";
  // Inverting needs only the destination: 0x80 becomes 0x7F.
  EXPECT_EQ(page.Get(15, 15), 0x7Fu);
  plat::EngDeleteBrush(grey);
  plat::EngDeleteBrush(black);
}

}  // namespace
