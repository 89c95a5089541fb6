// PDF pages through Poppler's cairo renderer, at the device resolution and
// without anti-aliasing, so that text and line art come out as solid
// pixels. A point of the PDF page lands where it would on the paper: the
// printable area's corner is the paper's corner plus the printing offsets.
#include <cairo.h>
#include <glib.h>
#include <poppler.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "internal.h"

namespace printdoc {
namespace {

class PdfDocument : public Document {
 public:
  explicit PdfDocument(PopplerDocument* doc) : doc_(doc) {}
  ~PdfDocument() override { g_object_unref(doc_); }

  int PageCount(const PageGeometry&) override { return poppler_document_get_n_pages(doc_); }

  bool Render(int index, const PageGeometry& g, int top, int rows, PageBitmap* out, std::string* reason) override {
    if (index < 0 || index >= poppler_document_get_n_pages(doc_)) {
      *reason = "has no page " + std::to_string(index + 1);
      return false;
    }
    int bottom = rows < 0 ? g.height : std::min(g.height, top + rows);
    int height = std::max(0, bottom - top);
    *out = PageBitmap{};
    out->format = PageBitmap::kRgb24;
    out->x = 0;
    out->y = top;
    out->width = g.width;
    out->height = height;
    out->stride = g.width * 3;
    out->data.assign(static_cast<size_t>(out->stride) * height, 0xFF);
    if (height == 0 || g.width <= 0) return true;
    PopplerPage* page = poppler_document_get_page(doc_, index);
    if (!page) {
      *reason = "has a page " + std::to_string(index + 1) + " that cannot be read";
      return false;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, g.width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_t* fonts = cairo_font_options_create();
    cairo_font_options_set_antialias(fonts, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(fonts, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, fonts);
    cairo_font_options_destroy(fonts);
    // Device pixels from the band's top-left; PDF points from the paper's.
    cairo_translate(cr, -g.originX, -(g.originY + top));
    cairo_scale(cr, g.dpiX / 72.0, g.dpiY / 72.0);
    {
      // Poppler's renderer shares font caches between pages.
      static std::mutex renderMutex;
      std::lock_guard lock(renderMutex);
      poppler_page_render_for_printing(page, cr);
    }
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    bool ok = status == CAIRO_STATUS_SUCCESS;
    if (ok) {
      const unsigned char* src = cairo_image_surface_get_data(surface);
      int srcStride = cairo_image_surface_get_stride(surface);
      for (int y = 0; y < height; ++y) {
        const auto* px = reinterpret_cast<const std::uint32_t*>(src + static_cast<size_t>(y) * srcStride);
        std::uint8_t* d = out->data.data() + static_cast<size_t>(y) * out->stride;
        for (int x = 0; x < g.width; ++x) {
          d[3 * x] = static_cast<std::uint8_t>(px[x] >> 16);
          d[3 * x + 1] = static_cast<std::uint8_t>(px[x] >> 8);
          d[3 * x + 2] = static_cast<std::uint8_t>(px[x]);
        }
      }
    } else {
      *reason = std::string("page ") + std::to_string(index + 1) + " cannot be drawn: " + cairo_status_to_string(status);
    }
    cairo_surface_destroy(surface);
    g_object_unref(page);
    return ok;
  }

 private:
  PopplerDocument* doc_;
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

}  // namespace printdoc
