// quorlen image watermark: runs the picture-to-watermark steps on a picture
// so that people and tests can see what an image watermark becomes.
#include <string>
#include <vector>

#include <support/bitmap.h>
#include <support/misc.h>

#include "cli.h"

namespace {

// Turns a picture into a 1-bit watermark bitmap with the driver's own support routines. The
// options are checked first, then a halftone cell is fetched and a temporary file name made, and
// MISC_CreateOverlayWM does the conversion into that file. The result is copied to the requested
// output and the temporary file removed, whether or not the copy worked. When the conversion
// fails, the picture itself is checked afterwards, so that the message can name a fault of the
// picture before a failed step.
int Watermark(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one picture is needed");
  if (!args.Option("--width") || !args.Option("--height") || !args.Option("--output")) {
    return args.Usage("--width, --height and --output are needed");
  }
  // These values stand when an option is absent. The -1 for cell lies outside its allowed 0 to 8
  // and so marks that no cell was named.
  long width = 0, height = 0, dpi = 600, density = 2, cell = -1, resize = 2;
  // Each option within its rule, or the usage error that names it.
  struct Rule {
    const char* name;
    long lo, hi;
    long* out;
  } rules[] = {{"--width", 1, IBITMAP_MAX_SIDE, &width}, {"--height", 1, IBITMAP_MAX_SIDE, &height},
               {"--dpi", 600, 1200, &dpi},                {"--density", 0, 4, &density},
               {"--cell", 0, 8, &cell},                   {"--resize", 0, 2, &resize}};
  for (const auto& r : rules) {
    auto text = args.Option(r.name);
    if (!text) continue;
    auto v = cli::Number(*text, r.lo, r.hi);
    if (!v) return args.Usage(std::string(r.name) + " is " + std::to_string(r.lo) + " to " + std::to_string(r.hi));
    *r.out = *v;
  }
  // The range rule alone would let 700 through, so the two allowed resolutions are tested here.
  if (dpi != 600 && dpi != 1200) return args.Usage("--dpi is 600 or 1200");
  // Both sides are widened before multiplying, since the product could overflow a 32-bit long. The
  // test comes before any file is made.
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
  std::u16string picture = cli::Wide(args.positional[0]);
  // The tone curve applies either way; --lineart takes the place of halftoning.
  DWORD flags = args.Flag("--lineart") ? OVERLAY_TONE_CURVE | OVERLAY_LINEART : OVERLAY_TONE_CURVE | OVERLAY_HALFTONE;
  // Only resize 1 tiles; 0 and 2 both use the fit method, and the resize value itself is passed
  // along too.
  int method = resize == 1 ? OVERLAY_SCALE_TILE : OVERLAY_SCALE_FIT;
  int rc = MISC_CreateOverlayWM(picture.c_str(), made, width, height, dpi == 1200 ? 2 : 1, 0, 4, table,
                                static_cast<LONG>(cw), static_cast<LONG>(ch), static_cast<int>(density),
                                static_cast<int>(resize), method, flags);
  if (rc != IBMP_OK) {
    // A failed conversion may leave a partial file, so it is removed before any of the returns
    // below.
    MISC_Remove(made);
    // The picture's own fault first; else the step that failed.
    int why = iBitmap_CheckPicture(picture.c_str(), nullptr, nullptr);
    if (why != IBMP_OK) return cli::Refuse("the picture " + args.positional[0] + " " + cli::PictureReason(why));
    // A code outside this list leaves step null, and the message then gives the number instead.
    const char* step = rc == IBMP_ERR_MEMORY     ? "not enough memory"
                       : rc == IBMP_ERR_SIZE     ? "the watermark's size cannot be made"
                       : rc == IBMP_ERR_IO       ? "a temporary file could not be read or written"
                       : rc == IBMP_ERR_TEMPNAME ? "no temporary file name in the state root"
                                                 : nullptr;
    return cli::Refuse("the picture cannot be made a watermark: " +
                       (step ? std::string(step) : "rc = " + std::to_string(rc)));
  }
  auto error = cli::CopyToOutput(cli::Narrow(made), *args.Option("--output"));
  // The copy's error is held until after this removal, so a failed copy leaves no temporary file
  // behind.
  MISC_Remove(made);
  if (error) return cli::Refuse(*error);
  cli::PrintValue("output", *args.Option("--output"));
  cli::PrintValue("cell", cli::Narrow(MISC_HalftoneName(static_cast<DWORD>(cell))));
  return cli::kOk;
}

}  // namespace

QUORLEN_COMMAND(image, {"image", "pictures as the driver prepares them",
                        {{"watermark",
                          "PICTURE --width W --height H [--dpi 600|1200] [--density 0-4] [--cell 0-8]\n"
                          "        [--resize 0|1|2] [--lineart] --output OUT.bmp",
                          "a picture (PNG, JPEG, BMP) as a 1-bit watermark BMP",
                          {{"width", true}, {"height", true}, {"dpi", true}, {"density", true}, {"cell", true},
                           {"resize", true}, {"lineart", false}, {"output", true}},
                          Watermark}}});
