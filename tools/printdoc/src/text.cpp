// Plain UTF-8 text in pages: a monospace face at 10 points, a character a
// cell (two for wide East Asian ones), lines cut at the printable width, pages at its height or a form
// feed. The glyph runs go to the driver as text; the bitmap is the fallback
// drawn with the same face, without anti-aliasing.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>

#include <plat/fonts.h>

#include "internal.h"

namespace printdoc {
namespace {

// Turns a text file into pages of glyph runs and, when asked, draws those runs as a grey bitmap.
// OpenText reads the whole file and decodes it to code points once; Layout then measures the font
// and breaks the text into pages_, which PageCount, Text and Render share. Each of these goes
// through Layout first, so they may be called in any order. Measuring and drawing both get their
// font from MakeLayout, so the two agree, and both do their Pango and cairo work under one mutex.
constexpr char kFamily[] = "Monospace";
constexpr double kPoints = 10.0;
constexpr size_t kMaxText = 64u << 20;

// Decodes UTF-8; a byte that starts no valid sequence becomes U+FFFD.
std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // n is the number of bytes that must follow the first, or -1 for a byte that cannot start a
    // sequence.
    int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    char32_t cp = n == 0 ? c : n == 1 ? c & 0x1F : n == 2 ? c & 0x0F : c & 0x07;
    bool ok = n >= 0;
    for (int k = 1; ok && k <= n; ++k) {
      // Each following byte adds six bits: C3 A9 starts as 3 and becomes 3 << 6 | 0x29 = 0xE9.
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) ok = false;
      else cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    // Refuses values coded in more bytes than they need, values above U+10FFFF and surrogates, so
    // the text holds only valid code points.
    if (ok && ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF))) {
      ok = false;
    }
    if (!ok) {
      out += U'\uFFFD';
      // Only one byte is passed over, so a good character right after a broken one is not lost. E2
      // 82 at the end of the text becomes two U+FFFD.
      ++i;
    } else {
      out += cp;
      i += n + 1;
    }
  }
  return out;
}

// Makes no check of its own, relying on Decode for valid code points. U+20AC becomes E2 82 AC.
std::string Encode(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Shared by all text documents. It is not recursive and Layout takes it, so it must not be held
// when Layout or Text is called.
std::mutex g_pangoMutex;

class TextDocument : public Document {
 public:
  explicit TextDocument(std::u32string text) : text_(std::move(text)) {}

  int PageCount(const PageGeometry& g) override {
    Layout(g);
    return static_cast<int>(pages_.size());
  }

  // The pointer is good until a call with another size or resolution, when Layout clears pages_.
  // Null for an index out of range.
  const TextPage* Text(int index, const PageGeometry& g) override {
    Layout(g);
    return index >= 0 && index < static_cast<int>(pages_.size()) ? &pages_[index] : nullptr;
  }

  // Draws the band of rows from top on, or down to the bottom when rows is negative. An empty band
  // succeeds without drawing. Text is called before the lock because Layout locks too.
  bool Render(int index, const PageGeometry& g, int top, int rows, PageBitmap* out, std::string* reason) override {
    const TextPage* page = Text(index, g);
    if (!page) {
      *reason = "has no page " + std::to_string(index + 1);
      return false;
    }
    int bottom = rows < 0 ? g.height : std::min(g.height, top + rows);
    int height = std::max(0, bottom - top);
    *out = PageBitmap{};
    out->format = PageBitmap::kGray8;
    out->y = top;
    out->width = g.width;
    out->height = height;
    // cairo wants A8 rows in multiples of 4 bytes: a width of 1001 gives a stride of 1004.
    out->stride = (g.width + 3) & ~3;
    out->data.assign(static_cast<size_t>(out->stride) * height, 0xFF);
    if (!height || g.width <= 0) return true;
    std::lock_guard lock(g_pangoMutex);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(out->data.data(), CAIRO_FORMAT_A8, g.width,
                                                                   height, out->stride);
    // A8 holds coverage: draw ink as opaque, then turn coverage into grey.
    std::fill(out->data.begin(), out->data.end(), 0);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    PangoLayout* layout = MakeLayout(cr, g, page->font);
    for (const GlyphRun& run : page->runs) {
      // run.y is the baseline, and a line height of slack either way keeps glyphs that reach into
      // the band. With top 1000 and lineHeight 60, a baseline at 950 is drawn and one at 930 is
      // not.
      if (run.y + page->lineHeight < top || run.y - page->lineHeight > bottom) continue;
      std::string utf8 = Encode(run.text);
      pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
      int baseline = pango_layout_get_baseline(layout) / PANGO_SCALE;
      // Pango places a layout by its top left corner, so the baseline is taken off, and top makes
      // the position relative to the band.
      cairo_move_to(cr, run.x, run.y - baseline - top);
      pango_cairo_show_layout(cr, layout);
    }
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // cairo draws straight into out->data, so it must be done with the buffer before the bytes are
    // inverted.
    cairo_surface_destroy(surface);
    for (auto& b : out->data) b = static_cast<std::uint8_t>(255 - b);
    return true;
  }

 private:
  // The caller owns the layout and must hold g_pangoMutex. Sizes in points become pixels by dpiY.
  static PangoLayout* MakeLayout(cairo_t* cr, const PageGeometry& g, const std::string& family) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_cairo_context_set_resolution(pango_layout_get_context(layout), g.dpiY);
    cairo_font_options_t* fonts = cairo_font_options_create();
    cairo_font_options_set_antialias(fonts, CAIRO_ANTIALIAS_NONE);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), fonts);
    cairo_font_options_destroy(fonts);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, family.c_str());
    pango_font_description_set_size(desc, static_cast<int>(kPoints * PANGO_SCALE));
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    // The context was changed after the layout was made, and Pango has to be told so.
    pango_layout_context_changed(layout);
    return layout;
  }

  // Fills pages_ for this geometry, or returns at once when width, height and both resolutions are
  // those of the last call.
  void Layout(const PageGeometry& g) {
    if (laidOut_ && g.width == geometry_.width && g.height == geometry_.height && g.dpiX == geometry_.dpiX &&
        g.dpiY == geometry_.dpiY) {
      return;
    }
    geometry_ = g;
    laidOut_ = true;
    pages_.clear();
    int cell, lineHeight;
    // The face the driver is to draw with is the one measured here.
    plat::FontFace face;
    const std::string family = plat::FindFont(kFamily, false, false, &face) ? face.family : kFamily;
    {
      std::lock_guard lock(g_pangoMutex);
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
      cairo_t* cr = cairo_create(surface);
      PangoLayout* layout = MakeLayout(cr, g, family);
      PangoContext* ctx = pango_layout_get_context(layout);
      PangoFontMetrics* m =
          pango_context_get_metrics(ctx, pango_layout_get_font_description(layout), nullptr);
      cell = std::max(1, PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m)));
      lineHeight = std::max(1, PANGO_PIXELS(pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)));
      int ascent = PANGO_PIXELS(pango_font_metrics_get_ascent(m));
      pango_font_metrics_unref(m);
      g_object_unref(layout);
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
      ascent_ = ascent;
    }
    // The cell is in the x resolution; pango measured in the y one.
    cell = std::max(1, cell * g.dpiX / std::max(1, g.dpiY));
    // Margins from the paper's edges as text printing has them (a quarter
    // inch at the sides, half an inch at the top and bottom), of which the
    // printer's own margin is already part.
    const int left = std::max(0, g.dpiX / 4 - g.originX), top = std::max(0, g.dpiY / 2 - g.originY);
    // With dpiX 600 and originX 100, left is 150 - 100 = 50; a width of 4760 and cells of 50 then
    // give 4660 / 50 = 93 columns. At least one column and one line are kept, however small the
    // page.
    int columns = std::max(1, (g.width - 2 * left) / cell);
    int lines = std::max(1, (g.height - 2 * top) / lineHeight);
    TextPage page;
    page.font = family;
    page.sizePoints = kPoints;
    page.cellWidth = cell;
    page.lineHeight = lineHeight;
    std::u32string line;
    int col = 0;  // cells the line takes
    int lineNo = 0;
    auto flushLine = [&] {
      // A full page is stored only when another line comes, so text that just fills it leaves no
      // empty page behind.
      if (lineNo == lines) {
        pages_.push_back(page);
        page.runs.clear();
        lineNo = 0;
      }
      if (!line.empty()) page.runs.push_back({left, top + lineNo * lineHeight + ascent_, line});
      ++lineNo;
      line.clear();
      col = 0;
    };
    // Stops once pages_ holds more than maxPages, which bounds the work, while the count of a
    // longer text still comes out above the limit.
    for (size_t i = 0; i < text_.size() && pages_.size() <= static_cast<size_t>(std::max(0, g.maxPages)); ++i) {
      char32_t c = text_[i];
      if (c == U'\r' && i + 1 < text_.size() && text_[i + 1] == U'\n') continue;
      if (c == U'\n' || c == U'\r') {
        flushLine();
      } else if (c == U'\f') {
        if (!line.empty()) flushLine();
        // Stored even without runs, so two form feeds in a row give a blank page.
        pages_.push_back(page);
        page.runs.clear();
        lineNo = 0;
      } else if (c == U'\t') {
        // Adds at least one space and goes on to the next multiple of 8 or the last column: from
        // col 3 to 8, from col 8 to 16.
        do line += U' ', ++col;
        while (col % 8 && col < columns);
        if (col >= columns) flushLine();
      } else {
        if (c < 0x20 || c == 0x7F) c = U'\uFFFD';
        int cells = CellsOf(c);
        // With 93 columns, a wide character at col 92 would need 94 and moves to the next line.
        // Without col > 0, a page one column wide would get a blank line before each wide
        // character.
        if (col + cells > columns && col > 0) flushLine();
        line += c;
        col += cells;
        if (col >= columns) flushLine();
      }
    }
    if (!line.empty()) flushLine();
    // A form feed at the end adds no further page, while an empty text still gets one.
    if (!page.runs.empty() || pages_.empty()) pages_.push_back(page);
  }

  std::u32string text_;
  bool laidOut_ = false;
  PageGeometry geometry_;
  int ascent_ = 0;
  std::vector<TextPage> pages_;
};

}  // namespace

// Each range includes both ends: U+4E2D lies in 4E00 to 9FFF and takes 2 cells, while the
// halfwidth U+FF71 is in none and takes 1.
int CellsOf(char32_t c) {
  // East Asian wide and fullwidth characters (Unicode's East Asian Width W
  // and F) and the emoji blocks.
  static const char32_t kWide[][2] = {
      {0x1100, 0x115F},  {0x2E80, 0x303E},  {0x3041, 0x33FF},  {0x3400, 0x4DBF},  {0x4E00, 0x9FFF},
      {0xA000, 0xA4CF},  {0xA960, 0xA97F},  {0xAC00, 0xD7A3},  {0xF900, 0xFAFF},  {0xFE10, 0xFE19},
      {0xFE30, 0xFE6F},  {0xFF00, 0xFF60},  {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF},
      {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
  };
  for (const auto& r : kWide) {
    if (c >= r[0] && c <= r[1]) return 2;
  }
  return 1;
}

std::unique_ptr<Document> OpenText(const std::string& path, std::string* reason) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  char buf[65536];
  // The last read usually comes up short and fails, so gcount decides whether it brought bytes.
  // Checking the limit after each block stops a huge file early.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    bytes.append(buf, static_cast<size_t>(in.gcount()));
    if (bytes.size() > kMaxText) {
      *reason = "is too large a text file";
      return nullptr;
    }
  }
  // A file that did not open fails without reaching its end, which tells it from an empty one.
  if (!in.eof()) {
    *reason = "cannot be read";
    return nullptr;
  }
  return std::make_unique<TextDocument>(Decode(bytes));
}

}  // namespace printdoc
