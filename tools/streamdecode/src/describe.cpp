// Jobs and pages as "name = value" lines, and the names of findings, papers,
// media and trays, for the inspector and the printer's job summaries.
#include <cstdio>
#include <string>

#include <streamdecode/streamdecode.h>

namespace streamdecode {

namespace {

// Appends one line to the text, so lines stand in the order of the calls. A name may come more
// than once: each finding adds its own "finding" line.
void Add(std::string& out, const std::string& name, const std::string& value) {
  out += name;
  out += " = ";
  out += value;
  out += '\n';
}

// long long holds any int or 32-bit unsigned value, so one function serves the different field
// types; byte counts and container sizes are cast by the callers.
std::string Num(long long v) { return std::to_string(v); }

}  // namespace

// Gives a string literal, which the caller must not free, and never null: a code without a case
// here reads "unknown". The parameter is a plain int, so a new finding code needs its case added
// by hand.
const char* FindingName(int code) {
  switch (code) {
    case kJunkBetweenUnits: return "bytes that start no unit";
    case kPjlLineTooLong: return "PJL line too long or without CR LF";
    case kPjlLineNotPjl: return "line in a PJL section that is not PJL";
    case kPjlUnexpectedLine: return "PJL line out of place";
    case kHeaderOrder: return "header line out of order";
    case kHeaderMissingLine: return "header line missing";
    case kHeaderBadValue: return "header value outside its rule";
    case kHeaderPreamble: return "malformed preamble";
    case kNoJobHeader: return "page without a job header";
    case kMissingTrailer: return "job without its trailer";
    case kTrailerBad: return "malformed trailer";
    case kAlignment: return "512-byte alignment rule broken";
    case kPageHeaderField: return "page header field outside its rule";
    case kPageHeaderVsJob: return "page header disagrees with the job";
    case kDataSizeTooLarge: return "page beyond the printer's limits";
    case kDataSizeMismatch: return "data size disagrees with the data";
    case kTruncatedPage: return "page cut off";
    case kCipherLength: return "wrong ciphertext length";
    case kBadPadding: return "bad padding after decryption (wrong key or damaged data)";
    case kNoKey: return "encrypted page and no key";
    case kJbigHeader: return "JBIG header disagrees";
    case kJbigError: return "JBIG data refused";
    case kJbigIncomplete: return "JBIG data incomplete";
    case kJbigTrailingBytes: return "bytes after the JBIG image";
    case kCheckValue: return "check value mismatch";
    case kTwoBitPixel: return "invalid two-bit pixel";
    case kBlackDots: return "black dot count mismatch";
    case kImageSize: return "image size field wrong";
    case kTruncatedPjl: return "PJL section cut off";
    case kUncompressedSize: return "uncompressed data of the wrong length";
    default: return "unknown";
  }
}

namespace {

// The printer's papers: code, name, width and length in 0.01 mm (0: the
// user's own size).
const struct PaperRow {
  // The code for feeding short edge first; FindPaper also takes this code plus 128 for the same
  // paper fed long edge first.
  int code;
  const char* name;
  // A width of 0 makes PaperSize refuse the row, which then serves only for its name.
  int width, length;
} kPapers[] = {{1, "A3", 29700, 42000},        {2, "A4", 21000, 29700},      {3, "A5", 14800, 21000},
               {4, "A6", 10500, 14800},        {11, "B4", 25700, 36400},     {12, "B5", 18200, 25700},
               {13, "B6", 12800, 18200},       {15, "Letter", 21590, 27940}, {16, "Legal", 21590, 35560},
               {17, "Legal 13", 21590, 33020}, {20, "Executive", 18410, 26670},
               {28, "Japanese postcard", 10000, 14800}, {30, "Ledger", 27940, 43180}, {31, "8K", 26700, 39000},
               {32, "16K", 19500, 26700},      {96, "user size", 0, 0},      {142, "Statement", 13970, 21590}};

// The first matching row wins, by its own code or that plus 128: 130 finds A4 (2 + 128). 142 finds
// Statement by its own code, which works because no row has code 14. Null when nothing matches.
const PaperRow* FindPaper(int code) {
  for (const auto& p : kPapers) {
    if (p.code == code || p.code + 128 == code) return &p;
  }
  return nullptr;
}

}  // namespace

// Code 2 gives 21000 x 29700, and 130 the same paper turned, 29700 x 21000. On false neither
// output is written, so the caller must test the result before using them.
bool PaperSize(int code, int* width, int* length) {
  const PaperRow* p = FindPaper(code);
  // Refuses unknown codes and the user size, in both feed directions (96 and 224).
  if (!p || !p->width) return false;
  // Fed long edge first, the paper lies across the feed.
  bool across = code != p->code;
  *width = across ? p->length : p->width;
  *length = across ? p->width : p->length;
  return true;
}

// Compares the code with the row's own to tell the feed direction: 2 gives "A4", 130 "A4 long edge
// first". A code without a row keeps its number, as in "paper 5".
std::string PaperName(int code) {
  if (const PaperRow* p = FindPaper(code)) return std::string(p->name) + (code == p->code ? "" : " long edge first");
  return "paper " + Num(code);
}

std::string MediaName(int code) {
  switch (code) {
    case 0: return "any";
    case 8: return "plain";
    case 10: return "bond";
    case 2: return "transparency";
    case 17: return "thick";
    case 19: return "thin";
    case 20: return "laser";
    case 1: return "card stock";
    case 3: return "envelope";
    case 5: return "post card";
    default: return "media " + Num(code);
  }
}

std::string TrayName(int code) {
  switch (code) {
    case 0: return "manual feed";
    case 1: return "tray 1";
    // Codes 2 to 4 are read as tray numbers, so 3 gives "tray 3"; a higher one such as 250 gives
    // "tray code 250".
    default: return code <= 4 ? "tray " + Num(code) : "tray code " + Num(code);
  }
}

// Writes the job's fixed lines, then its settings under their own names, then the totals and the
// findings.
std::string DescribeJob(const Job& job) {
  std::string out;
  Add(out, "job", Num(job.number));
  Add(out, "copy", Num(job.copy));
  Add(out, "form", job.faxForm ? "fax (no job header)" : "host-rendered");
  if (!job.faxForm) Add(out, "name", job.name);
  for (const auto& [name, value] : job.settings) Add(out, name, value);
  Add(out, "encrypted", job.encrypted ? "yes" : "no");
  Add(out, "pages", Num(job.pages));
  Add(out, "trailer", job.trailer ? "yes" : "no");
  // Zero is a total worth printing; only a negative value means there is none to show.
  if (job.totalPages >= 0) Add(out, "total_pages", Num(job.totalPages));
  // The byte count appears only for a host-rendered job that has its trailer.
  if (job.trailer && !job.faxForm) Add(out, "bytes", Num(static_cast<long long>(job.bytes)));
  for (const auto& f : job.findings) {
    // Page 0 marks a finding that belongs to no single page, and the page part is left out: "F7
    // page 3: ..." against "F7: ...".
    Add(out, "finding", "F" + Num(f.code) + (f.page ? " page " + Num(f.page) : std::string()) + ": " + f.text);
  }
  return out;
}

// Page numbers start at 1, and the integer division pairs them: 1 and 2 give sheet 1, 3 and 4 give
// sheet 2.
int SheetOfPage(int index) { return (index + 1) / 2; }
// Odd pages are backs, because a sheet's back is sent before its front. This must stay in step
// with SheetOfPage.
bool IsBackSide(int index) { return index % 2 == 1; }

std::string DescribePage(const Job& job, const Page& page) {
  std::string out;
  Add(out, "page", Num(page.index));
  Add(out, "copy", Num(page.copy));
  Add(out, "paper", Num(page.paper) + " " + PaperName(page.paper));
  char size[128];
  // Without a resolution in the job 600 is assumed, which also keeps the divisions below from
  // dividing by zero.
  int res = job.resolution > 0 ? job.resolution : 600;
  // Pixels times 25.4 mm per inch, divided by the dpi: 4960 pixels at 600 dpi print as 210.0 mm.
  // Multiplying by 25.4 first keeps the division in floating point.
  std::snprintf(size, sizeof size, "%u x %u pixels (%.1f x %.1f mm at %d dpi)", page.width, page.height,
                page.width * 25.4 / res, page.height * 25.4 / res, res);
  Add(out, "size", size);
  Add(out, "resolution", Num(res) + (page.bitsPerSample == 2 ? " (two bits per pixel)" : ""));
  Add(out, "media", Num(page.media) + " " + MediaName(page.media));
  // In an automatic-tray job the header's tray code only says whether the
  // driver may name one; the printer picks it.
  Add(out, "tray", job.autoSelect ? "auto (code " + Num(page.tray) + ")" : Num(page.tray) + " " + TrayName(page.tray));
  if (job.duplex) {
    // Each sheet's back comes first: pages 1 and 2 are sheet 1's back and front.
    Add(out, "sheet", Num(SheetOfPage(page.index)));
    Add(out, "side", IsBackSide(page.index) ? "back" : "front");
  } else {
    Add(out, "side", "one-sided");
  }
  Add(out, "sorting", Num(page.sorting));
  Add(out, "planes", Num(page.planes));
  Add(out, "colour", page.colour ? "red" : "black");
  Add(out, "compression", Num(page.compression));
  // The decoder's own count follows the header's only for a decoded page that is not blank, so
  // that the two can be compared.
  Add(out, "dots", Num(page.blackDots) + (page.decoded && !page.blank
                                               ? " (counted " + Num(static_cast<long long>(page.countedDots)) + ")"
                                               : std::string()));
  Add(out, "image_size", Num(page.imageSize));
  Add(out, "data_size", Num(page.dataSize));
  Add(out, "stream_bytes", Num(page.streamBytes));
  Add(out, "encrypted", page.encrypted ? "yes" : "no");
  if (page.hasCheckValue) {
    // "0x", eight digits and the terminator need 11 bytes.
    char cv[16];
    std::snprintf(cv, sizeof cv, "0x%08x", page.checkValue);
    Add(out, "check_value", cv);
  }
  Add(out, "blank", page.blank ? "yes" : "no");
  Add(out, "decoded", page.decoded ? "yes" : "no");
  // The count stands before the findings, so a reader knows how many lines follow.
  Add(out, "findings", Num(static_cast<long long>(page.findings.size())));
  // No page number here, unlike in DescribeJob: the block already names its page.
  for (const auto& f : page.findings) Add(out, "finding", "F" + Num(f.code) + ": " + f.text);
  return out;
}

}  // namespace streamdecode
