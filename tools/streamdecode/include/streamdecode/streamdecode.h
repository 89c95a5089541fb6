// The job stream read the way the printer reads it: PJL job header, page
// records (34-byte page header and page data: JBIG, AES-128-CBC, check
// value, two-bit form) and the job trailer. Built for the virtual printer and
// the stream inspector; no deliverable links it.
//
// The decoder is strict: every departure from the stream format it can see
// is a numbered finding (see FindingCode), and no input makes it crash, hang
// or grow past the limits of its Config. It is a caller-owned object fed
// chunk by chunk:
//
//   streamdecode::Decoder d;
//   streamdecode::Init(&d, config, callbacks);
//   while (more) streamdecode::Feed(&d, bytes, n);   // callbacks fire inside
//   streamdecode::End(&d);                          // unfinished units become findings
//
// Byte order of every binary field of the stream: little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace streamdecode {

// What the decoder must know of the printer. The key and vector are the
// printer's configuration (see vprinter::PrinterConfig); the decoder has no
// default of its own.
struct Config {
  bool haveKey = false;
  std::array<std::uint8_t, 16> key{};  // raw AES-128 key
  std::array<std::uint8_t, 16> iv{};   // CBC initialisation vector
  // The corner check value (JBIG options 64): the byte the writer puts in
  // the four corners before compression, and the value it sends for a page
  // without a bitmap.
  std::uint8_t cornerMarker = 0x00;
  std::uint32_t cornerSentinel = 0xFFFFFFFFu;
  // The JBIG options (8 or 64) of a job in the fax form, which has no PJL
  // header to name them: the printer's own (64 when its DriverFeature has
  // bit 24).
  int faxJbigOptions = 8;
  // Printer paper and media codes the printer knows; empty: not checked.
  std::vector<int> paperCodes;
  std::vector<int> mediaCodes;
  // Limits. A page beyond them is reported and skipped, never allocated.
  std::uint32_t maxWidth = 65536;     // pixels of the JBIG image (two-bit pages count double)
  std::uint32_t maxHeight = 131072;   // lines
  std::uint64_t maxImageBytes = 256u << 20;
  std::uint64_t maxDataBytes = 256u << 20;  // page data on the stream
  bool decodeImages = true;           // false: check the structure only
};

// Every kind of departure the decoder reports. The number is stable: tests
// and people refer to findings by it.
enum FindingCode : int {
  kJunkBetweenUnits = 1,      // bytes that start no unit were skipped
  kPjlLineTooLong = 2,        // a PJL line without CR LF within the line limit
  kPjlLineNotPjl = 3,         // a line in a PJL section that is not "@PJL ..."
  kPjlUnexpectedLine = 4,     // a PJL line that has no place where it stands
  kHeaderOrder = 5,           // a header line out of its order, or repeated
  kHeaderMissingLine = 6,     // a required header line is missing
  kHeaderBadValue = 7,        // a header value outside its rule
  kHeaderPreamble = 8,        // the reset-and-cancel preamble is malformed or misplaced
  kNoJobHeader = 9,           // a page record without a job header (fax form is reported as such)
  kMissingTrailer = 10,       // a job without its trailer (next job, cancel or end of input)
  kTrailerBad = 11,           // a trailer line missing, out of order or wrong
  kAlignment = 12,            // the job ends on a 512-byte boundary, or carries the alignment line without need
  kPageHeaderField = 13,      // a page header field outside its rule
  kPageHeaderVsJob = 14,      // a page header field that disagrees with the job header
  kDataSizeTooLarge = 15,     // the page data is beyond the limits
  kDataSizeMismatch = 16,     // the data size disagrees with the data
  kTruncatedPage = 17,        // the input ended inside a page record
  kCipherLength = 18,         // the ciphertext length is not the padded data size
  kBadPadding = 19,           // the padding after decryption is wrong (wrong key or damaged data)
  kNoKey = 20,                // encrypted data, and the printer has no key
  kJbigHeader = 21,           // the JBIG header disagrees with the page header or the job
  kJbigError = 22,            // the JBIG decoder refused the data
  kJbigIncomplete = 23,       // the JBIG data ends before the image does
  kJbigTrailingBytes = 24,    // bytes after the end of the JBIG image
  kCheckValue = 25,           // the check value does not match the image
  kTwoBitPixel = 26,          // a two-bit pixel that is neither 10 (black) nor 00 (white)
  kBlackDots = 27,            // the black dot count disagrees with the image
  kImageSize = 28,            // the image size field disagrees with width and height
  kTruncatedPjl = 29,         // the input ended inside a PJL section
  kUncompressedSize = 30,     // mode 0 data whose length is not the image's
};

// The one-line meaning of a code.
const char* FindingName(int code);

struct Finding {
  int code = 0;
  int job = 0;    // 0 when outside any job
  int page = 0;   // 0 when not about a page
  std::uint64_t offset = 0;  // stream offset where it was seen
  std::string text;
};

enum class Request { kStatus, kCapability };

// A job, as far as its header, pages and trailer have been read.
struct Job {
  int number = 0;       // 1, 2, ... in the stream; copies sent as separate jobs share it
  int copy = 1;         // 1-based; from the "-N"/"-END" job names of separate copies
  bool faxForm = false; // no PJL header (the fax form)
  bool preamble = false;
  std::string jobLine;  // the text after "@PJL JOB "
  std::string name;     // NAME="..." of the job line
  std::vector<std::pair<std::string, std::string>> settings;  // in stream order; secrets as "(hidden)"
  std::string title;    // the document title comment
  int jbigOrder = 0;
  int jbigOptions = 8;
  int copies = 1;       // the "Copies,%d" comment
  int resolution = 0;   // RESOLUTION
  int bitsPerPixel = 1; // BITSPERPIXEL
  bool duplex = false;
  bool shortEdge = false;   // DUPLEXTYPE=CALENDAR: the sheet turns over its short edge
  bool autoSelect = false;  // AUTOSELECT=ON: the printer picks the tray
  bool encrypted = false;
  int compressMode = -1;  // of the first page
  int pages = 0;          // page records read
  int totalPages = -1;    // TOTAL,%d,PAGES of the trailer
  bool alignmentLine = false;
  bool trailer = false;   // the trailer was read whole
  std::uint64_t bytes = 0;  // job bytes counted as the writer counts them
  std::vector<Finding> findings;  // job-level findings (page findings stay with the pages)
};

struct Page {
  int job = 0;
  int copy = 1;
  int index = 0;          // 1-based within the job
  std::uint64_t offset = 0;
  // The page header, field by field.
  std::uint32_t width = 0, height = 0, imageSize = 0, dataSize = 0, blackDots = 0;
  int paper = 0, media = 0, tray = 0, sorting = 0, bitsPerSample = 1, planes = 1, colour = 0, compression = 0;
  std::uint32_t streamBytes = 0;  // page data bytes on the stream (after the header)
  bool encrypted = false;
  bool blank = false;     // the blank-page data
  bool decoded = false;   // image holds the page
  bool complete = false;  // the whole record arrived
  std::uint64_t countedDots = 0;
  std::uint32_t checkValue = 0;
  bool hasCheckValue = false;
  // The page as printed: 1 bit per pixel, (width + 7) / 8 bytes per line,
  // most significant bit leftmost, 1 = black. Empty when not decoded.
  std::vector<std::uint8_t> image;
  std::vector<Finding> findings;
};

// Callbacks fire inside Feed and End. Any may be null.
struct Callbacks {
  void* context = nullptr;
  void (*job)(void* context, const Job& job) = nullptr;                    // header read
  void (*page)(void* context, const Job& job, const Page& page) = nullptr; // page read (or cut off)
  void (*jobEnd)(void* context, const Job& job) = nullptr;                 // trailer read, or job given up
  void (*request)(void* context, Request request) = nullptr;              // a status or capability request
  void (*finding)(void* context, const Finding& finding) = nullptr;       // every finding, as it is made
  void (*wakeup)(void* context) = nullptr;  // a wake-up request ("@PJL WAKEUP", the preheat job) between jobs
};

struct DecoderState;

// Caller-owned; Init before use. Not copyable.
struct Decoder {
  Decoder();
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  std::unique_ptr<DecoderState> state;
};

enum class FeedResult {
  kNeedMore,  // every byte was used or is kept for the unit it starts
  kHeld,      // holding (SetHold): a page record and what follows it wait
};

// Prepares (or resets) the decoder.
void Init(Decoder* d, const Config& config, const Callbacks& callbacks);
// Takes the bytes (all of them; they are kept until used) and decodes every
// unit that is complete. Feed(d, nullptr, 0) resumes after a hold.
FeedResult Feed(Decoder* d, const std::uint8_t* data, std::size_t size);
// The input ended: a unit cut off and a job without its trailer become
// findings, and the open job ends (jobEnd).
void End(Decoder* d);
// While hold is set the decoder stops before the next page record; PJL
// sections and the status and capability requests before it are still
// read. The printer uses it for paper out, a jam, per-page delays. End
// decodes everything, hold or not.
void SetHold(Decoder* d, bool hold);
// Bytes received and not yet used.
std::size_t Buffered(const Decoder* d);
// Findings made outside any job.
const std::vector<Finding>& StreamFindings(const Decoder* d);
// Number of findings so far, all kinds.
int FindingCount(const Decoder* d);

// ---- text forms used by the inspector and the printer's summaries ----------
std::string PaperName(int code);
// The paper's size in 0.01 mm as it is fed (width across the feed); false
// for an unknown code or the user's own size.
bool PaperSize(int code, int* width, int* length);
std::string MediaName(int code);
std::string TrayName(int code);
// The sheet of a two-sided job that page index (1-based, as received) lands
// on, and whether it is the sheet's back: the printer receives each sheet's
// back first.
int SheetOfPage(int index);
bool IsBackSide(int index);
// "name = value" lines of a job's settings, and of one page.
std::string DescribeJob(const Job& job);
std::string DescribePage(const Job& job, const Page& page);

// ---- pieces shared with tests and the fuzz target ---------------------------
// The 17-byte status request and the 42-byte capability request.
extern const std::uint8_t kStatusRequest[17];
extern const char kCapabilityRequest[43];
// The sampled check value of an image (H lines of B bytes).
std::uint32_t SampledCheckValue(const std::uint8_t* image, std::size_t bytesPerLine, std::size_t lines);

}  // namespace streamdecode
