// The virtual printer's configuration from a printer model, its scripted
// state, and the binary replies it sends: the status reply, the capability
// reply, the SNMP capability octet string and the USB device ID.
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include <models/models.h>
#include <plat/codepage.h>
#include <plat/locale.h>

#include <vprinter/vprinter.h>

namespace vprinter {

namespace {

// "258|271|..." -> numbers; entries without their "|" are not read.
std::vector<int> Numbers(const std::u16string& text) {
  // Digits gather in v until a "|" closes the entry: "258|271|" gives 258 and 271, "258|271" only
  // 258.
  std::vector<int> out;
  long v = 0;
  bool any = false;
  for (char16_t c : text) {
    if (c >= u'0' && c <= u'9') {
      v = v * 10 + (c - u'0');
      any = true;
      // The cap keeps a long run of digits from overflowing v, and the result within an int.
      if (v > 1000000) v = 1000000;
    } else if (c == u'|') {
      // An entry without digits, as in "||", adds nothing.
      if (any) out.push_back(static_cast<int>(v));
      v = 0;
      any = false;
    } else if (c != u' ') {
      // Any other character drops the digits read so far, so "12x34|" gives 34. Blanks are
      // skipped, even inside a number.
      v = 0;
      any = false;
    }
  }
  return out;
}

// Low byte first: 600 (0x0258) is stored as 0x58, 0x02. Bits above the 16th are dropped, and the
// buffer must already reach at + 1.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, int v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

}  // namespace

// Both lengths are checked before anything is copied, so a refusal leaves the old pair and haveKey
// as they were.
bool SetKey(streamdecode::Config* config, std::string_view key, std::string_view iv) {
  if (key.size() != 16 || iv.size() != 16) return false;
  std::copy(key.begin(), key.end(), config->key.begin());
  std::copy(iv.begin(), iv.end(), config->iv.begin());
  config->haveKey = true;
  return true;
}

// Starts from the defaults, lets the model's values replace them in whatever order they come, and
// settles what depends on the whole list (key pair, tray count) after the loop.
std::optional<PrinterConfig> ConfigForModel(const std::string& model, std::string* error) {
  auto m = models::Find(model, error);
  if (!m) return std::nullopt;
  PrinterConfig c;
  c.model = m->id;
  // A model may replace the key, the vector or both; what it does not name stays as shipped.
  std::string key(kShippedKey), iv(kShippedIv);
  std::vector<int> trays;
  for (const auto& v : m->values) {
    std::string name = plat::ToUtf8(v.name);
    if (name == "DriverPaperFormat") {
      for (int n : Numbers(v.text)) {
        // One entry with bit 256 is enough to give the printer its duplex unit: 258 is paper 2
        // with that bit, 271 is paper 15.
        if (n & 256) c.duplexUnit = true;
        int code = n & 0xFF;
        // 2 and 258 both come down to paper 2, which is listed once. The model's order is kept,
        // since LoadedPaper may fall back on the first entry.
        if (std::find(c.papers.begin(), c.papers.end(), code) == c.papers.end()) c.papers.push_back(code);
      }
    } else if (name == "DriverMediaType") {
      for (int n : Numbers(v.text)) {
        int code = n & 0xFF;
        if (std::find(c.media.begin(), c.media.end(), code) == c.media.end()) c.media.push_back(code);
      }
    } else if (name == "DriverPaperTray") {
      trays = Numbers(v.text);
    } else if (name == "DriverFeature") {
      if (v.number & (1u << 24)) c.decode.faxJbigOptions = 64;
    } else if (name == "ComponentID") {
      // Only the low byte is added, so component 5 gives product 0x0105.
      c.usbProduct = static_cast<std::uint16_t>(0x0100 + (v.number & 0xFF));
    } else if (name == "PrintSpeed") {
      // Capped at 255, the most the one speed byte in NetCapability can hold.
      c.ppm = static_cast<int>(std::min<DWORD>(v.number, 255));
    } else if (name == "Features") {
      c.features = Numbers(v.text);
    } else if (name == "EncryptionKey") {
      // The length is checked on the UTF-8 bytes, where a character outside ASCII counts for more
      // than one.
      key = plat::ToUtf8(v.text);
    } else if (name == "EncryptionIV") {
      iv = plat::ToUtf8(v.text);
    }
  }
  // Without a comma find gives npos, and substr takes the whole description.
  std::string title = m->description.substr(0, m->description.find(','));
  if (size_t blank = title.find(' '); blank != std::string::npos) {
    c.make = title.substr(0, blank);
    c.product = title.substr(blank + 1);
  } else {
    // With no blank to split at, the whole title is the product and make keeps its default.
    c.product = title;
  }
  if (!SetKey(&c.decode, key, iv)) {
    if (error) *error = "model " + c.model + ": the encryption key and vector must be 16 bytes each";
    return std::nullopt;
  }
  // A tray's number is its low byte (the bits above name the media it feeds).
  c.trays = static_cast<int>(std::count_if(trays.begin(), trays.end(), [](int t) { return (t & 0xFF) != 250; }));
  // A model with no tray list, or with nothing but entries of code 250, still counts as having one
  // tray.
  if (c.trays < 1) c.trays = 1;
  // The decoder checks pages against the same lists that the capability replies announce.
  c.decode.paperCodes = c.papers;
  c.decode.mediaCodes = c.media;
  return c;
}

// ---- state ---------------------------------------------------------------------

bool ApplyStateWords(PrinterState* state, const std::vector<std::string>& words, std::string* bad) {
  // The words work on a copy, so an unknown one leaves the caller's state untouched even after
  // good ones. They apply from left to right: "paper-out ready" ends as ready.
  PrinterState s = *state;
  for (const auto& w : words) {
    if (w == "ready") {
      s.condition = Condition::kReady;
      // "ready" also clears the toner warning but keeps the page delay, which only another
      // "delay=" changes.
      s.tonerLow = false;
    } else if (w == "printing") {
      s.condition = Condition::kPrinting;
    } else if (w == "paper-out") {
      s.condition = Condition::kPaperOut;
    } else if (w == "paper-jam") {
      s.condition = Condition::kPaperJam;
    } else if (w == "cover-open") {
      s.condition = Condition::kCoverOpen;
    } else if (w == "offline") {
      s.condition = Condition::kOffline;
    } else if (w == "toner-low") {
      s.tonerLow = true;
    } else if (w == "toner-ok") {
      s.tonerLow = false;
    } else if (w.rfind("delay=", 0) == 0 && w.size() > 6 && w.size() <= 12 &&
               w.find_first_not_of("0123456789", 6) == std::string::npos && std::atol(w.c_str() + 6) <= 600000) {
      // At most 12 characters leave six digits, too few to overflow the conversion; the limit is
      // 600000 ms, ten minutes. "delay=" without digits is refused.
      s.delayMs = std::atoi(w.c_str() + 6);
    } else {
      // bad may be null, as when PrinterBehaviour runs a script.
      if (bad) *bad = w;
      return false;
    }
  }
  *state = s;
  return true;
}

std::string StateText(const PrinterState& state) {
  // Indexed by the value of Condition, so the order must match the enum's.
  static const char* kNames[] = {"ready", "printing", "paper-out", "paper-jam", "cover-open", "offline"};
  std::string t = kNames[static_cast<int>(state.condition)];
  // Toner comes after the condition because applying "ready" clears it: "ready toner-low" read
  // back by ApplyStateWords gives the same state.
  if (state.tonerLow) t += " toner-low";
  if (state.delayMs) t += " delay=" + std::to_string(state.delayMs);
  return t;
}

// Low toner alone stops nothing, and the page delay is timed separately in PrinterBehaviour.
bool Holds(const PrinterState& state) { return state.condition != Condition::kReady; }

// The first bad line ends the parse with its number in the error. Steps keep the order of the text
// and are not sorted by time; steps due together are applied in that order.
std::optional<std::vector<ScriptStep>> ParseScript(std::string_view text, std::string* error) {
  std::vector<ScriptStep> steps;
  std::istringstream in{std::string(text)};
  std::string line;
  int no = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so errors give the line as an editor shows it.
    ++no;
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.empty()) continue;
    ScriptStep s;
    // Index of the first state word: 1 after a time, 2 after "page N".
    std::size_t first = 1;
    char* end = nullptr;
    // A lone "page" goes to the other branch, where it is refused as a number.
    if (w[0] == "page" && w.size() >= 2) {
      s.byPage = true;
      s.page = std::strtol(w[1].c_str(), &end, 10);
      // Text left after the digits, as in "3x", is an error. Page 0 is allowed and is due the
      // first time the script runs.
      if (*end || s.page < 0) {
        if (error) *error = "line " + std::to_string(no) + ": page number \"" + w[1] + "\"";
        return std::nullopt;
      }
      first = 2;
    } else {
      s.seconds = std::strtod(w[0].c_str(), &end);
      // Written as a negated range so that "nan", which strtod accepts, fails as well.
      if (*end || !(s.seconds >= 0 && s.seconds < 1e6)) {
        if (error) *error = "line " + std::to_string(no) + ": expected SECONDS or \"page N\", got \"" + w[0] + "\"";
        return std::nullopt;
      }
    }
    s.words.assign(w.begin() + static_cast<std::ptrdiff_t>(first), w.end());
    // The words are tried on a throwaway state here, where the line number is known;
    // PrinterBehaviour ignores the result when it applies them later.
    PrinterState probe;
    std::string bad;
    if (s.words.empty() || !ApplyStateWords(&probe, s.words, &bad)) {
      if (error) *error = "line " + std::to_string(no) + ": " + (s.words.empty() ? "no state" : "unknown state \"" + bad + "\"");
      return std::nullopt;
    }
    steps.push_back(std::move(s));
  }
  return steps;
}

// ---- replies ---------------------------------------------------------------------

int LoadedPaper(const PrinterConfig& config) {
  constexpr int kA4 = 2, kLetter = 15;  // the printer's paper codes
  // As the driver chooses its default paper: A4 only where the system is
  // known to be metric.
  int wanted = plat::UserMeasureSystem() == plat::kMeasureMetric ? kA4 : kLetter;
  if (std::find(config.papers.begin(), config.papers.end(), wanted) != config.papers.end()) return wanted;
  // Otherwise the first paper in the model's order, or A4 when the model lists none.
  return config.papers.empty() ? kA4 : config.papers[0];
}

std::vector<std::uint8_t> StatusReply(const PrinterState& state, const PrinterConfig& config, int trayPaper) {
  // Entries (tag, element type, count, data) at 6 + 8k; tray lists (one byte
  // per tray 0 to 2) after the entries.
  constexpr int kEntries = 7;
  // 6 + 8 * 7 = 62, where the three lists of three bytes begin; the whole reply is 71 bytes.
  constexpr std::size_t kLists = 6 + 8 * kEntries;
  std::vector<std::uint8_t> b(kLists + 9, 0);
  Put16(b, 2, 10);
  Put16(b, 4, kEntries);
  int k = 0;
  // Fills the next 8-byte slot and moves on. The calls below must number exactly kEntries, the
  // count already written in the header.
  auto entry = [&](int tag, int type, int count, int data) {
    Put16(b, 6 + 8 * k, tag);
    Put16(b, 8 + 8 * k, type);
    Put16(b, 10 + 8 * k, count);
    Put16(b, 12 + 8 * k, data);
    ++k;
  };
  // With a count of 1 the data field holds the value itself; with a count of 3 it holds the offset
  // of a list: 62, 65 or 68.
  entry(6, 1, 1, state.condition == Condition::kPaperJam);   // jam at the front cover
  entry(9, 1, 1, state.condition == Condition::kCoverOpen);  // front cover open
  entry(10, 1, 3, static_cast<int>(kLists));                 // trays open: none
  entry(11, 1, 3, static_cast<int>(kLists + 3));             // paper in each tray
  entry(12, 1, 3, static_cast<int>(kLists + 6));             // sheets in each tray
  entry(14, 1, 1, state.tonerLow);
  entry(20, 3, 1, state.condition == Condition::kPrinting);  // busy with another job
  for (int t = 0; t < 3; ++t) {
    bool installed = t < config.trays;
    b[kLists + 3 + t] = static_cast<std::uint8_t>(trayPaper & 0xFF);
    // A tray that is not installed still has its byte, with no sheets in it; paper-out empties all
    // three.
    b[kLists + 6 + t] = state.condition == Condition::kPaperOut || !installed ? 0 : 250;
  }
  return b;
}

std::vector<std::uint8_t> PrinterMibErrorState(const PrinterState& state) {
  // RFC 3805 bits: 1 noPaper, 2 lowToner, 4 doorOpen, 5 jammed, 6 offline.
  std::uint8_t first = 0;
  // Bit n is 0x80 >> n, so noPaper (1) is 0x40 and jammed (5) is 0x04. Ready and printing set no
  // bit.
  switch (state.condition) {
    case Condition::kPaperOut: first |= 0x40; break;
    case Condition::kCoverOpen: first |= 0x08; break;
    case Condition::kPaperJam: first |= 0x04; break;
    case Condition::kOffline: first |= 0x02; break;
    default: break;
  }
  // Added to the condition's bit: paper out with low toner gives 0x60.
  if (state.tonerLow) first |= 0x20;
  return {first, 0};
}

// At most two alerts, the condition's before the toner's; none when the printer is ready or
// printing with enough toner.
std::vector<std::string> PrinterMibAlerts(const PrinterState& state) {
  std::vector<std::string> alerts;
  switch (state.condition) {
    case Condition::kPaperOut: alerts.push_back("Tray 1 empty: load paper"); break;
    case Condition::kCoverOpen: alerts.push_back("Front cover open"); break;
    case Condition::kPaperJam: alerts.push_back("Paper jam behind the front cover"); break;
    case Condition::kOffline: alerts.push_back("Offline"); break;
    default: break;
  }
  if (state.tonerLow) alerts.push_back("Toner low");
  return alerts;
}

std::vector<std::uint8_t> CapabilityReply(const PrinterConfig& config) {
  // The index is the item number. Items left empty are still sent, with a count of 0.
  std::vector<std::vector<int>> items(11);
  items[1] = {config.trays};
  if (config.duplexUnit) items[2] = {1};
  // Any of features 9, 12 and 15 adds 1200 to item 3; feature 9 alone also adds 2 to item 6.
  bool high = std::any_of(config.features.begin(), config.features.end(), [](int f) { return f == 9 || f == 12 || f == 15; });
  items[3] = high ? std::vector<int>{600, 1200} : std::vector<int>{600};
  bool twoBit = std::find(config.features.begin(), config.features.end(), 9) != config.features.end();
  items[6] = twoBit ? std::vector<int>{1, 2} : std::vector<int>{1};
  items[7] = config.papers;
  items[8] = config.media;
  items[9] = config.features;
  items[10] = {config.ppm};
  // Header 8 bytes, 11 items of 8 bytes, then the 16-bit elements; the
  // answer stays within 512 bytes (lists are cut to fit).
  std::vector<std::uint8_t> b(8 + 8 * 11, 0);
  Put16(b, 2, 20);
  Put16(b, 4, 11);
  for (int k = 0; k < 11; ++k) {
    auto& list = items[static_cast<std::size_t>(k)];
    // The first list has room for (512 - 96) / 2 = 208 elements, and each later one for what is
    // left. No list takes more than its room, so the subtraction cannot go below zero.
    std::size_t room = (512 - b.size()) / 2;
    if (list.size() > room) list.resize(room);
    Put16(b, 8 + 8 * k, 3);
    Put16(b, 10 + 8 * k, static_cast<int>(list.size()));
    // A single value sits in the item itself; a longer list is appended, and the item holds its
    // offset. The count tells a reader which.
    if (list.size() == 1) {
      Put16(b, 12 + 8 * k, list[0]);
    } else if (!list.empty()) {
      // The offset must be taken before the elements are appended, while the size still marks
      // where the first will go.
      Put16(b, 12 + 8 * k, static_cast<int>(b.size()));
      for (int v : list) {
        b.push_back(static_cast<std::uint8_t>(v & 0xFF));
        b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
      }
    }
  }
  return b;
}

std::vector<std::uint8_t> NetCapability(const PrinterConfig& config) {
  // Row is the byte and column the bit: paper 15 stands in row 1, column 2, and sets 0x04 in byte
  // 1. -1 fills unused bits and matches no code, as papers are masked to 0 to 255.
  static const int kPaperBits[7][8] = {
      {1, 2, 3, 4, 5, 6, 7, 8},           {9, 10, 15, 16, 17, 12, 21, 23},      {24, 0, 20, 142, 18, 25, 22, 32},
      {28, 29, 26, 27, 33, 34, 130, 134}, {131, 30, 143, 156, 160, 31, 96, 142}, {132, 133, 135, 136, 137, 138, 11, 13},
      {139, 140, 141, 19, 128, 40, -1, -1}};
  static const int kFeatureBits[2][8] = {{1, 2, 3, 4, 5, 7, 8, 9}, {10, 12, 13, 11, 14, 15, 16, -1}};
  std::vector<std::uint8_t> b(64, 0);
  for (int code : config.papers) {
    // Ends the search at the first match: 142 is in the table twice, and only its place in row 2
    // is set.
    bool done = false;
    for (int i = 0; i < 7 && !done; ++i) {
      for (int bit = 0; bit < 8 && !done; ++bit) {
        if (kPaperBits[i][bit] == code) {
          b[static_cast<std::size_t>(i)] |= static_cast<std::uint8_t>(1u << bit);
          done = true;
        }
      }
    }
  }
  for (int code : config.media) {
    // One bit per code from byte 7 on: 17 sets bit 1 of byte 9. Codes from 28 up have no bit and
    // are skipped.
    if (code >= 0 && code < 28) b[7 + static_cast<std::size_t>(code / 8)] |= static_cast<std::uint8_t>(1u << (code % 8));
  }
  // One low bit per tray, at most five: 3 trays give 0x07.
  b[12] = static_cast<std::uint8_t>((1u << std::min(config.trays, 5)) - 1);
  b[13] = config.duplexUnit ? 1 : 0;
  for (int f : config.features) {
    for (int i = 0; i < 2; ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        // Feature 9 sets 0x80 in byte 14; a feature missing from the table, such as 6, sets
        // nothing.
        if (kFeatureBits[i][bit] == f) b[14 + static_cast<std::size_t>(i)] |= static_cast<std::uint8_t>(1u << bit);
      }
    }
  }
  b[20] = static_cast<std::uint8_t>(std::clamp(config.ppm, 0, 255));
  return b;
}

// Make and product are the two parts ConfigForModel split from the model's description; each
// field, the last included, ends with a semicolon.
std::string UsbDeviceId(const PrinterConfig& config, const std::string& serial) {
  return "MFG:" + config.make + ";MDL:" + config.product + ";CMD:PJL;CLS:PRINTER;SN:" + serial + ";";
}

}  // namespace vprinter
