// The CUPS/IPP job options and the settings record fields they set. A value
// the driver set cannot do is refused with the allowed values, never
// replaced by another.
#include <printdoc/options.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include <settings/devmode.h>
#include <settings/tables.h>

namespace printdoc {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool WholeNumber(std::string_view s, long lo, long hi, long* v) {
  if (s.empty() || s.size() > 9) return false;
  long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < lo || n > hi) return false;
  *v = n;
  return true;
}

std::optional<bool> Boolean(std::string_view v) {
  std::string s = Lower(v);
  if (s == "true" || s == "yes" || s == "on" || s == "1") return true;
  if (s == "false" || s == "no" || s == "off" || s == "0") return false;
  return std::nullopt;
}

struct Named {
  const char* name;
  int code;
};

// Paper codes of the settings record, by the names of lp and of IPP.
constexpr Named kMedia[] = {
    {"letter", 1},     {"na_letter_8.5x11in", 1}, {"legal", 5},   {"na_legal_8.5x14in", 5},
    {"executive", 7},  {"na_executive_7.25x10.5in", 7}, {"a4", 9}, {"iso_a4_210x297mm", 9},
    {"a5", 11},        {"iso_a5_148x210mm", 11},  {"b5", 13},      {"jis_b5_182x257mm", 13},
    {"folio", 14},     {"statement", 6},          {"a6", 70},      {"iso_a6_105x148mm", 70},
};
// Trays by the printer's own names (its tray table) and short aliases.
constexpr Named kSources[] = {{"auto-selection", 7}, {"manual-tray", 4}, {"main-tray", 14}, {"tray-2", 257},
                              {"tray-3", 258},       {"tray-4", 259},     {"auto", 7},       {"manual", 4},
                              {"main", 14},          {"cassette", 14}};
constexpr Named kLayouts[] = {{"lrtb", 1}, {"tblr", 2}, {"rltb", 3}, {"tbrl", 4}};
constexpr Named kBorders[] = {{"none", 0}, {"single", 1}, {"dashed", 2}};

template <size_t N>
const Named* Find(const Named (&table)[N], std::string_view v) {
  std::string s = Lower(v);
  for (const Named& n : table) {
    if (s == n.name) return &n;
  }
  return nullptr;
}

template <size_t N>
std::string Choices(const Named (&table)[N]) {
  std::string out;
  for (const Named& n : table) {
    if (n.name[0] && !std::strchr(n.name, '_')) out += (out.empty() ? "" : ", ") + std::string(n.name);
  }
  return out;
}

// A number field of the record (1, 2 or 4 bytes, little-endian, signed
// when 2 bytes); 0 when the record is too short.
long ReadNumber(const BYTE* record, size_t size, const char* field) {
  const DmField* f = DM_FindField(field);
  if (!f || f->offset + static_cast<size_t>(f->size) > size) return 0;
  if (f->size == 1) return record[f->offset];
  if (f->size == 2) {
    SHORT v;
    std::memcpy(&v, record + f->offset, 2);
    return v;
  }
  DWORD v = 0;
  std::memcpy(&v, record + f->offset, f->size < 4 ? f->size : 4);
  return static_cast<long>(v);
}

constexpr char kMediaChoices[] = "Letter, Legal, Executive, A4, A5, A6, B5, Folio, Statement, Custom.WxHmm";

// A printer's choice by its name, or by an alias of the table for a code
// the printer lists.
template <size_t N>
const Choice* FindChoice(const std::vector<Choice>& choices, const Named (&aliases)[N], std::string_view v) {
  std::string s = Lower(v);
  for (const Choice& c : choices) {
    if (c.name == s) return &c;
  }
  if (const Named* n = Find(aliases, s)) {
    for (const Choice& c : choices) {
      if (c.code == n->code) return &c;
    }
  }
  return nullptr;
}

std::string Join(const std::vector<Choice>& choices) {
  std::string out;
  for (const Choice& c : choices) out += (out.empty() ? "" : ", ") + c.name;
  return out;
}

std::string MediaChoices(const PrinterCapabilities* caps) {
  if (!caps) return kMediaChoices;
  std::string out = Join(caps->media);
  if (caps->maxWidth) {
    out += ", Custom.WxHmm (width " + std::to_string(caps->minWidth) + ".." + std::to_string(caps->maxWidth) +
           " mm, length " + std::to_string(caps->minLength) + ".." + std::to_string(caps->maxLength) + " mm)";
  }
  return out;
}

std::string SidesChoices(const PrinterCapabilities* caps) {
  std::string out = "one-sided";
  if (!caps || caps->duplex) out += ", two-sided-long-edge, two-sided-short-edge";
  if (!caps || caps->manualDuplex) out += ", manual-two-sided";
  return out;
}

// Empty when the paper can be printed two-sided by hand (or the printer is
// not known), else the papers that can.
std::string ManualDuplexPapers(const PrinterCapabilities* caps, long paper) {
  if (!caps) return "";
  const std::vector<long>& codes = caps->manualDuplexMedia;
  if (std::find(codes.begin(), codes.end(), paper) != codes.end()) return "";
  std::string out;
  for (const Choice& c : caps->media) {
    if (std::find(codes.begin(), codes.end(), c.code) != codes.end()) out += (out.empty() ? "" : ", ") + c.name;
  }
  if (std::find(codes.begin(), codes.end(), 256) != codes.end()) out += out.empty() ? "Custom.WxHmm" : ", Custom.WxHmm";
  return out;
}

std::string SourceChoices(const PrinterCapabilities* caps) {
  return caps ? Join(caps->sources) : Choices(kSources);
}

std::string WatermarkChoices(const PrinterCapabilities* caps) {
  std::string out;
  if (caps) {
    for (const WatermarkChoice& w : caps->watermarks) out += "\"" + w.name + "\", ";
  }
  return out + "none";
}

std::string MediaTypeChoices(const PrinterCapabilities* caps) {
  return caps ? Join(caps->mediaTypes) : "plain, a media code";
}

}  // namespace

bool MapJobOption(std::string_view nameIn, std::string_view value, const BYTE* record, size_t size,
                  Assignments* out, HostOptions* host, std::string* reason, const PrinterCapabilities* caps) {
  std::string name = Lower(nameIn);
  auto refuse = [&](const std::string& allowed) {
    *reason = "-o " + name + "=" + std::string(value) + " is not possible; " + name + " takes " + allowed;
    return false;
  };
  auto set = [&](const char* field, long v) { out->emplace_back(field, std::to_string(v)); };
  long n = 0;
  if (name == "media" || name == "pagesize" || name == "page-size") {
    std::string v = Lower(value);
    if (v.rfind("custom.", 0) == 0) {
      // Custom.WxHmm: whole millimetres, within what the paper path takes.
      std::string dims = v.substr(7);
      size_t x = dims.find('x');
      long w = 0, h = 0;
      long minW = caps ? caps->minWidth : 76, maxW = caps ? caps->maxWidth : 216;
      long minH = caps ? caps->minLength : 127, maxH = caps ? caps->maxLength : 356;
      if (maxW == 0 || dims.size() < 3 || dims.substr(dims.size() - 2) != "mm" || x == std::string::npos ||
          !WholeNumber(dims.substr(0, x), minW, maxW, &w) ||
          !WholeNumber(dims.substr(x + 1, dims.size() - 2 - x - 1), minH, maxH, &h)) {
        if (caps) return refuse(MediaChoices(caps));
        return refuse(std::string(kMediaChoices) + " (width 76..216 mm, length 127..356 mm)");
      }
      set("dmPaperSize", 256);
      set("dmPaperWidth", w * 10);
      set("dmPaperLength", h * 10);
      set("ScaleToPage", 256);
      return true;
    }
    long code = 0;
    if (caps) {
      const Choice* c = FindChoice(caps->media, kMedia, v);
      if (!c) return refuse(MediaChoices(caps));
      code = c->code;
    } else {
      const Named* m = Find(kMedia, v);
      if (!m) return refuse(kMediaChoices);
      code = m->code;
    }
    bool manual = ReadNumber(record, size, "DuplexEnable") && ReadNumber(record, size, "Duplex") == DMDUP_MANUAL;
    if (std::string papers = manual ? ManualDuplexPapers(caps, code) : ""; !papers.empty()) {
      return refuse(papers + " with sides=manual-two-sided");
    }
    set("dmPaperSize", code);
    set("ScaleToPage", code);
    return true;
  }
  if (name == "sides") {
    std::string v = Lower(value);
    if (caps && ((!caps->duplex && v.rfind("two-sided", 0) == 0) || (!caps->manualDuplex && v == "manual-two-sided"))) {
      return refuse(SidesChoices(caps));
    }
    long paper = ReadNumber(record, size, "dmPaperSize");
    if (std::string papers = v == "manual-two-sided" ? ManualDuplexPapers(caps, paper) : ""; !papers.empty()) {
      *reason = "-o sides=manual-two-sided is not possible on this paper; manual two-sided printing takes media " + papers;
      return false;
    }
    // The mode of a binding edge is settled once the orientation and
    // number-up are known (ResolveBinding).
    host->binding = HostOptions::kNoBinding;
    if (v == "one-sided") {
      set("DuplexEnable", 0);
      set("dmDuplex", 1);
    } else if (v == "two-sided-long-edge") {
      set("DuplexEnable", 1);
      set("Duplex", DMDUP_DUPLEX_BOOKLET);
      set("dmDuplex", 2);
      host->binding = HostOptions::kLongEdge;
    } else if (v == "two-sided-short-edge") {
      set("DuplexEnable", 1);
      set("Duplex", DMDUP_DUPLEX_CALENDER);
      set("dmDuplex", 3);
      host->binding = HostOptions::kShortEdge;
    } else if (v == "manual-two-sided") {
      set("DuplexEnable", 1);
      set("Duplex", DMDUP_MANUAL);
      set("dmDuplex", 2);
    } else {
      return refuse(SidesChoices(caps));
    }
    return true;
  }
  if (name == "copies") {
    if (!WholeNumber(value, 1, 999, &n)) return refuse("a number from 1 to 999");
    set("dmCopies", n);
    set("Copies", n);
    return true;
  }
  if (name == "collate" || name == "multiple-document-handling") {
    std::optional<bool> b = Boolean(value);
    std::string v = Lower(value);
    if (name == "multiple-document-handling") {
      if (v == "separate-documents-collated-copies") b = true;
      else if (v == "separate-documents-uncollated-copies") b = false;
      else b.reset();
    }
    if (!b) return refuse(name == "collate" ? "true or false" : "separate-documents-collated-copies, separate-documents-uncollated-copies");
    set("dmCollate", *b);
    set("Collate", *b);
    return true;
  }
  if (name == "outputorder" || name == "output-order") {
    std::string v = Lower(value);
    if (v != "normal" && v != "reverse") return refuse("normal or reverse");
    set("ReverseOrder", v == "reverse");
    return true;
  }
  if (name == "page-set") {
    std::string v = Lower(value);
    if (v == "all") host->pageSet = HostOptions::kAll;
    else if (v == "odd") host->pageSet = HostOptions::kOdd;
    else if (v == "even") host->pageSet = HostOptions::kEven;
    else return refuse("all, odd or even");
    return true;
  }
  if (name == "number-up") {
    if (!WholeNumber(value, 1, 16, &n) || (n != 1 && n != 2 && n != 4 && n != 6 && n != 9 && n != 16)) {
      return refuse("1, 2, 4, 6, 9 or 16");
    }
    set("NUP", n);
    return true;
  }
  if (name == "number-up-layout") {
    const Named* l = Find(kLayouts, value);
    if (!l) return refuse(Choices(kLayouts));
    set("NUPLayoutStyle", l->code);
    return true;
  }
  if (name == "page-border") {
    const Named* b = Find(kBorders, value);
    if (!b) return refuse(Choices(kBorders));
    set("NUPBorder", b->code);
    return true;
  }
  if (name == "booklet") {
    // Two pages a side, folded into a booklet; the binding edge is the
    // side the pages turn on.
    std::string v = Lower(value);
    std::optional<bool> b = Boolean(value);
    if (v == "none" || (b && !*b)) {
      set("DuplexEnable", 0);
      set("dmDuplex", 1);
      return true;
    }
    long layout = v == "left" || (b && *b) ? 0 : v == "right" ? 1 : -1;
    if (layout < 0) return refuse("none, left or right (the binding edge)");
    if (caps && !caps->duplex) return refuse("none (this printer does not print two-sided)");
    long kept = ReadNumber(record, size, "Duplex");
    set("DuplexEnable", 1);
    set("Duplex", kept == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION ? kept : DMDUP_DUPLEX_WITH_BOOKLET);
    set("dmDuplex", 2);
    set("BookletLayout", layout);
    return true;
  }
  if (name == "booklet-sheets") {
    // Sheets folded together into one section, or all of them.
    if (Lower(value) == "all") {
      set("BookletDivideMode", 1);
      return true;
    }
    if (!WholeNumber(value, 1, 20, &n)) return refuse("all or a number of sheets from 1 to 20");
    set("BookletDivideMode", 0);
    set("BookletSheets", n);
    return true;
  }
  if (name == "booklet-reduction") {
    // Without reduction the pages keep their size on a sheet of twice it.
    std::optional<bool> b = Boolean(value);
    if (!b) return refuse("true or false");
    if (caps && !caps->duplex) return refuse("nothing: this printer does not print two-sided booklets");
    set("DuplexEnable", 1);
    set("Duplex", *b ? DMDUP_DUPLEX_WITH_BOOKLET : DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION);
    set("dmDuplex", 2);
    return true;
  }
  if (name == "twin-color") {
    // Red drawings on the red toner, the rest on the black one.
    std::optional<bool> b = Boolean(value.empty() ? std::string_view("true") : value);
    if (!b) return refuse("true or false");
    set("TwinColorEnable", *b);
    if (*b) set("QualityMode", 1);
    return true;
  }
  if (name == "twin-color-threshold") {
    if (!WholeNumber(value, 0, 255, &n)) return refuse("a number from 0 to 255");
    set("TwinColorDiff", n);
    return true;
  }
  if (name == "orientation-requested" || name == "orientation") {
    std::string v = Lower(value);
    long o = v == "3" || v == "portrait" ? 1 : v == "4" || v == "landscape" ? 2 : 0;
    if (!o) return refuse("3 (portrait) or 4 (landscape)");
    set("dmOrientation", o);
    set("Orientation", o);
    host->orientation = static_cast<int>(o);
    return true;
  }
  if (name == "print-scaling" || name == "fit-to-page") {
    // The host places each page; the driver's own fit (to the same
    // paper) only makes it take the page in bands.
    std::string v = Lower(value);
    bool fit;
    if (name == "fit-to-page") {
      std::optional<bool> b = Boolean(value.empty() ? std::string_view("true") : value);
      if (!b) return refuse("true or false");
      fit = *b;
      host->scaling = fit ? Scaling::kFit : Scaling::kAuto;
    } else if (v == "fit" || v == "fill") {
      fit = true;
      host->scaling = v == "fit" ? Scaling::kFit : Scaling::kFill;
    } else if (v == "none" || v == "auto") {
      fit = false;
      host->scaling = v == "none" ? Scaling::kNone : Scaling::kAuto;
    } else {
      return refuse("auto, none, fit or fill");
    }
    if (fit) {
      set("ScaleOption", 1);
      set("ScaleToPage", ReadNumber(record, size, "dmPaperSize"));
    } else {
      set("ScaleOption", 2);
      set("ScaleRatio", 100);
    }
    return true;
  }
  if (name == "scaling") {
    if (!WholeNumber(value, 25, 400, &n)) return refuse("a percentage from 25 to 400");
    set("ScaleOption", 2);
    set("ScaleRatio", n);
    return true;
  }
  if (name == "resolution" || name == "printer-resolution") {
    std::string v = Lower(value);
    long dpi = v == "600dpi" || v == "600x600dpi" ? 600 : v == "1200dpi" || v == "1200x1200dpi" ? 1200 : 0;
    if (!dpi) return refuse("600dpi or 1200dpi");
    set("dmPrintQuality", dpi);
    set("dmYResolution", dpi);
    return true;
  }
  if (name == "media-type") {
    std::string v = Lower(value);
    if (v == "stationery") v = "plain";
    if (caps) {
      const Choice* c = nullptr;
      for (const Choice& m : caps->mediaTypes) {
        if (m.name == v || (WholeNumber(v, 1, 65535, &n) && m.code == n)) c = &m;
      }
      if (!c) return refuse(MediaTypeChoices(caps));
      n = c->code;
    } else if (v == "plain") {
      n = 257;
    } else if (!WholeNumber(v, 257, 65535, &n)) {
      return refuse("plain or a media code of the printer (257 and up)");
    }
    set("dmMediaType", n);
    return true;
  }
  if (name == "media-source" || name == "inputslot") {
    long code = 0;
    if (caps) {
      const Choice* c = FindChoice(caps->sources, kSources, value);
      if (!c) return refuse(SourceChoices(caps));
      code = c->code;
    } else {
      const Named* s = Find(kSources, value);
      if (!s) return refuse(Choices(kSources));
      code = s->code;
    }
    set("dmDefaultSource", code);
    return true;
  }
  if (name == "print-darkness") {
    // IPP's 0..100 onto the printer's seven density steps.
    if (!WholeNumber(value, 0, 100, &n)) return refuse("a number from 0 to 100");
    set("Density", 1 + (n * 6 + 50) / 100);
    return true;
  }
  if (name == "toner-saving" || name == "economode") {
    std::optional<bool> b = Boolean(value.empty() ? std::string_view("true") : value);
    if (!b) return refuse("true or false");
    set("TonerSaving", *b);
    return true;
  }
  if (name == "watermark") {
    std::string v(value);
    if (Lower(v) == "none") v.clear();
    if (v.size() > 63 || std::any_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      return refuse("the name of a stored watermark (at most 63 characters) or none");
    }
    // The driver finds the item by its name and text: both come from the
    // printer's store.
    std::string text;
    bool image = false;
    if (caps && !v.empty()) {
      auto it = std::find_if(caps->watermarks.begin(), caps->watermarks.end(),
                             [&](const WatermarkChoice& w) { return w.name == v; });
      if (it == caps->watermarks.end()) return refuse(WatermarkChoices(caps));
      text = it->text;
      image = it->image;
    }
    out->emplace_back("wmName", v);
    if (caps) {
      out->emplace_back("wmString", text);
      set("WMBGEnable", image);
    }
    return true;
  }
  if (name == "job-hold-until") {
    std::string v = Lower(value);
    if (v == "indefinite") {
      set("SecuryEnable", 1);
      set("SecuryMode", 1);
    } else if (v == "no-hold") {
      set("SecuryEnable", 0);
    } else {
      return refuse("no-hold or indefinite (a job stored on the printer)");
    }
    return true;
  }
  if (name == "job-password") {
    // A secure job: printed when the PIN is typed at the printer.
    if (value.size() < 4 || value.size() > 16 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return refuse("4 to 16 digits");
    }
    set("SecuryEnable", 1);
    set("SecuryMode", 2);
    out->emplace_back("StoragePWD", std::string(value));
    return true;
  }
  if (name == "stored-job-name" || name == "job-storage-id") {
    if (value.empty() || value.size() > 33 ||
        std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      return refuse("a name of 1 to 33 characters");
    }
    out->emplace_back("StorageID", std::string(value));
    return true;
  }
  if (name == "delete-after-print") {
    std::optional<bool> b = Boolean(value);
    if (!b) return refuse("true or false");
    set("DeleteAfterPrint", *b);
    return true;
  }
  *reason = "-o " + name + " is not a job option (see quorlen print --help)";
  return false;
}

void ResolveBinding(const HostOptions& host, BYTE* record, size_t size) {
  if (host.binding == HostOptions::kNoBinding || !ReadNumber(record, size, "DuplexEnable")) return;
  long mode = ReadNumber(record, size, "Duplex");
  if (mode != DMDUP_DUPLEX_BOOKLET && mode != DMDUP_DUPLEX_CALENDER) return;
  // A sheet of two or six cells lies across the pages' orientation.
  long nup = ReadNumber(record, size, "NUP");
  bool portrait = ReadNumber(record, size, "dmOrientation") != DMORIENT_LANDSCAPE;
  if (nup == 2 || nup == 6) portrait = !portrait;
  if (ReadNumber(record, size, "dmPaperSize") == DMPAPER_USER &&
      ReadNumber(record, size, "dmPaperWidth") > ReadNumber(record, size, "dmPaperLength")) {
    portrait = !portrait;
  }
  // Read upright, a portrait sheet's long edges are its sides. The public
  // value says the same (validation takes the mode from it).
  bool book = portrait == (host.binding == HostOptions::kLongEdge);
  char why[256];
  DM_SetField(record, size, "Duplex", std::to_string(book ? DMDUP_DUPLEX_BOOKLET : DMDUP_DUPLEX_CALENDER).c_str(), why,
              sizeof why);
  DM_SetField(record, size, "dmDuplex", book ? "2" : "3", why, sizeof why);
}

bool ApplyJobOption(std::string_view option, BYTE* record, size_t size, HostOptions* host, std::string* reason,
                    const PrinterCapabilities* caps) {
  size_t eq = option.find('=');
  std::string_view name = option.substr(0, eq);
  std::string_view value = eq == std::string_view::npos ? std::string_view("true") : option.substr(eq + 1);
  if (name.empty()) {
    *reason = "-o needs NAME=VALUE";
    return false;
  }
  Assignments assignments;
  if (!MapJobOption(name, value, record, size, &assignments, host, reason, caps)) return false;
  for (const auto& [field, v] : assignments) {
    char why[256];
    if (!DM_SetField(record, size, field.c_str(), v.c_str(), why, sizeof why)) {
      *reason = "-o " + std::string(option) + ": " + why;
      return false;
    }
  }
  return true;
}

std::vector<OptionInfo> JobOptionTable(const PrinterCapabilities* caps, const BYTE* record, size_t size) {
  auto number = [&](const char* field) { return record ? ReadNumber(record, size, field) : 0; };
  auto named = [&](const std::vector<Choice>* choices, long code) -> std::string {
    if (choices) {
      for (const Choice& c : *choices) {
        if (c.code == code) return c.name;
      }
    }
    return std::to_string(code);
  };
  auto yesNo = [](long v) { return std::string(v ? "true" : "false"); };
  auto tableName = [](const auto& table, long code) -> std::string {
    for (const Named& n : table) {
      if (n.code == code) return n.name;
    }
    return std::to_string(code);
  };
  std::string media, sides, source;
  if (record) {
    long paper = number("dmPaperSize");
    media = paper == 256 ? "Custom." + std::to_string(number("dmPaperWidth") / 10) + "x" +
                               std::to_string(number("dmPaperLength") / 10) + "mm"
            : caps ? named(&caps->media, paper)
                   : tableName(kMedia, paper);
    long duplex = number("Duplex");
    sides = !number("DuplexEnable")              ? "one-sided"
            : duplex == DMDUP_MANUAL            ? "manual-two-sided"
            : duplex == DMDUP_DUPLEX_CALENDER   ? "two-sided-short-edge"
                                                : "two-sided-long-edge";
    source = caps ? named(&caps->sources, number("dmDefaultSource")) : tableName(kSources, number("dmDefaultSource"));
  }
  auto withDefault = [&](const char* name, std::string choices, std::string value) {
    return OptionInfo{name, std::move(choices), record ? std::move(value) : std::string()};
  };
  long density = number("Density");
  long securyEnable = number("SecuryEnable"), securyMode = number("SecuryMode");
  bool booklet = number("DuplexEnable") && (number("Duplex") == DMDUP_DUPLEX_WITH_BOOKLET ||
                                            number("Duplex") == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION);
  return {
      withDefault("media", MediaChoices(caps), media),
      withDefault("sides", SidesChoices(caps), sides),
      withDefault("copies", "1..999", std::to_string(number("dmCopies"))),
      withDefault("collate", "true, false", yesNo(number("dmCollate") == 1)),
      withDefault("outputorder", "normal, reverse", number("ReverseOrder") ? "reverse" : "normal"),
      withDefault("page-set", "all, odd, even", "all"),
      withDefault("number-up", "1, 2, 4, 6, 9, 16", std::to_string(number("NUP") > 0 ? number("NUP") : 1)),
      withDefault("number-up-layout", Choices(kLayouts), tableName(kLayouts, number("NUPLayoutStyle"))),
      withDefault("page-border", Choices(kBorders), tableName(kBorders, number("NUPBorder"))),
      withDefault("booklet", "none, left, right", !booklet ? "none" : number("BookletLayout") == 1 ? "right" : "left"),
      withDefault("booklet-sheets", "all, 1..20",
                  number("BookletDivideMode") == 1 ? "all" : std::to_string(number("BookletSheets"))),
      withDefault("booklet-reduction", "true, false", yesNo(number("Duplex") != DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION)),
      withDefault("twin-color", "true, false", yesNo(number("TwinColorEnable"))),
      withDefault("twin-color-threshold", "0..255", std::to_string(number("TwinColorDiff"))),
      withDefault("orientation-requested", "3 (portrait), 4 (landscape)",
                  number("dmOrientation") == 2 ? "4 (landscape)" : "3 (portrait)"),
      withDefault("print-scaling", "auto, none, fit, fill", number("ScaleOption") == 1 ? "fit" : "auto"),
      withDefault("fit-to-page", "true, false", yesNo(number("ScaleOption") == 1)),
      withDefault("scaling", "25..400", std::to_string(number("ScaleRatio"))),
      withDefault("resolution", "600dpi, 1200dpi", std::to_string(number("dmPrintQuality")) + "dpi"),
      withDefault("media-type", MediaTypeChoices(caps), named(caps ? &caps->mediaTypes : nullptr, number("dmMediaType"))),
      withDefault("media-source", SourceChoices(caps), source),
      withDefault("print-darkness", "0..100", std::to_string(density > 0 ? (density - 1) * 100 / 6 : 50)),
      withDefault("toner-saving", "true, false", yesNo(number("TonerSaving"))),
      withDefault("watermark", caps ? WatermarkChoices(caps) : "a stored watermark's name, none", "none"),
      withDefault("job-hold-until", "no-hold, indefinite", securyEnable && securyMode == 1 ? "indefinite" : "no-hold"),
      withDefault("job-password", "4 to 16 digits (secure job)", "none"),
      withDefault("stored-job-name", "1 to 33 characters", "none"),
      withDefault("delete-after-print", "true, false", yesNo(number("DeleteAfterPrint"))),
  };
}

}  // namespace printdoc
