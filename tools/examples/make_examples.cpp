// Makes the project's own example documents in a folder: a multi-page PDF
// (text in several scripts, vector drawings, a photo-like picture and a
// grey ramp), a PNG and a text file. Everything is drawn here, so the
// examples carry no outside material. Faces are the ones the platform's
// font finder names.
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <plat/fonts.h>

namespace {

// Draws three documents with cairo and Pango and saves them into the folder named on the command
// line. main runs the three writers in turn; each returns whether its file was written, and the
// first failure stops the rest. The page functions draw on a context their caller owns, with the
// origin at the top left, and WritePdf ends each page after its function returns. Photo supplies
// the picture for both the PDF and the PNG, and Text sets the strings in both.
constexpr double kA4W = 595.28, kA4H = 841.89;  // points

// Draws with the context's current source colour; x and y are the top left corner of the text, not
// its baseline.
void Text(cairo_t* cr, double x, double y, const char* font, const char* utf8) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  // PDF units are points: sizes in the font names are points on paper.
  pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72);
  // A layout keeps results worked out from its context, so it must be told that the resolution
  // changed.
  pango_layout_context_changed(layout);
  PangoFontDescription* desc = pango_font_description_from_string(font);
  // Each family listed as the project's font finder names its face.
  const bool bold = pango_font_description_get_weight(desc) >= PANGO_WEIGHT_SEMIBOLD;
  const bool italic = pango_font_description_get_style(desc) != PANGO_STYLE_NORMAL;
  std::string listed = pango_font_description_get_family(desc) ? pango_font_description_get_family(desc) : "";
  std::string families;
  // Splits the family list at commas. For "A, B" it takes 0 to 1, then 2 to 4, and stops with from
  // at 5; the min turns a missing comma into the end of the string.
  for (size_t from = 0; from <= listed.size();) {
    size_t to = std::min(listed.find(',', from), listed.size());
    std::string name = listed.substr(from, to - from);
    name.erase(0, name.find_first_not_of(' '));
    plat::FontFace face;
    // A family the finder does not know is dropped; if none is found, the description keeps its
    // families as given.
    if (plat::FindFont(name, bold, italic, &face)) families += (families.empty() ? "" : ",") + face.family;
    from = to + 1;
  }
  if (!families.empty()) pango_font_description_set_family(desc, families.c_str());
  pango_layout_set_font_description(layout, desc);
  // The layout holds its own copy of the description.
  pango_font_description_free(desc);
  pango_layout_set_text(layout, utf8, -1);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

void TextPage(cairo_t* cr) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Text(cr, 56, 56, "DejaVu Sans Bold 22", "Quorlen example document");
  const char* lines[] = {
      "English: The quick brown fox jumps over the lazy dog.",
      "Français : Portez ce vieux whisky au juge blond qui fume.",
      "Deutsch: Falsches Üben von Xylophonmusik quält jeden größeren Zwerg.",
      "Ελληνικά: Ξεσκεπάζω την ψυχοφθόρα βδελυγμία.",
      "Русский: Съешь же ещё этих мягких французских булок, да выпей чаю.",
      "中文：敏捷的棕色狐狸跳过了懒狗。",
      "日本語：いろはにほへと ちりぬるを",
      "한국어: 다람쥐 헌 쳇바퀴에 타고파",
  };
  double y = 110;
  for (const char* line : lines) {
    Text(cr, 56, y, "DejaVu Sans, WenQuanYi Micro Hei 13", line);
    y += 28;
  }
  for (int size = 6; size <= 24; size += 3) {
    std::string s = std::to_string(size) + " pt: Hamburgefonstiv 0123456789";
    Text(cr, 56, y, ("DejaVu Serif " + std::to_string(size)).c_str(), s.c_str());
    // The advance grows with the size: 13.6 points after the 6 pt line, 42.4 after the 24 pt line.
    y += size * 1.6 + 4;
  }
}

void DrawingPage(cairo_t* cr) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Text(cr, 56, 40, "DejaVu Sans Bold 16", "Vector drawings");
  // Hairlines to thick lines.
  for (int i = 0; i < 10; ++i) {
    cairo_set_line_width(cr, 0.25 + i * 0.75);
    cairo_move_to(cr, 56, 90 + i * 18);
    cairo_line_to(cr, 300, 90 + i * 18);
    cairo_stroke(cr);
  }
  // A star, circles, a dashed box, a Bézier curve.
  cairo_set_line_width(cr, 2);
  cairo_move_to(cr, 440, 80);
  for (int i = 1; i <= 5; ++i) {
    // Each step turns 144 degrees, to every second corner of a pentagon. The angle starts straight
    // up, as y grows downwards, and the fifth step returns to the first point.
    double a = -M_PI / 2 + i * 4 * M_PI / 5;
    cairo_line_to(cr, 440 + 80 * std::cos(a), 160 + 80 * std::sin(a));
  }
  cairo_close_path(cr);
  cairo_fill(cr);
  for (int r = 10; r <= 90; r += 20) {
    cairo_arc(cr, 160, 420, r, 0, 2 * M_PI);
    // Stroking empties the path; otherwise the next arc would be joined to this circle by a line.
    cairo_stroke(cr);
  }
  double dash[] = {8, 4};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_rectangle(cr, 330, 330, 200, 180);
  cairo_stroke(cr);
  // The dash pattern stays in the context, so it is cleared to keep the curve solid.
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_move_to(cr, 56, 700);
  cairo_curve_to(cr, 200, 540, 380, 820, 540, 620);
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
  // Grey fills.
  for (int i = 0; i < 8; ++i) {
    cairo_set_source_rgb(cr, i / 8.0, i / 8.0, i / 8.0);
    cairo_rectangle(cr, 56 + i * 60, 740, 55, 50);
    cairo_fill(cr);
  }
}

// A photo-like picture: sky, sun, hills, with some texture.
cairo_surface_t* Photo(int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  unsigned seed = 12345;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x) {
      // The fixed seed and the wrapping unsigned arithmetic give the same texture on each run.
      seed = seed * 1103515245 + 12345;
      double noise = ((seed >> 16) & 0xFF) / 255.0 - 0.5;
      // The row of the skyline at this column, between 0.45 h and 0.75 h, so neither division by
      // hill nor by h - hill meets zero.
      double hill = h * (0.6 + 0.1 * std::sin(x * 6.0 / w) + 0.05 * std::sin(x * 17.0 / w));
      double r, g, b;
      double dx = x - w * 0.7, dy = y - h * 0.25, sun = std::sqrt(dx * dx + dy * dy);
      if (y > hill) {
        double t = (y - hill) / (h - hill);
        r = 0.2 + 0.2 * t, g = 0.5 - 0.2 * t, b = 0.15;
      } else if (sun < h * 0.1) {
        r = 1.0, g = 0.9, b = 0.5;
      } else {
        double t = static_cast<double>(y) / hill;
        r = 0.4 + 0.5 * t, g = 0.6 + 0.3 * t, b = 0.95;
      }
      // The same noise, at most 0.04 either way, goes to all three channels. The clamp keeps each
      // within 0 to 255, so none spills into its neighbour when packed.
      auto c = [&](double v) { return static_cast<uint32_t>(std::clamp(v + noise * 0.08, 0.0, 1.0) * 255); };
      row[x] = c(r) << 16 | c(g) << 8 | c(b);
    }
  }
  // Cairo must be told that the pixels were changed behind its back. The caller owns the returned
  // surface.
  cairo_surface_mark_dirty(s);
  return s;
}

void PicturePage(cairo_t* cr) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Text(cr, 56, 40, "DejaVu Sans Bold 16", "A photo and a grey ramp");
  cairo_surface_t* photo = Photo(960, 640);
  // The saved state keeps the shift and the scale away from the ramp below.
  cairo_save(cr);
  cairo_translate(cr, 56, 80);
  // Two pixels to a point: 960 x 640 pixels cover 480 x 320 points, which is 144 pixels an inch.
  cairo_scale(cr, 480.0 / 960, 320.0 / 640);
  cairo_set_source_surface(cr, photo, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(photo);
  // The gradient ends lie on the left and right edges of the rectangle filled with it.
  cairo_pattern_t* ramp = cairo_pattern_create_linear(56, 0, 536, 0);
  cairo_pattern_add_color_stop_rgb(ramp, 0, 0, 0, 0);
  cairo_pattern_add_color_stop_rgb(ramp, 1, 1, 1, 1);
  cairo_set_source(cr, ramp);
  cairo_rectangle(cr, 56, 440, 480, 60);
  cairo_fill(cr);
  cairo_pattern_destroy(ramp);
  for (int i = 0; i <= 10; ++i) {
    cairo_set_source_rgb(cr, i / 10.0, i / 10.0, i / 10.0);
    cairo_rectangle(cr, 56 + i * 43.6, 520, 43.6, 40);
    cairo_fill(cr);
  }
  // The frame shows where the last, white step ends.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, 56, 520, 480, 40);
  cairo_stroke(cr);
}

bool WritePdf(const std::string& path) {
  cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), kA4W, kA4H);
  cairo_t* cr = cairo_create(pdf);
  TextPage(cr);
  cairo_show_page(cr);
  DrawingPage(cr);
  cairo_show_page(cr);
  PicturePage(cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  // Finishing writes out the rest of the file, so the status is read only afterwards, and before
  // the surface is released.
  cairo_surface_finish(pdf);
  bool ok = cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(pdf);
  return ok;
}

bool WritePng(const std::string& path) {
  // 4 x 3 inches at 150 pixels an inch.
  cairo_surface_t* s = Photo(600, 450);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 0, 0);
  Text(cr, 20, 20, "DejaVu Sans Bold 24", "Quorlen PNG example");
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

bool WriteText(const std::string& path) {
  std::ofstream out(path);
  out << "Quorlen example text\n====================\n\n"
         "Plain text is laid out in a monospace font, one character a cell.\n"
         "Tabs:\tone\ttwo\tthree\n"
         "Scripts: English, Français, Ελληνικά, Русский, 中文.\n\n";
  for (int i = 1; i <= 120; ++i) out << "Line " << i << ": the quick brown fox jumps over the lazy dog.\n";
  out << "\fAfter a form feed this starts a new page.\n";
  // Flushing first brings out errors still held back by the buffer; a failed open also ends up
  // here as false.
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_examples DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok = WritePdf(dir + "/example.pdf") && WritePng(dir + "/example.png") && WriteText(dir + "/example.txt");
  if (!ok) std::fprintf(stderr, "make_examples: cannot write the examples into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
