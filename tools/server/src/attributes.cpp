// IPP job attributes onto the job options of `quorlen print`: most carry
// their value to the option of the same IPP name; papers are found by size
// among the driver's, darkness is relative, and print-quality picks the
// resolution and toner saving.
#include <cups/cups.h>

#include <algorithm>
#include <cstdlib>

#include <printdoc/options.h>
#include <server/server.h>

namespace server {
namespace {

// Attributes the server takes as the options of the same name (the vendor
// ones and the standard ones whose values the option table shares).
constexpr const char* kSameName[] = {
    "sides", "copies", "multiple-document-handling", "print-scaling", "media-source", "media-type",
    "number-up", "number-up-layout", "page-border", "booklet", "booklet-sheets", "booklet-reduction",
    "watermark", "toner-saving", "twin-color", "stored-job-name", "job-password"};

bool Number(const std::string& text, long* v) {
  char* end = nullptr;
  *v = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && end && *end == 0;
}

// The option value of the driver's paper of this size (hundredths of a
// millimetre, as PWG has them), or a custom size within the model's limits.
bool PaperOfSize(long width, long length, const DriverFacts& facts, std::string* value) {
  for (const Paper& p : facts.papers) {
    if (std::abs(p.width * 10 - width) <= 100 && std::abs(p.length * 10 - length) <= 100) {
      for (const printdoc::Choice& c : facts.options.media) {
        if (c.code == p.code) {
          *value = c.name;
          return true;
        }
      }
    }
  }
  long w = (width + 50) / 100, l = (length + 50) / 100;
  if (facts.maxWidth && w * 10 >= facts.minWidth && w * 10 <= facts.maxWidth && l * 10 >= facts.minLength &&
      l * 10 <= facts.maxLength) {
    *value = "Custom." + std::to_string(w) + "x" + std::to_string(l) + "mm";
    return true;
  }
  return false;
}

bool PaperNamed(const std::string& name, const DriverFacts& facts, std::string* value) {
  pwg_media_t* pwg = pwgMediaForPWG(name.c_str());
  if (!pwg) pwg = pwgMediaForLegacy(name.c_str());
  return pwg && PaperOfSize(pwg->width, pwg->length, facts, value);
}

std::string Refusal(const JobAttribute& a) {
  std::string values;
  for (const std::string& v : a.values) values += (values.empty() ? "" : ",") + v;
  return a.name + "=" + values + " is not supported by this printer";
}

bool MapMediaCol(const JobAttribute& a, const DriverFacts& facts, MappedJob* out, std::string* reason) {
  long width = 0, length = 0;
  for (const std::string& member : a.values) {
    size_t eq = member.find('=');
    if (eq == std::string::npos) continue;
    std::string key = member.substr(0, eq), v = member.substr(eq + 1);
    if (key == "media-size.x-dimension") Number(v, &width);
    else if (key == "media-size.y-dimension") Number(v, &length);
    else if (key == "media-size-name") {
      std::string paper;
      if (!PaperNamed(v, facts, &paper)) return *reason = Refusal(a), false;
      out->options.push_back("media=" + paper);
    } else if (key == "media-source" || key == "media-type") {
      out->options.push_back(key + "=" + v);
    }
  }
  if (width > 0 && length > 0) {
    std::string paper;
    if (!PaperOfSize(width, length, facts, &paper)) return *reason = Refusal(a), false;
    out->options.push_back("media=" + paper);
  }
  return true;
}

}  // namespace

bool MapJobAttributes(const std::vector<JobAttribute>& attributes, const DriverFacts& facts, MappedJob* out,
                      std::string* reason) {
  *out = MappedJob{};
  for (const JobAttribute& a : attributes) {
    if (a.values.empty()) continue;
    const std::string& v = a.values.front();
    if (a.name == "print-scaling" && v == "auto-fit") {
      // Our auto fits a larger page and centres a smaller one: auto-fit.
      out->options.push_back("print-scaling=auto");
    } else if (std::find(std::begin(kSameName), std::end(kSameName), a.name) != std::end(kSameName)) {
      out->options.push_back(a.name + "=" + v);
    } else if (a.name == "media") {
      std::string paper;
      if (!PaperNamed(v, facts, &paper)) return *reason = Refusal(a), false;
      out->options.push_back("media=" + paper);
    } else if (a.name == "media-col") {
      if (!MapMediaCol(a, facts, out, reason)) return false;
    } else if (a.name == "page-ranges") {
      for (const std::string& range : a.values) out->pages += (out->pages.empty() ? "" : ",") + range;
    } else if (a.name == "orientation-requested") {
      // 7 (none): each page in the orientation of its own shape.
      if (v != "7") out->options.push_back("orientation-requested=" + v);
    } else if (a.name == "print-darkness") {
      long relative = 0;
      if (!Number(v, &relative) || relative < -100 || relative > 100) return *reason = Refusal(a), false;
      long absolute = std::clamp(facts.darknessConfigured + relative, 0L, 100L);
      out->options.push_back("print-darkness=" + std::to_string(absolute));
    } else if (a.name == "printer-resolution") {
      out->options.push_back("resolution=" + v);
    } else if (a.name == "print-quality") {
      // draft: the lowest resolution with toner saving; high: the highest.
      auto [low, high] = std::minmax_element(facts.resolutions.begin(), facts.resolutions.end());
      if (v == "3" && low != facts.resolutions.end()) {
        out->options.push_back("resolution=" + std::to_string(low->first) + "dpi");
        out->options.push_back("toner-saving=true");
      } else if (v == "5" && high != facts.resolutions.end()) {
        out->options.push_back("resolution=" + std::to_string(high->first) + "dpi");
      }
    }
  }
  return true;
}

}  // namespace server
