// The CUPS/IPP job options and the settings record fields they set, one
// row of the table each. A value the driver set cannot do is refused with
// the allowed values, never replaced by another.
#include <printdoc/options.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include <settings/devmode.h>
#include <settings/tables.h>

namespace printdoc {
namespace {

// Translates job options given as text into settings-record fields and host options, and back
// again for display. ApplyJobOption splits NAME=VALUE; MapJobOption finds the table row and calls
// its mapper, which checks the value and queues assignments that ApplyJobOption then writes with
// DM_SetField. Mappers read the record as it stands, so an option already applied can influence a
// later one. ResolveBinding belongs after the last option, because it needs the final orientation,
// number-up and paper. JobOptionTable uses the Current functions to read values back from the
// record.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Takes digits only, without sign or spaces. The limit of nine digits keeps n below 1,000,000,000,
// so it cannot overflow even a 32-bit long. On failure *v is left untouched.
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

// An unknown word, or an empty value, gives nullopt rather than false, so that a mapper can refuse
// it instead of silently switching something off.
std::optional<bool> Boolean(std::string_view v) {
  std::string s = Lower(v);
  if (s == "true" || s == "yes" || s == "on" || s == "1") return true;
  if (s == "false" || s == "no" || s == "off" || s == "0") return false;
  return std::nullopt;
}

// Names must be written in lower case, because Find lowers only the value it looks for. Several
// names may share a code; the first one is what NameOfCode shows.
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
    // A name with an underscore is still accepted by Find but kept out of the list shown to users.
    if (n.name[0] && !std::strchr(n.name, '_')) out += (out.empty() ? "" : ", ") + std::string(n.name);
  }
  return out;
}

constexpr char kMediaChoices[] = "Letter, Legal, Executive, A4, A5, A6, B5, Folio, Statement, Custom.WxHmm";

// A printer's choice by its name, or by an alias of the table for a code
// the printer lists.
template <size_t N>
const Choice* FindChoice(const std::vector<Choice>& choices, const Named (&aliases)[N], std::string_view v) {
  std::string s = Lower(v);
  // The printer's own names go first, so an alias cannot hide one of them.
  for (const Choice& c : choices) {
    if (c.name == s) return &c;
  }
  // An alias counts only when the printer lists its code: "cassette" stands for 14 and is not
  // found on a printer without a tray 14.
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
  // A maxWidth of 0 means the printer takes no custom size, so none is offered.
  if (caps->maxWidth) {
    out += ", Custom.WxHmm (width " + std::to_string(caps->minWidth) + ".." + std::to_string(caps->maxWidth) +
           " mm, length " + std::to_string(caps->minLength) + ".." + std::to_string(caps->maxLength) + " mm)";
  }
  return out;
}

std::string SidesChoices(const PrinterCapabilities* caps) {
  std::string out = "one-sided";
  // With no printer known nothing is narrowed, so the full set of values is named.
  if (!caps || caps->duplex) out += ", two-sided-long-edge, two-sided-short-edge";
  if (!caps || caps->manualDuplex) out += ", manual-two-sided";
  return out;
}

// Empty when the paper can be printed two-sided by hand (or the printer is
// not known), else the papers that can.
std::string ManualDuplexPapers(const PrinterCapabilities* caps, long paper) {
  // Callers read a non-empty result as a refusal and put it into their message, so an unknown
  // printer must give the empty string.
  if (!caps) return "";
  const std::vector<long>& codes = caps->manualDuplexMedia;
  if (std::find(codes.begin(), codes.end(), paper) != codes.end()) return "";
  std::string out;
  for (const Choice& c : caps->media) {
    if (std::find(codes.begin(), codes.end(), c.code) != codes.end()) out += (out.empty() ? "" : ", ") + c.name;
  }
  // Custom paper is kept out of caps->media, so the loop above cannot name it and its code is
  // looked up here.
  if (std::find(codes.begin(), codes.end(), 256) != codes.end()) out += out.empty() ? "Custom.WxHmm" : ", Custom.WxHmm";
  return out;
}

std::string SourceChoices(const PrinterCapabilities* caps) {
  return caps ? Join(caps->sources) : Choices(kSources);
}

std::string WatermarkChoices(const PrinterCapabilities* caps) {
  std::string out;
  if (caps) {
    // Names are quoted because they may hold spaces or commas. The separator follows each name, so
    // the closing "none" fits an empty store too.
    for (const WatermarkChoice& w : caps->watermarks) out += "\"" + w.name + "\", ";
  }
  return out + "none";
}

std::string MediaTypeChoices(const PrinterCapabilities* caps) {
  return caps ? Join(caps->mediaTypes) : "plain, a media code";
}

// The mappers of the options, one each; a row of the table names it.

bool MapMedia(const OptionRequest& r) {
  const PrinterCapabilities* caps = r.caps;
  std::string v = Lower(r.value);
  if (v.rfind("custom.", 0) == 0) {
    // Custom.WxHmm: whole millimetres, within what the paper path takes.
    std::string dims = v.substr(7);
    // For "custom.100x150mm" dims is "100x150mm" and x is 3: the width is the first 3 characters,
    // the length the 9 - 2 - 3 - 1 = 3 characters after the x.
    size_t x = dims.find('x');
    long w = 0, h = 0;
    long minW = caps ? caps->minWidth : 76, maxW = caps ? caps->maxWidth : 216;
    long minH = caps ? caps->minLength : 127, maxH = caps ? caps->maxLength : 356;
    // The order of the tests matters: the length is checked before the last two characters are cut
    // out, and x before it is used as a position. As "mm" holds no x, the count for the length
    // cannot go below zero.
    if (maxW == 0 || dims.size() < 3 || dims.substr(dims.size() - 2) != "mm" || x == std::string::npos ||
        !WholeNumber(dims.substr(0, x), minW, maxW, &w) ||
        !WholeNumber(dims.substr(x + 1, dims.size() - 2 - x - 1), minH, maxH, &h)) {
      if (caps) return r.Refuse(MediaChoices(caps));
      return r.Refuse(std::string(kMediaChoices) + " (width 76..216 mm, length 127..356 mm)");
    }
    r.Set("dmPaperSize", 256);
    // The record holds tenths of a millimetre, so 100 mm is stored as 1000.
    r.Set("dmPaperWidth", w * 10);
    r.Set("dmPaperLength", h * 10);
    // ScaleToPage follows the paper, so that a fit chosen earlier still aims at the sheet being
    // printed on. The named papers below do the same.
    r.Set("ScaleToPage", 256);
    return true;
  }
  long code = 0;
  if (caps) {
    // Only papers the printer lists are taken here; the table merely adds other names for them,
    // such as "iso_a4_210x297mm" for code 9.
    const Choice* c = FindChoice(caps->media, kMedia, v);
    if (!c) return r.Refuse(MediaChoices(caps));
    code = c->code;
  } else {
    const Named* m = Find(kMedia, v);
    if (!m) return r.Refuse(kMediaChoices);
    code = m->code;
  }
  // Covers sides=manual-two-sided applied before the paper; MapSides makes the same check for a
  // paper applied first. The record shows which case this is.
  bool manual = r.Number("DuplexEnable") && r.Number("Duplex") == DMDUP_MANUAL;
  if (std::string papers = manual ? ManualDuplexPapers(caps, code) : ""; !papers.empty()) {
    return r.Refuse(papers + " with sides=manual-two-sided");
  }
  r.Set("dmPaperSize", code);
  r.Set("ScaleToPage", code);
  return true;
}

bool MapSides(const OptionRequest& r) {
  const PrinterCapabilities* caps = r.caps;
  std::string v = Lower(r.value);
  // The prefix test does not catch "manual-two-sided", which starts differently and depends on its
  // own capability.
  if (caps && ((!caps->duplex && v.rfind("two-sided", 0) == 0) || (!caps->manualDuplex && v == "manual-two-sided"))) {
    return r.Refuse(SidesChoices(caps));
  }
  long paper = r.Number("dmPaperSize");
  if (std::string papers = v == "manual-two-sided" ? ManualDuplexPapers(caps, paper) : ""; !papers.empty()) {
    *r.reason = "-o sides=manual-two-sided is not possible on this paper; manual two-sided printing takes media " + papers;
    return false;
  }
  // The mode of a binding edge is settled once the orientation and
  // number-up are known (ResolveBinding).
  r.host->binding = HostOptions::kNoBinding;
  // Duplex keeps its old mode here. Readers must therefore look at DuplexEnable first, as
  // CurrentSides and CurrentBooklet do.
  if (v == "one-sided") {
    r.Set("DuplexEnable", 0);
    r.Set("dmDuplex", 1);
  } else if (v == "two-sided-long-edge") {
    r.Set("DuplexEnable", 1);
    r.Set("Duplex", DMDUP_DUPLEX_BOOKLET);
    r.Set("dmDuplex", 2);
    r.host->binding = HostOptions::kLongEdge;
  } else if (v == "two-sided-short-edge") {
    r.Set("DuplexEnable", 1);
    r.Set("Duplex", DMDUP_DUPLEX_CALENDER);
    r.Set("dmDuplex", 3);
    r.host->binding = HostOptions::kShortEdge;
  } else if (v == "manual-two-sided") {
    r.Set("DuplexEnable", 1);
    r.Set("Duplex", DMDUP_MANUAL);
    // dmDuplex has no value for turning sheets by hand, so it gets the same 2 as long-edge
    // printing and only Duplex tells them apart. The binding stays kNoBinding, which makes
    // ResolveBinding leave the record alone.
    r.Set("dmDuplex", 2);
  } else {
    return r.Refuse(SidesChoices(caps));
  }
  return true;
}

bool MapCopies(const OptionRequest& r) {
  long n = 0;
  if (!WholeNumber(r.value, 1, 999, &n)) return r.Refuse("a number from 1 to 999");
  // The count is kept in two fields of the record, which have to agree. Collate and orientation
  // are doubled in the same way.
  r.Set("dmCopies", n);
  r.Set("Copies", n);
  return true;
}

// Shared by collate and multiple-document-handling, which are two names for one setting: whichever
// is applied last decides.
void SetCollate(const OptionRequest& r, bool collate) {
  r.Set("dmCollate", collate);
  r.Set("Collate", collate);
}

bool MapCollate(const OptionRequest& r) {
  std::optional<bool> b = Boolean(r.value);
  if (!b) return r.Refuse("true or false");
  SetCollate(r, *b);
  return true;
}

bool MapDocumentHandling(const OptionRequest& r) {
  std::string v = Lower(r.value);
  if (v != "separate-documents-collated-copies" && v != "separate-documents-uncollated-copies") {
    return r.Refuse("separate-documents-collated-copies, separate-documents-uncollated-copies");
  }
  SetCollate(r, v == "separate-documents-collated-copies");
  return true;
}

bool MapOutputOrder(const OptionRequest& r) {
  std::string v = Lower(r.value);
  if (v != "normal" && v != "reverse") return r.Refuse("normal or reverse");
  // The comparison is stored as 1 or 0.
  r.Set("ReverseOrder", v == "reverse");
  return true;
}

bool MapPageSet(const OptionRequest& r) {
  std::string v = Lower(r.value);
  // No record field stands for this choice: it goes to the host options alone, and the row's
  // fields column is empty.
  if (v == "all") r.host->pageSet = HostOptions::kAll;
  else if (v == "odd") r.host->pageSet = HostOptions::kOdd;
  else if (v == "even") r.host->pageSet = HostOptions::kEven;
  else return r.Refuse("all, odd or even");
  return true;
}

bool MapNumberUp(const OptionRequest& r) {
  long n = 0;
  // The range test alone would let 3 or 5 through; only the listed layouts exist.
  if (!WholeNumber(r.value, 1, 16, &n) || (n != 1 && n != 2 && n != 4 && n != 6 && n != 9 && n != 16)) {
    return r.Refuse("1, 2, 4, 6, 9 or 16");
  }
  r.Set("NUP", n);
  return true;
}

bool MapNumberUpLayout(const OptionRequest& r) {
  const Named* l = Find(kLayouts, r.value);
  if (!l) return r.Refuse(Choices(kLayouts));
  // The layout is stored whatever NUP is, so number-up may be given before or after it.
  r.Set("NUPLayoutStyle", l->code);
  return true;
}

bool MapPageBorder(const OptionRequest& r) {
  const Named* b = Find(kBorders, r.value);
  if (!b) return r.Refuse(Choices(kBorders));
  r.Set("NUPBorder", b->code);
  return true;
}

bool MapBooklet(const OptionRequest& r) {
  // Two pages a side, folded into a booklet; the binding edge is the
  // side the pages turn on.
  std::string v = Lower(r.value);
  // "none", "left" and "right" are no Boolean words and give nullopt here, which is why b is
  // tested before it is read.
  std::optional<bool> b = Boolean(r.value);
  if (v == "none" || (b && !*b)) {
    // Ends two-sided printing as a whole, not just the booklet, so a two-sided mode applied
    // earlier is switched off too. This comes before the printer check, so "none" works on a
    // one-sided printer.
    r.Set("DuplexEnable", 0);
    r.Set("dmDuplex", 1);
    return true;
  }
  // True, which a bare "booklet" stands for, binds on the left (0); "right" gives 1, and -1 marks
  // an unknown word.
  long layout = v == "left" || (b && *b) ? 0 : v == "right" ? 1 : -1;
  if (layout < 0) return r.Refuse("none, left or right (the binding edge)");
  if (r.caps && !r.caps->duplex) return r.Refuse("none (this printer does not print two-sided)");
  // Reads the mode already in the record, so that booklet-reduction=false applied earlier is kept.
  // Without this the booklet would go back to reduced pages.
  long kept = r.Number("Duplex");
  r.Set("DuplexEnable", 1);
  r.Set("Duplex", kept == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION ? kept : DMDUP_DUPLEX_WITH_BOOKLET);
  r.Set("dmDuplex", 2);
  r.Set("BookletLayout", layout);
  return true;
}

bool MapBookletSheets(const OptionRequest& r) {
  // Sheets folded together into one section, or all of them.
  if (Lower(r.value) == "all") {
    // BookletSheets is left as it was; it counts only while BookletDivideMode is 0.
    r.Set("BookletDivideMode", 1);
    return true;
  }
  long n = 0;
  if (!WholeNumber(r.value, 1, 20, &n)) return r.Refuse("all or a number of sheets from 1 to 20");
  r.Set("BookletDivideMode", 0);
  r.Set("BookletSheets", n);
  return true;
}

bool MapBookletReduction(const OptionRequest& r) {
  // Without reduction the pages keep their size on a sheet of twice it.
  std::optional<bool> b = Boolean(r.value);
  if (!b) return r.Refuse("true or false");
  if (r.caps && !r.caps->duplex) return r.Refuse("nothing: this printer does not print two-sided booklets");
  // Reduction has no field of its own but is one of two booklet modes, so either value also
  // switches the booklet on. BookletLayout is not touched, and the binding edge stays as the
  // record has it.
  r.Set("DuplexEnable", 1);
  r.Set("Duplex", *b ? DMDUP_DUPLEX_WITH_BOOKLET : DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION);
  r.Set("dmDuplex", 2);
  return true;
}

// A switch that a bare -o NAME turns on.
std::optional<bool> Switch(std::string_view value) {
  // ApplyJobOption already turns a bare NAME into "true"; the empty value handled here comes from
  // "NAME=" or from a direct call of MapJobOption. Plain Boolean would refuse it.
  return Boolean(value.empty() ? std::string_view("true") : value);
}

bool MapTwinColor(const OptionRequest& r) {
  // Red drawings on the red toner, the rest on the black one.
  std::optional<bool> b = Switch(r.value);
  if (!b) return r.Refuse("true or false");
  r.Set("TwinColorEnable", *b);
  // Turning two colours on also sets the quality mode; turning them off leaves that mode as it is.
  if (*b) r.Set("QualityMode", 1);
  return true;
}

bool MapTwinColorThreshold(const OptionRequest& r) {
  long n = 0;
  if (!WholeNumber(r.value, 0, 255, &n)) return r.Refuse("a number from 0 to 255");
  r.Set("TwinColorDiff", n);
  return true;
}

bool MapOrientation(const OptionRequest& r) {
  std::string v = Lower(r.value);
  // IPP's 3 and 4 become the record's 1 and 2. Its reversed orientations, 5 and 6, end at 0 and
  // are refused.
  long o = v == "3" || v == "portrait" ? 1 : v == "4" || v == "landscape" ? 2 : 0;
  if (!o) return r.Refuse("3 (portrait) or 4 (landscape)");
  r.Set("dmOrientation", o);
  r.Set("Orientation", o);
  // The record has some orientation even when none was asked for. The host's copy tells the two
  // apart, since 0 there means not given.
  r.host->orientation = static_cast<int>(o);
  return true;
}

// The host places each page; the driver's own fit (to the same paper)
// only makes it take the page in bands.
void SetFit(const OptionRequest& r, bool fit) {
  if (fit) {
    r.Set("ScaleOption", 1);
    // Takes the paper the record has now. A media option applied later writes ScaleToPage itself,
    // so the order of the two does not matter.
    r.Set("ScaleToPage", r.Number("dmPaperSize"));
  } else {
    r.Set("ScaleOption", 2);
    // The ratio goes back to 100, which undoes a zoom set by an earlier scaling option.
    r.Set("ScaleRatio", 100);
  }
}

bool MapPrintScaling(const OptionRequest& r) {
  std::string v = Lower(r.value);
  if (v == "fit" || v == "fill") r.host->scaling = v == "fit" ? Scaling::kFit : Scaling::kFill;
  else if (v == "none" || v == "auto") r.host->scaling = v == "none" ? Scaling::kNone : Scaling::kAuto;
  else return r.Refuse("auto, none, fit or fill");
  // The record knows only fit or no fit: "fill" is stored like "fit", and "none" like "auto". The
  // real choice among the four is in host->scaling.
  SetFit(r, v == "fit" || v == "fill");
  return true;
}

bool MapFitToPage(const OptionRequest& r) {
  std::optional<bool> b = Switch(r.value);
  if (!b) return r.Refuse("true or false");
  // False goes back to automatic placement, not to kNone, so a page larger than the printable area
  // is still made to fit.
  r.host->scaling = *b ? Scaling::kFit : Scaling::kAuto;
  SetFit(r, *b);
  return true;
}

bool MapScaling(const OptionRequest& r) {
  long n = 0;
  if (!WholeNumber(r.value, 25, 400, &n)) return r.Refuse("a percentage from 25 to 400");
  // Writes the fields SetFit also uses, so of scaling and the two fit options the last one applied
  // decides in the record. host->scaling is not changed.
  r.Set("ScaleOption", 2);
  r.Set("ScaleRatio", n);
  return true;
}

bool MapResolution(const OptionRequest& r) {
  std::string v = Lower(r.value);
  // Both axes get the same value; a resolution that differs between them is not among the accepted
  // words and gives 0.
  long dpi = v == "600dpi" || v == "600x600dpi" ? 600 : v == "1200dpi" || v == "1200x1200dpi" ? 1200 : 0;
  if (!dpi) return r.Refuse("600dpi or 1200dpi");
  r.Set("dmPrintQuality", dpi);
  r.Set("dmYResolution", dpi);
  return true;
}

bool MapMediaType(const OptionRequest& r) {
  std::string v = Lower(r.value);
  // The IPP keyword is renamed before the branches, so it works with and without a known printer.
  if (v == "stationery") v = "plain";
  long n = 0;
  if (r.caps) {
    const Choice* c = nullptr;
    for (const Choice& m : r.caps->mediaTypes) {
      // The value may be the name or the number of a type. With a printer any number from 1 is
      // tried, since the printer's own list decides; without one the range below starts at 257.
      if (m.name == v || (WholeNumber(v, 1, 65535, &n) && m.code == n)) c = &m;
    }
    if (!c) return r.Refuse(MediaTypeChoices(r.caps));
    // n may still hold a number parsed during the search, so it is set from the type that was
    // found.
    n = c->code;
  } else if (v == "plain") {
    n = 257;
  } else if (!WholeNumber(v, 257, 65535, &n)) {
    return r.Refuse("plain or a media code of the printer (257 and up)");
  }
  r.Set("dmMediaType", n);
  return true;
}

bool MapMediaSource(const OptionRequest& r) {
  long code = 0;
  if (r.caps) {
    // The value goes in unlowered, because FindChoice and Find lower it themselves.
    const Choice* c = FindChoice(r.caps->sources, kSources, r.value);
    if (!c) return r.Refuse(SourceChoices(r.caps));
    code = c->code;
  } else {
    const Named* s = Find(kSources, r.value);
    if (!s) return r.Refuse(Choices(kSources));
    code = s->code;
  }
  r.Set("dmDefaultSource", code);
  return true;
}

bool MapPrintDarkness(const OptionRequest& r) {
  // IPP's 0..100 onto the printer's seven density steps.
  long n = 0;
  if (!WholeNumber(r.value, 0, 100, &n)) return r.Refuse("a number from 0 to 100");
  // Adding 50 rounds to the nearest step: 0 gives 1, 50 gives 1 + 350 / 100 = 4, and 100 gives 1 +
  // 650 / 100 = 7.
  r.Set("Density", 1 + (n * 6 + 50) / 100);
  return true;
}

bool MapTonerSaving(const OptionRequest& r) {
  std::optional<bool> b = Switch(r.value);
  if (!b) return r.Refuse("true or false");
  r.Set("TonerSaving", *b);
  return true;
}

bool MapWatermark(const OptionRequest& r) {
  std::string v(r.value);
  // From here on an empty name means no watermark.
  if (Lower(v) == "none") v.clear();
  // The cast matters: bytes of UTF-8 names can be negative as char and would otherwise count as
  // control characters.
  if (v.size() > 63 || std::any_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    return r.Refuse("the name of a stored watermark (at most 63 characters) or none");
  }
  // The driver finds the item by its name and text: both come from the
  // printer's store.
  std::string text;
  bool image = false;
  if (r.caps && !v.empty()) {
    // The name must match exactly, upper and lower case included, because it is compared as given.
    auto it = std::find_if(r.caps->watermarks.begin(), r.caps->watermarks.end(),
                           [&](const WatermarkChoice& w) { return w.name == v; });
    if (it == r.caps->watermarks.end()) return r.Refuse(WatermarkChoices(r.caps));
    text = it->text;
    image = it->image;
  }
  // Text goes into the assignments directly, since Set takes numbers only. With a known printer,
  // "none" also clears the watermark text and the image switch; without one only the name is
  // written.
  r.out->emplace_back("wmName", v);
  if (r.caps) {
    r.out->emplace_back("wmString", text);
    r.Set("WMBGEnable", image);
  }
  return true;
}

// A printer that cannot hold jobs would print a stored or secure one at
// once, as an ordinary job.
bool RefuseWithoutStoredJobs(const OptionRequest& r) {
  *r.reason = "-o " + r.name + " is not possible: this printer cannot hold jobs (it has no stored-job feature)";
  // Returns false, as Refuse does, so that a mapper can end with this call.
  return false;
}

bool MapJobHoldUntil(const OptionRequest& r) {
  std::string v = Lower(r.value);
  // Only holding needs the feature, so "no-hold" is taken on any printer. With the printer
  // unknown, the value is accepted.
  if (v == "indefinite" && r.caps && !r.caps->storedJobs) return RefuseWithoutStoredJobs(r);
  if (v == "indefinite") {
    r.Set("SecuryEnable", 1);
    // SecuryMode 1 is a stored job, 2 a secure one with a PIN. job-password writes the same two
    // fields, so the later of the two options decides.
    r.Set("SecuryMode", 1);
  } else if (v == "no-hold") {
    r.Set("SecuryEnable", 0);
  } else {
    return r.Refuse("no-hold or indefinite (a job stored on the printer)");
  }
  return true;
}

bool MapJobPassword(const OptionRequest& r) {
  // A secure job: printed when the PIN is typed at the printer.
  std::string_view v = r.value;
  // The form of the PIN is checked before the printer's feature, so a malformed one is refused for
  // its digits even where jobs cannot be held.
  if (v.size() < 4 || v.size() > 16 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return r.Refuse("4 to 16 digits");
  }
  if (r.caps && !r.caps->storedJobs) return RefuseWithoutStoredJobs(r);
  r.Set("SecuryEnable", 1);
  r.Set("SecuryMode", 2);
  // Kept as text because leading zeros belong to the PIN: as a number, 0042 would become 42.
  r.out->emplace_back("StoragePWD", std::string(v));
  return true;
}

bool MapStoredJobName(const OptionRequest& r) {
  std::string_view v = r.value;
  // The length is counted in bytes, so a letter outside ASCII takes more than one of the 33.
  if (v.empty() || v.size() > 33 ||
      std::any_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    return r.Refuse("a name of 1 to 33 characters");
  }
  r.out->emplace_back("StorageID", std::string(v));
  return true;
}

bool MapDeleteAfterPrint(const OptionRequest& r) {
  std::optional<bool> b = Boolean(r.value);
  if (!b) return r.Refuse("true or false");
  r.Set("DeleteAfterPrint", *b);
  return true;
}

// The value of each option in a record.

std::string YesNo(long v) { return v ? "true" : "false"; }

std::string NameOfCode(const std::vector<Choice>& choices, long code) {
  for (const Choice& c : choices) {
    if (c.code == code) return c.name;
  }
  // A code the printer does not list is shown as its number, so the table never hides what the
  // record holds.
  return std::to_string(code);
}

template <size_t N>
std::string NameOfCode(const Named (&table)[N], long code) {
  // The first name with the code is returned, so the order of rows matters: 9 shows as "a4", not
  // "iso_a4_210x297mm", and 14 as "main-tray", not "cassette".
  for (const Named& n : table) {
    if (n.code == code) return n.name;
  }
  return std::to_string(code);
}

std::string CurrentMedia(const RecordView& r) {
  long paper = r.Number("dmPaperSize");
  if (paper == DMPAPER_USER) {
    // The reverse of MapMedia: 2100 by 2970 tenths shows as "Custom.210x297mm", a form that -o
    // accepts again. Parts of a millimetre are cut off.
    return "Custom." + std::to_string(r.Number("dmPaperWidth") / 10) + "x" + std::to_string(r.Number("dmPaperLength") / 10) +
           "mm";
  }
  return r.caps ? NameOfCode(r.caps->media, paper) : NameOfCode(kMedia, paper);
}

std::string CurrentSides(const RecordView& r) {
  long duplex = r.Number("Duplex");
  // Booklet modes have no value of their own here and show as "two-sided-long-edge";
  // CurrentBooklet tells them apart.
  return !r.Number("DuplexEnable")            ? "one-sided"
         : duplex == DMDUP_MANUAL             ? "manual-two-sided"
         : duplex == DMDUP_DUPLEX_CALENDER    ? "two-sided-short-edge"
                                              : "two-sided-long-edge";
}

std::string CurrentCopies(const RecordView& r) { return std::to_string(r.Number("dmCopies")); }
std::string CurrentCollate(const RecordView& r) { return YesNo(r.Number("dmCollate") == 1); }
std::string CurrentDocumentHandling(const RecordView& r) {
  return r.Number("dmCollate") == 1 ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies";
}
std::string CurrentOutputOrder(const RecordView& r) { return r.Number("ReverseOrder") ? "reverse" : "normal"; }
// Nothing in the record tells which pages were chosen, so the default is shown.
std::string CurrentPageSet(const RecordView&) { return "all"; }
// A missing or zero field means one page on a side.
std::string CurrentNumberUp(const RecordView& r) { return std::to_string(r.Number("NUP") > 0 ? r.Number("NUP") : 1); }
std::string CurrentNumberUpLayout(const RecordView& r) { return NameOfCode(kLayouts, r.Number("NUPLayoutStyle")); }
std::string CurrentPageBorder(const RecordView& r) { return NameOfCode(kBorders, r.Number("NUPBorder")); }
std::string CurrentBooklet(const RecordView& r) {
  long duplex = r.Number("Duplex");
  // DuplexEnable must be set as well, because Duplex can keep a booklet mode after two-sided
  // printing was switched off.
  bool booklet =
      r.Number("DuplexEnable") && (duplex == DMDUP_DUPLEX_WITH_BOOKLET || duplex == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION);
  return !booklet ? "none" : r.Number("BookletLayout") == 1 ? "right" : "left";
}
std::string CurrentBookletSheets(const RecordView& r) {
  return r.Number("BookletDivideMode") == 1 ? "all" : std::to_string(r.Number("BookletSheets"));
}
std::string CurrentBookletReduction(const RecordView& r) {
  // Only the mode without reduction shows false, so a record with no booklet at all shows true.
  return YesNo(r.Number("Duplex") != DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION);
}
std::string CurrentTwinColor(const RecordView& r) { return YesNo(r.Number("TwinColorEnable")); }
std::string CurrentTwinColorThreshold(const RecordView& r) { return std::to_string(r.Number("TwinColorDiff")); }
std::string CurrentOrientation(const RecordView& r) {
  return r.Number("dmOrientation") == DMORIENT_LANDSCAPE ? "4 (landscape)" : "3 (portrait)";
}
// "fill" also shows as "fit", and "none" as "auto", because SetFit stores them alike.
std::string CurrentPrintScaling(const RecordView& r) { return r.Number("ScaleOption") == 1 ? "fit" : "auto"; }
std::string CurrentFitToPage(const RecordView& r) { return YesNo(r.Number("ScaleOption") == 1); }
std::string CurrentScaling(const RecordView& r) { return std::to_string(r.Number("ScaleRatio")); }
std::string CurrentResolution(const RecordView& r) { return std::to_string(r.Number("dmPrintQuality")) + "dpi"; }
std::string CurrentMediaType(const RecordView& r) {
  long code = r.Number("dmMediaType");
  return r.caps ? NameOfCode(r.caps->mediaTypes, code) : std::to_string(code);
}
std::string CurrentMediaSource(const RecordView& r) {
  long code = r.Number("dmDefaultSource");
  return r.caps ? NameOfCode(r.caps->sources, code) : NameOfCode(kSources, code);
}
std::string CurrentPrintDarkness(const RecordView& r) {
  long density = r.Number("Density");
  // Cutting off the fraction still gives a value that maps back to the same step: 2 shows as 16,
  // and 16 becomes 1 + 146 / 100 = 2. A density of 0 or less shows as 50, the middle.
  return std::to_string(density > 0 ? (density - 1) * 100 / 6 : 50);
}
std::string CurrentTonerSaving(const RecordView& r) { return YesNo(r.Number("TonerSaving")); }
std::string CurrentJobHoldUntil(const RecordView& r) {
  // A secure job has SecuryMode 2 and therefore shows as "no-hold", though its PIN makes the
  // printer hold it.
  return r.Number("SecuryEnable") && r.Number("SecuryMode") == 1 ? "indefinite" : "no-hold";
}
// The record's watermark, PIN and stored name are not shown: a default is none.
std::string CurrentNone(const RecordView&) { return "none"; }
std::string CurrentDeleteAfterPrint(const RecordView& r) { return YesNo(r.Number("DeleteAfterPrint")); }

// These wrappers fit the table's function type, which takes a reference. The functions behind them
// take a pointer so that they can also serve refusals with no printer known.
std::string PrinterMedia(const PrinterCapabilities& caps) { return MediaChoices(&caps); }
std::string PrinterSides(const PrinterCapabilities& caps) { return SidesChoices(&caps); }
std::string PrinterSources(const PrinterCapabilities& caps) { return SourceChoices(&caps); }
std::string PrinterMediaTypes(const PrinterCapabilities& caps) { return MediaTypeChoices(&caps); }
std::string PrinterWatermarks(const PrinterCapabilities& caps) { return WatermarkChoices(&caps); }

using L = Limit;

// Rows are filled by position, in the order of JobOption's members. Names, aliases and IPP names
// must be in lower case and unique between rows, since FindJobOption lowers only its input and
// returns the first match. A null printerChoices makes JobOptionTable show the values column even
// with a printer.
constexpr JobOption kJobOptions[] = {
    {"media", "pagesize page-size", "media", kMediaChoices,
     "dmPaperSize dmPaperWidth dmPaperLength ScaleToPage", "the paper; Custom.WxHmm in whole millimetres",
     L::kMedia, PrinterMedia, MapMedia, CurrentMedia},
    {"sides", "", "sides", "one-sided, two-sided-long-edge, two-sided-short-edge, manual-two-sided",
     "DuplexEnable Duplex dmDuplex", "one or two sides; manual: the sheets are turned by hand", L::kTwoSided,
     PrinterSides, MapSides, CurrentSides},
    {"copies", "", "copies", "1..999", "dmCopies Copies", "copies of the document", L::kNone, nullptr,
     MapCopies, CurrentCopies},
    {"collate", "", "", "true, false", "dmCollate Collate", "copies in sets, each a whole document",
     L::kNone, nullptr, MapCollate, CurrentCollate},
    {"multiple-document-handling", "", "multiple-document-handling",
     "separate-documents-collated-copies, separate-documents-uncollated-copies", "dmCollate Collate",
     "collate as IPP names it", L::kNone, nullptr, MapDocumentHandling, CurrentDocumentHandling},
    {"outputorder", "output-order", "", "normal, reverse", "ReverseOrder", "reverse: last page first",
     L::kNone, nullptr, MapOutputOrder, CurrentOutputOrder},
    {"page-set", "", "", "all, odd, even", "", "which pages of the document print", L::kNone, nullptr,
     MapPageSet, CurrentPageSet},
    {"number-up", "", "number-up", "1, 2, 4, 6, 9, 16", "NUP", "pages on one side of a sheet",
     L::kNone, nullptr, MapNumberUp, CurrentNumberUp},
    {"number-up-layout", "", "", "lrtb, tblr, rltb, tbrl", "NUPLayoutStyle",
     "the order of the pages on the sheet", L::kNone, nullptr, MapNumberUpLayout, CurrentNumberUpLayout},
    {"page-border", "", "", "none, single, dashed", "NUPBorder", "a line around each page of a sheet",
     L::kNone, nullptr, MapPageBorder, CurrentPageBorder},
    {"booklet", "", "", "none, left, right", "DuplexEnable Duplex dmDuplex BookletLayout",
     "a folded booklet, bound on the edge named", L::kTwoSided, nullptr, MapBooklet, CurrentBooklet},
    {"booklet-sheets", "", "", "all, 1..20", "BookletDivideMode BookletSheets",
     "sheets folded together into one section", L::kNone, nullptr, MapBookletSheets, CurrentBookletSheets},
    {"booklet-reduction", "", "", "true, false", "DuplexEnable Duplex dmDuplex",
     "false: a booklet's pages keep their size on paper twice as large", L::kTwoSided, nullptr, MapBookletReduction,
     CurrentBookletReduction},
    {"twin-color", "", "", "true, false", "TwinColorEnable QualityMode",
     "red on the red toner (models with one)", L::kNone, nullptr, MapTwinColor, CurrentTwinColor},
    {"twin-color-threshold", "", "", "0..255", "TwinColorDiff", "how red a colour prints in red",
     L::kNone, nullptr, MapTwinColorThreshold, CurrentTwinColorThreshold},
    {"orientation-requested", "orientation", "orientation-requested", "3 (portrait), 4 (landscape)",
     "dmOrientation Orientation", "the pages' orientation; without it each page's own shape", L::kNone, nullptr,
     MapOrientation, CurrentOrientation},
    {"print-scaling", "", "print-scaling", "auto, none, fit, fill", "ScaleOption ScaleToPage ScaleRatio",
     "how a page of another size is placed on the paper", L::kNone, nullptr, MapPrintScaling, CurrentPrintScaling},
    {"fit-to-page", "", "", "true, false", "ScaleOption ScaleToPage ScaleRatio",
     "true: print-scaling=fit", L::kNone, nullptr, MapFitToPage, CurrentFitToPage},
    {"scaling", "", "", "25..400", "ScaleOption ScaleRatio", "a zoom in percent", L::kNone, nullptr,
     MapScaling, CurrentScaling},
    {"resolution", "", "printer-resolution", "600dpi, 1200dpi", "dmPrintQuality dmYResolution",
     "dots per inch", L::kNone, nullptr, MapResolution, CurrentResolution},
    {"media-type", "", "media-type", "plain, a media code", "dmMediaType", "the kind of paper",
     L::kMediaTypes, PrinterMediaTypes, MapMediaType, CurrentMediaType},
    {"media-source", "inputslot", "media-source",
     "auto-selection, manual-tray, main-tray, tray-2, tray-3, tray-4, auto, manual, main, cassette",
     "dmDefaultSource", "the tray", L::kSources, PrinterSources, MapMediaSource, CurrentMediaSource},
    {"print-darkness", "", "print-darkness", "0..100", "Density", "the toner density", L::kNone,
     nullptr, MapPrintDarkness, CurrentPrintDarkness},
    {"toner-saving", "economode", "", "true, false", "TonerSaving", "lighter pages, less toner",
     L::kNone, nullptr, MapTonerSaving, CurrentTonerSaving},
    {"watermark", "", "", "a stored watermark's name, none", "wmName wmString WMBGEnable",
     "a watermark of the printer's store", L::kWatermarks, PrinterWatermarks, MapWatermark, CurrentNone},
    {"job-hold-until", "", "job-hold-until", "no-hold, indefinite", "SecuryEnable SecuryMode",
     "indefinite: the job is stored on the printer", L::kStoredJobs, nullptr, MapJobHoldUntil, CurrentJobHoldUntil},
    {"job-password", "", "job-password", "4 to 16 digits (secure job)", "SecuryEnable SecuryMode StoragePWD",
     "a secure job, printed when the PIN is typed at the printer; - reads it from standard input", L::kStoredJobs, nullptr, MapJobPassword, CurrentNone},
    {"stored-job-name", "job-storage-id", "", "1 to 33 characters", "StorageID",
     "the name of a stored or secure job", L::kNone, nullptr, MapStoredJobName, CurrentNone},
    {"delete-after-print", "", "", "true, false", "DeleteAfterPrint",
     "a stored job is deleted once printed", L::kNone, nullptr, MapDeleteAfterPrint, CurrentDeleteAfterPrint},
};

}  // namespace

long RecordView::Number(const char* field) const {
  const DmField* f = DM_FindField(field);
  // A null record, an unknown field name and a field reaching past the end all read as 0, so
  // callers cannot tell these from a stored 0.
  if (!record || !f || f->offset + static_cast<size_t>(f->size) > size) return 0;
  if (f->size == 1) return record[f->offset];
  if (f->size == 2) {
    // Two-byte fields are signed, so 0xFFFF reads as -1, while one-byte fields run from 0 to 255.
    // The copy avoids reading a number from an address that may not be aligned for it.
    SHORT v;
    std::memcpy(&v, record + f->offset, 2);
    return v;
  }
  DWORD v = 0;
  // At most four bytes are taken, so for a longer field, such as a text, the result is no
  // meaningful number.
  std::memcpy(&v, record + f->offset, f->size < 4 ? f->size : 4);
  return static_cast<long>(v);
}

// The option is named as the user gave it, alias included: "-o copies=0 is not possible; copies
// takes a number from 1 to 999". The false result lets a mapper return this call directly.
bool OptionRequest::Refuse(std::string_view allowed) const {
  // A PIN is never repeated: the reason may be shown to others (a print
  // server's job state).
  std::string shown = name == "job-password" ? "(hidden)" : std::string(value);
  *reason = "-o " + name + "=" + shown + " is not possible; " + name + " takes " + std::string(allowed);
  return false;
}

std::span<const JobOption> JobOptions() { return kJobOptions; }

std::vector<std::string_view> Words(std::string_view column) {
  std::vector<std::string_view> out;
  while (!column.empty()) {
    size_t space = column.find(' ');
    // A space at the very start of what is left adds no word, so double spaces do no harm. The
    // views point into the caller's text, which must outlive them.
    if (space != 0) out.push_back(column.substr(0, space));
    if (space == std::string_view::npos) break;
    column.remove_prefix(space + 1);
  }
  return out;
}

const JobOption* FindJobOption(std::string_view nameIn) {
  std::string name = Lower(nameIn);
  for (const JobOption& o : kJobOptions) {
    std::vector<std::string_view> aliases = Words(o.aliases);
    // The returned pointer leads into the constant table, so it stays valid and must not be freed.
    if (o.name == name || o.ipp == name || std::find(aliases.begin(), aliases.end(), name) != aliases.end()) return &o;
  }
  return nullptr;
}

bool MapJobOption(std::string_view name, std::string_view value, const BYTE* record, size_t size,
                  Assignments* out, HostOptions* host, std::string* reason, const PrinterCapabilities* caps) {
  // The inner braces fill the RecordView base. The value keeps its case, because names and PINs
  // are used as given; mappers that compare words lower it themselves.
  OptionRequest request{{record, size, caps}, Lower(name), value, out, host, reason};
  const JobOption* option = FindJobOption(name);
  if (!option) {
    *reason = "-o " + request.name + " is not a job option (see quorlen print --help)";
    return false;
  }
  // The mapper only queues assignments in out and may change the host options; the record itself
  // is not written here.
  return option->map(request);
}

void ResolveBinding(const HostOptions& host, BYTE* record, size_t size) {
  RecordView view{record, size, nullptr};
  // Without a sides option that names an edge, the mode already in the record stands.
  if (host.binding == HostOptions::kNoBinding || !view.Number("DuplexEnable")) return;
  long mode = view.Number("Duplex");
  // A booklet option applied after sides replaces the mode but leaves the binding in the host
  // options; this test keeps the booklet from being overwritten.
  if (mode != DMDUP_DUPLEX_BOOKLET && mode != DMDUP_DUPLEX_CALENDER) return;
  // A sheet of two or six cells lies across the pages' orientation.
  long nup = view.Number("NUP");
  // From here portrait tells how the finished sheet is read, not the single page. The two tests
  // below each turn it once, so two turns cancel out.
  bool portrait = view.Number("dmOrientation") != DMORIENT_LANDSCAPE;
  if (nup == 2 || nup == 6) portrait = !portrait;
  // Only a custom size can be wider than long in this check; the named papers are taken as
  // upright.
  if (view.Number("dmPaperSize") == DMPAPER_USER &&
      view.Number("dmPaperWidth") > view.Number("dmPaperLength")) {
    portrait = !portrait;
  }
  // Read upright, a portrait sheet's long edges are its sides. The public
  // value says the same (validation takes the mode from it).
  bool book = portrait == (host.binding == HostOptions::kLongEdge);
  char why[256];
  // Portrait pages with the long edge give book. With NUP 2 the sheet is read across, so the same
  // request gives calendar and dmDuplex 3. Landscape pages with NUP 2 turn twice and give book
  // again.
  DM_SetField(record, size, "Duplex", std::to_string(book ? DMDUP_DUPLEX_BOOKLET : DMDUP_DUPLEX_CALENDER).c_str(), why,
              sizeof why);
  DM_SetField(record, size, "dmDuplex", book ? "2" : "3", why, sizeof why);
}

bool ApplyJobOption(std::string_view option, BYTE* record, size_t size, HostOptions* host, std::string* reason,
                    const PrinterCapabilities* caps) {
  // Only the first "=" separates, so a value such as a watermark name may contain more of them.
  size_t eq = option.find('=');
  std::string_view name = option.substr(0, eq);
  // A bare name means "true", which suits switches; an option that takes a number, such as copies,
  // refuses it in its mapper.
  std::string_view value = eq == std::string_view::npos ? std::string_view("true") : option.substr(eq + 1);
  // This must come before the lookup: an empty name would equal the empty IPP name of a row such
  // as collate, and "=true" would then set it.
  if (name.empty()) {
    *reason = "-o needs NAME=VALUE";
    return false;
  }
  // Assignments are collected before the record is touched, so a value the mapper refuses leaves
  // the record as it was. If DM_SetField refuses a field later on, the assignments before it have
  // already been written.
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
  RecordView view{record, size, caps};
  std::vector<OptionInfo> out;
  for (const JobOption& o : kJobOptions) {
    // The printer's list replaces the general values only where the row has a function for it. The
    // Current functions run only with a record, so without one the value stays empty instead of
    // showing defaults read as 0.
    out.push_back({std::string(o.name), caps && o.printerChoices ? o.printerChoices(*caps) : std::string(o.values),
                   record ? o.current(view) : std::string()});
  }
  return out;
}

}  // namespace printdoc
