// Pictures from users: any bytes as a picture file through the decoders
// (PNG, JPEG, BMP) and, when they pass, through the BMP file steps that
// follow in a watermark (grey, scaling, tiling, screening).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <plat/codepage.h>
#include <support/bitmap.h>

namespace {

struct Paths {
  std::u16string input, converted, grey, scaled, tiled, screened;
};

const Paths& Files() {
  static Paths p = [] {
    std::string dir = (std::filesystem::temp_directory_path() / ("quorlen-fuzz-bitmap-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    auto f = [&dir](const char* n) { return plat::FromUtf8(dir + "/" + n); };
    return Paths{f("in.pic"), f("a.bmp"), f("b.bmp"), f("c.bmp"), f("d.bmp"), f("e.bmp")};
  }();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Paths& p = Files();
  FILE* f = std::fopen(plat::ToUtf8(p.input).c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // The input read by the picture decoders, and by the BMP steps directly.
  iBitmap_ConvertToBmp(nullptr, p.input.c_str(), p.converted.c_str());
  iBitmap_ConvertToGray(nullptr, p.input.c_str(), p.grey.c_str());
  if (iBitmap_ConvertToGray(nullptr, p.converted.c_str(), p.grey.c_str()) == IBMP_OK) {
    iBitmap work{};
    iBitmap_BMPFitRatioScale(&work, p.grey.c_str(), p.scaled.c_str(), 61, 37, 1.0, 1, 2);
    iBitmap_BMPTiledImage(&work, p.grey.c_str(), p.tiled.c_str(), 70, 50);
    BYTE cell[HALFTONE_MAX_CELL_BYTES];
    DWORD cw = 0, ch = 0;
    MISC_GetHalftoneTable(2, &cw, &ch, cell, sizeof(cell));
    iBitmap_BMPGrayToHalftone(&work, p.scaled.c_str(), p.screened.c_str(), cell, static_cast<LONG>(cw),
                              static_cast<LONG>(ch));
  }
  return 0;
}
