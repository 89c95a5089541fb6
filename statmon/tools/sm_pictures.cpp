// Draws the status dialog's pictures at build time, as image and mask
// pairs of 170 x 170 (the mask black where the printer is, the image black
// around it), and the 80 x 20 logo: sm_pictures OUTPUT_DIR writes
// 1120.png ... 1127.png. The spots of the status table fall on the parts
// drawn here: the upper picture is the printer from the front (output
// slot, rear cover, manual tray, front cover with the cartridge, main tray,
// tray 2), the lower one from the rear with its rear cover and the duplex
// unit, which the alternate lower image (drawn with the lower mask) shows
// marked.
#include <cairo.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr int kSize = 170;

struct Rgb {
  double r, g, b;
};
constexpr Rgb kBody{0.86, 0.86, 0.88}, kDark{0.25, 0.25, 0.28}, kTray{0.70, 0.71, 0.74}, kPanel{0.78, 0.79, 0.82},
    kToner{0.12, 0.12, 0.14}, kPaper{1.0, 1.0, 1.0}, kMarked{0.98, 0.78, 0.20}, kGlass{0.45, 0.55, 0.65};

void Box(cairo_t* cr, double x, double y, double w, double h, Rgb fill) {
  cairo_rectangle(cr, x + 0.5, y + 0.5, w, h);
  cairo_set_source_rgb(cr, fill.r, fill.g, fill.b);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, kDark.r, kDark.g, kDark.b);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void Line(cairo_t* cr, double x0, double y0, double x1, double y1) {
  cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
  cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
  cairo_set_source_rgb(cr, kDark.r, kDark.g, kDark.b);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// Front view. Spots: rear jam 94,41; rear cover 94,58; front jam 92,70;
// manual tray 94,71; face-down output 94,83; toner 119,88; cartridge
// 119,90; front cover 92,101; main tray 91,115; cassette 115,118; tray 2
// 91,137 and 91,141.
void DrawFront(cairo_t* cr) {
  Box(cr, 24, 30, 124, 98, kBody);           // the printer
  Box(cr, 40, 34, 92, 14, kPanel);           // top output slot
  Box(cr, 52, 38, 68, 4, kPaper);            // a printed sheet in it
  Box(cr, 36, 52, 100, 10, kPanel);          // rear cover seen over the top
  Box(cr, 44, 64, 92, 12, kTray);            // manual tray flap
  Line(cr, 50, 70, 130, 70);
  Box(cr, 30, 78, 112, 30, kPanel);          // front cover
  Box(cr, 104, 82, 32, 16, kToner);          // cartridge behind its window
  Box(cr, 108, 85, 8, 4, kGlass);            // toner gauge
  Box(cr, 34, 96, 40, 8, kGlass);            // control panel
  Box(cr, 28, 110, 116, 16, kTray);          // main tray (cassette)
  Box(cr, 78, 114, 24, 5, kDark);            // its handle
  Box(cr, 26, 130, 120, 20, kBody);          // tray 2 unit
  Box(cr, 32, 134, 108, 12, kTray);          // tray 2
  Box(cr, 78, 137, 24, 5, kDark);
  Box(cr, 30, 150, 10, 5, kDark);            // feet
  Box(cr, 132, 150, 10, 5, kDark);
}

// Rear view: the rear cover, and the duplex unit on the rear (its rear part
// and its base). Spots: duplex module 28,113; duplex guide 36,132; rear
// cover 58,88; duplex rear cover 74,80; duplex rear jam 76,78; jam under
// the duplex unit 76,100.
void DrawRear(cairo_t* cr, bool duplexMarked) {
  Box(cr, 24, 30, 124, 98, kBody);           // the printer
  Box(cr, 36, 36, 100, 10, kPanel);          // top, output slot behind
  Box(cr, 116, 52, 24, 24, kPanel);          // power inlet and switch
  Box(cr, 122, 58, 8, 6, kDark);
  Box(cr, 38, 56, 30, 42, kPanel);           // the printer's rear cover
  Box(cr, 46, 84, 14, 6, kDark);             // its latch
  Rgb duplex = duplexMarked ? kMarked : kTray;
  Box(cr, 68, 70, 44, 36, duplex);           // duplex unit: its rear part
  Box(cr, 70, 74, 20, 10, kPanel);           // its rear cover
  Box(cr, 72, 96, 20, 6, kDark);             // its lower paper path
  Box(cr, 20, 104, 92, 36, duplex);          // duplex unit: its base
  Box(cr, 24, 108, 10, 10, kDark);           // its connector
  Box(cr, 28, 128, 24, 8, kPanel);           // the guide under it
  Box(cr, 112, 130, 34, 20, kBody);          // tray 2 unit beside it
  Box(cr, 26, 140, 120, 10, kBody);
  Box(cr, 30, 150, 10, 5, kDark);
  Box(cr, 132, 150, 10, 5, kDark);
}

// The picture as image (printer on black) and, unless mask is 0, its mask
// (black on white).
bool WritePair(const std::string& dir, int image, int mask, const std::function<void(cairo_t*)>& draw) {
  cairo_surface_t* shape = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(shape);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(shape);
  bool ok = true;
  for (bool isMask : {false, true}) {
    if (isMask && mask == 0) continue;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSize, kSize);
    unsigned char* src = cairo_image_surface_get_data(shape);
    unsigned char* dst = cairo_image_surface_get_data(out);
    int srcStride = cairo_image_surface_get_stride(shape), dstStride = cairo_image_surface_get_stride(out);
    for (int y = 0; y < kSize; ++y) {
      auto* s = reinterpret_cast<unsigned*>(src + y * srcStride);
      auto* d = reinterpret_cast<unsigned*>(dst + y * dstStride);
      for (int x = 0; x < kSize; ++x) {
        bool drawn = (s[x] >> 24) != 0;
        d[x] = isMask ? (drawn ? 0x000000u : 0xFFFFFFu) : (drawn ? s[x] & 0xFFFFFFu : 0x000000u);
      }
    }
    cairo_surface_mark_dirty(out);
    std::string path = dir + "/" + std::to_string(isMask ? mask : image) + ".png";
    ok = cairo_surface_write_to_png(out, path.c_str()) == CAIRO_STATUS_SUCCESS && ok;
    cairo_surface_destroy(out);
  }
  cairo_surface_destroy(shape);
  return ok;
}

bool WriteLogo(const std::string& dir) {
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 80, 20);
  cairo_t* cr = cairo_create(out);
  cairo_set_source_rgb(cr, 0.10, 0.20, 0.45);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 13);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, "QUORLEN", &ext);
  cairo_move_to(cr, (80 - ext.width) / 2 - ext.x_bearing, 15);
  cairo_show_text(cr, "QUORLEN");
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(out, (dir + "/1120.png").c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(out);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sm_pictures OUTPUT_DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok = WritePair(dir, 1121, 1122, DrawFront) &&
            WritePair(dir, 1123, 1124, [](cairo_t* cr) { DrawRear(cr, false); }) &&
            WritePair(dir, 1127, 0, [](cairo_t* cr) { DrawRear(cr, true); }) && WriteLogo(dir);
  if (!ok) std::fprintf(stderr, "sm_pictures: cannot write the pictures into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
