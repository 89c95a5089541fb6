// Text runs handed to the driver as strings of glyphs, each character in
// its cell, runs of characters the text's face lacks in a face that has them.
#include <algorithm>
#include <cmath>

#include <plat/codepage.h>
#include <plat/engine.h>
#include <plat/fonts.h>

#include "internal.h"

namespace engineapp {
namespace {

// The face for a family at points on a device of dpi.
FONTOBJ* Realize(const std::string& family, double points, int dpi) {
  LOGFONTW lf{};
  lf.lfHeight = -std::max(1L, std::lround(points * dpi / 72.0));
  std::u16string face = plat::FromUtf8(family);
  std::copy_n(face.begin(), std::min(face.size(), std::size(lf.lfFaceName) - 1), lf.lfFaceName);
  return plat::EngCreateFont(&lf, static_cast<ULONG>(dpi));
}

}  // namespace

TextPainter::~TextPainter() { Forget(); }

void TextPainter::Forget() {
  if (font_) plat::EngDeleteFont(font_);
  font_ = nullptr;
  for (auto& [family, font] : fallbacks_) {
    if (font) plat::EngDeleteFont(font);
  }
  fallbacks_.clear();
}

FONTOBJ* TextPainter::FontFor(const printdoc::TextPage& text, int dpi) {
  if (font_ && face_ == text.font && points_ == text.sizePoints && dpi_ == dpi) return font_;
  Forget();
  font_ = Realize(text.font, text.sizePoints, dpi);
  if (font_) {
    LONG ul = 0, ut = 0, st = 0;
    plat::EngFontMetrics(font_, &ascent_, &descent_, &ul, &ut, &st);
    face_ = text.font;
    points_ = text.sizePoints;
    dpi_ = dpi;
  }
  return font_;
}

// A monospaced face if one has the character, at the text's size; null
// when no face has it.
FONTOBJ* TextPainter::FallbackFor(char32_t c) {
  std::string family = plat::FindFontFamilyFor(c, "monospace");
  if (family.empty()) return nullptr;
  auto it = fallbacks_.find(family);
  if (it != fallbacks_.end()) return it->second;
  FONTOBJ* font = Realize(family, points_, dpi_);
  fallbacks_[family] = font;
  return font;
}

// Draws characters [from, to) of a run through DrvTextOut, the first at
// at, a cell apart.
bool TextPainter::DrawGlyphs(const std::u32string& text, size_t from, size_t to, FONTOBJ* font, POINTL at, LONG cell,
                             SURFOBJ* surface, BRUSHOBJ* brush, CLIPOBJ* clip) {
  auto textOut = reinterpret_cast<BOOL (*)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*,
                                           BRUSHOBJ*, POINTL*, MIX)>(
      reinterpret_cast<void (*)()>(plat::EngSurfaceHook(surface, INDEX_DrvTextOut)));
  std::u16string units = plat::FromUtf32(text.substr(from, to - from));
  if (!textOut || units.empty()) return textOut != nullptr;
  // One advance a character (a pair of UTF-16 units is one glyph).
  std::vector<LONG> dx(units.size(), cell);
  for (size_t i = from; i < to; ++i) dx[i - from] = printdoc::CellsOf(text[i]) * cell;
  STROBJ* str = plat::EngCreateString(font, reinterpret_cast<const WCHAR*>(units.data()),
                                      static_cast<ULONG>(units.size()), at, dx.data());
  if (!str) return false;
  POINTL brushOrg{0, 0};
  BOOL ok = textOut(surface, str, font, clip, nullptr, nullptr, brush, nullptr, &brushOrg,
                    R2_COPYPEN | (R2_COPYPEN << 8));
  plat::EngDeleteString(str);
  return ok;
}

bool TextPainter::Draw(const printdoc::TextPage& text, SURFOBJ* surface, BRUSHOBJ* brush, int dpi, POINTL origin,
                       SIZEL size, CLIPOBJ* clip) {
  if (text.runs.empty()) return true;
  FONTOBJ* font = FontFor(text, dpi);
  if (!font) return false;
  for (const printdoc::GlyphRun& run : text.runs) {
    // Runs wholly above or below the band draw nothing there.
    if (run.y + descent_ < origin.y || run.y - ascent_ >= origin.y + size.cy) continue;
    if (run.text.empty()) continue;
    // The face's glyph of each character (0: it has none), to hand the
    // others to a face that has them; every character keeps its cell.
    std::u16string units = plat::FromUtf32(run.text);
    STROBJ* probe = plat::EngCreateString(font, reinterpret_cast<const WCHAR*>(units.data()),
                                          static_cast<ULONG>(units.size()), {0, 0}, nullptr);
    if (!probe) return false;
    std::vector<FONTOBJ*> faces(run.text.size(), font);
    bool mixed = false;
    for (size_t i = 0; i < run.text.size() && i < probe->cGlyphs; ++i) {
      if (probe->pgp[i].hg == 0 && run.text[i] > U' ') {
        FONTOBJ* other = FallbackFor(run.text[i]);
        if (other) faces[i] = other, mixed = true;
      }
    }
    plat::EngDeleteString(probe);
    LONG x = run.x;
    for (size_t from = 0; from < run.text.size();) {
      size_t to = from + 1;
      while (to < run.text.size() && faces[to] == faces[from]) ++to;
      if (!mixed) to = run.text.size();
      if (!DrawGlyphs(run.text, from, to, faces[from], {x - origin.x, run.y - origin.y}, text.cellWidth, surface,
                      brush, clip)) {
        return false;
      }
      for (size_t i = from; i < to; ++i) x += printdoc::CellsOf(run.text[i]) * text.cellWidth;
      from = to;
    }
  }
  return true;
}

}  // namespace engineapp
