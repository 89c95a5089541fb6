// Clip objects: trivial, one rectangle or a region of rectangles kept in
// banded form (rows of equal top and bottom, rectangles of a row left to
// right), their enumeration in the four directions, and the region
// operations the engine itself needs (union of rectangles, intersection
// with a band).
#include <algorithm>
#include <map>

#include "engine_internal.h"

namespace {

// The CLIPOBJ handed to drivers is the co member, and its address is the key in g_clips, so the
// object stays on the heap at one address until EngDeleteClip. An enumeration works on its own
// list in order, with next as the index of the first rectangle not yet delivered.
struct Clip {
  CLIPOBJ co{};
  std::vector<RECTL> region;  // DC_COMPLEX only
  std::vector<RECTL> order;   // the enumeration in progress
  size_t next = 0;
};

std::map<const CLIPOBJ*, std::unique_ptr<Clip>> g_clips;

// Callers hold eng::Lock() for as long as they use the result; a CLIPOBJ not made by EngCreateClip
// yields null.
Clip* Find(const CLIPOBJ* pco) {
  auto it = g_clips.find(pco);
  return it == g_clips.end() ? nullptr : it->second.get();
}

// Bounds of a region; empty rectangle for none.
RECTL Bounds(const std::vector<RECTL>& r) {
  if (r.empty()) return {0, 0, 0, 0};
  RECTL b = r.front();
  for (const RECTL& x : r) {
    b.left = std::min(b.left, x.left);
    b.top = std::min(b.top, x.top);
    b.right = std::max(b.right, x.right);
    b.bottom = std::max(b.bottom, x.bottom);
  }
  return b;
}

// Installs a region as the clip's area.
void SetRegion(Clip* c, std::vector<RECTL> region) {
  // A fresh value tells a driver that cached something for the old area that the area has changed.
  c->co.iUniq = eng::NextUniq();
  c->co.rclBounds = Bounds(region);
  // One rectangle is fully described by rclBounds, so no list is kept. An empty region also ends
  // up here with bounds of 0, 0, 0, 0, which Area reports as no rectangles: everything is clipped
  // away, unlike DC_TRIVIAL, which clips nothing.
  if (region.size() <= 1) {
    c->co.iDComplexity = DC_RECT;
    c->co.iFComplexity = FC_RECT;
    c->region.clear();
  } else {
    c->co.iDComplexity = DC_COMPLEX;
    c->co.iFComplexity = region.size() <= 4 ? FC_RECT4 : FC_COMPLEX;
    c->region = std::move(region);
  }
  c->co.iMode = TC_RECTANGLES;
  // Ends an enumeration in progress: CLIPOBJ_bEnum then delivers nothing until CLIPOBJ_cEnumStart
  // is called again.
  c->order.clear();
  c->next = 0;
}

// The area of a clip as rectangles of a banded region (lock held).
std::vector<RECTL> Area(const CLIPOBJ* pco, const Clip* c) {
  const RECTL& b = pco->rclBounds;
  // The region is cut by the bounds in the CLIPOBJ as they stand now, so narrowing rclBounds
  // narrows the area too. A complex CLIPOBJ that is not registered has no list and counts as its
  // bounds.
  if (pco->iDComplexity == DC_COMPLEX && c) return eng::RegionIntersect(c->region, b);
  if (eng::Empty(b)) return {};
  return {b};
}

}  // namespace

namespace eng {

// Every distinct top and bottom becomes a cut, and between two neighbouring cuts each input
// rectangle covers the full height or nothing. For (0,0,10,10) and (5,5,15,15) the cuts are 0, 5,
// 10, 15 and the rows hold 0-10, 0-15 and 5-15, giving three rectangles. Overlaps and duplicates
// vanish, and empty inputs are ignored.
std::vector<RECTL> RegionUnion(const RECTL* rects, size_t count) {
  std::vector<LONG> ys;
  for (size_t i = 0; i < count; ++i) {
    if (Empty(rects[i])) continue;
    ys.push_back(rects[i].top);
    ys.push_back(rects[i].bottom);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<RECTL> out;
  std::vector<std::pair<LONG, LONG>> spans, prev;
  size_t prevStart = 0;
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    LONG top = ys[k], bottom = ys[k + 1];
    spans.clear();
    for (size_t i = 0; i < count; ++i) {
      const RECTL& r = rects[i];
      if (!Empty(r) && r.top <= top && r.bottom >= bottom) spans.push_back({r.left, r.right});
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<LONG, LONG>> merged;
    for (auto& s : spans) {
      // With spans sorted by left edge, only the last merged one can reach the next. Equality
      // counts, so 0-5 and 5-9 join into 0-9, while max keeps a span that lies inside a longer one
      // from shortening it.
      if (!merged.empty() && s.first <= merged.back().second) {
        merged.back().second = std::max(merged.back().second, s.second);
      } else {
        merged.push_back(s);
      }
    }
    // A row equal to the one right above it extends that row.
    if (!merged.empty() && merged == prev && !out.empty() && out.back().bottom == top) {
      for (size_t i = prevStart; i < out.size(); ++i) out[i].bottom = bottom;
      continue;
    }
    // Marks where the new row begins, so that a later equal row can stretch all of its rectangles.
    // A gap stores an empty prev, which keeps rows on either side of it apart.
    prevStart = out.size();
    for (auto& s : merged) out.push_back({s.first, top, s.second, bottom});
    prev = std::move(merged);
  }
  return out;
}

std::vector<RECTL> RegionIntersect(const std::vector<RECTL>& region, const RECTL& rect) {
  std::vector<RECTL> cut;
  for (const RECTL& r : region) {
    RECTL x = Intersect(r, rect);
    if (!Empty(x)) cut.push_back(x);
  }
  // Cutting can make neighbouring rows equal; rebuild the banded form.
  return RegionUnion(cut.data(), cut.size());
}

std::vector<RECTL> ClipRects(CLIPOBJ* pco, const RECTL& limit) {
  if (Empty(limit)) return {};
  // No clip object and a trivial one both mean that only the limit applies.
  if (!pco || pco->iDComplexity == DC_TRIVIAL) return {limit};
  std::vector<RECTL> area;
  {
    std::lock_guard lock(Lock());
    area = Area(pco, Find(pco));
  }
  // The area is a copy by now, so this runs without the lock. Pieces stay in the region's order,
  // and an empty result tells the caller there is nothing to draw.
  std::vector<RECTL> out;
  for (const RECTL& r : area) {
    RECTL x = Intersect(r, limit);
    if (!Empty(x)) out.push_back(x);
  }
  return out;
}

size_t LiveClips() {
  std::lock_guard lock(Lock());
  return g_clips.size();
}

}  // namespace eng

CLIPOBJ* EngCreateClip() {
  auto c = std::make_unique<Clip>();
  c->co.iDComplexity = DC_TRIVIAL;
  c->co.iFComplexity = FC_RECT;
  c->co.iMode = TC_RECTANGLES;
  CLIPOBJ* handle = &c->co;
  std::lock_guard lock(eng::Lock());
  g_clips.emplace(handle, std::move(c));
  return handle;
}

void EngDeleteClip(CLIPOBJ* pco) {
  std::lock_guard lock(eng::Lock());
  g_clips.erase(pco);
}

// Prepares the full list in the requested order for CLIPOBJ_bEnum to hand out in pieces. CD_ANY
// keeps the stored order. For a top row a1 a2 above a row b1, CD_RIGHTUP gives b1 a1 a2,
// CD_LEFTDOWN a2 a1 b1 and CD_LEFTUP b1 a2 a1.
ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL, ULONG iType, ULONG iDirection, ULONG cLimit) {
  if (!pco || iType != CT_RECTANGLES || iDirection > CD_ANY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0xFFFFFFFF;
  }
  std::lock_guard lock(eng::Lock());
  Clip* c = Find(pco);
  if (!c) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0xFFFFFFFF;
  }
  std::vector<RECTL> area = pco->iDComplexity == DC_TRIVIAL ? std::vector<RECTL>{pco->rclBounds}
                                                             : Area(pco, c);
  // The banded area is in CD_RIGHTDOWN order; the other orders reverse the
  // rows, the rectangles inside a row, or both.
  if (iDirection == CD_RIGHTUP || iDirection == CD_LEFTUP) {
    std::vector<RECTL> up;
    // Walks from the end and appends one whole row at a time; rectangles of a row share the same
    // top, which is how its start is found.
    for (size_t end = area.size(); end > 0;) {
      size_t start = end - 1;
      while (start > 0 && area[start - 1].top == area[end - 1].top) --start;
      up.insert(up.end(), area.begin() + static_cast<std::ptrdiff_t>(start),
                area.begin() + static_cast<std::ptrdiff_t>(end));
      end = start;
    }
    area = std::move(up);
  }
  if (iDirection == CD_LEFTDOWN || iDirection == CD_LEFTUP) {
    for (size_t start = 0; start < area.size();) {
      size_t end = start;
      while (end < area.size() && area[end].top == area[start].top) ++end;
      std::reverse(area.begin() + static_cast<std::ptrdiff_t>(start), area.begin() + static_cast<std::ptrdiff_t>(end));
      start = end;
    }
  }
  c->order = std::move(area);
  c->next = 0;
  ULONG n = static_cast<ULONG>(c->order.size());
  // A count above cLimit is reported as 0xFFFFFFFF, yet the enumeration is ready either way; a
  // cLimit of 0 means no limit.
  return (cLimit && n > cLimit) ? 0xFFFFFFFF : n;
}

BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
  auto* er = reinterpret_cast<ENUMRECTS*>(pul);
  if (!pco || !pul || cj < sizeof(ULONG)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(eng::Lock());
  Clip* c = Find(pco);
  // Set before the lookup, so an unknown clip leaves the caller with a count of zero.
  er->c = 0;
  if (!c) return FALSE;
  // Only whole rectangles count: with a 4-byte header and 16-byte rectangles, 100 bytes hold (100
  // - 4) / 16 = 6. The next line covers a buffer shorter than the header, where the unsigned
  // subtraction would wrap.
  size_t room = (cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
  if (cj < offsetof(ENUMRECTS, arcl)) room = 0;
  size_t n = std::min(room, c->order.size() - c->next);
  for (size_t i = 0; i < n; ++i) er->arcl[i] = c->order[c->next + i];
  er->c = static_cast<ULONG>(n);
  c->next += n;
  // TRUE means rectangles remain, so the last batch comes with FALSE and its count must still be
  // used. A buffer without room for one rectangle gets a count of 0 and makes no progress.
  return c->next < c->order.size() ? TRUE : FALSE;
}

namespace plat {

BOOL EngSetClipRects(CLIPOBJ* pco, const RECTL* rects, ULONG count) {
  if (count && !rects) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Built before the lock is taken, since it depends on the caller's rectangles alone. A count of
  // 0 gives an empty region that clips everything away.
  std::vector<RECTL> region = eng::RegionUnion(rects, count);
  std::lock_guard lock(eng::Lock());
  Clip* c = Find(pco);
  if (!c) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SetRegion(c, std::move(region));
  return TRUE;
}

BOOL EngIntersectClip(CLIPOBJ* pco, const RECTL& rect) {
  std::lock_guard lock(eng::Lock());
  Clip* c = Find(pco);
  if (!c) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A trivial clip has no limits yet, so the rectangle itself becomes the area.
  std::vector<RECTL> area = pco->iDComplexity == DC_TRIVIAL ? std::vector<RECTL>{rect}
                                                             : eng::RegionIntersect(Area(pco, c), rect);
  SetRegion(c, std::move(area));
  return TRUE;
}

std::vector<RECTL> EngClipRects(CLIPOBJ* pco) {
  if (!pco) return {};
  std::lock_guard lock(eng::Lock());
  return Area(pco, Find(pco));
}

}  // namespace plat
