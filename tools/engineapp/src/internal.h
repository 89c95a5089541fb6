// What the device context's files share inside the library.
#pragma once

#include <map>
#include <string>

#include <printdoc/document.h>
#include <win/winddi.h>

namespace engineapp {

// Text pages through DrvTextOut: the text's face realized for the device,
// and for each character it lacks the face the font finder offers, kept
// for the next bands and pages.
class TextPainter {
 public:
  TextPainter() = default;
  ~TextPainter();
  TextPainter(const TextPainter&) = delete;
  TextPainter& operator=(const TextPainter&) = delete;

  // Draws the runs of the text that fall on the band [origin.y,
  // origin.y + size.cy) with the brush, dpi dots per inch. False when no
  // face is found or the driver fails.
  bool Draw(const printdoc::TextPage& text, SURFOBJ* surface, BRUSHOBJ* brush, int dpi, POINTL origin, SIZEL size,
            CLIPOBJ* clip);

 private:
  FONTOBJ* FontFor(const printdoc::TextPage& text, int dpi);
  FONTOBJ* FallbackFor(char32_t c);
  bool DrawGlyphs(const std::u32string& text, size_t from, size_t to, FONTOBJ* font, POINTL at, LONG cell,
                  SURFOBJ* surface, BRUSHOBJ* brush, CLIPOBJ* clip);
  void Forget();

  FONTOBJ* font_ = nullptr;
  std::string face_;
  double points_ = 0;
  int dpi_ = 0;
  LONG ascent_ = 0, descent_ = 0;
  std::map<std::string, FONTOBJ*> fallbacks_;  // by family, at the text face's size
};

}  // namespace engineapp
