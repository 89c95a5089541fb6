// Pictures from users: any bytes as a picture file through the decoders
// (PNG, JPEG, BMP) and, when they pass, through the BMP file steps that
// follow in a watermark (grey, scaling, tiling, screening). The input's last
// bytes choose the target size, ratio and mode, so that scaling runs both
// ways; the same bytes also feed the streaming scaler directly, a few rows
// per call, into output buffers of exactly the room it documents.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

// Knobs read from the input's last bytes (zero when it is shorter). Sizes
// stay small so that a run does many inputs per second.
struct Knobs {
  LONG width, height;  // the fit target, 1..256
  double ratio;        // 1.0 or 1/64..4
  int mode;            // resize mode 0..2
  LONG srcWidth;       // direct scaling: source width 1..32
  LONG chunk;          // rows per call 1..7
  double xRate, yRate; // 1/32..8 and 1/16..16
};

Knobs Read(const std::uint8_t* data, std::size_t size) {
  std::uint8_t k[6] = {};
  for (std::size_t i = 0; i < 6 && i < size; ++i) k[i] = data[size - 1 - i];
  Knobs n;
  n.width = 1 + (k[0] | ((k[2] & 1) << 8)) % 256;
  n.height = 1 + (k[1] | ((k[2] & 2) << 7)) % 256;
  n.mode = (k[2] >> 2) % 3;
  n.ratio = k[3] ? k[3] / 64.0 : 1.0;
  n.srcWidth = 1 + (k[4] & 31);
  n.chunk = 1 + k[5] % 7;
  n.xRate = ((k[4] >> 5) + 1) / 4.0 * ((k[5] & 8) ? 1.0 : 0.125);  // 1/32 .. 2
  n.yRate = ((k[3] & 63) + 1) / 4.0;                               // 1/4 .. 16
  if (k[5] & 16) n.yRate = 1.0 / (n.yRate * 4);                      // 1/256 .. 1
  return n;
}

// The raw input as 8-bit rows through the streaming scaler.
void ScaleDirectly(const std::uint8_t* data, std::size_t size, const Knobs& k) {
  const LONG sw = k.srcWidth;
  LONG sh = static_cast<LONG>(size / static_cast<std::size_t>(sw));
  if (sh > 200) sh = 200;
  if (sh < 1) return;
  LONG tw = static_cast<LONG>(sw * k.xRate);
  if (tw < 1) tw = 1;
  iBitmap work{};
  for (LONG done = 0; done < sh;) {
    LONG n = sh - done < k.chunk ? sh - done : k.chunk;
    std::vector<BYTE> out(iBitmap_ScaleRowsMax(n, k.yRate) * static_cast<std::size_t>(tw));
    if (iBitmap_ScaleProcess(&work, data + static_cast<std::size_t>(done) * static_cast<std::size_t>(sw), sw, sh, n,
                             out.data(), tw, k.xRate, k.yRate, 8) < 0) {
      break;
    }
    done += n;
  }
  iBitmap_ScaleProcess(&work, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Paths& p = Files();
  const Knobs k = Read(data, size);
  ScaleDirectly(data, size, k);
  FILE* f = std::fopen(plat::ToUtf8(p.input).c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // The input read by the picture decoders, and by the BMP steps directly.
  iBitmap_ConvertToBmp(nullptr, p.input.c_str(), p.converted.c_str());
  iBitmap_ConvertToGray(nullptr, p.input.c_str(), p.grey.c_str());
  if (iBitmap_ConvertToGray(nullptr, p.converted.c_str(), p.grey.c_str()) == IBMP_OK) {
    iBitmap work{};
    iBitmap_BMPFitRatioScale(&work, p.grey.c_str(), p.scaled.c_str(), k.width, k.height, k.ratio, 1, k.mode);
    iBitmap_BMPTiledImage(&work, p.grey.c_str(), p.tiled.c_str(), 70, 50);
    BYTE cell[HALFTONE_MAX_CELL_BYTES];
    DWORD cw = 0, ch = 0;
    MISC_GetHalftoneTable(2, &cw, &ch, cell, sizeof(cell));
    iBitmap_BMPGrayToHalftone(&work, p.scaled.c_str(), p.screened.c_str(), cell, static_cast<LONG>(cw),
                              static_cast<LONG>(ch));
  }
  return 0;
}
