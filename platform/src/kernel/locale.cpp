// The user's measurement system from the system's paper setting or the
// LC_PAPER category of the locale.
#include <plat/locale.h>

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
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

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The first word of a papersize file: blanks skipped, '#' lines ignored.
// Only the first 4 KiB are read; a paper name is short.
std::string FirstWordOf(const char* path) {
  std::ifstream in(path, std::ios::binary);
  char buf[4096];
  in.read(buf, sizeof buf);
  std::string text(buf, static_cast<size_t>(in.gcount()));
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos || line[b] == '#') continue;
    size_t e = line.find_first_of(" \t\r", b);
    return line.substr(b, std::min<size_t>(e == std::string::npos ? line.size() - b : e - b, 64));
  }
  return {};
}

}  // namespace

std::string SystemPaperName() {
  if (const char* v = std::getenv("PAPERSIZE"); v && *v) return Lower(v);
  const char* conf = std::getenv("PAPERCONF");
  return Lower(FirstWordOf(conf && *conf ? conf : "/etc/papersize"));
}

int PaperMeasureSystem(const std::string& paper) {
  for (const char* us : {"letter", "legal", "executive", "ledger", "tabloid", "11x17", "statement",
                         "halfletter", "halfexecutive", "note", "folio", "quarto", "10x14"}) {
    if (paper == us) return kMeasureUS;
  }
  // ISO A, B and C series (b5jis and the like too), DL envelopes.
  if (paper == "dl") return kMeasureMetric;
  if (paper.size() >= 2 && (paper[0] == 'a' || paper[0] == 'b' || paper[0] == 'c') &&
      std::isdigit(static_cast<unsigned char>(paper[1]))) {
    return kMeasureMetric;
  }
  return kMeasureUnknown;
}

int UserMeasureSystem() {
  if (int system = PaperMeasureSystem(SystemPaperName()); system != kMeasureUnknown) return system;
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
