// Private to the drawing files of the platform: the objects behind device
// context, bitmap, font, pen and brush handles, and the helpers that draw
// into a bitmap with cairo.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <win/wingdi_dc.h>

namespace plat::gdi {

// cairo's image surfaces stop at 32,767 pixels a side: a bitmap is one
// buffer seen by cairo as bands of at most this many rows.
constexpr int kBandRows = 16384;
constexpr int kMaxSide = 65535;

enum class Kind { Dc, Bitmap, Font, Pen, Brush };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
};

struct Bitmap : Object {
  Bitmap() : Object(Kind::Bitmap) {}
  int width = 0;
  int height = 0;
  int stride = 0;          // bytes per row, as cairo's format wants it
  bool colour = false;     // cairo RGB24 (0x00RRGGBB words); else A1, a set bit is ink (black)
  std::vector<BYTE> bits;
  cairo_format_t Format() const { return colour ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_A1; }
};

struct Font : Object {
  Font() : Object(Kind::Font) {}
  ~Font() override {
    if (desc) pango_font_description_free(desc);
  }
  LOGFONTW log{};
  PangoFontDescription* desc = nullptr;
  double xScale = 1.0;  // horizontal stretch that gives the asked average width (lfWidth)
};

struct Pen : Object {
  Pen() : Object(Kind::Pen) {}
  int style = 0;  // PS_SOLID, PS_DASH, PS_DOT, PS_NULL
  int width = 1;
  COLORREF colour = 0;
};

struct Brush : Object {
  Brush() : Object(Kind::Brush) {}
  bool hollow = false;
  COLORREF colour = 0;
};

struct Dc : Object {
  Dc() : Object(Kind::Dc) {}
  Bitmap* bitmap = nullptr;  // null: the stock 1 x 1 bitmap
  Font* font = nullptr;
  Pen* pen = nullptr;      // null: a black pen of 1 pixel
  Brush* brush = nullptr;  // null: a white brush
  COLORREF text = 0;
  int bkMode = OPAQUE;
  UINT align = TA_LEFT | TA_TOP;
  LONG x = 0, y = 0;  // the current position of lines
};

Object* FindObject(void* handle, Kind kind);
template <typename T>
T* Find(void* handle, Kind kind) {
  return static_cast<T*>(FindObject(handle, kind));
}
void* Register(std::unique_ptr<Object> o);
bool Remove(void* handle, Kind kind);

// A layout of count characters in the font, for drawing with cr.
PangoLayout* MakeLayout(cairo_t* cr, const Font* font, LPCWSTR text, int count);

// Pixels of a band of the bitmap as a cairo surface (rows top .. top+rows).
inline cairo_surface_t* Band(Bitmap* b, int top, int rows) {
  return cairo_image_surface_create_for_data(b->bits.data() + static_cast<size_t>(top) * b->stride, b->Format(),
                                             b->width, rows, b->stride);
}

template <typename Fn>
void ForEachBand(Bitmap* b, Fn fn) {
  for (int top = 0; top < b->height; top += kBandRows) {
    int rows = std::min(kBandRows, b->height - top);
    cairo_surface_t* s = Band(b, top, rows);
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_translate(cr, 0, -top);
    fn(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
  }
}

}  // namespace plat::gdi
