// Draws the interface library's pictures at build time: one PNG file per
// picture number into the folder given. A picture with a mask is drawn
// once; its image is the drawing on black and its mask the drawing's
// shape in black on white, so that the mask ANDed and the image XORed onto
// a page leave the drawing on whatever was there.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <algorithm>
#include <string>
#include <vector>

#include <sheets/pictures.h>

namespace {

using Draw = std::function<void(cairo_t*)>;
std::string g_folder;
int g_failures = 0;

void Save(cairo_surface_t* s, int number) {
  std::string path = g_folder + "/" + std::to_string(number) + ".png";
  if (cairo_surface_write_to_png(s, path.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "draw_pictures: cannot write %s\n", path.c_str());
    ++g_failures;
  }
}

cairo_surface_t* Render(int w, int h, const Draw& draw) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

// A picture without a mask, on white.
void Plain(int number, int w, int h, const Draw& draw) {
  cairo_surface_t* s = Render(w, h, [&](cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    draw(cr);
  });
  Save(s, number);
  cairo_surface_destroy(s);
}

// The image (on black) under `number` and the mask under `mask`.
void Masked(int number, int mask, int w, int h, const Draw& draw) {
  cairo_surface_t* shape = Render(w, h, draw);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_surface_t* cut = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  const int stride = cairo_image_surface_get_stride(shape);
  auto* from = cairo_image_surface_get_data(shape);
  auto* to = cairo_image_surface_get_data(image);
  auto* m = cairo_image_surface_get_data(cut);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned pixel = *reinterpret_cast<unsigned*>(from + y * stride + 4 * x);
      bool inside = (pixel >> 24) != 0;
      *reinterpret_cast<unsigned*>(to + y * stride + 4 * x) = inside ? (pixel & 0xFFFFFF) : 0;
      *reinterpret_cast<unsigned*>(m + y * stride + 4 * x) = inside ? 0 : 0xFFFFFF;
    }
  }
  cairo_surface_mark_dirty(image);
  cairo_surface_mark_dirty(cut);
  Save(image, number);
  if (mask) Save(cut, mask);
  cairo_surface_destroy(shape);
  cairo_surface_destroy(image);
  cairo_surface_destroy(cut);
}

void Rgb(cairo_t* cr, double r, double g, double b) { cairo_set_source_rgb(cr, r, g, b); }

// A filled rectangle with a one-pixel outline, on pixel edges.
void Box(cairo_t* cr, double x, double y, double w, double h, double fill, double line) {
  cairo_rectangle(cr, x, y, w, h);
  Rgb(cr, fill, fill, fill);
  cairo_fill(cr);
  cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
  Rgb(cr, line, line, line);
  cairo_stroke(cr);
}

// Lines of grey "text" inside a page of w x h at (x, y).
void TextLines(cairo_t* cr, int x, int y, int w, int h) {
  int margin = std::max(1, w / 8);
  int step = h >= 40 ? 4 : h >= 20 ? 3 : 2;
  Rgb(cr, 0.55, 0.55, 0.55);
  for (int line = y + margin + 1, n = 0; line < y + h - margin; line += step, ++n) {
    int end = x + w - margin - ((n % 4 == 3) ? w / 3 : 0);
    if (end <= x + margin) continue;
    cairo_rectangle(cr, x + margin, line, end - x - margin, 1);
  }
  cairo_fill(cr);
  if (w >= 30 && h >= 30) {  // a title bar
    Rgb(cr, 0.2, 0.2, 0.2);
    cairo_rectangle(cr, x + margin, y + margin - 1, w / 2, 2);
    cairo_fill(cr);
  }
}

// The preview's sheets: the sample pages in the cells of the table.
void Sheets() {
  for (const NupGeometry& g : kNupGeometry) {
    int w = g.wide ? SHEET_LONG_SIDE : SHEET_SHORT_SIDE, h = g.wide ? SHEET_SHORT_SIDE : SHEET_LONG_SIDE;
    Plain(g.sheet, w, h, [&](cairo_t* cr) {
      for (int r = 0; r < g.rows; ++r) {
        for (int c = 0; c < g.columns; ++c) {
          TextLines(cr, g.startX + c * (g.cellWidth + g.gapX), g.startY + r * (g.cellHeight + g.gapY), g.cellWidth,
                    g.cellHeight);
        }
      }
    });
  }
}

void Digit(cairo_t* cr, double x, double y, const char* text, double size) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, size);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text);
}

// Stacks of sheets side by side, each sheet numbered (front sheet last):
// uncollated copies are stacks of one page, collated ones of the whole set.
void CopiesPicture(int number, int mask, int w, int h, const std::vector<std::vector<const char*>>& stacks) {
  Masked(number, mask, w, h, [&](cairo_t* cr) {
    const int sheets = static_cast<int>(stacks[0].size());
    // Fanned to the right, each sheet's number in the strip left visible.
    const int step = 11, drop = 2, sheetW = 20, sheetH = h - 2 - drop * (sheets - 1);
    const int stackW = sheetW + step * (sheets - 1);
    const int gap = (w - 2 - static_cast<int>(stacks.size()) * stackW) / std::max<int>(1, static_cast<int>(stacks.size()) - 1);
    for (size_t s = 0; s < stacks.size(); ++s) {
      int x0 = 1 + static_cast<int>(s) * (stackW + gap);
      for (int k = 0; k < sheets; ++k) {
        int x = x0 + k * step, y = 1 + k * drop;
        Box(cr, x, y, sheetW, sheetH, 1.0, 0.0);
        Rgb(cr, 0.1, 0.2, 0.7);
        Digit(cr, x + 2, y + 14, stacks[s][k], 10);
      }
    }
  });
}

void Person(cairo_t* cr, double x, double y, double scale, double shade) {
  Rgb(cr, shade, shade * 0.6, 0.2);
  cairo_arc(cr, x, y, 5 * scale, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_move_to(cr, x - 8 * scale, y + 16 * scale);
  cairo_curve_to(cr, x - 8 * scale, y + 6 * scale, x + 8 * scale, y + 6 * scale, x + 8 * scale, y + 16 * scale);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void Icons() {
  Masked(BMP_PAPER, BMP_PAPER + 1, 18, 23, [](cairo_t* cr) {
    cairo_move_to(cr, 0.5, 0.5);
    cairo_line_to(cr, 12.5, 0.5);
    cairo_line_to(cr, 17.5, 5.5);
    cairo_line_to(cr, 17.5, 22.5);
    cairo_line_to(cr, 0.5, 22.5);
    cairo_close_path(cr);
    Rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    Rgb(cr, 0, 0, 0);
    cairo_stroke(cr);
    TextLines(cr, 1, 3, 15, 18);
  });
  Masked(BMP_AUTHENTICATION, BMP_AUTHENTICATION + 1, 32, 32, [](cairo_t* cr) {
    Person(cr, 11, 7, 1.0, 0.3);
    Person(cr, 21, 13, 1.0, 0.9);
  });
  Masked(BMP_STORAGE, BMP_STORAGE + 1, 33, 31, [](cairo_t* cr) {
    Box(cr, 2, 1, 29, 29, 0.15, 0.0);
    Box(cr, 8, 2, 17, 10, 0.8, 0.5);
    Box(cr, 7, 17, 19, 12, 1.0, 0.4);
  });
  Masked(BMP_SECURITY, BMP_SECURITY + 1, 33, 31, [](cairo_t* cr) {
    Rgb(cr, 0.3, 0.3, 0.3);
    cairo_set_line_width(cr, 3);
    cairo_arc(cr, 16.5, 12, 7, M_PI, 2 * M_PI);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 1);
    Box(cr, 5, 12, 23, 18, 0.85, 0.5);
    Rgb(cr, 0.1, 0.1, 0.1);
    cairo_rectangle(cr, 15, 17, 3, 8);
    cairo_fill(cr);
  });
  // A page turned over its long edge (flip horizontal) or its short edge.
  auto turn = [](int number, int w, int h, bool sideways) {
    Masked(number, number + 1, w, h, [=](cairo_t* cr) {
      Box(cr, 1, 1, w * 0.55, h * 0.7, 1.0, 0.0);
      TextLines(cr, 1, 1, static_cast<int>(w * 0.55), static_cast<int>(h * 0.7));
      Box(cr, w * 0.4, h * 0.28, w * 0.58, h * 0.7, 0.85, 0.0);
      Rgb(cr, 0.1, 0.3, 0.8);
      cairo_set_line_width(cr, 2);
      if (sideways) {
        cairo_arc(cr, w * 0.5, h * 0.2, w * 0.3, M_PI * 1.1, M_PI * 1.9);
      } else {
        cairo_arc(cr, w * 0.2, h * 0.8, h * 0.22, M_PI * 0.6, M_PI * 1.4);
      }
      cairo_stroke(cr);
    });
  };
  turn(BMP_DUPLEX_FLIP_HORIZONTAL, 38, 46, true);
  turn(BMP_DUPLEX_OTHER, 40, 42, false);
  Masked(BMP_BOOKLET_STACK, BMP_BOOKLET_STACK + 1, 34, 30, [](cairo_t* cr) {
    for (int k = 0; k < 3; ++k) {
      int y = 4 + k * 7;
      cairo_move_to(cr, 2, y + 6);
      cairo_line_to(cr, 17, y);
      cairo_line_to(cr, 32, y + 6);
      cairo_line_to(cr, 17, y + 10);
      cairo_close_path(cr);
      Rgb(cr, 1 - 0.1 * k, 1 - 0.1 * k, 1);
      cairo_fill_preserve(cr);
      Rgb(cr, 0, 0, 0);
      cairo_stroke(cr);
    }
  });
}

// An open booklet: two facing pages and the fold, bound on the left or right.
void Booklets() {
  for (bool active : {true, false}) {
    double ink = active ? 0.0 : 0.6;
    for (bool right : {false, true}) {
      int number = (right ? BMP_BOOKLET_RIGHT : BMP_BOOKLET_LEFT) + (active ? 0 : 2);
      int mask = active ? (right ? BMP_BOOKLET_RIGHT : BMP_BOOKLET_LEFT) + 1 : 0;
      Masked(number, mask, 100, 87, [=](cairo_t* cr) {
        Box(cr, 4, 10, 46, 70, 1.0, ink);
        Box(cr, 50, 10, 46, 70, 1.0, ink);
        Rgb(cr, ink, ink, ink);
        // Read from the binding: 1 beside it, then 2.
        Digit(cr, 24, 52, right ? "2" : "1", 14);
        Digit(cr, 70, 52, right ? "1" : "2", 14);
        cairo_rectangle(cr, right ? 92 : 4, 10, 4, 70);
        cairo_fill(cr);
        cairo_rectangle(cr, 49, 6, 2, 78);
        cairo_fill(cr);
      });
    }
    // Sections: three small booklets; all at once: one thick booklet.
    Masked(BMP_BOOKLET_SECTIONS + (active ? 0 : 2), active ? BMP_BOOKLET_SECTIONS + 1 : 0, 122, 56, [=](cairo_t* cr) {
      for (int k = 0; k < 3; ++k) {
        Box(cr, 4 + k * 40, 8, 16, 40, 1.0, ink);
        Box(cr, 20 + k * 40, 8, 16, 40, 0.9, ink);
      }
    });
    Masked(BMP_BOOKLET_ALL_AT_ONCE + (active ? 0 : 2), active ? BMP_BOOKLET_ALL_AT_ONCE + 1 : 0, 122, 45,
           [=](cairo_t* cr) {
             for (int k = 3; k >= 0; --k) Box(cr, 20 + 2 * k, 4 + 2 * k, 40, 32, 1.0, ink);
             for (int k = 3; k >= 0; --k) Box(cr, 62 - 2 * k, 4 + 2 * k, 40, 32, 0.9, ink);
           });
  }
}

// The company's mark, each model's photo and its page logo.
void Logos() {
  Masked(1146, 1147, 120, 36, [](cairo_t* cr) {
    Rgb(cr, 0.05, 0.25, 0.55);
    cairo_arc(cr, 18, 18, 14, 0, 2 * M_PI);
    cairo_fill(cr);
    Rgb(cr, 1, 1, 1);
    Digit(cr, 10, 25, "Q", 20);
    Rgb(cr, 0.05, 0.25, 0.55);
    Digit(cr, 36, 25, "Quorlen", 17);
  });
  const char* models[] = {"QL-2200dn", "QL-2600tc", "QL-1900lp", "QL-3100fx", "QL-4200"};
  for (int i = 0; i < 5; ++i) {
    double body = 0.75 + 0.04 * i;
    Masked(1150 + 2 * i, 1151 + 2 * i, 120, 96, [=](cairo_t* cr) {
      Box(cr, 10, 28, 100, 52, body, 0.2);            // the body
      Box(cr, 20, 14, 80, 16, body - 0.15, 0.2);      // the scanner lid
      Box(cr, 26, 60, 68, 10, 0.35, 0.1);             // the paper tray
      Box(cr, 84, 34, 18, 10, 0.25, 0.1);             // the panel
      Rgb(cr, 0.2, 0.8, 0.3);
      cairo_rectangle(cr, 88, 37, 4, 4);
      cairo_fill(cr);
      Rgb(cr, 0.1, 0.1, 0.1);
      Digit(cr, 16, 92, models[i], 11);
    });
    Masked(1160 + 2 * i, 1161 + 2 * i, 80, 20, [=](cairo_t* cr) {
      Rgb(cr, 0.05, 0.25, 0.55);
      Digit(cr, 1, 15, models[i], 10);
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_pictures FOLDER\n");
    return 2;
  }
  g_folder = argv[1];
  Sheets();
  CopiesPicture(BMP_COPIES_UNCOLLATED, BMP_COPIES_UNCOLLATED + 2, 111, 39, {{"1", "1"}, {"2", "2"}, {"3", "3"}});
  CopiesPicture(BMP_COPIES_UNCOLLATED + 1, 0, 111, 39, {{"3", "3"}, {"2", "2"}, {"1", "1"}});
  CopiesPicture(BMP_COPIES_COLLATED, BMP_COPIES_COLLATED + 2, 103, 38, {{"1", "2", "3"}, {"1", "2", "3"}});
  CopiesPicture(BMP_COPIES_COLLATED + 1, 0, 103, 38, {{"3", "2", "1"}, {"3", "2", "1"}});
  Icons();
  Booklets();
  Logos();
  return g_failures ? 1 : 0;
}
