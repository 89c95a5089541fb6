// EngTextOut: the opaque rectangle, the glyph bitmaps of a string through
// the foreground brush and mix, then the extra rectangles (underline,
// strike-out), all limited by the clip.
#include "raster.h"

namespace {

BOOL Refuse() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                MIX mix) {
  (void)pfo;  // the string's glyphs carry their own bitmaps
  if (!pstro) return Refuse();
  ULONG fore = mix & 0xFF;
  // Only the low byte of the mix is used, and a zero there means a plain copy of the brush.
  if (fore == 0) fore = R2_COPYPEN;
  eng::Painter ink;
  if (!ink.Init(pso, pboFore, pptlOrg, fore)) return Refuse();
  RECTL limit = eng::DrawLimit(ink.dst, pco);

  // Painted before the glyphs so that the text lands on top. It has its own brush and always
  // copies, whatever the mix.
  if (prclOpaque) {
    eng::Painter opaque;
    if (!opaque.Init(pso, pboOpaque, pptlOrg, R2_COPYPEN)) return Refuse();
    for (const RECTL& r : eng::ClipRects(pco, eng::Intersect(*prclOpaque, limit))) opaque.Fill(r);
  }

  // Glyph pixels outside the string's background rectangle are cut off.
  std::vector<RECTL> clip = eng::ClipRects(pco, eng::Intersect(pstro->rclBkGround, limit));
  if (!clip.empty()) {
    STROBJ_vEnumStart(pstro);
    ULONG count = 0;
    GLYPHPOS* gp = nullptr;
    BOOL more;
    do {
      // The batch is drawn before more is tested, since the final call can return glyphs together
      // with FALSE.
      more = STROBJ_bEnum(pstro, &count, &gp);
      for (ULONG i = 0; i < count; ++i) {
        GLYPHOBJ* go = gp[i].pgdf;
        if (!go) {
          void* p = nullptr;
          // A glyph without a definition is fetched singly from the font, and skipped if that
          // fails.
          if (!pfo || FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &gp[i].hg, &p) != 1) continue;
          go = static_cast<GLYPHOBJ*>(p);
        }
        const GLYPHBITS* gb = go->pgb;
        if (!gb || gb->sizlBitmap.cx <= 0 || gb->sizlBitmap.cy <= 0) continue;
        eng::MaskView m;
        m.bits = gb->aj;
        // Glyph rows are padded to whole bytes only: 10 pixels take 2 bytes.
        m.stride = (gb->sizlBitmap.cx + 7) / 8;
        m.lsbFirst = false;
        m.area = {gp[i].ptl.x + gb->ptlOrigin.x, gp[i].ptl.y + gb->ptlOrigin.y, 0, 0};
        m.area.right = m.area.left + gb->sizlBitmap.cx;
        m.area.bottom = m.area.top + gb->sizlBitmap.cy;
        ink.Apply(m, clip);
      }
    } while (more);
  }

  // The array ends at an all-zero rectangle, so callers must supply that terminator. These use the
  // text's brush and mix and may reach outside the background rectangle.
  for (RECTL* r = prclExtra; r && !(r->left == 0 && r->top == 0 && r->right == 0 && r->bottom == 0); ++r) {
    for (const RECTL& c : eng::ClipRects(pco, eng::Intersect(*r, limit))) ink.Fill(c);
  }
  return TRUE;
}
