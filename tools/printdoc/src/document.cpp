// Which reader a document needs, from its first bytes: PDF, PostScript,
// PNG, JPEG, netpbm; anything else that is valid-looking text is plain text.
// Kinds that cannot be printed are refused by name. And where a page lands
// on the paper.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "internal.h"

namespace printdoc {
namespace {

// Kinds recognised only to be refused by name; `binary` ones only when the
// file is not text (a text may start with "BM").
struct Refused {
  const char* magic;
  size_t size;
  const char* kind;
  bool binary;
};
constexpr Refused kRefused[] = {
    {"\x1B%-12345X", 9, "printer data (PJL)", false},
    {"\x1B" "E", 2, "printer data (PCL)", false},
    {"{\\rtf", 5, "an RTF document", false},
    {"GIF8", 4, "a GIF picture", true},
    {"II*\0", 4, "a TIFF picture", true},
    {"MM\0*", 4, "a TIFF picture", true},
    {"PK\x03\x04", 4, "a ZIP archive (an office document?)", true},
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8, "an old Microsoft Office document", true},
    {"\x1F\x8B", 2, "a gzip-compressed file", true},
    {"\x7F" "ELF", 4, "a program", true},
    {"BM", 2, "a BMP picture", true},
};

constexpr char kPrinted[] = "(PDF, PostScript, PNG, JPEG, netpbm, PWG and URF rasters and UTF-8 text are)";

}  // namespace

Placement PlacePage(double w, double h, const PageGeometry& g) {
  Placement p{0, 0, w, h};
  if (w <= 0 || h <= 0 || g.width <= 0 || g.height <= 0) return p;
  const double paperW = g.paperWidth > 0 ? g.paperWidth : g.width + 2.0 * g.originX;
  const double paperH = g.paperHeight > 0 ? g.paperHeight : g.height + 2.0 * g.originY;
  Scaling scaling = g.scaling;
  if (scaling == Scaling::kAuto) {
    // A page of the paper's own size keeps its size: only the printer's
    // margin is lost, as on any printer.
    const double mm = g.dpiX / 25.4;
    bool fits = w <= g.width + 1 && h <= g.height + 1;
    bool paperSized = std::fabs(w - paperW) <= mm && std::fabs(h - paperH) <= mm;
    scaling = fits || paperSized ? Scaling::kNone : Scaling::kFit;
  }
  // Corners on whole pixels: a page's lines keep the shape they have at
  // the paper's corner.
  if (scaling == Scaling::kNone) {
    p.x = std::round((paperW - w) / 2 - g.originX);
    p.y = std::round((paperH - h) / 2 - g.originY);
    return p;
  }
  const double sx = g.width / w, sy = g.height / h;
  const double s = scaling == Scaling::kFit ? std::min(sx, sy) : std::max(sx, sy);
  p.width = w * s;
  p.height = h * s;
  p.x = std::round((g.width - p.width) / 2);
  p.y = std::round((g.height - p.height) / 2);
  return p;
}

std::unique_ptr<Document> OpenDocument(const std::string& path, std::string* reason) {
  char resolved[PATH_MAX];
  std::ifstream in(path, std::ios::binary);
  if (!in || !realpath(path.c_str(), resolved)) {
    *reason = "cannot be opened";
    return nullptr;
  }
  std::vector<std::uint8_t> head(1024);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  auto starts = [&](const char* magic, size_t n) {
    return head.size() >= n && std::equal(magic, magic + n, reinterpret_cast<const char*>(head.data()));
  };
  if (starts("%PDF-", 5)) return OpenPdf(resolved, reason);
  if (starts("RaS2", 4) || starts("UNIRAST", 8)) return OpenRaster(resolved, reason);
  // PostScript: "%!", after the end-of-job byte some programs put first, or
  // the binary header of a DOS EPS file.
  if (starts("%!", 2) || starts("\x04%!", 3) || starts("\xC5\xD0\xD3\xC6", 4)) return OpenPostScript(resolved, reason);
  if (starts("\x89PNG", 4) || starts("\xFF\xD8\xFF", 3) ||
      (head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
       (head.size() == 2 || std::isspace(head[2])))) {
    return OpenPictures(resolved, head, reason);
  }
  // Text: no NUL and no other control bytes than layout ones.
  bool text = std::none_of(head.begin(), head.end(), [](std::uint8_t c) {
    return c == 0 || (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f' && c != 0x1B);
  });
  for (const Refused& r : kRefused) {
    if ((!r.binary || !text) && starts(r.magic, r.size)) {
      *reason = "is " + std::string(r.kind) + ", which is not printed here " + kPrinted;
      return nullptr;
    }
  }
  if (!text) {
    *reason = std::string("is binary data of no known kind, which is not printed here ") + kPrinted;
    return nullptr;
  }
  return OpenText(resolved, reason);
}

}  // namespace printdoc
