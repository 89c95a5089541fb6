// Clip objects: regions, enumeration in every direction, limits, drawing
// through a complex clip.
#include <gtest/gtest.h>

#include <vector>

#include "engine_golden.h"

namespace {

using enginetest::Bitmap;

// The tests set a clip to a list of rectangles, check the bands of disjoint rectangles it is cut
// into, and then enumerate or draw through it. EnumAll gathers a whole enumeration whatever the
// buffer size, and Same compares rectangles edge by edge with values worked out by hand. Each test
// creates its own clip and gives it rectangles before reading them back. The last one turns
// enumeration order into greys and compares the bitmap with a stored picture.
bool Same(const RECTL& a, const RECTL& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Restarts the enumeration first, so a clip can be read repeatedly. perCall must be at least 1: a
// buffer with no room for a rectangle gets none and is still told that more are left, so the loop
// would not end.
std::vector<RECTL> EnumAll(CLIPOBJ* pco, ULONG dir, ULONG perCall) {
  std::vector<RECTL> out;
  CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, dir, 0);
  std::vector<BYTE> buf(sizeof(ULONG) + perCall * sizeof(RECTL));
  BOOL more;
  do {
    auto* er = reinterpret_cast<ENUMRECTS*>(buf.data());
    more = CLIPOBJ_bEnum(pco, static_cast<ULONG>(buf.size()), reinterpret_cast<ULONG*>(er));
    EXPECT_LE(er->c, perCall);
    // The count is read before the loop condition, because the call that returns FALSE can still
    // deliver the last rectangles.
    for (ULONG i = 0; i < er->c; ++i) out.push_back(er->arcl[i]);
  } while (more);
  return out;
}

// Two overlapping rectangles and one apart.
const RECTL kRects[3] = {{0, 0, 10, 10}, {5, 5, 20, 15}, {30, 0, 40, 5}};
// The union cut at y = 5 and y = 10: two pieces in the top band, then 0 to 20 where the first two
// rectangles overlap, then 5 to 20.
const RECTL kA{0, 0, 10, 5}, kB{30, 0, 40, 5}, kC{0, 5, 20, 10}, kD{5, 10, 20, 15};

TEST(EngineClip, RegionEnumeratesInAllFourDirections) {
  CLIPOBJ* pco = EngCreateClip();
  EXPECT_EQ(pco->iDComplexity, DC_TRIVIAL);
  EXPECT_EQ(pco->iUniq, 0u);
  ASSERT_TRUE(plat::EngSetClipRects(pco, kRects, 3));
  EXPECT_EQ(pco->iDComplexity, DC_COMPLEX);
  EXPECT_NE(pco->iUniq, 0u);
  EXPECT_TRUE(Same(pco->rclBounds, RECTL{0, 0, 40, 15}));
  struct Case {
    ULONG dir;
    std::vector<RECTL> want;
  } cases[] = {
      {CD_RIGHTDOWN, {kA, kB, kC, kD}},
      {CD_ANY, {kA, kB, kC, kD}},
      {CD_LEFTDOWN, {kB, kA, kC, kD}},
      {CD_RIGHTUP, {kD, kC, kA, kB}},
      {CD_LEFTUP, {kD, kC, kB, kA}},
  };
  for (const Case& c : cases) {
    // Four rectangles arrive one at a time, as 3 + 1, and all at once; the order must not depend
    // on it.
    for (ULONG perCall : {1u, 3u, 10u}) {
      std::vector<RECTL> got = EnumAll(pco, c.dir, perCall);
      ASSERT_EQ(got.size(), c.want.size()) << c.dir;
      for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(Same(got[i], c.want[i])) << c.dir << " #" << i;
    }
  }
  EXPECT_EQ(CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_ANY, 3), 0xFFFFFFFFu) << "more than the limit";
  EXPECT_EQ(CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_ANY, 4), 4u);
  EXPECT_EQ(CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_ANY, 0), 4u);
  // A buffer without room for a rectangle gets none.
  ENUMRECTS er{};
  // The enumeration was just restarted, so four rectangles are still waiting and the answer is
  // TRUE.
  EXPECT_TRUE(CLIPOBJ_bEnum(pco, sizeof(ULONG), reinterpret_cast<ULONG*>(&er)));
  EXPECT_EQ(er.c, 0u);
  EngDeleteClip(pco);
}

TEST(EngineClip, BandIntersectionAndSingleRectangles) {
  CLIPOBJ* pco = EngCreateClip();
  plat::EngSetClipRects(pco, kRects, 3);
  ULONG before = pco->iUniq;
  // The cut at y = 3 trims the top band and the cut at y = 12 the bottom one; the middle band
  // stays whole.
  ASSERT_TRUE(plat::EngIntersectClip(pco, RECTL{0, 3, 48, 12}));
  EXPECT_NE(pco->iUniq, before);
  std::vector<RECTL> got = plat::EngClipRects(pco);
  std::vector<RECTL> want = {{0, 3, 10, 5}, {30, 3, 40, 5}, {0, 5, 20, 10}, {5, 10, 20, 12}};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(Same(got[i], want[i])) << i;

  // Rectangles that join into one: a DC_RECT clip.
  RECTL halves[2] = {{0, 0, 10, 4}, {0, 4, 10, 9}};
  plat::EngSetClipRects(pco, halves, 2);
  EXPECT_EQ(pco->iDComplexity, DC_RECT);
  EXPECT_TRUE(Same(pco->rclBounds, RECTL{0, 0, 10, 9}));
  EXPECT_EQ(CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_ANY, 0), 1u);
  // Nothing left: empty bounds, nothing to enumerate.
  plat::EngIntersectClip(pco, RECTL{50, 50, 60, 60});
  EXPECT_EQ(CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_ANY, 0), 0u);
  EXPECT_FALSE(plat::EngSetClipRects(reinterpret_cast<CLIPOBJ*>(&before), kRects, 1)) << "not an engine clip";
  EngDeleteClip(pco);
}

// Each direction's enumeration painted in order: the rectangle enumerated
// k-th gets grey 50 * (k + 1); four panels, one per direction.
TEST(EngineClip, ComplexClipGolden) {
  // Each panel is 18 rows high; the shape is 15 high and starts one row down, so panels do not
  // touch.
  Bitmap bmp(48, 4 * 18, BMF_8BPP);
  bmp.Fill(255);
  CLIPOBJ* pco = EngCreateClip();
  const ULONG dirs[4] = {CD_RIGHTDOWN, CD_LEFTDOWN, CD_RIGHTUP, CD_LEFTUP};
  for (int d = 0; d < 4; ++d) {
    RECTL moved[3];
    for (int i = 0; i < 3; ++i) {
      moved[i] = {kRects[i].left + 2, kRects[i].top + 18 * d + 1, kRects[i].right + 2, kRects[i].bottom + 18 * d + 1};
    }
    plat::EngSetClipRects(pco, moved, 3);
    std::vector<RECTL> order = EnumAll(pco, dirs[d], 2);
    for (size_t k = 0; k < order.size(); ++k) {
      BRUSHOBJ bo{static_cast<ULONG>(50 * (k + 1)), nullptr, 0};
      // Each rectangle is drawn through the complex clip itself.
      ASSERT_TRUE(EngBitBlt(bmp.so(), nullptr, nullptr, pco, nullptr, &order[k], nullptr, nullptr, &bo, nullptr,
                            ROP4_PATCOPY));
    }
  }
  // The driver may narrow a complex clip's bounds: nothing outside them.
  plat::EngSetClipRects(pco, kRects, 3);
  // Pixels (2, 2) and (3, 2) are both grey 50 from the first panel, so only the fill below can
  // make one of them black. The right edge 3 is exclusive. The golden picture includes this black
  // corner.
  pco->rclBounds = {0, 0, 3, 3};
  BRUSHOBJ black{0, nullptr, 0};
  RECTL all{0, 0, 48, 18};
  ASSERT_TRUE(EngBitBlt(bmp.so(), nullptr, nullptr, pco, nullptr, &all, nullptr, nullptr, &black, nullptr,
                        ROP4_PATCOPY));
  EXPECT_EQ(bmp.Get(2, 2), 0u);
  EXPECT_NE(bmp.Get(3, 2), 0u) << "outside the narrowed bounds";
  EXPECT_TRUE(enginetest::MatchesGolden(bmp.so(), nullptr, "clip_enumeration"));
  EngDeleteClip(pco);
}

}  // namespace
