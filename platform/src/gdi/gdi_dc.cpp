// Memory device contexts, bitmaps and text with the system's fonts:
// plat/fonts.h names the face, Pango shapes (any script, with the desktop's
// fallback for characters the face lacks), cairo draws without anti-aliasing.
// Built for one page-sized bitmap per process, drawn a few dozen times.
#include <win/wingdi_dc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <plat/codepage.h>
#include <plat/fonts.h>
#include <plat/state.h>

#include "gdi_objects.h"

using namespace plat::gdi;

namespace {

// The screen a context of the screen's kind reports: 96 pixels per inch.
constexpr int kScreenRows = 1080;
// 1080 rows at 96 to the inch are 11.25 inches, or 285.75 mm, cut to whole millimetres. The three
// figures GetDeviceCaps reports must stay in step.
constexpr int kScreenMillimetres = 285;

// Guards the table, not the fields of the objects in it. It is not recursive, so a function that
// holds it must not call Register, Remove or FindObject.
std::mutex g_mutex;
// Owns the objects. The key, which is also the handle callers get, is the object's own address.
std::unordered_map<void*, std::unique_ptr<Object>> g_objects;

}  // namespace

namespace plat::gdi {

// A handle of another kind is treated like an unknown one. The pointer returned is borrowed: the
// table keeps ownership, and the pointer ends with the object's removal.
Object* FindObject(void* handle, Kind kind) {
  std::lock_guard lock(g_mutex);
  auto it = g_objects.find(handle);
  if (it == g_objects.end() || it->second->kind != kind) return nullptr;
  return it->second.get();
}

void* Register(std::unique_ptr<Object> o) {
  // Taken before the move below, which leaves o empty.
  void* h = o.get();
  std::lock_guard lock(g_mutex);
  g_objects.emplace(h, std::move(o));
  return h;
}

bool Remove(void* handle, Kind kind) {
  // Declared before the lock, so it is destroyed after it: the object's destructor runs with the
  // mutex already released.
  std::unique_ptr<Object> gone;
  std::lock_guard lock(g_mutex);
  auto it = g_objects.find(handle);
  // A wrong kind leaves the entry in place, which lets DeleteObject try one kind after another on
  // the same handle.
  if (it == g_objects.end() || it->second->kind != kind) return false;
  gone = std::move(it->second);
  g_objects.erase(it);
  return true;
}

}  // namespace plat::gdi

namespace {

// Text without anti-aliasing or hinting: the extents grow with the size
// alone, whatever the rotation.
cairo_font_options_t* FontOptions() {
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  return o;
}

}  // namespace

// The caller owns the layout and releases it with g_object_unref. The text is measured by count in
// UTF-16 units, needs no terminator, and count must not be negative. Neither the font's xScale nor
// its rotation is applied here; callers do that.
PangoLayout* plat::gdi::MakeLayout(cairo_t* cr, const Font* font, LPCWSTR text, int count) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  cairo_font_options_t* options = FontOptions();
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
  cairo_font_options_destroy(options);
  // The options were changed on the context behind the layout's back, so the layout has to be told
  // to drop what it derived from the old ones.
  pango_layout_context_changed(layout);
  pango_layout_set_font_description(layout, font->desc);
  PangoAttrList* attrs = pango_attr_list_new();
  // The list takes over the attribute, so there is nothing to free for it here.
  if (font->log.lfUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font->log.lfStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  std::string utf8 = plat::ToUtf8(std::u16string_view(text, static_cast<size_t>(count)));
  // Pango wants the length in UTF-8 bytes, not in count's units: one "é" is one unit but two
  // bytes.
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  return layout;
}

namespace {

// A scratch context for measuring.
struct Scratch {
  Scratch() {
    // One pixel is enough, as text is measured on this surface and not drawn.
    surface = cairo_image_surface_create(CAIRO_FORMAT_A1, 1, 1);
    cr = cairo_create(surface);
  }
  ~Scratch() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

// What a face measures at a size, in pixels; all 0 when it cannot be loaded.
struct FaceMetrics {
  double ascent = 0, descent = 0, averageWidth = 0, digitWidth = 0;
};

FaceMetrics MetricsAt(const PangoFontDescription* desc, double pixels) {
  Scratch s;
  PangoContext* ctx = pango_cairo_create_context(s.cr);
  cairo_font_options_t* options = FontOptions();
  pango_cairo_context_set_font_options(ctx, options);
  cairo_font_options_destroy(options);
  // The size is set on a copy, so the caller's description keeps its own.
  PangoFontDescription* probe = pango_font_description_copy(desc);
  // An absolute size is in device pixels times PANGO_SCALE, not points, so the result does not
  // depend on a resolution setting.
  pango_font_description_set_absolute_size(probe, pixels * PANGO_SCALE);
  FaceMetrics out;
  if (PangoFont* f = pango_context_load_font(ctx, probe)) {
    PangoFontMetrics* m = pango_font_get_metrics(f, nullptr);
    out.ascent = static_cast<double>(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
    out.descent = static_cast<double>(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    out.averageWidth = static_cast<double>(pango_font_metrics_get_approximate_char_width(m)) / PANGO_SCALE;
    out.digitWidth = static_cast<double>(pango_font_metrics_get_approximate_digit_width(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    g_object_unref(f);
  }
  pango_font_description_free(probe);
  g_object_unref(ctx);
  return out;
}

// Ascent plus descent of the face at a size of 1,000 pixels.
double CellPer1000(PangoFontDescription* desc) {
  // The large size keeps rounding out of the ratio that CreateFontIndirectW builds from the sum.
  FaceMetrics m = MetricsAt(desc, 1000.0);
  return m.ascent + m.descent;
}

// The font's size in pixels, not points, because CreateFontIndirectW stores it as an absolute
// size.
double EmOf(const Font* font) {
  return static_cast<double>(pango_font_description_get_size(font->desc)) / PANGO_SCALE;
}

// Mirrors the bits of a byte by swapping halves, then pairs, then neighbours: 0x01 becomes 0x10,
// 0x40 and at last 0x80.
BYTE Reverse(BYTE v) {
  v = static_cast<BYTE>((v & 0xF0) >> 4 | (v & 0x0F) << 4);
  v = static_cast<BYTE>((v & 0xCC) >> 2 | (v & 0x33) << 2);
  return static_cast<BYTE>((v & 0xAA) >> 1 | (v & 0x55) << 1);
}

// Cairo packs A1 pixels into native 32-bit words, so on a little-endian machine the leftmost pixel
// is a byte's lowest bit. GetDIBits needs to know this.
bool LittleEndian() {
  const uint16_t one = 1;
  return *reinterpret_cast<const BYTE*>(&one) == 1;
}

// Windows character sets a family covers, its own script first.
std::vector<BYTE> CharSetsOf(const std::string& family) {
  // The order is the order of the answer. With the East Asian scripts ahead of English, a family
  // covering "ja" and "en" gives SHIFTJIS_CHARSET before ANSI_CHARSET.
  static const std::pair<const char*, BYTE> kLanguages[] = {
      {"zh-cn", GB2312_CHARSET}, {"ja", SHIFTJIS_CHARSET},      {"ko", HANGUL_CHARSET},
      {"zh-tw", CHINESEBIG5_CHARSET}, {"en", ANSI_CHARSET},     {"pl", EASTEUROPE_CHARSET},
      {"ru", RUSSIAN_CHARSET},   {"el", GREEK_CHARSET},         {"tr", TURKISH_CHARSET},
      {"he", HEBREW_CHARSET},    {"ar", ARABIC_CHARSET},        {"lt", BALTIC_CHARSET},
      {"th", THAI_CHARSET}};
  std::vector<std::string> tags;
  // The tags keep the table's order, so covered[i] below belongs to kLanguages[i].
  for (const auto& [lang, charset] : kLanguages) tags.emplace_back(lang);
  std::vector<bool> covered;
  std::vector<BYTE> out;
  // The empty list makes EnumFontFamiliesExW call back for nothing and return 1.
  if (!plat::FontFamilyLanguages(family, tags, &covered)) return out;
  for (size_t i = 0; i < tags.size(); ++i) {
    if (covered[i]) out.push_back(kLanguages[i].second);
  }
  // A family that answers but covers none of the listed languages is reported as a symbol font.
  if (out.empty()) out.push_back(SYMBOL_CHARSET);
  return out;
}

}  // namespace

HDC CreateCompatibleDC(HDC) { return static_cast<HDC>(Register(std::make_unique<Dc>())); }

// Just the context goes. Objects selected into it stay in the table and need their own
// DeleteObject.
BOOL DeleteDC(HDC dc) {
  if (!Remove(dc, Kind::Dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
  if (!Find<Dc>(dc, Kind::Dc)) return 0;
  switch (index) {
    case VERTRES: return kScreenRows;
    case VERTSIZE: return kScreenMillimetres;
    case LOGPIXELSY: return 96;
    default: return 0;
  }
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  // Only one-bit bitmaps without initial contents are made here.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || planes != 1 ||
      bitsPerPixel != 1 || bits) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_unique<Bitmap>();
  b->width = width;
  b->height = height;
  // Cairo dictates the row length, padded to whole 32-bit words: 33 pixels take 8 bytes. It is -1
  // for a width cairo cannot handle, which the check below catches before bytes is used.
  b->stride = cairo_format_stride_for_width(CAIRO_FORMAT_A1, width);
  size_t bytes = static_cast<size_t>(b->stride) * static_cast<size_t>(height);
  if (b->stride <= 0 || bytes > 0x7FFFFFFFu) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  try {
    // A set bit is ink, so a new bitmap is black throughout until PatBlt with WHITENESS clears it.
    b->bits.assign(bytes, 0xFF);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return static_cast<HBITMAP>(Register(std::move(b)));
}

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf || lf->lfHeight == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto f = std::make_unique<Font>();
  f->log = *lf;
  // The caller's name may fill the whole array, and the conversion below reads up to a terminator.
  f->log.lfFaceName[LF_FACESIZE - 1] = 0;
  f->desc = pango_font_description_new();
  LONG weight = lf->lfWeight == FW_DONTCARE ? FW_NORMAL : std::clamp<LONG>(lf->lfWeight, 100, 1000);
  plat::FontFace found;
  std::string face = plat::ToUtf8(f->log.lfFaceName);
  // Weights from 600 up ask for a bold face. When no font is found the requested name stays and
  // Pango picks a substitute.
  if (plat::FindFont(face, weight >= 600, lf->lfItalic != 0, &found)) face = found.family;
  pango_font_description_set_family(f->desc, face.empty() ? "sans-serif" : face.c_str());
  pango_font_description_set_weight(f->desc, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(f->desc, lf->lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // A negative height is the em size itself: -20 gives 20 pixels. A positive one is the cell
  // height, ascent plus descent, and is converted below.
  double em = std::abs(static_cast<double>(lf->lfHeight));
  if (lf->lfHeight > 0) {
    // Family, weight and style have to be set by now, as they decide which face is measured. With
    // a cell of 1200 per 1000, a height of 30 gives an em of 25.
    double cell = CellPer1000(f->desc);
    if (cell <= 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    em = em * 1000.0 / cell;
  }
  pango_font_description_set_absolute_size(f->desc, em * PANGO_SCALE);
  if (lf->lfWidth > 0) {
    // The letters are stretched so that their average width is the one asked.
    double natural = MetricsAt(f->desc, em).averageWidth;
    // An asked width of 8 against a natural 10 gives 0.8. The factor is kept beside the
    // description, so code that measures or draws with this font must apply it itself.
    if (natural > 0) f->xScale = static_cast<double>(lf->lfWidth) / natural;
  }
  return static_cast<HFONT>(Register(std::move(f)));
}

// Each kind of object has its own slot, and the slot's former object is returned. Null also comes
// back when that slot was empty, as after DeleteObject. The context does not take ownership.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  Dc* d = Find<Dc>(dc, Kind::Dc);
  if (!d) return nullptr;
  if (Bitmap* b = Find<Bitmap>(object, Kind::Bitmap)) {
    HGDIOBJ old = d->bitmap;
    d->bitmap = b;
    return old;
  }
  if (Font* f = Find<Font>(object, Kind::Font)) {
    HGDIOBJ old = d->font;
    d->font = f;
    return old;
  }
  if (Pen* p = Find<Pen>(object, Kind::Pen)) {
    HGDIOBJ old = d->pen;
    d->pen = p;
    return old;
  }
  if (Brush* b = Find<Brush>(object, Kind::Brush)) {
    HGDIOBJ old = d->brush;
    d->brush = b;
    return old;
  }
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
  // A deleted object is also let go by every context that still has it.
  {
    // This lock must end with the block, because Remove below takes the same mutex.
    std::lock_guard lock(g_mutex);
    for (auto& [h, o] : g_objects) {
      if (o->kind != Kind::Dc) continue;
      Dc* d = static_cast<Dc*>(o.get());
      if (d->bitmap == object) d->bitmap = nullptr;
      if (d->font == object) d->font = nullptr;
      if (d->pen == object) d->pen = nullptr;
      if (d->brush == object) d->brush = nullptr;
    }
  }
  // Contexts are not among the kinds tried, so passing one returns FALSE; they go through
  // DeleteDC.
  return Remove(object, Kind::Bitmap) || Remove(object, Kind::Font) || Remove(object, Kind::Pen) ||
         Remove(object, Kind::Brush);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  Dc* d = Find<Dc>(dc, Kind::Dc);
  if (!d || !d->bitmap || (rop != WHITENESS && rop != BLACKNESS)) return FALSE;
  bool white = rop == WHITENESS;
  ForEachBand(d->bitmap, [&](cairo_t* cr) {
    if (d->bitmap->colour) {
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_rgb(cr, white, white, white);
    } else {
      // On a one-bit bitmap only alpha counts: clearing it makes white, and writing opaque source
      // makes ink.
      cairo_set_operator(cr, white ? CAIRO_OPERATOR_CLEAR : CAIRO_OPERATOR_SOURCE);
      cairo_set_source_rgba(cr, 0, 0, 0, 1);
    }
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
  });
  return TRUE;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  Dc* d = Find<Dc>(dc, Kind::Dc);
  if (!d) return 0xFFFFFFFF;
  COLORREF old = d->text;
  d->text = color;
  return old;
}

int SetBkMode(HDC dc, int mode) {
  Dc* d = Find<Dc>(dc, Kind::Dc);
  if (!d) return 0;
  int old = d->bkMode;
  d->bkMode = mode;
  return old;
}

UINT SetTextAlign(HDC dc, UINT align) {
  Dc* d = Find<Dc>(dc, Kind::Dc);
  // Zero would not do as the error value here, since it is a valid alignment (left and top).
  if (!d) return 0xFFFFFFFF;
  UINT old = d->align;
  d->align = align;
  return old;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) {
  Dc* d = Find<Dc>(dc, Kind::Dc);
  if (!d || !d->font || !text || count < 0 || !size) return FALSE;
  Scratch s;
  PangoLayout* layout = MakeLayout(s.cr, d->font, text, count);
  PangoRectangle logical;
  // The logical box, unlike the ink box, counts leading and trailing spaces and the full line
  // height.
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  // The stretch acts along the line only, so the height stays as measured. Rotation is left out
  // too.
  size->cx = static_cast<LONG>(std::lround(logical.width * d->font->xScale));
  size->cy = logical.height;
  return TRUE;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm) {
  Dc* d = Find<Dc>(dc, Kind::Dc);
  if (!d || !d->font || !tm) return FALSE;
  const Font* f = d->font;
  FaceMetrics m = MetricsAt(f->desc, EmOf(f));
  std::memset(tm, 0, sizeof *tm);
  tm->tmAscent = static_cast<LONG>(std::lround(m.ascent));
  tm->tmDescent = static_cast<LONG>(std::lround(m.descent));
  // Summed from the rounded parts so that the three fields agree: 18.6 and 4.6 give 19 + 5 = 24,
  // where rounding the sum would give 23.
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  // What the cell has beyond the em: a height of 24 at an em of 20 gives 4. It is held at 0 for
  // faces whose cell is smaller than their em.
  tm->tmInternalLeading = std::max<LONG>(0, tm->tmHeight - static_cast<LONG>(std::lround(EmOf(f))));
  tm->tmAveCharWidth = static_cast<LONG>(std::lround(m.averageWidth * f->xScale));
  tm->tmMaxCharWidth = static_cast<LONG>(std::lround(std::max(m.averageWidth, m.digitWidth) * f->xScale));
  tm->tmWeight = f->log.lfWeight == FW_DONTCARE ? FW_NORMAL : f->log.lfWeight;
  tm->tmItalic = f->log.lfItalic;
  tm->tmUnderlined = f->log.lfUnderline;
  tm->tmStruckOut = f->log.lfStrikeOut;
  tm->tmCharSet = f->log.lfCharSet;
  return TRUE;
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const INT* dx) {
  Dc* d = Find<Dc>(dc, Kind::Dc);
  // Caller-supplied character spacing is refused, not ignored. The count limit keeps the later
  // cast to int in range.
  if (!d || !d->font || !d->bitmap || !text || dx || count > 0x7FFFFFFF) return FALSE;
  if ((options & ETO_CLIPPED) && !rect) return FALSE;
  // The escapement is in tenths of a degree: 900 becomes a quarter turn.
  double angle = static_cast<double>(d->font->log.lfEscapement) * M_PI / 1800.0;
  // A one-bit bitmap knows ink or no ink, so text in a colour other than exact black erases to
  // white.
  bool black = (d->text & 0x00FFFFFF) == 0;
  ForEachBand(d->bitmap, [&](cairo_t* cr) {
    // Clipped before the transforms below, so that the rectangle is in bitmap coordinates and does
    // not turn with the text.
    if (options & ETO_CLIPPED) {
      cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
      cairo_clip(cr);
    }
    if (d->bitmap->colour) {
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
      cairo_set_source_rgb(cr, GetRValue(d->text) / 255.0, GetGValue(d->text) / 255.0, GetBValue(d->text) / 255.0);
    } else {
      cairo_set_operator(cr, black ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_CLEAR);
      cairo_set_source_rgba(cr, 0, 0, 0, 1);
    }
    // Cairo applies the last transform to the points first: letters are stretched along their
    // baseline, then turned, then moved to x, y. Scaling ahead of the rotation would skew slanted
    // text.
    cairo_translate(cr, x, y);
    // Counter-clockwise on a page whose y axis points down.
    cairo_rotate(cr, -angle);
    cairo_scale(cr, d->font->xScale, 1.0);
    cairo_move_to(cr, 0, 0);
    // Created after the transforms so that Pango takes them into account. The layout's top left
    // corner lands on the current point, hence on x, y.
    PangoLayout* layout = MakeLayout(cr, d->font, text, static_cast<int>(count));
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  });
  return TRUE;
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT) {
  Bitmap* b = Find<Bitmap>(bitmap, Kind::Bitmap);
  if (!Find<Dc>(dc, Kind::Dc) || !b || b->colour || !info) return 0;
  // DIB rows are padded to 4 bytes: 33 pixels need 8.
  DWORD rowBytes = ((static_cast<DWORD>(b->width) + 31) / 32) * 4;
  BITMAPINFOHEADER& h = info->bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = b->width;
  // A positive height declares the rows as running bottom up, which the copy below follows.
  h.biHeight = b->height;
  h.biPlanes = 1;
  h.biBitCount = 1;
  h.biCompression = BI_RGB;
  h.biSizeImage = rowBytes * static_cast<DWORD>(b->height);
  h.biXPelsPerMeter = 0;
  h.biYPelsPerMeter = 0;
  h.biClrUsed = 2;
  h.biClrImportant = 2;
  // Two palette entries are written even when bits is null, so the caller's structure needs room
  // for both.
  info->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
  info->bmiColors[1] = RGBQUAD{255, 255, 255, 0};
  if (!bits) return b->height;
  if (start >= static_cast<UINT>(b->height)) return 0;
  // Cut to the rows that exist: 20 lines from row 90 of 100 give 10.
  UINT n = std::min<UINT>(lines, static_cast<UINT>(b->height) - start);
  bool little = LittleEndian();
  // Bytes of a row that hold pixels: 5 for a width of 33, leaving 3 of padding to fill.
  DWORD used = (static_cast<DWORD>(b->width) + 7) / 8;
  BYTE* out = static_cast<BYTE*>(bits);
  for (UINT i = 0; i < n; ++i) {
    // DIB row start + i counts from the bottom.
    const BYTE* src = b->bits.data() + static_cast<size_t>(b->height - 1 - static_cast<int>(start + i)) * b->stride;
    BYTE* dst = out + static_cast<size_t>(i) * rowBytes;
    for (DWORD k = 0; k < used; ++k) {
      BYTE v = little ? Reverse(src[k]) : src[k];
      dst[k] = static_cast<BYTE>(~v);  // ink is black, palette entry 0
    }
    // Bits past the width stay white, as an untouched bitmap's.
    if (b->width % 8) dst[used - 1] |= static_cast<BYTE>(0xFF >> (b->width % 8));
    std::memset(dst + used, 0xFF, rowBytes - used);
  }
  return static_cast<int>(n);
}

int EnumFontFamiliesExW(HDC, LOGFONTW* font, FONTENUMPROCW proc, LPARAM param, DWORD) {
  if (!font || !proc) return 0;
  WCHAR face[LF_FACESIZE];
  std::memcpy(face, font->lfFaceName, sizeof face);
  face[LF_FACESIZE - 1] = 0;
  // Stays 1 when there is no character set to report.
  int rc = 1;
  for (BYTE charset : CharSetsOf(plat::ToUtf8(face))) {
    LOGFONTW lf{};
    std::memcpy(lf.lfFaceName, face, sizeof face);
    lf.lfCharSet = charset;
    // The metrics argument is null, so the callback must not read it. Returning 0 ends the
    // enumeration, and the last value returned is passed on to the caller.
    rc = proc(&lf, nullptr, 4 /* TrueType */, param);
    if (!rc) break;
  }
  return rc;
}
