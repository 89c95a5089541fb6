// Colour translation objects between any two palettes (indexed, bit-field,
// RGB and BGR), and the translator drawing calls use to turn rows of source
// values into destination values.
#include <map>

#include "engine_internal.h"

namespace {

// Builds colour translations between two palettes and applies them to single values or whole rows.
// CreateXlate decides how values are translated, fills in the public XLATEOBJ and files the record
// in g_xlates under that object's address, which is the handle callers hold. Find leads from the
// handle back to the record for XLATEOBJ_iXlate, XLATEOBJ_cGetPalette and the Translator
// constructor. A translation is trivial, a table indexed by source value, or a conversion through
// RGB. The engine lock guards the registry, and a handle lasts until EngDeleteXlate erases it.
struct Xlate {
  XLATEOBJ xo{};
  eng::PaletteData src;
  eng::PaletteData dst;
  std::vector<ULONG> table;
};

std::map<const XLATEOBJ*, std::unique_ptr<Xlate>> g_xlates;

// The engine's record of a translation, or null for one it did not make.
const Xlate* Find(const XLATEOBJ* pxlo) {
  std::lock_guard lock(eng::Lock());
  auto it = g_xlates.find(pxlo);
  return it == g_xlates.end() ? nullptr : it->second.get();
}

// Decides whether values may pass unchanged. Indexed palettes must agree entry for entry and
// bit-field ones in all three masks; for the other modes an equal mode is enough.
bool SamePalette(const eng::PaletteData& a, const eng::PaletteData& b) {
  if (a.mode != b.mode) return false;
  if (a.mode == PAL_INDEXED) return a.colors == b.colors;
  if (a.mode == PAL_BITFIELDS) {
    return a.masks[0] == b.masks[0] && a.masks[1] == b.masks[1] && a.masks[2] == b.masks[2];
  }
  return true;
}

// With pPal null the result is the full entry count; otherwise at most cPal entries are written
// and their number is returned. A palette of the wrong mode for the request yields 0.
ULONG PaletteEntries(const eng::PaletteData& p, bool bitfields, ULONG cPal, ULONG* pPal) {
  std::vector<ULONG> out;
  if (bitfields) {
    if (p.mode != PAL_BITFIELDS) return 0;
    out.assign(p.masks, p.masks + 3);
  } else {
    if (p.mode != PAL_INDEXED) return 0;
    for (ULONG c : p.colors) out.push_back(eng::SwapRB(c));
  }
  if (!pPal) return static_cast<ULONG>(out.size());
  ULONG n = std::min<ULONG>(cPal, static_cast<ULONG>(out.size()));
  std::copy(out.begin(), out.begin() + n, pPal);
  return n;
}

}  // namespace

namespace eng {

Translator::Translator(XLATEOBJ* pxlo, const SURFOBJ* src, const SURFOBJ* dst) {
  const Xlate* x = pxlo ? Find(pxlo) : nullptr;
  src_ = x ? x->src : SurfacePalette(src, nullptr);
  dst_ = x ? x->dst : SurfacePalette(dst, nullptr);
  int dbpp = dst ? BitsPerPixel(dst->iBitmapFormat) : 32;
  // A 32-bit shift by 32 is undefined, hence the separate case. 8 bits per pixel give 0xFF, 1 bit
  // gives 1.
  dstMask_ = dbpp >= 32 ? 0xFFFFFFFF : ((1u << dbpp) - 1);
  if (x) {
    if (x->xo.flXlate & XO_TRIVIAL) {
      kind_ = Kind::kTrivial;
    } else if (x->xo.flXlate & XO_TABLE) {
      kind_ = Kind::kTable;
      table_ = x->table;
    } else {
      kind_ = Kind::kConvert;
    }
  } else if (pxlo && (pxlo->flXlate & XO_TABLE) && pxlo->pulXlate && pxlo->cEntries) {
    // A translation someone else built: only its table can be trusted.
    kind_ = Kind::kTable;
    table_.assign(pxlo->pulXlate, pxlo->pulXlate + std::min<ULONG>(pxlo->cEntries, 256));
  } else if (src && dst && src->iBitmapFormat != dst->iBitmapFormat) {
    // No translation between different formats: go through their palettes.
    kind_ = src_.mode == PAL_INDEXED ? Kind::kTable : Kind::kConvert;
    if (kind_ == Kind::kTable) {
      for (ULONG c : src_.colors) table_.push_back(RgbToPixel(dst_, c));
    }
  } else {
    kind_ = Kind::kTrivial;
  }
  // Only a conversion into an indexed palette gets the cache; DstFromRgb searches directly when it
  // is empty.
  if (kind_ == Kind::kConvert && dst_.mode == PAL_INDEXED) cache_.assign(4096, 0);
  if (src_.mode == PAL_INDEXED) srcRgb_ = src_.colors;
}

void Translator::SrcRgbRow(ULONG* px, LONG n) const {
  if (src_.mode == PAL_BGR) {
    for (LONG i = 0; i < n; ++i) px[i] &= 0xFFFFFF;
  } else if (!srcRgb_.empty()) {
    // An index past the palette takes the first colour, as Map does with its table.
    for (LONG i = 0; i < n; ++i) px[i] = px[i] < srcRgb_.size() ? srcRgb_[px[i]] : srcRgb_[0];
  } else {
    for (LONG i = 0; i < n; ++i) px[i] = PixelToRgb(src_, px[i]);
  }
}

ULONG Translator::DstFromRgb(ULONG rgb) const {
  if (dst_.mode != PAL_INDEXED) return RgbToPixel(dst_, rgb) & dstMask_;
  if (cache_.empty()) return RgbToPixel(dst_, rgb);
  // The top 12 bits of the 32-bit product pick one of 4,096 slots: rgb 1 lands in slot 2531. A
  // colliding colour simply overwrites the slot.
  size_t h = ((rgb * 2654435761u) >> 20) & 4095;
  std::uint64_t e = cache_[h];
  // The upper half holds rgb + 1, so a zeroed slot can't pass for a cached black; the lower half
  // holds the pixel value.
  if ((e >> 32) == rgb + 1ull) return static_cast<ULONG>(e);
  ULONG v = RgbToPixel(dst_, rgb);
  cache_[h] = ((rgb + 1ull) << 32) | v;
  return v;
}

ULONG Translator::Map(ULONG v) const {
  switch (kind_) {
    case Kind::kTrivial: return v & dstMask_;
    case Kind::kTable: return (v < table_.size() ? table_[v] : (table_.empty() ? 0 : table_[0])) & dstMask_;
    default: return DstFromRgb(PixelToRgb(src_, v));
  }
}

void Translator::MapRow(ULONG* px, LONG n) const {
  switch (kind_) {
    case Kind::kTrivial:
      if (dstMask_ != 0xFFFFFFFF) {
        for (LONG i = 0; i < n; ++i) px[i] &= dstMask_;
      }
      break;
    case Kind::kTable:
      for (LONG i = 0; i < n; ++i) px[i] = Map(px[i]);
      break;
    default: {
      // Runs of one colour are common: translate each run once.
      ULONG last = 0, lastOut = 0;
      // Without this flag a row starting with 0 would match the initial last and take lastOut
      // untranslated.
      bool have = false;
      for (LONG i = 0; i < n; ++i) {
        if (!have || px[i] != last) {
          last = px[i];
          lastOut = DstFromRgb(PixelToRgb(src_, last));
          have = true;
        }
        px[i] = lastOut;
      }
    }
  }
}

ULONG Translator::SrcRgb(ULONG v) const { return PixelToRgb(src_, v); }

XLATEOBJ* CreateXlate(const PaletteData& src, const PaletteData& dst) {
  auto x = std::make_unique<Xlate>();
  x->src = src;
  x->dst = dst;
  XLATEOBJ& xo = x->xo;
  xo.iUniq = NextUniq();
  xo.iSrcType = static_cast<USHORT>(x->src.mode);
  xo.iDstType = static_cast<USHORT>(x->dst.mode);
  // Neither equal nor indexed leaves flXlate at 0, which the readers take as a conversion through
  // RGB.
  if (SamePalette(x->src, x->dst)) {
    xo.flXlate = XO_TRIVIAL;
  } else if (x->src.mode == PAL_INDEXED) {
    for (ULONG c : x->src.colors) x->table.push_back(RgbToPixel(x->dst, c));
    xo.flXlate = XO_TABLE;
    xo.cEntries = static_cast<ULONG>(x->table.size());
    // Taken only after the table is full, since push_back may move its storage.
    xo.pulXlate = x->table.data();
  }
  // Read before x is moved into the map. The record itself stays where it is, so the handle and
  // pulXlate remain valid.
  XLATEOBJ* handle = &x->xo;
  std::lock_guard lock(Lock());
  g_xlates.emplace(handle, std::move(x));
  return handle;
}

size_t LiveXlates() {
  std::lock_guard lock(Lock());
  return g_xlates.size();
}

}  // namespace eng

// Translates one value without a Translator. Null, trivial and unknown objects return the colour
// unchanged; an index past the table uses entry 0.
ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
  if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return iColor;
  if (pxlo->flXlate & XO_TABLE) {
    if (!pxlo->pulXlate || pxlo->cEntries == 0) return iColor;
    return pxlo->pulXlate[iColor < pxlo->cEntries ? iColor : 0];
  }
  const Xlate* x = Find(pxlo);
  if (!x) return iColor;
  return eng::RgbToPixel(x->dst, eng::PixelToRgb(x->src, iColor));
}

ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal) {
  const Xlate* x = pxlo ? Find(pxlo) : nullptr;
  if (!x) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  switch (iPal) {
    case XO_SRCPALETTE: return PaletteEntries(x->src, false, cPal, pPal);
    case XO_DESTPALETTE: return PaletteEntries(x->dst, false, cPal, pPal);
    case XO_SRCBITFIELDS: return PaletteEntries(x->src, true, cPal, pPal);
    case XO_DESTBITFIELDS: return PaletteEntries(x->dst, true, cPal, pPal);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

namespace plat {

// A palette handle takes precedence over its format; without one, the format must have a known
// depth and supplies the default palette.
XLATEOBJ* EngCreateXlate(HPALETTE src, ULONG srcFormat, HPALETTE dst, ULONG dstFormat) {
  eng::PaletteData s, d;
  if (src ? !eng::GetPalette(src, &s) : !eng::BitsPerPixel(srcFormat)) {
    SetLastError(src ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (dst ? !eng::GetPalette(dst, &d) : !eng::BitsPerPixel(dstFormat)) {
    SetLastError(dst ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return eng::CreateXlate(src ? s : eng::DefaultPalette(srcFormat), dst ? d : eng::DefaultPalette(dstFormat));
}

// Frees the record with its table, so pulXlate dies too. An unknown or null pointer erases
// nothing.
void EngDeleteXlate(XLATEOBJ* pxlo) {
  std::lock_guard lock(eng::Lock());
  g_xlates.erase(pxlo);
}

}  // namespace plat
