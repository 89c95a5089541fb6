// Pictures of surfaces for debugging: any bitmap as an RGB PNG file, and
// the dump folder QUORLEN_DUMP_DIR that tests and the print host write
// failing or interesting surfaces into.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine_internal.h"

namespace eng {
// These counters have no header; each must match its definition in the file that owns the
// registry, as LiveText does in font.cpp.
size_t LiveSurfaces();
size_t LiveXlates();
size_t LiveClips();
size_t LiveBrushes();
size_t LivePaths();
size_t LiveText();
}  // namespace eng

namespace plat {

BOOL EngWriteSurfacePng(SURFOBJ* pso, HPALETTE palette, const char* path) {
  eng::Bits bits;
  if (!path || !eng::GetBits(pso, &bits)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  eng::PaletteData pal = eng::SurfacePalette(pso, palette);
  std::FILE* f = std::fopen(path, "wb");
  if (!f) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // Both creations may give null; the block below is then skipped, but the common cleanup after it
  // still runs and closes the file.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Both rows are built before setjmp, because a libpng error jumps back over the block and would
  // skip the destructors of objects made inside it.
  std::vector<ULONG> row(static_cast<size_t>(bits.cx));
  std::vector<png_byte> line(static_cast<size_t>(bits.cx) * 3);
  // Volatile because it changes after setjmp and is read after a possible longjmp, when an
  // ordinary local could have lost its value.
  volatile bool ok = false;
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(bits.cx), static_cast<png_uint_32>(bits.cy), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (LONG y = 0; y < bits.cy; ++y) {
      eng::ReadRow(bits, 0, y, bits.cx, row.data());
      for (LONG x = 0; x < bits.cx; ++x) {
        ULONG c = eng::PixelToRgb(pal, row[static_cast<size_t>(x)]);
        line[static_cast<size_t>(x) * 3] = static_cast<png_byte>(eng::Red(c));
        line[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(eng::Green(c));
        line[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(eng::Blue(c));
      }
      png_write_row(png, line.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  // fclose stands first in the condition so that it runs even after a failed write; it also
  // reports errors that show only when buffered data is flushed.
  bool written = (std::fclose(f) == 0) && ok;
  if (!written) SetLastError(ERROR_WRITE_FAULT);
  return written ? TRUE : FALSE;
}

BOOL EngDumpSurface(SURFOBJ* pso, HPALETTE palette, const char* name) {
  const char* dir = std::getenv("QUORLEN_DUMP_DIR");
  if (!dir || !*dir || !name || !*name) return FALSE;
  std::string safe;
  // Works byte by byte and keeps at most 200: "a/b c" becomes "a_b_c", so no separator from the
  // name reaches the path.
  for (const char* p = name; *p && safe.size() < 200; ++p) {
    char c = *p;
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || c == '.';
    safe.push_back(keep ? c : '_');
  }
  // A name of dots alone, such as "..", becomes "surface".
  if (safe.find_first_not_of('.') == std::string::npos) safe = "surface";
  return EngWriteSurfacePng(pso, palette, (std::string(dir) + "/" + safe + ".png").c_str());
}

// LiveText takes the engine lock itself, so a caller must not hold it here.
size_t EngLiveObjects() {
  return eng::LiveSurfaces() + eng::LiveXlates() + eng::LiveClips() + eng::LiveBrushes() +
         eng::LivePaths() + eng::LiveText();
}

}  // namespace plat
