// Shared by the document readers of printdoc only.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <printdoc/document.h>

namespace printdoc {

struct Picture {
  PageBitmap bitmap;
  double dpiX = 0, dpiY = 0;  // 0 when none is given
};

std::unique_ptr<Document> OpenPictures(const std::string& path, const std::vector<std::uint8_t>& head,
                                       std::string* reason);
std::unique_ptr<Document> OpenPdf(const std::string& path, std::string* reason);
// A PDF held in memory (what Ghostscript made of a PostScript file).
std::unique_ptr<Document> OpenPdfData(std::vector<std::uint8_t> data, std::string* reason);
std::unique_ptr<Document> OpenPostScript(const std::string& path, std::string* reason);
std::unique_ptr<Document> OpenText(const std::string& path, std::string* reason);
// PWG raster and URF: IPP Everywhere's rasters.
std::unique_ptr<Document> OpenRaster(const std::string& path, std::string* reason);
// Pictures already read, one page each.
std::unique_ptr<Document> PicturesAsDocument(std::vector<Picture> pictures);

}  // namespace printdoc
