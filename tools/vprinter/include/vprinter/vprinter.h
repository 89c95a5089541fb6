// The virtual printer: a printer of the family on loopback (raw TCP,
// AppSocket) or on a FIFO, that reads each job with the stream decoder,
// writes its pages as PNG files with a summary per job, answers the status
// and capability requests, and plays a state that tests and people script
// (paper out, jam, cover open, ...). Never linked into a deliverable.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <streamdecode/streamdecode.h>

namespace plat {
struct UsbBusFrame;
}

namespace vprinter {

// ---- the printer's configuration --------------------------------------------

// The key and vector every printer of the family ships with. This is the one
// place they are written; a model (values "EncryptionKey", "EncryptionIV")
// or the printer's configuration replaces them.
inline constexpr std::string_view kShippedKey = "ZebulonGarnetK9x";
inline constexpr std::string_view kShippedIv = "MaplewoodQuartz5";

// The vendor id the family's printers give as USB devices.
inline constexpr std::uint16_t kUsbVendor = 0x3F1A;

struct PrinterConfig {
  std::string model;                // model id
  streamdecode::Config decode;      // key, vector, paper and media codes, limits
  std::vector<int> papers;          // printer paper codes (low 8 bits of the model's list)
  std::vector<int> media;           // printer media codes
  int trays = 1;                    // installed trays (the tray list without "automatic")
  bool duplexUnit = false;
  std::vector<int> features;        // feature numbers the printer reports
  int ppm = 20;
  std::uint16_t usbVendor = kUsbVendor;   // as a USB device
  std::uint16_t usbProduct = 0x0100;      // 0x0100 + the model's ComponentID
  // The MFG and MDL of its IEEE 1284 device ID: the model's description up
  // to its first comma, split at the first blank ("Quorlen", "QL-2200dn").
  std::string make = "Quorlen";
  std::string product;
};

// The configuration of a model (an id of models/ or a model file). The
// model's optional text values: "EncryptionKey" and "EncryptionIV" (16 ASCII
// bytes each), "Features" (feature numbers each followed by "|"). Nothing,
// with the reason, for an unknown model or a key of the wrong length.
std::optional<PrinterConfig> ConfigForModel(const std::string& model, std::string* error);

// Sets the key or vector from 16 bytes of text; false (nothing changed)
// for another length.
bool SetKey(streamdecode::Config* config, std::string_view key, std::string_view iv);

// ---- the state ---------------------------------------------------------------

enum class Condition { kReady, kPrinting, kPaperOut, kPaperJam, kCoverOpen, kOffline };

struct PrinterState {
  Condition condition = Condition::kReady;
  bool tonerLow = false;
  int delayMs = 0;  // time each page takes
};

// Applies state words: "ready", "printing" (busy with another job: holds),
// "paper-out", "paper-jam", "cover-open", "offline", "toner-low",
// "toner-ok", "delay=MS". False with the word that is not understood.
bool ApplyStateWords(PrinterState* state, const std::vector<std::string>& words, std::string* bad);
// "paper-out toner-low delay=200"
std::string StateText(const PrinterState& state);
// The printer prints no page in this state (error or busy).
bool Holds(const PrinterState& state);

// A script of timed states: lines "SECONDS WORDS..." (seconds after the
// printer started, decimals allowed) or "page N WORDS..." (once N pages were
// printed since the start); '#' starts a comment.
struct ScriptStep {
  bool byPage = false;
  double seconds = 0;
  long page = 0;
  std::vector<std::string> words;
};
std::optional<std::vector<ScriptStep>> ParseScript(std::string_view text, std::string* error);

// ---- replies -----------------------------------------------------------------

// The paper the trays hold when the printer starts: the one the user's
// system uses (A4 where the measurement system is metric, else Letter) when
// the model takes it, so that a job on the default paper is no mismatch.
// A page printed on another paper reloads them with that one.
int LoadedPaper(const PrinterConfig& config);

// The status reply (type 10) to the status request, for the state and the
// paper the trays hold; at most 96 bytes.
std::vector<std::uint8_t> StatusReply(const PrinterState& state, const PrinterConfig& config, int trayPaper);
// The capability reply (type 20, items 0 to 10) to "@PJL INFO CONFIG"; at
// most 512 bytes. The same layout answers the USB vendor request.
std::vector<std::uint8_t> CapabilityReply(const PrinterConfig& config);
// The 64-byte octet string of the SNMP capability object.
std::vector<std::uint8_t> NetCapability(const PrinterConfig& config);
// The state in the Printer MIB: the two bytes of hrPrinterDetectedErrorState
// (bit 0 is the first byte's high bit) and the prtAlertTable descriptions.
std::vector<std::uint8_t> PrinterMibErrorState(const PrinterState& state);
std::vector<std::string> PrinterMibAlerts(const PrinterState& state);

// ---- pages and summaries -------------------------------------------------------

// Writes a decoded page as a 1-bit PNG (black = 1 in the page, 0 in the PNG's
// grey), with the resolution in its pHYs chunk. Written under a temporary
// name and renamed. Empty on success, else the reason.
std::string WritePagePng(const std::string& path, const streamdecode::Page& page, int dpi);
// "job001-copy1-page001.png"
std::string PageFileName(int job, int copy, int page);
// A side of a two-sided job's sheet: "job001-copy1-sheet001-back.png".
std::string SideFileName(int job, int copy, int sheet, bool back);
// A whole sheet: "job001-copy1-sheet001.png".
std::string SheetFileName(int job, int copy, int sheet);

// How the page files show the paper.
struct PageLayout {
  // One PNG per sheet; a two-sided sheet's sides next to each other, the
  // back as a reader sees it after turning the sheet over its binding edge.
  bool sheets = false;
  // Each side on its whole paper, the unprintable margin dotted grey around
  // the printable area.
  bool margins = false;
};

struct Bits;  // a 1-bit picture of a side or a sheet

// Decodes one stream into DIR: page PNGs, "jobNNN.txt" summaries (the job's
// settings, every page's block, every finding), numbering jobs from first.
// Used by `quorlen stream pages` and by the printer for each connection.
class JobSink {
 public:
  JobSink(std::string dir, const PrinterConfig& config, int firstJob, PageLayout layout = {});
  streamdecode::Callbacks Callbacks();
  // Hook for the printer: called after each page is written.
  void (*onPage)(void* context, const streamdecode::Page& page) = nullptr;
  void (*onRequest)(void* context, streamdecode::Request request) = nullptr;
  void* context = nullptr;
  int jobsWritten() const { return jobsWritten_; }
  int pagesWritten() const { return pagesWritten_; }
  int lastJob() const { return lastJob_; }
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  static void OnJob(void* self, const streamdecode::Job& job);
  static void OnPage(void* self, const streamdecode::Job& job, const streamdecode::Page& page);
  static void OnJobEnd(void* self, const streamdecode::Job& job);
  static void OnRequest(void* self, streamdecode::Request request);
  static void OnWakeup(void* self);
  // Writes a side (or a sheet holding `pages` pages) under the name.
  void WriteSide(const std::string& name, const Bits& side, int dpi, int pages = 1);
  std::string dir_;
  PrinterConfig config_;
  int offset_;  // added to the decoder's job numbers
  PageLayout layout_;
  std::shared_ptr<Bits> heldBack_;  // with sheets: a back side waiting for its front
  int heldSheet_ = 0, heldDpi_ = 0;
  std::string pageText_;  // page blocks of the open job
  int jobsWritten_ = 0, pagesWritten_ = 0, lastJob_ = 0;
  std::vector<std::string> errors_;
};

// The file of the output folder with one line per wake-up request received
// (the preheat job that wakes and warms the printer before a job).
inline constexpr char kWakeupFile[] = "wakeups.txt";

// The first free job number in DIR (one past the highest "jobNNN.txt").
int NextJobNumber(const std::string& dir);

// ---- the printer ------------------------------------------------------------------

struct ServeOptions {
  std::string listen = "127.0.0.1:9100";  // ADDR:PORT (loopback only) or file:///path/to/fifo
  std::string outputDir;
  PageLayout layout;
  PrinterConfig config;
  std::vector<ScriptStep> script;
  int maxJobs = 0;                        // stop after this many connections (0: run until stopped)
  bool snmp = false;                      // also answer the SNMP capability object on the job address's
                                          // host, UDP 161 (Debian's snmpd; needs root)
  bool usb = false;                       // a USB printer on the state root's shared bus instead
  std::string usbSerial = "QLVP0001";     // its serial number ([A-Za-z0-9._-], up to 32)
  std::atomic<bool>* stop = nullptr;      // set to stop the printer
  // Called once listening: the job address ("127.0.0.1:9100" or the FIFO
  // path) and the control address; for a USB printer its device URI
  // ("usb://3f1a:0105?serial=QLVP0001") and its bus socket.
  void (*ready)(void* context, const std::string& jobs, const std::string& control) = nullptr;
  void* context = nullptr;
};

// Runs the printer until stopped (or maxJobs jobs; for a USB printer, a job
// is an open of the device). Empty on a clean stop, else the reason it could
// not run.
std::string Serve(const ServeOptions& options);
std::string ServeUsb(const ServeOptions& options);
// The USB printer of ServeUsb without its socket: the bytes of up to
// kMaxClients connections go in, the answers to the whole frames among them
// come out, as the served printer would write them on each connection.
// Jobs are written to options.outputDir. For the fuzz target of the bus.
class UsbFrameServer {
 public:
  static constexpr std::size_t kMaxClients = 4;
  explicit UsbFrameServer(const ServeOptions& options);
  ~UsbFrameServer();
  UsbFrameServer(const UsbFrameServer&) = delete;
  UsbFrameServer& operator=(const UsbFrameServer&) = delete;
  // Bytes connection `client` sent; the answers are appended. False (and
  // the connection closed) where the printer drops a client.
  bool Received(std::size_t client, const std::uint8_t* data, std::size_t size,
                std::vector<plat::UsbBusFrame>* answers);
  // The connection closed: its claim and its job end.
  void Close(std::size_t client);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// "usb://VVVV:PPPP?serial=S" of the printer as a USB device.
std::string UsbDeviceUri(const PrinterConfig& config, const std::string& serial);
// The IEEE 1284 device ID the printer reports as a USB device:
// "MFG:Quorlen;MDL:QL-2200dn;CMD:PJL;CLS:PRINTER;SN:S;".
std::string UsbDeviceId(const PrinterConfig& config, const std::string& serial);
// As Control, for a USB printer named by its device URI (any usb:// form
// with ?serial=, which names its socket on the bus).
std::optional<std::string> ControlUsb(const std::string& uri, const std::vector<std::string>& words,
                                      std::string* error);

// Sends state words to a running printer's control address and gives its
// answer ("state = ...", "jobs = N", "pages = N" lines); nothing, with the
// reason, when it cannot be reached.
std::optional<std::string> Control(const std::string& address, const std::vector<std::string>& words,
                                   std::string* error);

// "127.0.0.1:9100" -> address and port; only loopback addresses are taken.
bool ParseLoopback(const std::string& text, std::string* host, int* port, std::string* error);

}  // namespace vprinter
