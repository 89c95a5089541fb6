// quorlen image watermark: runs the picture-to-watermark steps on a picture
// so that people and tests can see what an image watermark becomes.
#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <support/bitmap.h>
#include <support/misc.h>

#include "cli.h"

namespace {

constexpr const char* kUsage =
    "quorlen image watermark PICTURE --width W --height H [--dpi 600|1200] [--density 0-4]\n"
    "       [--cell 0-8] [--resize 0|1|2] [--lineart] -o OUT.bmp";

bool Number(const std::string& text, long lo, long hi, long* out) {
  long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

int Watermark(std::vector<std::string> argv) {
  for (auto& a : argv) {
    if (a == "-o") a = "--output";
  }
  auto args = cli::Parse(argv, {"--width", "--height", "--dpi", "--density", "--cell", "--resize", "--output"},
                         {"--lineart"});
  if (!args || args->positional.size() != 1 || !args->Option("--width") || !args->Option("--height") ||
      !args->Option("--output")) {
    return cli::Usage(kUsage);
  }
  long width = 0, height = 0, dpi = 600, density = 2, cell = -1, resize = 2;
  auto opt = [&args](const char* name, long lo, long hi, long* out) {
    auto v = args->Option(name);
    return !v || Number(*v, lo, hi, out);
  };
  if (!opt("--width", 1, IBITMAP_MAX_SIDE, &width) || !opt("--height", 1, IBITMAP_MAX_SIDE, &height) ||
      !opt("--dpi", 600, 1200, &dpi) || (dpi != 600 && dpi != 1200) || !opt("--density", 0, 4, &density) ||
      !opt("--cell", 0, 8, &cell) || !opt("--resize", 0, 2, &resize)) {
    return cli::Usage(kUsage);
  }
  if (static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) > IBITMAP_MAX_PIXELS) {
    return cli::Refuse("the watermark would exceed " + std::to_string(IBITMAP_MAX_PIXELS) + " pixels");
  }
  // The cell the driver picks by resolution unless one is named.
  if (cell < 0) cell = dpi == 1200 ? 7 : 1;
  BYTE table[HALFTONE_MAX_CELL_BYTES];
  DWORD cw = 0, ch = 0;
  if (!MISC_GetHalftoneTable(static_cast<DWORD>(cell), &cw, &ch, table, sizeof(table))) {
    return cli::Refuse("no halftone cell");
  }
  // Made beside the steps' temporary files (a rename cannot cross file
  // systems), then copied to the output.
  WCHAR made[MAX_PATH];
  if (!MISC_GetPathName(made, MAX_PATH, PATH_SHARED_DOCS | PATH_EXT_BMP)) {
    return cli::Refuse("no temporary file name in the state root");
  }
  std::u16string picture = cli::Wide(args->positional[0]);
  DWORD flags = args->Flag("--lineart") ? OVERLAY_TONE_CURVE | OVERLAY_LINEART : OVERLAY_TONE_CURVE | OVERLAY_HALFTONE;
  int method = resize == 1 ? OVERLAY_SCALE_TILE : OVERLAY_SCALE_FIT;
  int rc = MISC_CreateOverlayWM(picture.c_str(), made, width, height, dpi == 1200 ? 2 : 1, 0, 4, table,
                                static_cast<LONG>(cw), static_cast<LONG>(ch), static_cast<int>(density),
                                static_cast<int>(resize), method, flags);
  if (rc != IBMP_OK) {
    MISC_Remove(made);
    // The picture's own fault first; else the step that failed.
    int why = iBitmap_CheckPicture(picture.c_str(), nullptr, nullptr);
    if (why != IBMP_OK) return cli::Refuse("the picture " + args->positional[0] + " " + cli::PictureReason(why));
    const char* step = rc == IBMP_ERR_MEMORY     ? "not enough memory"
                       : rc == IBMP_ERR_SIZE     ? "the watermark's size cannot be made"
                       : rc == IBMP_ERR_IO       ? "a temporary file could not be read or written"
                       : rc == IBMP_ERR_TEMPNAME ? "no temporary file name in the state root"
                                                 : nullptr;
    return cli::Refuse("the picture cannot be made a watermark: " +
                       (step ? std::string(step) : "rc = " + std::to_string(rc)));
  }
  std::error_code ec;
  std::filesystem::copy_file(cli::Narrow(made), *args->Option("--output"),
                             std::filesystem::copy_options::overwrite_existing, ec);
  MISC_Remove(made);
  if (ec) return cli::Refuse("cannot write " + *args->Option("--output") + ": " + ec.message());
  cli::PrintValue("output", *args->Option("--output"));
  cli::PrintValue("cell", cli::Narrow(MISC_HalftoneName(static_cast<DWORD>(cell))));
  return cli::kOk;
}

int CmdImage(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "watermark") return Watermark(std::vector<std::string>(args.begin() + 1, args.end()));
  return cli::Usage(kUsage);
}

}  // namespace

QUORLEN_COMMAND(image,
                "  image watermark PICTURE --width W --height H [--dpi D] [--density N] [--cell TYPE]\n"
                "        [--resize 0|1|2] [--lineart] -o OUT.bmp\n"
                "                                      a picture (PNG, JPEG, BMP) as a 1-bit watermark BMP\n",
                CmdImage);
