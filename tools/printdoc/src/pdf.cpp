// PDF pages through Poppler's cairo renderer, at the device resolution and
// without anti-aliasing, so that text and line art come out as solid
// pixels; pages of black and white only come out as 1-bit bitmaps. Each
// page is placed on the paper as the job's scaling says (PlacePage): a page
// of the paper's size lands where it would on the paper, the printable
// area's corner being the paper's corner plus the printing offsets.
#include <cairo.h>
#include <glib.h>
#include <poppler.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "internal.h"

namespace printdoc {
namespace {

// The renderer's surface: a strip of the page of at most this many bytes.
constexpr size_t kStripBytes = 8u << 20;

// A row of the renderer (0x00RRGGBB) as 1-bit pixels (1 = black) into
// bits, which starts cleared; false, with bits undefined, when a pixel is
// neither black nor white.
bool ToMono(const std::uint32_t* px, int width, std::uint8_t* bits) {
  for (int x = 0; x < width; ++x) {
    std::uint32_t c = px[x] & 0xFFFFFF;
    if (c == 0) {
      bits[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    } else if (c != 0xFFFFFF) {
      return false;
    }
  }
  return true;
}

// Turns a 1-bit bitmap into colour, keeping rows [0, rows) (the others
// become white).
void ToColour(PageBitmap* bm, size_t rows) {
  std::vector<std::uint8_t> mono = std::move(bm->data);
  const size_t monoStride = static_cast<size_t>(bm->stride);
  bm->format = PageBitmap::kRgb24;
  bm->stride = bm->width * 3;
  bm->data.assign(static_cast<size_t>(bm->stride) * bm->height, 0xFF);
  for (size_t y = 0; y < rows; ++y) {
    const std::uint8_t* m = mono.data() + y * monoStride;
    std::uint8_t* d = bm->data.data() + y * bm->stride;
    for (int x = 0; x < bm->width; ++x) {
      if (m[x >> 3] & (0x80 >> (x & 7))) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = 0;
    }
  }
}

class PdfDocument : public Document {
 public:
  explicit PdfDocument(PopplerDocument* doc, GBytes* data = nullptr) : doc_(doc), data_(data) {}
  ~PdfDocument() override {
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
    // another colour turns the bitmap into colour from there on.
    *out = PageBitmap{};
    out->format = PageBitmap::kMono1;
    out->x = 0;
    out->y = top;
    out->width = g.width;
    out->height = height;
    out->stride = (g.width + 7) / 8;
    out->data.assign(static_cast<size_t>(out->stride) * height, 0);
    if (height == 0 || g.width <= 0) return true;
    PopplerPage* page = poppler_document_get_page(doc_, index);
    if (!page) {
      *reason = "has a page " + std::to_string(index + 1) + " that cannot be read";
      return false;
    }
    double pageW = 0, pageH = 0;
    poppler_page_get_size(page, &pageW, &pageH);
    if (pageW <= 0 || pageH <= 0) pageW = pageH = 1;
    const Placement place = PlacePage(pageW * g.dpiX / 72.0, pageH * g.dpiY / 72.0, g);
    // Drawn in strips, so that the renderer's surface stays small.
    const int strip = std::max(1, std::min(height, static_cast<int>(kStripBytes / (4 * static_cast<size_t>(g.width)))));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, g.width, strip);
    bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    if (!ok) *reason = std::string("page ") + std::to_string(index + 1) + " cannot be drawn: no memory";
    for (int y0 = top; ok && y0 < bottom; y0 += strip) {
      int lines = std::min(strip, bottom - y0);
      cairo_t* cr = cairo_create(surface);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
      cairo_font_options_t* fonts = cairo_font_options_create();
      cairo_font_options_set_antialias(fonts, CAIRO_ANTIALIAS_NONE);
      cairo_font_options_set_hint_style(fonts, CAIRO_HINT_STYLE_NONE);
      cairo_set_font_options(cr, fonts);
      cairo_font_options_destroy(fonts);
      cairo_rectangle(cr, 0, 0, g.width, lines);
      cairo_clip(cr);
      // Device pixels from the strip's top-left; PDF points from the page's.
      cairo_translate(cr, place.x, place.y - y0);
      cairo_scale(cr, place.width / pageW, place.height / pageH);
      {
        // Poppler's renderer shares font caches between pages.
        static std::mutex renderMutex;
        std::lock_guard lock(renderMutex);
        poppler_page_render_for_printing(page, cr);
      }
      cairo_status_t status = cairo_status(cr);
      cairo_destroy(cr);
      cairo_surface_flush(surface);
      if (status != CAIRO_STATUS_SUCCESS) {
        *reason = std::string("page ") + std::to_string(index + 1) + " cannot be drawn: " +
                  cairo_status_to_string(status);
        ok = false;
        break;
      }
      const unsigned char* src = cairo_image_surface_get_data(surface);
      int srcStride = cairo_image_surface_get_stride(surface);
      for (int y = 0; y < lines; ++y) {
        const auto* px = reinterpret_cast<const std::uint32_t*>(src + static_cast<size_t>(y) * srcStride);
        size_t row = static_cast<size_t>(y0 - top + y);
        if (out->format == PageBitmap::kMono1 && !ToMono(px, g.width, out->data.data() + row * out->stride)) {
          ToColour(out, row);
        }
        if (out->format == PageBitmap::kRgb24) {
          std::uint8_t* d = out->data.data() + row * out->stride;
          for (int x = 0; x < g.width; ++x) {
            d[3 * x] = static_cast<std::uint8_t>(px[x] >> 16);
            d[3 * x + 1] = static_cast<std::uint8_t>(px[x] >> 8);
            d[3 * x + 2] = static_cast<std::uint8_t>(px[x]);
          }
        }
      }
    }
    cairo_surface_destroy(surface);
    g_object_unref(page);
    return ok;
  }

 private:
  PopplerDocument* doc_;
  GBytes* data_;  // the document's bytes when it was read from memory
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
