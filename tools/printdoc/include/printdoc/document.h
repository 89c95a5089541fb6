// Documents as the print host hands them to the driver: each page a bitmap
// at the device resolution, placed on the printable area, and for plain
// text also the glyph runs with their positions (so that text can reach the
// printer as text). PDF through Poppler and cairo, PostScript through
// Ghostscript to PDF, PNG and JPEG, netpbm (PBM, PGM, PPM, several images
// per file) and UTF-8 text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace printdoc {

// How a page of another size than the printable area is placed on it, as
// IPP's print-scaling has it: kAuto fits a page larger than the printable
// area and prints a smaller one (or one of the paper's own size) at 100 %;
// kNone is always 100 %; kFit scales the page to the largest size that
// fits; kFill to the smallest that covers the area, cutting off the rest.
// Pages at 100 % are centred on the paper, scaled ones on the printable area.
enum class Scaling { kAuto, kNone, kFit, kFill };

// The page the driver prints on, in device pixels.
struct PageGeometry {
  int dpiX = 600, dpiY = 600;
  int originX = 0, originY = 0;  // printable area's corner from the paper's corner
  int width = 0, height = 0;     // printable area
  int paperWidth = 0, paperHeight = 0;  // the whole paper (0: the area and its margins twice)
  Scaling scaling = Scaling::kAuto;
  bool operator==(const PageGeometry&) const = default;
};

// Where a page of w x h device pixels at 100 % lands: its corner and size
// in device pixels from the printable area's corner (parts may lie outside
// the area, where nothing prints).
struct Placement {
  double x = 0, y = 0, width = 0, height = 0;
};
Placement PlacePage(double w, double h, const PageGeometry& g);

// A rendered page or band. Pixels are rows top down, `stride` bytes apart:
// kMono1 1 bit per pixel, most significant first, 1 = black (as PBM);
// kGray8 0 = black; kRgb24 three bytes R, G, B.
struct PageBitmap {
  enum Format { kMono1, kGray8, kRgb24 } format = kGray8;
  int x = 0, y = 0;  // where its top left pixel goes, from the printable area's corner
  int width = 0, height = 0;
  int stride = 0;
  std::vector<std::uint8_t> data;
};

// One line of text: its characters drawn from the baseline point (x, y) in
// device pixels from the printable area's corner, each CellsOf cells wide.
struct GlyphRun {
  int x = 0, y = 0;
  std::u32string text;
};

// Cells a character takes in a line of text: 2 for wide East Asian
// characters and emoji, 1 for the others.
int CellsOf(char32_t c);

struct TextPage {
  std::string font;     // the face's family, as fontconfig names it
  double sizePoints = 0;
  int cellWidth = 0;    // device pixels per character
  int lineHeight = 0;
  std::vector<GlyphRun> runs;
};

class Document {
 public:
  virtual ~Document() = default;
  // The pages this document has for the geometry (text flows into pages).
  virtual int PageCount(const PageGeometry& geometry) = 0;
  // The orientation a page prints in by its own shape: 2 (landscape) for a
  // page wider than long, else 1; 0 for documents that flow into the paper
  // in the job's orientation (text).
  virtual int Orientation(int index) {
    (void)index;
    return 0;
  }
  // Renders rows [top, top + rows) of the printable area of page index
  // (rows < 0: to the bottom) into out. False with the reason.
  virtual bool Render(int index, const PageGeometry& geometry, int top, int rows, PageBitmap* out,
                      std::string* reason) = 0;
  // The page's text as glyph runs; null for documents that are not text.
  virtual const TextPage* Text(int index, const PageGeometry& geometry) {
    (void)index, (void)geometry;
    return nullptr;
  }
  // A picture page as the picture itself and the rectangle it fills on the
  // printable area (at place.x, place.y, place.width x place.height device
  // pixels), so that the engine can scale it once; null for documents that
  // are not pictures.
  virtual const PageBitmap* Picture(int index, const PageGeometry& geometry, PageBitmap* place) {
    (void)index, (void)geometry, (void)place;
    return nullptr;
  }
};

// Opens a document by its content (not its name). Null with the reason
// when the file cannot be read, is of a kind that is not printed (the
// reason names the kind), or is PostScript and Ghostscript cannot convert
// it (or is not installed).
std::unique_ptr<Document> OpenDocument(const std::string& path, std::string* reason);

}  // namespace printdoc
