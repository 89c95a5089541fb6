// The printers of the store as PAPPL printers: their IPP attributes from
// the driver's facts, the vendor attributes of the options IPP lacks.
#include "internal.h"

#include <cups/cups.h>

#include <cstring>
#include <mutex>
#include <set>

#include <printdoc/options.h>

namespace server {
namespace {

// PAPPL keeps the driver data's strings by pointer: they live as long as
// the process (a printer's names repeat, so this stays small).
const char* Keep(const std::string& s) {
  static std::mutex mutex;
  static std::set<std::string> kept;
  std::lock_guard<std::mutex> lock(mutex);
  return kept.insert(s).first->c_str();
}

void Copy(char* to, size_t size, const std::string& from) {
  std::snprintf(to, size, "%s", from.c_str());
}

const Paper* PaperOfCode(const DriverFacts& f, long code) {
  for (const Paper& p : f.papers) {
    if (p.code == code) return &p;
  }
  return f.papers.empty() ? nullptr : &f.papers.front();
}

void SetMediaCol(const DriverFacts& f, const Paper& paper, const std::string& source, pappl_media_col_t* col) {
  *col = pappl_media_col_t{};
  col->size_width = static_cast<int>(paper.width * 10);
  col->size_length = static_cast<int>(paper.length * 10);
  Copy(col->size_name, sizeof col->size_name, paper.pwg);
  Copy(col->source, sizeof col->source, source);
  Copy(col->type, sizeof col->type, f.mediaTypes.empty() ? "plain" : f.mediaTypes.front());
  col->left_margin = col->right_margin = col->top_margin = col->bottom_margin = static_cast<int>(f.margin * 10);
}

void AddStrings(ipp_t* attrs, const char* name, const std::vector<std::string>& values, ipp_tag_t tag) {
  std::vector<const char*> v;
  for (const std::string& s : values) v.push_back(s.c_str());
  ippAddStrings(attrs, IPP_TAG_PRINTER, tag, name, static_cast<int>(v.size()), nullptr, v.data());
}

// The options IPP lacks, offered as vendor attributes of the same names;
// their defaults are the settings record's.
struct VendorAttribute {
  const char* name;
  const char* def;
  bool twoSided;  // only on printers with a duplex unit
};
constexpr VendorAttribute kVendorAttributes[] = {
    {"number-up", "1", false},         {"number-up-layout", "lrtb", false}, {"page-border", "none", false},
    {"booklet", "none", true},         {"booklet-sheets", "all", true},     {"booklet-reduction", "true", true},
    {"watermark", "none", false},      {"toner-saving", "false", false},    {"twin-color", "false", false}};

// The values of an option's column ("none, left, right") as keywords.
std::vector<std::string> ValuesOf(const char* option) {
  std::vector<std::string> out;
  const printdoc::JobOption* o = printdoc::FindJobOption(option);
  if (!o) return out;
  std::string_view v = o->values;
  while (!v.empty()) {
    size_t comma = v.find(", ");
    std::string item(v.substr(0, comma));
    if (item.find("..") == std::string::npos) out.push_back(item);
    if (comma == std::string_view::npos) break;
    v.remove_prefix(comma + 2);
  }
  return out;
}

}  // namespace

std::string DeviceUriOf(const std::string& printer) {
  char encoded[1024];
  httpAssembleURI(HTTP_URI_CODING_ALL, encoded, sizeof encoded, "quorlen", nullptr, "store", 0,
                  ("/" + printer).c_str());
  return encoded;
}

std::string PrinterOfDeviceUri(const char* uri) {
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (!uri || httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host, sizeof host,
                              &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
      std::strcmp(scheme, "quorlen") || resource[0] != '/') {
    return {};
  }
  return resource + 1;
}

void FillDriverData(const DriverFacts& f, pappl_pr_driver_data_t* d, ipp_t** attrs) {
  Copy(d->make_and_model, sizeof d->make_and_model, f.makeAndModel);
  d->printfile_cb = PrintJob;
  SetRasterSpool(d);
  d->format = "application/octet-stream";
  d->ppm = static_cast<int>(f.pagesPerMinute);
  d->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_ENVELOPE | PAPPL_KIND_POSTCARD;
  // Colour pages are taken as they come: the driver screens them (and
  // prints red on a twin-colour model).
  d->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_COLOR;
  d->color_default = PAPPL_COLOR_MODE_AUTO;
  d->content_default = PAPPL_CONTENT_AUTO;
  d->quality_default = IPP_QUALITY_NORMAL;
  d->scaling_default = PAPPL_SCALING_AUTO;
  // IPP wants a default of 3 to 6; a job that names none still prints
  // each page in the orientation of its own shape, as quorlen print does.
  d->orient_default = IPP_ORIENT_PORTRAIT;
  // Grey and colour rasters: our halftone cells screen them.
  d->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
  d->duplex = f.duplex ? PAPPL_DUPLEX_NORMAL : PAPPL_DUPLEX_NONE;
  d->sides_supported = PAPPL_SIDES_ONE_SIDED;
  if (f.duplex) d->sides_supported |= PAPPL_SIDES_TWO_SIDED_LONG_EDGE | PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
  d->sides_default = PAPPL_SIDES_ONE_SIDED;
  d->num_resolution = 0;
  for (const auto& [x, y] : f.resolutions) {
    if (d->num_resolution == PAPPL_MAX_RESOLUTION) break;
    d->x_resolution[d->num_resolution] = static_cast<int>(x);
    d->y_resolution[d->num_resolution++] = static_cast<int>(y);
  }
  d->x_default = d->x_resolution[0];
  d->y_default = d->y_resolution[0];
  for (int i = 0; i < d->num_resolution; ++i) {
    if (d->x_resolution[i] == 600) d->x_default = d->y_default = 600;
  }
  d->left_right = d->bottom_top = static_cast<int>(f.margin * 10);
  d->num_media = 0;
  for (const Paper& p : f.papers) {
    if (d->num_media < PAPPL_MAX_MEDIA - 2) d->media[d->num_media++] = Keep(p.pwg);
  }
  if (f.maxWidth) {
    char name[128];
    pwgFormatSizeName(name, sizeof name, "custom", "min", static_cast<int>(f.minWidth * 10),
                      static_cast<int>(f.minLength * 10), nullptr);
    d->media[d->num_media++] = Keep(name);
    pwgFormatSizeName(name, sizeof name, "custom", "max", static_cast<int>(f.maxWidth * 10),
                      static_cast<int>(f.maxLength * 10), nullptr);
    d->media[d->num_media++] = Keep(name);
  }
  d->num_source = 0;
  for (const Tray& t : f.trays) {
    if (d->num_source < PAPPL_MAX_SOURCE) d->source[d->num_source++] = Keep(t.ipp);
  }
  if (!d->num_source) d->source[d->num_source++] = "auto";
  const Paper* paper = PaperOfCode(f, f.defaultPaper);
  if (paper) {
    SetMediaCol(f, *paper, d->source[0], &d->media_default);
    for (int i = 0; i < d->num_source; ++i) SetMediaCol(f, *paper, d->source[i], &d->media_ready[i]);
  }
  d->num_type = 0;
  for (const std::string& t : f.mediaTypes) {
    if (d->num_type < PAPPL_MAX_TYPE) d->type[d->num_type++] = Keep(t);
  }
  d->num_bin = 1;
  d->bin[0] = "face-down";
  d->bin_default = 0;
  // Seven density steps; IPP's darkness is relative to the configured one.
  d->darkness_supported = 7;
  d->darkness_configured = static_cast<int>(f.darknessConfigured);
  d->darkness_default = 0;
  d->identify_supported = PAPPL_IDENTIFY_ACTIONS_NONE;
  d->has_supplies = true;  // the toner; its level is unknown until the printer reports one

  // What IPP has no attribute for, as vendor attributes of the option
  // table's names and values.
  ipp_t* a = ippNew();
  d->num_vendor = 0;
  // One way of rendering, and no attribute preferred over another.
  ippAddString(a, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
  ippAddString(a, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
  ippAddBoolean(a, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  for (const VendorAttribute& v : kVendorAttributes) {
    if (v.twoSided && !f.duplex) continue;
    if (d->num_vendor >= PAPPL_MAX_VENDOR) break;
    d->vendor[d->num_vendor++] = v.name;
    std::string n = v.name;
    if (!std::strcmp(v.name, "number-up")) {
      const int ups[] = {1, 2, 4, 6, 9, 16};
      ippAddInteger(a, IPP_TAG_PRINTER, IPP_TAG_INTEGER, (n + "-default").c_str(), 1);
      ippAddIntegers(a, IPP_TAG_PRINTER, IPP_TAG_INTEGER, (n + "-supported").c_str(), 6, ups);
      continue;
    }
    std::vector<std::string> supported = ValuesOf(v.name);
    ipp_tag_t tag = IPP_TAG_KEYWORD;
    if (!std::strcmp(v.name, "booklet-sheets")) {
      for (int i = 1; i <= 20; ++i) supported.push_back(std::to_string(i));
    } else if (!std::strcmp(v.name, "watermark")) {
      supported = {"none"};
      for (const printdoc::WatermarkChoice& w : f.options.watermarks) supported.push_back(w.name);
      tag = IPP_TAG_NAME;
    }
    ippAddString(a, IPP_TAG_PRINTER, tag, (n + "-default").c_str(), nullptr, v.def);
    AddStrings(a, (n + "-supported").c_str(), supported, tag);
  }
  *attrs = a;
}

bool IsVendorDefault(const char* name, const char* value) {
  for (const VendorAttribute& v : kVendorAttributes) {
    if (!std::strcmp(v.name, name)) return !std::strcmp(v.def, value);
  }
  return false;
}

}  // namespace server
