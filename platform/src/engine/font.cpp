// Fonts and strings of the engine: a face found (plat/fonts.h) from a face
// name with bold and italic (fontconfig's own fallback when the name is
// unknown), glyph bitmaps rendered by FreeType in one bit on the device
// pixel grid, a bounded glyph cache per face and size shared by every
// device context, and the strings of positioned glyphs a host hands to
// DrvTextOut.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include <plat/codepage.h>
#include <plat/fonts.h>

#include "engine_internal.h"

namespace {

// Glyphs a face keeps at most; beyond it the cache starts again (glyphs
// still held by strings and fonts stay alive through their own references).
constexpr size_t kMaxCachedGlyphs = 4096;
constexpr LONG kMaxPpem = 2048;
constexpr ULONG kMaxStringGlyphs = 1u << 20;

// go.pgb points into bits, so bits must not be resized once the glyph is built. It is shared as
// const from then on.
struct Glyph {
  GLYPHOBJ go{};
  std::vector<BYTE> bits;  // GLYPHBITS header and rows
};
using GlyphRef = std::shared_ptr<const Glyph>;

// One face file at one pixel size with its synthetic styles: the unit of
// the glyph cache.
struct Face {
  // Also guards cache and the one glyph slot of ft, which each load overwrites.
  std::mutex mu;  // FreeType faces are not safe from two threads
  FT_Face ft = nullptr;
  bool embolden = false;
  bool oblique = false;
  std::unordered_map<HGLYPH, GlyphRef> cache;
  ~Face();
};

std::mutex g_libMu;  // the FreeType library and the face table
FT_Library g_ft = nullptr;
// Weak references: the table lets fonts share a face but does not keep it alive.
std::map<std::string, std::weak_ptr<Face>> g_faces;

// Closing a face changes the library's own list, hence the lock. The last reference to a Face must
// therefore not be dropped while g_libMu is held, or this would deadlock.
Face::~Face() {
  std::lock_guard lock(g_libMu);
  if (ft) FT_Done_Face(ft);
}

// A realized font: what the FONTOBJ stands for.
struct Font {
  FONTOBJ fo{};
  std::shared_ptr<Face> face;
  LONG ppem = 0;
  LONG ascent = 0;
  LONG descent = 0;
  LONG underlinePos = 0;    // pixels below the base line
  LONG underlineThick = 1;
  LONG strikePos = 0;       // pixels above the base line
  std::map<HGLYPH, GlyphRef> handed;  // glyphs FONTOBJ_cGetGlyphs gave out
};

struct String {
  STROBJ so{};
  std::vector<GLYPHPOS> pos;
  std::vector<GlyphRef> glyphs;
  std::u16string text;
};

// Keyed by the address of the object handed out, so a pointer from a caller is looked up before it
// is read. The unique_ptr keeps that address fixed while the map changes.
std::map<const FONTOBJ*, std::unique_ptr<Font>> g_fonts;
std::map<const STROBJ*, std::unique_ptr<String>> g_strings;

// The glyph hg of a face, rendered once.
GlyphRef GetGlyph(Face& f, HGLYPH hg) {
  // Held from the lookup until the bitmap is copied, because the rendered pixels live in the
  // face's slot only until the next load.
  std::lock_guard lock(f.mu);
  auto it = f.cache.find(hg);
  if (it != f.cache.end()) return it->second;
  auto g = std::make_shared<Glyph>();
  g->go.hg = hg;
  LONG cx = 0, cy = 0, left = 0, top = 0;
  const BYTE* src = nullptr;
  int pitch = 0;
  // When loading fails, the glyph stays empty with a zero advance and is cached like any other, so
  // it is not tried again. When only rendering fails, it is empty but keeps its advance.
  if (FT_Load_Glyph(f.ft, hg, FT_LOAD_TARGET_MONO) == 0) {
    // Both styles alter the outline, so they come before rendering. The advance is read after them
    // and takes in what emboldening adds.
    if (f.embolden) FT_GlyphSlot_Embolden(f.ft->glyph);
    if (f.oblique) FT_GlyphSlot_Oblique(f.ft->glyph);
    if (FT_Render_Glyph(f.ft->glyph, FT_RENDER_MODE_MONO) == 0 &&
        f.ft->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
      const FT_Bitmap& bm = f.ft->glyph->bitmap;
      cx = static_cast<LONG>(bm.width);
      cy = static_cast<LONG>(bm.rows);
      src = bm.buffer;
      pitch = bm.pitch;
      left = f.ft->glyph->bitmap_left;
      top = f.ft->glyph->bitmap_top;
    }
    g->go.fxD = static_cast<FIX>(f.ft->glyph->advance.x >> 2);  // 26.6 to 28.4
  }
  // Rows are padded to whole bytes: 10 pixels take 2 bytes. An empty glyph still gets one zero
  // byte behind the header.
  LONG line = (cx + 7) / 8;
  g->bits.assign(offsetof(GLYPHBITS, aj) + static_cast<size_t>(std::max<LONG>(line * cy, 1)), 0);
  auto* gb = reinterpret_cast<GLYPHBITS*>(g->bits.data());
  // FreeType counts top upwards from the base line while y here grows downwards: a top of 9 gives
  // an origin of -9.
  gb->ptlOrigin = {left, -top};
  gb->sizlBitmap = {cx, cy};
  // Only line bytes are copied per row, since FreeType's pitch may be wider. With a negative pitch
  // the buffer is read as starting at the bottom row: of 3 rows, row 0 comes from offset 2 *
  // -pitch.
  for (LONG y = 0; y < cy && src; ++y) {
    const BYTE* row = pitch >= 0 ? src + static_cast<std::ptrdiff_t>(y) * pitch
                                 : src + static_cast<std::ptrdiff_t>(cy - 1 - y) * -pitch;
    std::memcpy(gb->aj + static_cast<size_t>(y) * static_cast<size_t>(line), row, static_cast<size_t>(line));
  }
  g->go.rclInk = {left, -top, left + cx, -top + cy};
  g->go.fxA = 0;
  g->go.fxAB = g->go.fxD;
  g->go.fxInkTop = top * 16;
  g->go.fxInkBottom = (top - cy) * 16;
  g->go.pgb = gb;
  if (f.cache.size() >= kMaxCachedGlyphs) f.cache.clear();
  f.cache.emplace(hg, g);
  return g;
}

// The face for a face name, weight and italic at ppem pixels.
std::shared_ptr<Face> OpenFace(const std::string& family, bool bold, bool italic, LONG* ppem,
                               bool cellHeight) {
  plat::FontFace found;
  if (!plat::FindFont(family, bold, italic, &found)) return nullptr;
  const std::string& path = found.file;
  const int index = found.index;
  // A style is made synthetically only when the file found lacks it; otherwise it would be applied
  // twice.
  bool embolden = bold && !found.bold;
  bool oblique = italic && !found.italic;

  // Held through the table update, so two threads asking for the same face end up sharing one.
  std::lock_guard lock(g_libMu);
  if (!g_ft && FT_Init_FreeType(&g_ft) != 0) return nullptr;
  FT_Face ft = nullptr;
  if (FT_New_Face(g_ft, path.c_str(), index, &ft) != 0) return nullptr;
  // A cell height spans ascender to descender and is scaled down to the em: with 2048 units per
  // em, ascender 1900 and descender -500, a height of 24 gives 24 * 2048 / 2400, rounded to 20.
  if (cellHeight && ft->units_per_EM > 0 && ft->ascender - ft->descender > 0) {
    *ppem = static_cast<LONG>(std::lround(static_cast<double>(*ppem) * ft->units_per_EM /
                                          (ft->ascender - ft->descender)));
  }
  *ppem = std::clamp<LONG>(*ppem, 1, kMaxPpem);
  // Built from the final ppem, so a cell height and an em height that come to the same size share
  // a face. That size needs the metrics of the opened file, which is why a hit closes ft again.
  std::string key = path + "#" + std::to_string(index) + "@" + std::to_string(*ppem) +
                    (embolden ? "b" : "") + (oblique ? "i" : "");
  auto it = g_faces.find(key);
  if (it != g_faces.end()) {
    if (auto shared = it->second.lock()) {
      FT_Done_Face(ft);
      return shared;
    }
  }
  if (FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(*ppem)) != 0) {
    FT_Done_Face(ft);
    return nullptr;
  }
  // Faces no font uses any more leave the table.
  for (auto e = g_faces.begin(); e != g_faces.end();) e = e->second.expired() ? g_faces.erase(e) : std::next(e);
  // From here ~Face closes ft; the earlier exits have to do it themselves.
  auto face = std::make_shared<Face>();
  face->ft = ft;
  face->embolden = embolden;
  face->oblique = oblique;
  g_faces[key] = face;
  return face;
}

}  // namespace

namespace eng {

size_t LiveText() {
  std::lock_guard lock(Lock());
  return g_fonts.size() + g_strings.size();
}

}  // namespace eng

// STROBJ_bEnum gives out the whole string on each call, so there is no position to reset.
void STROBJ_vEnumStart(STROBJ*) {}

BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos) {
  if (pc) *pc = 0;
  if (ppgpos) *ppgpos = nullptr;
  if (!pstro || !pc || !ppgpos) return FALSE;
  *pc = pstro->cGlyphs;
  *ppgpos = pstro->pgp;
  // FALSE here means that no further batch follows. Callers tell it from bad arguments by the
  // count in pc.
  return FALSE;
}

// Serves phg[0] alone and returns 1 however large cGlyph is.
ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph) {
  if (!pfo || iMode != FO_GLYPHBITS || cGlyph == 0 || !phg || !ppvGlyph) return 0;
  std::shared_ptr<Face> face;
  {
    std::lock_guard lock(eng::Lock());
    auto it = g_fonts.find(pfo);
    if (it == g_fonts.end()) return 0;
    face = it->second->face;
  }
  // Rendering runs without the engine's lock. The copied reference keeps the face open meanwhile,
  // and the font is looked up again because it may have been deleted.
  GlyphRef g = GetGlyph(*face, phg[0]);
  std::lock_guard lock(eng::Lock());
  auto it = g_fonts.find(pfo);
  if (it == g_fonts.end()) return 0;
  it->second->handed[phg[0]] = g;
  *ppvGlyph = const_cast<GLYPHOBJ*>(&g->go);
  return 1;
}

namespace plat {

FONTOBJ* EngCreateFont(const LOGFONTW* lf, ULONG dpi) {
  if (!lf || dpi == 0 || dpi > 9600) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The extra element keeps the name terminated when it fills lfFaceName.
  WCHAR name[LF_FACESIZE + 1] = {};
  std::memcpy(name, lf->lfFaceName, sizeof lf->lfFaceName);
  // A negative height is an em height, a positive one a cell height, and 0 means 12 points: 100
  // pixels at 600 dpi.
  LONG ppem = lf->lfHeight < 0 ? -lf->lfHeight : lf->lfHeight > 0 ? lf->lfHeight
                                                                 : static_cast<LONG>(dpi * 12 / 72);
  auto face = OpenFace(ToUtf8(name), lf->lfWeight >= 600, lf->lfItalic != 0, &ppem, lf->lfHeight > 0);
  if (!face) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  auto f = std::make_unique<Font>();
  f->face = face;
  f->ppem = ppem;
  {
    std::lock_guard lock(face->mu);
    const FT_Size_Metrics& m = face->ft->size->metrics;
    // Both round 26.6 values up to whole pixels: an ascender of 1000 (15.6) gives 16, a descender
    // of -200 gives 4.
    f->ascent = static_cast<LONG>((m.ascender + 63) >> 6);
    f->descent = static_cast<LONG>((-m.descender + 63) >> 6);
    double scale = static_cast<double>(ppem) / std::max<int>(face->ft->units_per_EM, 1);
    // Font units count upwards, so a line below the base is negative: -150 of 2048 at 100 ppem
    // gives 7.
    f->underlinePos = std::max<LONG>(1, static_cast<LONG>(std::lround(-face->ft->underline_position * scale)));
    f->underlineThick = std::max<LONG>(1, static_cast<LONG>(std::lround(face->ft->underline_thickness * scale)));
    f->strikePos = std::max<LONG>(1, static_cast<LONG>(std::lround(ppem * 0.28)));
  }
  f->fo.iUniq = eng::NextUniq();
  f->fo.flFontType = FO_TYPE_TRUETYPE;
  f->fo.sizLogResPpi = {static_cast<LONG>(dpi), static_cast<LONG>(dpi)};
  f->fo.ulStyleSize = static_cast<ULONG>(ppem);
  f->fo.cxMax = static_cast<ULONG>(ppem * 2);
  f->fo.pvProducer = f.get();
  FONTOBJ* handle = &f->fo;
  std::lock_guard lock(eng::Lock());
  g_fonts.emplace(handle, std::move(f));
  return handle;
}

void EngDeleteFont(FONTOBJ* pfo) {
  // Declared before the lock, so it is destroyed after the lock is released and a face is not
  // closed under it.
  std::unique_ptr<Font> gone;
  std::lock_guard lock(eng::Lock());
  auto it = g_fonts.find(pfo);
  if (it == g_fonts.end()) return;
  gone = std::move(it->second);
  g_fonts.erase(it);
}

BOOL EngFontMetrics(FONTOBJ* pfo, LONG* ascent, LONG* descent, LONG* underlinePos,
                    LONG* underlineThickness, LONG* strikePos) {
  std::lock_guard lock(eng::Lock());
  auto it = g_fonts.find(pfo);
  if (it == g_fonts.end()) return FALSE;
  const Font& f = *it->second;
  if (ascent) *ascent = f.ascent;
  if (descent) *descent = f.descent;
  if (underlinePos) *underlinePos = f.underlinePos;
  if (underlineThickness) *underlineThickness = f.underlineThick;
  if (strikePos) *strikePos = f.strikePos;
  return TRUE;
}

STROBJ* EngCreateString(FONTOBJ* pfo, const WCHAR* text, ULONG count, POINTL origin, const LONG* dx) {
  if (!pfo || (count && !text) || count > kMaxStringGlyphs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<Face> face;
  {
    std::lock_guard lock(eng::Lock());
    auto it = g_fonts.find(pfo);
    if (it == g_fonts.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    face = it->second->face;
  }
  auto s = std::make_unique<String>();
  s->text.assign(text, count);
  // Positions advance in 28.4 and land on whole pixels.
  LONG penX = origin.x * 16;
  // Stays an empty box at the origin when no glyph has ink.
  RECTL box{origin.x, origin.y, origin.x, origin.y};
  bool any = false;
  for (ULONG i = 0; i < count; ++i) {
    char32_t c = text[i];
    // A surrogate pair becomes one character: D83D DE00 gives 1F600. A lone surrogate is looked up
    // as it stands.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    HGLYPH hg;
    {
      // Released before GetGlyph, which locks the same mutex.
      std::lock_guard lock(face->mu);
      hg = FT_Get_Char_Index(face->ft, c);
    }
    GlyphRef g = GetGlyph(*face, hg);
    // Rounds to the nearest pixel while penX keeps the fraction: 168 (10.5 pixels) lands on 11.
    GLYPHPOS gp{hg, const_cast<GLYPHOBJ*>(&g->go), {(penX + 8) >> 4, origin.y}};
    s->pos.push_back(gp);
    s->glyphs.push_back(g);
    const RECTL& ink = g->go.rclInk;
    if (ink.right > ink.left && ink.bottom > ink.top) {
      RECTL r{gp.ptl.x + ink.left, gp.ptl.y + ink.top, gp.ptl.x + ink.right, gp.ptl.y + ink.bottom};
      box = any ? RECTL{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                        std::max(box.bottom, r.bottom)}
                : r;
      any = true;
    }
    // dx holds whole pixels and is indexed by glyph, so a surrogate pair uses one entry.
    penX += dx ? dx[s->pos.size() - 1] * 16 : g->go.fxD;
  }
  s->so.cGlyphs = static_cast<ULONG>(s->pos.size());
  // Taken after the loop, as a growing vector moves its elements.
  s->so.pgp = s->pos.data();
  s->so.rclBkGround = box;
  s->so.pwszOrg = s->text.data();
  STROBJ* handle = &s->so;
  std::lock_guard lock(eng::Lock());
  g_strings.emplace(handle, std::move(s));
  return handle;
}

void EngDeleteString(STROBJ* pstro) {
  std::unique_ptr<String> gone;
  std::lock_guard lock(eng::Lock());
  auto it = g_strings.find(pstro);
  if (it == g_strings.end()) return;
  gone = std::move(it->second);
  g_strings.erase(it);
}

}  // namespace plat
