// Colour drawing for owner-drawn controls and windows: colour bitmaps, the
// module's PNG pictures, raster-operation copies (the masks' AND, XOR, OR),
// lines, rectangles, pens and brushes, on cairo. Built for pictures of a
// few hundred pixels a side, drawn on each repaint.
#include <win/wingdi_draw.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <plat/bitmap_resource.h>

#include "gdi_objects.h"

using namespace plat::gdi;

namespace {

std::mutex pictures_lock;
std::map<std::pair<HINSTANCE, int>, std::string> pictures;

Bitmap* NewColourBitmap(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
  auto b = std::make_unique<Bitmap>();
  b->width = width;
  b->height = height;
  b->colour = true;
  b->stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  size_t bytes = static_cast<size_t>(b->stride) * static_cast<size_t>(height);
  if (b->stride <= 0 || bytes > 0x7FFFFFFFu) return nullptr;
  b->bits.assign(bytes, 0);
  return static_cast<Bitmap*>(Register(std::move(b)));
}

// A pixel as 0x00RRGGBB (cairo's RGB24 word).
std::uint32_t ReadPixel(const Bitmap& b, int x, int y) {
  const BYTE* row = b.bits.data() + static_cast<size_t>(y) * b.stride;
  if (b.colour) {
    std::uint32_t v = 0;
    std::memcpy(&v, row + 4 * x, 4);
    return v & 0xFFFFFF;
  }
  // cairo's A1 keeps the first pixel in the lowest bit on little-endian hosts.
  bool ink = (row[x / 8] >> (x % 8)) & 1;
  return ink ? 0 : 0xFFFFFF;
}

void WritePixel(Bitmap& b, int x, int y, std::uint32_t v) {
  BYTE* row = b.bits.data() + static_cast<size_t>(y) * b.stride;
  if (b.colour) {
    std::memcpy(row + 4 * x, &v, 4);
    return;
  }
  BYTE bit = static_cast<BYTE>(1 << (x % 8));
  if ((v & 0xFFFFFF) == 0xFFFFFF) row[x / 8] &= static_cast<BYTE>(~bit);
  else row[x / 8] |= bit;
}

bool Combine(DWORD rop, std::uint32_t s, std::uint32_t d, std::uint32_t* out) {
  switch (rop) {
    case SRCCOPY: *out = s; return true;
    case SRCPAINT: *out = s | d; return true;
    case SRCAND: *out = s & d; return true;
    case SRCINVERT: *out = s ^ d; return true;
    case NOTSRCCOPY: *out = ~s & 0xFFFFFF; return true;
    case MERGEPAINT: *out = (~s | d) & 0xFFFFFF; return true;
  }
  return false;
}

std::uint32_t Word(COLORREF c) {
  return static_cast<std::uint32_t>(GetRValue(c)) << 16 | static_cast<std::uint32_t>(GetGValue(c)) << 8 | GetBValue(c);
}

void SetColour(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

Pen* StockPen(int which) {
  static Pen* pens[3] = {};
  static std::once_flag once;
  std::call_once(once, [] {
    const COLORREF colours[3] = {RGB(255, 255, 255), 0, 0};
    for (int i = 0; i < 3; ++i) {
      auto p = std::make_unique<Pen>();
      p->colour = colours[i];
      p->style = i == 2 ? PS_NULL : PS_SOLID;
      pens[i] = static_cast<Pen*>(Register(std::move(p)));
    }
  });
  return pens[which];
}

Brush* StockBrush(int which) {
  static Brush* brushes[3] = {};
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < 3; ++i) {
      auto b = std::make_unique<Brush>();
      b->colour = i == 0 ? RGB(255, 255, 255) : 0;
      b->hollow = i == 2;
      brushes[i] = static_cast<Brush*>(Register(std::move(b)));
    }
  });
  return brushes[which];
}

// Strokes the current path with the context's pen (none for PS_NULL).
void Stroke(cairo_t* cr, const Dc& d) {
  Pen fallback;
  const Pen& p = d.pen ? *d.pen : fallback;
  if (p.style == PS_NULL) {
    cairo_new_path(cr);
    return;
  }
  SetColour(cr, p.colour);
  cairo_set_line_width(cr, std::max(p.width, 1));
  const double dash[] = {6, 2}, dot[] = {1, 1};
  if (p.style == PS_DASH) cairo_set_dash(cr, dash, 2, 0);
  if (p.style == PS_DOT) cairo_set_dash(cr, dot, 2, 0);
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
}

// Fills and outlines a shape given by path(cr, inset): inset is half a
// pixel so that 1-pixel outlines fall on pixels.
template <typename Path>
BOOL Shape(HDC dc, Path path) {
  Dc* d = Find<Dc>(dc, Kind::Dc);
  if (!d || !d->bitmap) return FALSE;
  ForEachBand(d->bitmap, [&](cairo_t* cr) {
    if (!d->brush || !d->brush->hollow) {
      SetColour(cr, d->brush ? d->brush->colour : RGB(255, 255, 255));
      path(cr, 0.0);
      cairo_fill(cr);
    }
    path(cr, 0.5);
    Stroke(cr, *d);
  });
  return TRUE;
}

}  // namespace

namespace plat {

void RegisterBitmaps(HINSTANCE module, const std::vector<std::pair<int, std::string>>& list) {
  std::lock_guard<std::mutex> hold(pictures_lock);
  for (const auto& [number, path] : list) pictures[{module, number}] = path;
}

bool BitmapPixels(HBITMAP bitmap, int* width, int* height, std::vector<std::uint32_t>* pixels) {
  Bitmap* b = Find<Bitmap>(bitmap, Kind::Bitmap);
  if (!b || !width || !height || !pixels) return false;
  *width = b->width;
  *height = b->height;
  pixels->resize(static_cast<size_t>(b->width) * b->height);
  for (int y = 0; y < b->height; ++y) {
    for (int x = 0; x < b->width; ++x) (*pixels)[static_cast<size_t>(y) * b->width + x] = ReadPixel(*b, x, y);
  }
  return true;
}

bool SaveBitmapPng(HBITMAP bitmap, const std::string& path) {
  Bitmap* b = Find<Bitmap>(bitmap, Kind::Bitmap);
  if (!b || b->height > kBandRows) return false;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, b->width, b->height);
  cairo_surface_flush(image);
  BYTE* out = cairo_image_surface_get_data(image);
  int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < b->height; ++y) {
    for (int x = 0; x < b->width; ++x) {
      std::uint32_t v = ReadPixel(*b, x, y);
      std::memcpy(out + static_cast<size_t>(y) * stride + 4 * x, &v, 4);
    }
  }
  cairo_surface_mark_dirty(image);
  std::string partial = path + ".part";
  bool ok = cairo_surface_write_to_png(image, partial.c_str()) == CAIRO_STATUS_SUCCESS &&
            std::rename(partial.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(partial.c_str());
  cairo_surface_destroy(image);
  return ok;
}

}  // namespace plat

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  return reinterpret_cast<HBITMAP>(NewColourBitmap(width, height));
}

HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name) {
  auto number = reinterpret_cast<ULONG_PTR>(name);
  std::string path;
  {
    std::lock_guard<std::mutex> hold(pictures_lock);
    auto it = number <= 0xFFFF ? pictures.find({module, static_cast<int>(number)}) : pictures.end();
    if (it == pictures.end()) return nullptr;
    path = it->second;
  }
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  Bitmap* b = nullptr;
  if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
    b = NewColourBitmap(cairo_image_surface_get_width(png), cairo_image_surface_get_height(png));
  }
  if (b) {
    // Transparent parts of the picture read as white, as on a page.
    cairo_surface_t* s = Band(b, 0, b->height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_surface(cr, png, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
  }
  cairo_surface_destroy(png);
  return reinterpret_cast<HBITMAP>(b);
}

int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
  Bitmap* b = Find<Bitmap>(object, Kind::Bitmap);
  if (!b || !out || size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP info{0, b->width, b->height, b->stride, 1, static_cast<WORD>(b->colour ? 32 : 1), nullptr};
  std::memcpy(out, &info, sizeof info);
  return sizeof info;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  return StretchBlt(dst, x, y, width, height, src, srcX, srcY, width, height, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop) {
  Dc* d = Find<Dc>(dst, Kind::Dc);
  Dc* s = Find<Dc>(src, Kind::Dc);
  std::uint32_t probe = 0;
  if (!d || !s || !d->bitmap || !s->bitmap || width < 1 || height < 1 || srcWidth < 1 || srcHeight < 1 ||
      !Combine(rop, 0, 0, &probe)) {
    return FALSE;
  }
  Bitmap& to = *d->bitmap;
  const Bitmap& from = *s->bitmap;
  for (int j = std::max(0, -y); j < height && y + j < to.height; ++j) {
    int sy = srcY + static_cast<int>(static_cast<long long>(j) * srcHeight / height);
    if (sy < 0 || sy >= from.height) continue;
    for (int i = std::max(0, -x); i < width && x + i < to.width; ++i) {
      int sx = srcX + static_cast<int>(static_cast<long long>(i) * srcWidth / width);
      if (sx < 0 || sx >= from.width) continue;
      std::uint32_t v = 0;
      Combine(rop, ReadPixel(from, sx, sy), ReadPixel(to, x + i, y + j), &v);
      WritePixel(to, x + i, y + j, v);
    }
  }
  return TRUE;
}

HPEN CreatePen(int style, int width, COLORREF colour) {
  if (style != PS_SOLID && style != PS_DASH && style != PS_DOT && style != PS_NULL) return nullptr;
  auto p = std::make_unique<Pen>();
  p->style = style;
  p->width = std::clamp(width, 1, 100);
  p->colour = colour & 0xFFFFFF;
  return static_cast<HPEN>(Register(std::move(p)));
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  auto b = std::make_unique<Brush>();
  b->colour = colour & 0xFFFFFF;
  return static_cast<HBRUSH>(Register(std::move(b)));
}

HGDIOBJ GetStockObject(int object) {
  switch (object) {
    case WHITE_BRUSH: return StockBrush(0);
    case BLACK_BRUSH: return StockBrush(1);
    case NULL_BRUSH: return StockBrush(2);
    case WHITE_PEN: return StockPen(0);
    case BLACK_PEN: return StockPen(1);
    case NULL_PEN: return StockPen(2);
  }
  return nullptr;
}

DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    default: return 0;  // the texts
  }
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  Dc* d = Find<Dc>(dc, Kind::Dc);
  if (!d) return FALSE;
  if (previous) *previous = POINT{d->x, d->y};
  d->x = x;
  d->y = y;
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  Dc* d = Find<Dc>(dc, Kind::Dc);
  if (!d || !d->bitmap) return FALSE;
  // Stops one pixel short of the end, as the system's lines do.
  double dx = x - d->x, dy = y - d->y, length = std::hypot(dx, dy);
  double ex = x + 0.5, ey = y + 0.5;
  if (length > 0) {
    ex -= dx / length;
    ey -= dy / length;
  }
  ForEachBand(d->bitmap, [&](cairo_t* cr) {
    cairo_move_to(cr, d->x + 0.5, d->y + 0.5);
    cairo_line_to(cr, ex, ey);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    Stroke(cr, *d);
  });
  d->x = x;
  d->y = y;
  return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  if (right - left < 1 || bottom - top < 1) return FALSE;
  return Shape(dc, [&](cairo_t* cr, double inset) {
    cairo_rectangle(cr, left + inset, top + inset, right - left - 2 * inset, bottom - top - 2 * inset);
  });
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight) {
  if (right - left < 1 || bottom - top < 1) return FALSE;
  double r = std::max(0, std::min(cornerWidth, cornerHeight)) / 2.0;
  return Shape(dc, [&](cairo_t* cr, double inset) {
    double l = left + inset, t = top + inset, rr = right - inset, b = bottom - inset;
    double k = std::min({r, (rr - l) / 2, (b - t) / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, rr - k, t + k, k, -M_PI / 2, 0);
    cairo_arc(cr, rr - k, b - k, k, 0, M_PI / 2);
    cairo_arc(cr, l + k, b - k, k, M_PI / 2, M_PI);
    cairo_arc(cr, l + k, t + k, k, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
  });
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  Dc* d = Find<Dc>(dc, Kind::Dc);
  Brush* b = Find<Brush>(brush, Kind::Brush);
  if (!d || !d->bitmap || !b || !rect) return 0;
  if (b->hollow) return 1;
  for (LONG y = std::max<LONG>(rect->top, 0); y < std::min<LONG>(rect->bottom, d->bitmap->height); ++y) {
    for (LONG x = std::max<LONG>(rect->left, 0); x < std::min<LONG>(rect->right, d->bitmap->width); ++x) {
      WritePixel(*d->bitmap, x, y, Word(b->colour));
    }
  }
  return 1;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  Dc* d = Find<Dc>(dc, Kind::Dc);
  if (!d || !d->bitmap || x < 0 || y < 0 || x >= d->bitmap->width || y >= d->bitmap->height) return CLR_INVALID;
  std::uint32_t v = ReadPixel(*d->bitmap, x, y);
  return RGB(static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v));
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
  return count >= 0 && ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}
