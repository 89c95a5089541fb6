// Engine paths: sub-paths of lines and Béziers in 28.4 fixed point, built
// by the engine's callers and enumerated by hooks record by record; and the
// world-to-device transforms that geometric pens are drawn through.
#include <algorithm>
#include <map>

#include "engine_internal.h"

namespace {

// A run of one kind of segment inside a sub-path.
struct Run {
  bool bezier = false;
  // For Béziers the points come in threes, two controls and an end; the point a run starts from is
  // not repeated here.
  std::vector<POINTFIX> pts;
};

struct SubPath {
  POINTFIX start{0, 0};
  std::vector<Run> runs;
  bool closed = false;
};

struct Path {
  // The address of this member is the handle given to callers and the key in g_paths, so a Path
  // must stay where it was allocated.
  PATHOBJ po{};
  std::vector<SubPath> subs;
  bool open = false;  // the last sub-path takes more segments
  // Enumeration: sub-path and run in progress, and the record's points.
  size_t sub = 0;
  size_t run = 0;
  // Owns the points that PATHDATA points to; they last until the next PATHOBJ_bEnum on this path
  // or its deletion.
  std::vector<POINTFIX> rec;
};

struct Xform {
  XFORMOBJ xo{};
  XFORML m{};
};

std::map<const PATHOBJ*, std::unique_ptr<Path>> g_paths;
std::map<const XFORMOBJ*, std::unique_ptr<Xform>> g_xforms;

// The caller must hold eng::Lock(). The pointer is only compared as a key, not followed, so an
// unknown or deleted path gives null.
Path* Find(const PATHOBJ* ppo) {
  auto it = g_paths.find(ppo);
  return it == g_paths.end() ? nullptr : it->second.get();
}

BOOL Refuse() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Adds segments to the open sub-path.
BOOL AddSegments(PATHOBJ* ppo, const POINTFIX* pts, ULONG n, bool bezier) {
  if (!pts || (bezier && n % 3)) return Refuse();
  std::lock_guard lock(eng::Lock());
  Path* p = Find(ppo);
  if (!p || !p->open) return Refuse();
  // Returns before a run is made: an empty run would stop PATHOBJ_bMoveTo from seeing that the
  // sub-path is still only a start point.
  if (n == 0) return TRUE;
  SubPath& s = p->subs.back();
  // Neighbouring segments of one kind share a run, and so a record: two line calls followed by a
  // Bézier call make two runs.
  if (s.runs.empty() || s.runs.back().bezier != bezier) s.runs.push_back(Run{bezier, {}});
  s.runs.back().pts.insert(s.runs.back().pts.end(), pts, pts + n);
  // Counts segments, not points: six Bézier points add 2, six line points add 6.
  p->po.cCurves += bezier ? n / 3 : n;
  if (bezier) p->po.fl |= PO_BEZIERS;
  return TRUE;
}

}  // namespace

namespace eng {

size_t LivePaths() {
  std::lock_guard lock(Lock());
  return g_paths.size() + g_xforms.size();
}

}  // namespace eng

PATHOBJ* EngCreatePath() {
  auto p = std::make_unique<Path>();
  PATHOBJ* handle = &p->po;
  std::lock_guard lock(eng::Lock());
  g_paths.emplace(handle, std::move(p));
  return handle;
}

void EngDeletePath(PATHOBJ* ppo) {
  // Declared before the lock so that it is destroyed after it: the path's memory is freed once the
  // mutex is released.
  std::unique_ptr<Path> gone;
  std::lock_guard lock(eng::Lock());
  auto it = g_paths.find(ppo);
  if (it == g_paths.end()) return;
  gone = std::move(it->second);
  g_paths.erase(it);
}

BOOL PATHOBJ_bMoveTo(PATHOBJ* ppo, POINTFIX ptfx) {
  std::lock_guard lock(eng::Lock());
  Path* p = Find(ppo);
  if (!p) return Refuse();
  // A move right after a move replaces the lonely start point.
  if (p->open && p->subs.back().runs.empty()) {
    p->subs.back().start = ptfx;
    return TRUE;
  }
  p->subs.push_back(SubPath{ptfx, {}, false});
  p->open = true;
  return TRUE;
}

BOOL PATHOBJ_bPolyLineTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx) {
  return AddSegments(ppo, pptfx, cptfx, false);
}

BOOL PATHOBJ_bPolyBezierTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx) {
  return AddSegments(ppo, pptfx, cptfx, true);
}

BOOL PATHOBJ_bCloseFigure(PATHOBJ* ppo) {
  std::lock_guard lock(eng::Lock());
  Path* p = Find(ppo);
  if (!p || !p->open) return Refuse();
  p->subs.back().closed = true;
  // Further segments are refused until a new PATHOBJ_bMoveTo starts another sub-path.
  p->open = false;
  return TRUE;
}

void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* prectfx) {
  if (!prectfx) return;
  *prectfx = {0, 0, 0, 0};
  std::lock_guard lock(eng::Lock());
  Path* p = Find(ppo);
  if (!p || p->subs.empty()) return;
  RECTFX b{p->subs[0].start.x, p->subs[0].start.y, p->subs[0].start.x, p->subs[0].start.y};
  // Control points count too, so the box encloses the curves but may be larger than they are.
  auto add = [&b](const POINTFIX& q) {
    b.xLeft = std::min(b.xLeft, q.x);
    b.yTop = std::min(b.yTop, q.y);
    b.xRight = std::max(b.xRight, q.x);
    b.yBottom = std::max(b.yBottom, q.y);
  };
  for (const SubPath& s : p->subs) {
    add(s.start);
    for (const Run& r : s.runs) {
      for (const POINTFIX& q : r.pts) add(q);
    }
  }
  *prectfx = b;
}

void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  std::lock_guard lock(eng::Lock());
  Path* p = Find(ppo);
  if (!p) return;
  p->sub = 0;
  p->run = 0;
}

// Returns TRUE while more records follow, so the last record arrives together with FALSE and
// callers must use it before testing the result, as AddPath does. A line run of 2 points and then
// a Bézier run of 3 give two records: start plus 2 points, then 3 points with the end flag.
BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  if (!ppd) return FALSE;
  *ppd = {0, 0, nullptr};
  std::lock_guard lock(eng::Lock());
  Path* p = Find(ppo);
  if (!p || p->sub >= p->subs.size()) return FALSE;
  const SubPath& s = p->subs[p->sub];
  p->rec.clear();
  FLONG flags = 0;
  if (p->run == 0) {
    flags |= PD_BEGINSUBPATH | PD_RESETSTYLE;
    p->rec.push_back(s.start);
  }
  if (p->run < s.runs.size()) {
    const Run& r = s.runs[p->run];
    if (r.bezier) flags |= PD_BEZIERS;
    p->rec.insert(p->rec.end(), r.pts.begin(), r.pts.end());
  }
  ++p->run;
  // With no runs the count is already past the end, so a lone start point becomes a single record
  // that both begins and ends its sub-path.
  if (p->run >= s.runs.size()) {
    flags |= PD_ENDSUBPATH;
    if (s.closed) flags |= PD_CLOSEFIGURE;
    ++p->sub;
    p->run = 0;
  }
  ppd->flags = flags;
  ppd->count = static_cast<ULONG>(p->rec.size());
  ppd->pptfx = p->rec.data();
  return p->sub < p->subs.size() ? TRUE : FALSE;
}

ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
  // A null or unknown object is treated as the identity.
  XFORML m{1, 0, 0, 1, 0, 0};
  if (pxo) {
    std::lock_guard lock(eng::Lock());
    auto it = g_xforms.find(pxo);
    if (it != g_xforms.end()) m = it->second->m;
  }
  if (pxform) *pxform = m;
  // Rotation or shear is tested first, since it outranks scaling; the translation takes no part in
  // the class.
  if (m.eM12 != 0 || m.eM21 != 0) return GX_GENERAL;
  if (m.eM11 != 1 || m.eM22 != 1) return GX_SCALE;
  return GX_IDENTITY;
}

namespace plat {

XFORMOBJ* EngCreateXform(const XFORML& m) {
  auto x = std::make_unique<Xform>();
  x->m = m;
  XFORMOBJ* handle = &x->xo;
  std::lock_guard lock(eng::Lock());
  g_xforms.emplace(handle, std::move(x));
  return handle;
}

void EngDeleteXform(XFORMOBJ* pxo) {
  // Outlives the lock, as in EngDeletePath, so the memory is freed outside it.
  std::unique_ptr<Xform> gone;
  std::lock_guard lock(eng::Lock());
  auto it = g_xforms.find(pxo);
  if (it == g_xforms.end()) return;
  gone = std::move(it->second);
  g_xforms.erase(it);
}

}  // namespace plat
