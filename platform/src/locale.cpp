// The user's measurement system from the LC_PAPER category of the locale.
#include <plat/locale.h>

#include <langinfo.h>
#include <locale.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace plat {
namespace {

std::string PaperLocaleName() {
  for (const char* var : {"LC_ALL", "LC_PAPER", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return {};
}

// glibc answers the numeric LC_PAPER items in the pointer's bits.
unsigned PaperItem(locale_t loc, nl_item item) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(nl_langinfo_l(item, loc)));
}

// Territories whose glibc locales use letter paper.
bool LetterTerritory(const std::string& name) {
  size_t us = name.find('_');
  if (us == std::string::npos) return false;
  std::string t = name.substr(us + 1, 2);
  for (const char* letter : {"US", "CA", "MX", "PR", "PH", "CL", "CO", "CR", "GT", "NI", "PA", "SV", "VE"}) {
    if (t == letter) return true;
  }
  return false;
}

}  // namespace

int UserMeasureSystem() {
  std::string name = PaperLocaleName();
  if (name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) return kMeasureUnknown;
  if (locale_t loc = newlocale(LC_PAPER_MASK, name.c_str(), static_cast<locale_t>(nullptr))) {
    unsigned height = PaperItem(loc, _NL_PAPER_HEIGHT);
    unsigned width = PaperItem(loc, _NL_PAPER_WIDTH);
    freelocale(loc);
    return width == 216 && height == 279 ? kMeasureUS : kMeasureMetric;
  }
  return LetterTerritory(name) ? kMeasureUS : kMeasureMetric;
}

}  // namespace plat
