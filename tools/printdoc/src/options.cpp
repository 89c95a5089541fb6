// The CUPS/IPP job options and the settings record fields they set. A value
// the driver set cannot do is refused with the allowed values, never
// replaced by another.
#include <printdoc/options.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include <settings/devmode.h>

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
constexpr Named kSources[] = {{"auto", 7}, {"manual", 4}, {"cassette", 14}, {"tray-1", 257}, {"tray-2", 258},
                              {"tray-3", 259}};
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

SHORT ReadI16(const BYTE* record, size_t size, const char* field) {
  const DmField* f = DM_FindField(field);
  if (!f || f->offset + 2u > size) return 0;
  SHORT v;
  std::memcpy(&v, record + f->offset, 2);
  return v;
}

constexpr char kMediaChoices[] = "Letter, Legal, Executive, A4, A5, A6, B5, Folio, Statement, Custom.WxHmm";

}  // namespace

bool MapJobOption(std::string_view nameIn, std::string_view value, const BYTE* record, size_t size,
                  Assignments* out, HostOptions* host, std::string* reason) {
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
      if (dims.size() < 3 || dims.substr(dims.size() - 2) != "mm" || x == std::string::npos ||
          !WholeNumber(dims.substr(0, x), 76, 216, &w) || !WholeNumber(dims.substr(x + 1, dims.size() - 2 - x - 1), 127, 356, &h)) {
        return refuse(std::string(kMediaChoices) + " (width 76..216 mm, length 127..356 mm)");
      }
      set("dmPaperSize", 256);
      set("dmPaperWidth", w * 10);
      set("dmPaperLength", h * 10);
      set("ScaleToPage", 256);
      return true;
    }
    const Named* m = Find(kMedia, v);
    if (!m) return refuse(kMediaChoices);
    set("dmPaperSize", m->code);
    set("ScaleToPage", m->code);
    return true;
  }
  if (name == "sides") {
    std::string v = Lower(value);
    if (v == "one-sided") {
      set("DuplexEnable", 0);
      set("dmDuplex", 1);
    } else if (v == "two-sided-long-edge") {
      set("DuplexEnable", 1);
      set("Duplex", DMDUP_DUPLEX_BOOKLET);
      set("dmDuplex", 2);
    } else if (v == "two-sided-short-edge") {
      set("DuplexEnable", 1);
      set("Duplex", DMDUP_DUPLEX_CALENDER);
      set("dmDuplex", 3);
    } else if (v == "manual-two-sided") {
      set("DuplexEnable", 1);
      set("Duplex", DMDUP_MANUAL);
      set("dmDuplex", 2);
    } else {
      return refuse("one-sided, two-sided-long-edge, two-sided-short-edge, manual-two-sided");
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
    long kept = ReadI16(record, size, "Duplex");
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
    return true;
  }
  if (name == "print-scaling" || name == "fit-to-page") {
    std::string v = Lower(value);
    bool fit;
    if (name == "fit-to-page") {
      std::optional<bool> b = Boolean(value.empty() ? std::string_view("true") : value);
      if (!b) return refuse("true or false");
      fit = *b;
    } else if (v == "fit" || v == "fill") {
      fit = true;
    } else if (v == "none" || v == "auto") {
      fit = false;
    } else {
      return refuse("auto, none, fit or fill");
    }
    if (fit) {
      set("ScaleOption", 1);
      set("ScaleToPage", ReadI16(record, size, "dmPaperSize"));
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
    if (v == "plain" || v == "stationery") n = 257;
    else if (!WholeNumber(v, 257, 65535, &n)) return refuse("plain or a media code of the printer (257 and up)");
    set("dmMediaType", n);
    return true;
  }
  if (name == "media-source" || name == "inputslot") {
    const Named* s = Find(kSources, value);
    if (!s) return refuse(Choices(kSources));
    set("dmDefaultSource", s->code);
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
    out->emplace_back("wmName", v);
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

bool ApplyJobOption(std::string_view option, BYTE* record, size_t size, HostOptions* host, std::string* reason) {
  size_t eq = option.find('=');
  std::string_view name = option.substr(0, eq);
  std::string_view value = eq == std::string_view::npos ? std::string_view("true") : option.substr(eq + 1);
  if (name.empty()) {
    *reason = "-o needs NAME=VALUE";
    return false;
  }
  Assignments assignments;
  if (!MapJobOption(name, value, record, size, &assignments, host, reason)) return false;
  for (const auto& [field, v] : assignments) {
    char why[256];
    if (!DM_SetField(record, size, field.c_str(), v.c_str(), why, sizeof why)) {
      *reason = "-o " + std::string(option) + ": " + why;
      return false;
    }
  }
  return true;
}

std::vector<std::pair<std::string, std::string>> JobOptionTable() {
  return {
      {"media", kMediaChoices},
      {"sides", "one-sided, two-sided-long-edge, two-sided-short-edge, manual-two-sided"},
      {"copies", "1..999"},
      {"collate", "true, false"},
      {"outputorder", "normal, reverse"},
      {"page-set", "all, odd, even"},
      {"number-up", "1, 2, 4, 6, 9, 16"},
      {"number-up-layout", Choices(kLayouts)},
      {"page-border", Choices(kBorders)},
      {"booklet", "none, left, right"},
      {"booklet-sheets", "all, 1..20"},
      {"booklet-reduction", "true, false"},
      {"twin-color", "true, false"},
      {"twin-color-threshold", "0..255"},
      {"orientation-requested", "3 (portrait), 4 (landscape)"},
      {"print-scaling", "auto, none, fit, fill"},
      {"fit-to-page", "true, false"},
      {"scaling", "25..400"},
      {"resolution", "600dpi, 1200dpi"},
      {"media-type", "plain, a media code"},
      {"media-source", Choices(kSources)},
      {"print-darkness", "0..100"},
      {"toner-saving", "true, false"},
      {"watermark", "a stored watermark's name, none"},
      {"job-hold-until", "no-hold, indefinite"},
      {"job-password", "4 to 16 digits (secure job)"},
      {"stored-job-name", "1 to 33 characters"},
      {"delete-after-print", "true, false"},
  };
}

}  // namespace printdoc
