// What one printer can do, as the job options see it: the papers, trays and
// media its model lists, whether it prints two-sided by itself or by hand,
// and the limits of a custom paper size. Read from the printer's data.
#pragma once

#include <string>
#include <vector>

#include <win/windef.h>

namespace printdoc {

// One choice of an option: the name a user types and the settings code.
struct Choice {
  std::string name;
  long code = 0;
};

// A watermark of the printer's store: the driver finds it by name and text.
struct WatermarkChoice {
  std::string name, text;
  bool image = false;
};

struct PrinterCapabilities {
  std::vector<Choice> media;       // dmPaperSize codes
  std::vector<Choice> sources;     // dmDefaultSource codes
  std::vector<Choice> mediaTypes;  // dmMediaType codes
  bool duplex = false;             // two-sided by the printer
  bool manualDuplex = false;       // two-sided by hand
  bool storedJobs = false;         // holds stored and secure jobs (feature 2)
  std::vector<long> manualDuplexMedia;  // dmPaperSize codes of the papers turned by hand
  // A custom paper's width and length limits in whole millimetres; all 0
  // when the printer takes no custom size.
  long minWidth = 0, maxWidth = 0, minLength = 0, maxLength = 0;
  std::vector<WatermarkChoice> watermarks;  // text items first, then pictures
};

// The printer's capabilities from its data (its lists, or the built-in
// tables where a list is missing) and its watermark store.
PrinterCapabilities ReadPrinterCapabilities(HANDLE printer);

// The option value of a table name: "A4 (210 x 297 mm)" is "a4", "Tray 2"
// is "tray-2".
std::string ChoiceName(const char16_t* tableText);

}  // namespace printdoc
