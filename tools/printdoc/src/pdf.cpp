// PDF pages through Poppler's cairo renderer, at the device resolution and
// without anti-aliasing, so that text and line art come out as solid
// pixels; pages of black and white only come out as 1-bit bitmaps. A page
// is drawn once into a recording, which each band replays. Each
// page is placed on the paper as the job's scaling says (PlacePage): a page
// of the paper's size lands where it would on the paper, the printable
// area's corner being the paper's corner plus the printing offsets.
#include <cairo.h>
#include <glib.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal.h"

namespace printdoc {
namespace {

// The renderer's surface: a strip of the band of at most this many bytes.
constexpr size_t kStripBytes = 1u << 20;

// Bit 7 - i of the result is bit i of v: the first pixel is the high bit.
std::uint8_t Reverse8(unsigned v) {
  v = ((v & 0xF0) >> 4) | ((v & 0x0F) << 4);
  v = ((v & 0xCC) >> 2) | ((v & 0x33) << 2);
  return static_cast<std::uint8_t>(((v & 0xAA) >> 1) | ((v & 0x55) << 1));
}

// A row of the renderer (0x00RRGGBB) as 1-bit pixels (1 = black) into
// bits, which starts cleared; false, with bits undefined, when a pixel is
// neither black nor white. Eight pixels at a time where the processor
// compares four at once.
bool ToMono(const std::uint32_t* px, int width, std::uint8_t* bits) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i rgb = _mm_set1_epi32(0xFFFFFF), zero = _mm_setzero_si128();
  for (; x + 8 <= width; x += 8) {
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x)), rgb);
    const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x + 4)), rgb);
    const __m128i blackA = _mm_cmpeq_epi32(a, zero), blackB = _mm_cmpeq_epi32(b, zero);
    const __m128i known = _mm_and_si128(_mm_or_si128(blackA, _mm_cmpeq_epi32(a, rgb)),
                                        _mm_or_si128(blackB, _mm_cmpeq_epi32(b, rgb)));
    if (_mm_movemask_epi8(known) != 0xFFFF) return false;
    const unsigned black = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(blackA))) |
                           static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(blackB))) << 4;
    if (black) bits[x >> 3] = Reverse8(black);
  }
#endif
  for (; x < width; ++x) {
    std::uint32_t c = px[x] & 0xFFFFFF;
    if (c == 0) {
      bits[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    } else if (c != 0xFFFFFF) {
      return false;
    }
  }
  return true;
}

#if defined(__x86_64__)
// The first pixels of a row as ToRgb makes them, four at a time (each
// store's last four bytes are the next step's); how many were done.
__attribute__((target("ssse3"))) int ToRgbSsse3(const std::uint32_t* px, int width, std::uint8_t* d) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -128, -128, -128, -128);
  int x = 0;
  for (; x + 6 <= width; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x), _mm_shuffle_epi8(v, order));
  }
  return x;
}
#endif

// A row of the renderer (0x00RRGGBB) as red, green, blue bytes.
void ToRgb(const std::uint32_t* px, int width, std::uint8_t* d) {
  int x = 0;
#if defined(__x86_64__)
  static const bool kSsse3 = __builtin_cpu_supports("ssse3");
  if (kSsse3) x = ToRgbSsse3(px, width, d);
#endif
  for (; x < width; ++x) {
    d[3 * x] = static_cast<std::uint8_t>(px[x] >> 16);
    d[3 * x + 1] = static_cast<std::uint8_t>(px[x] >> 8);
    d[3 * x + 2] = static_cast<std::uint8_t>(px[x]);
  }
}

// Turns a 1-bit bitmap into colour in its own bytes, keeping rows [0, rows)
// (the others become white). Rows go last first: an RGB row never reaches
// the 1-bit rows before it.
void ToColour(PageBitmap* bm, size_t rows) {
  const size_t monoStride = static_cast<size_t>(bm->stride);
  const size_t rgbStride = static_cast<size_t>(bm->width) * 3;
  bm->format = PageBitmap::kRgb24;
  bm->stride = static_cast<int>(rgbStride);
  bm->data.resize(rgbStride * bm->height);
  std::fill(bm->data.begin() + static_cast<std::ptrdiff_t>(rgbStride * rows), bm->data.end(), 0xFF);
  std::vector<std::uint8_t> mono(monoStride);
  for (size_t y = rows; y-- > 0;) {
    std::memcpy(mono.data(), bm->data.data() + y * monoStride, monoStride);
    std::uint8_t* d = bm->data.data() + y * rgbStride;
    for (int x = 0; x < bm->width; ++x) {
      const std::uint8_t v = (mono[x >> 3] & (0x80 >> (x & 7))) ? 0 : 0xFF;
      d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v;
    }
  }
}

class PdfDocument : public Document {
 public:
  explicit PdfDocument(PopplerDocument* doc, GBytes* data = nullptr) : doc_(doc), data_(data) {}
  ~PdfDocument() override {
    Forget();
    if (strip_) cairo_surface_destroy(strip_);
    g_object_unref(doc_);
    if (data_) g_bytes_unref(data_);
  }

  int PageCount(const PageGeometry&) override { return poppler_document_get_n_pages(doc_); }

  int Orientation(int index) override {
    PopplerPage* page = poppler_document_get_page(doc_, index);
    if (!page) return 1;
    double w = 0, h = 0;
    poppler_page_get_size(page, &w, &h);  // after the page's own rotation
    g_object_unref(page);
    return w > h ? 2 : 1;
  }

  bool Render(int index, const PageGeometry& g, int top, int rows, PageBitmap* out, std::string* reason) override {
    if (index < 0 || index >= poppler_document_get_n_pages(doc_)) {
      *reason = "has no page " + std::to_string(index + 1);
      return false;
    }
    int bottom = rows < 0 ? g.height : std::min(g.height, top + rows);
    int height = std::max(0, bottom - top);
    // Pages start as 1 bit (1 = black): a page of black text and lines on
    // white needs no screening and a 24th of the memory. The first pixel of
    // another colour turns the bitmap into colour from there on. The
    // bitmap's bytes are reused from the caller's last band.
    out->format = PageBitmap::kMono1;
    out->x = 0;
    out->y = top;
    out->width = g.width;
    out->height = height;
    out->stride = (g.width + 7) / 8;
    out->data.assign(static_cast<size_t>(out->stride) * height, 0);
    if (height == 0 || g.width <= 0) return true;
    if (!Record(index, g, reason)) return false;
    // Strips lie on a grid from the page's top, whatever the band: a
    // picture scaled onto the page samples the same pixels however the
    // page is cut into bands.
    const int strip = std::max(1, static_cast<int>(kStripBytes / (4 * static_cast<size_t>(g.width))));
    for (int y0 = top - top % strip; y0 < bottom; y0 += strip) {
      if (!DrawStrip(index, g.width, y0, strip, reason)) return false;
      const unsigned char* src = cairo_image_surface_get_data(strip_);
      const int srcStride = cairo_image_surface_get_stride(strip_);
      for (int y = std::max(top, y0); y < std::min(bottom, y0 + strip); ++y) {
        const auto* px = reinterpret_cast<const std::uint32_t*>(src + static_cast<size_t>(y - y0) * srcStride);
        size_t row = static_cast<size_t>(y - top);
        if (out->format == PageBitmap::kMono1 && !ToMono(px, g.width, out->data.data() + row * out->stride)) {
          ToColour(out, row);
        }
        if (out->format == PageBitmap::kRgb24) ToRgb(px, g.width, out->data.data() + row * out->stride);
      }
    }
    return true;
  }

 private:
  // The recorded page's rows [y0, y0 + lines) on the strip surface; a
  // strip just drawn is kept for the band that goes on inside it.
  bool DrawStrip(int index, int width, int y0, int lines, std::string* reason) {
    if (strip_ && stripTop_ == y0) return true;
    if (!strip_ || cairo_image_surface_get_width(strip_) != width || cairo_image_surface_get_height(strip_) != lines) {
      if (strip_) cairo_surface_destroy(strip_);
      strip_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, lines);
      if (cairo_surface_status(strip_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(strip_);
        strip_ = nullptr;
        *reason = std::string("page ") + std::to_string(index + 1) + " cannot be drawn: no memory";
        return false;
      }
    }
    stripTop_ = -1;
    // The recording paints every pixel, white first.
    cairo_t* cr = cairo_create(strip_);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, recorded_.surface, 0, -y0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_flush(strip_);
    if (status != CAIRO_STATUS_SUCCESS) {
      *reason = std::string("page ") + std::to_string(index + 1) + " cannot be drawn: " + cairo_status_to_string(status);
      return false;
    }
    stripTop_ = y0;
    return true;
  }

  // The page as Poppler draws it, recorded once: each band and strip
  // replays only the drawing that falls on it, so the page is read and its
  // pictures decoded once, however many bands the driver asks for.
  bool Record(int index, const PageGeometry& g, std::string* reason) {
    if (recorded_.surface && recorded_.index == index && recorded_.geometry == g) return true;
    Forget();
    PopplerPage* page = poppler_document_get_page(doc_, index);
    if (!page) {
      *reason = "has a page " + std::to_string(index + 1) + " that cannot be read";
      return false;
    }
    double pageW = 0, pageH = 0;
    poppler_page_get_size(page, &pageW, &pageH);
    if (pageW <= 0 || pageH <= 0) pageW = pageH = 1;
    const Placement place = PlacePage(pageW * g.dpiX / 72.0, pageH * g.dpiY / 72.0, g);
    const cairo_rectangle_t area{0, 0, static_cast<double>(g.width), static_cast<double>(g.height)};
    cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR, &area);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_t* fonts = cairo_font_options_create();
    cairo_font_options_set_antialias(fonts, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(fonts, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, fonts);
    cairo_font_options_destroy(fonts);
    // Device pixels from the printable area's corner; PDF points from the page's.
    cairo_translate(cr, place.x, place.y);
    cairo_scale(cr, place.width / pageW, place.height / pageH);
    {
      // Poppler's renderer shares font caches between pages.
      static std::mutex renderMutex;
      std::lock_guard lock(renderMutex);
      poppler_page_render_for_printing(page, cr);
    }
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    g_object_unref(page);
    if (status != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      *reason = std::string("page ") + std::to_string(index + 1) + " cannot be drawn: " + cairo_status_to_string(status);
      return false;
    }
    recorded_ = {index, g, surface};
    return true;
  }

  void Forget() {
    if (recorded_.surface) cairo_surface_destroy(recorded_.surface);
    recorded_ = {};
    stripTop_ = -1;
  }

  struct Recorded {
    int index = -1;
    PageGeometry geometry;
    cairo_surface_t* surface = nullptr;
  };

  PopplerDocument* doc_;
  GBytes* data_;  // the document's bytes when it was read from memory
  Recorded recorded_;
  cairo_surface_t* strip_ = nullptr;  // the renderer's surface, kept for the next band
  int stripTop_ = -1;                 // the page row at its top; -1: nothing drawn on it
};

}  // namespace

std::unique_ptr<Document> OpenPdf(const std::string& path, std::string* reason) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    *reason = "has a name that cannot be a URI";
    if (error) g_error_free(error);
    return nullptr;
  }
  PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, &error);
  g_free(uri);
  if (!doc) {
    *reason = std::string("is not a readable PDF") + (error ? std::string(": ") + error->message : std::string());
    if (error) g_error_free(error);
    return nullptr;
  }
  return std::make_unique<PdfDocument>(doc);
}

std::unique_ptr<Document> OpenPdfData(std::vector<std::uint8_t> data, std::string* reason) {
  auto* held = new std::vector<std::uint8_t>(std::move(data));
  GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                             [](gpointer v) { delete static_cast<std::vector<std::uint8_t>*>(v); },
                                             held);
  GError* error = nullptr;
  PopplerDocument* doc = poppler_document_new_from_bytes(bytes, nullptr, &error);
  if (!doc) {
    *reason = std::string("is not a readable PDF") + (error ? std::string(": ") + error->message : std::string());
    if (error) g_error_free(error);
    g_bytes_unref(bytes);
    return nullptr;
  }
  return std::make_unique<PdfDocument>(doc, bytes);
}

}  // namespace printdoc
