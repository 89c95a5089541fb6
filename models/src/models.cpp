// Printer models: parsing the model files and storing a model's values
// under the driver settings key.
#include <models/models.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <plat/codepage.h>
#include <plat/monitor.h>
#include <win/winreg.h>

#include "embedded.h"

namespace models {
namespace {

// The first and last kept positions bound the result: for "  ab " b is 2 and e is 3, so two
// characters are copied. A line of blanks has no first position and gives an empty string. '\r'
// counts as a blank because getline leaves it at the end of lines that end in CR LF.
std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// Drops a comment: "#" at the start or after a blank.
std::string_view StripComment(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    // A '#' inside a word stays, so "a#b" is kept whole, but a value cannot begin with '#' after a
    // blank: "text Tag = #1" is cut to "text Tag = ".
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  }
  return line;
}

// Value names are plain identifiers; they become registry value names.
bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ' ';
  });
}

// The driver names its language monitor (or none) in the spooler's keys.
bool RegisterMonitor(const Model& model) {
  // The monitor is added before the driver is made to name it, and a failure here leaves the
  // driver's entry untouched. A model without a monitor still goes on to the next call, with an
  // empty name.
  if (!model.monitor.empty() && !plat::AddLanguageMonitor(model.monitor, model.monitorLibrary)) return false;
  return plat::SetDriverMonitor(model.driver, model.monitor);
}

}  // namespace

// Works line by line: the fixed keywords are tried first, and any other left side must be a kind
// and a value name. Rules that span lines are checked after the loop. The first error ends
// parsing, so a caller gets a complete model or none.
std::optional<Model> Parse(std::string_view id, std::string_view text, std::string* error) {
  Model m;
  m.id = id;
  std::istringstream in{std::string(text)};
  std::string raw;
  int lineNo = 0;
  auto fail = [&](const std::string& why) -> std::optional<Model> {
    if (error) *error = std::string(id) + ":" + std::to_string(lineNo) + ": " + why;
    return std::nullopt;
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    std::string line = Trim(StripComment(raw));
    if (line.empty()) continue;
    // Only the first '=' splits the line, so "text Title = a=b" stores "a=b".
    size_t eq = line.find('=');
    if (eq == std::string::npos) return fail("expected NAME = VALUE");
    std::string left = Trim(std::string_view(line).substr(0, eq));
    std::string value = Trim(std::string_view(line).substr(eq + 1));
    if (left == "driver") {
      // The name becomes part of a registry path in InstallDriverSettings, where a backslash would
      // start another key level. The length is counted in UTF-8 bytes, before conversion.
      if (value.empty() || value.size() > 200 || value.find_first_of("\\,!") != std::string::npos) {
        return fail("bad driver name");
      }
      m.driver = plat::FromUtf8(value);
      continue;
    }
    if (left == "description") {
      m.description = value;
      continue;
    }
    if (left == "monitor") {
      if (value.empty() || value.size() > 100 || value.find_first_of("\\,") != std::string::npos) {
        return fail("bad monitor name");
      }
      m.monitor = plat::FromUtf8(value);
      continue;
    }
    if (left == "monitor library") {
      // A bare file name: the spooler looks for it beside its own library.
      bool bare = !value.empty() && value.size() <= 64 && value[0] != '.' &&
                  value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.") ==
                      std::string::npos;
      if (!bare) return fail("the monitor library is a file name of letters, digits, '_', '-' and '.'");
      m.monitorLibrary = value;
      continue;
    }
    // The kind ends at the first blank and the rest is the name, which may hold blanks itself:
    // "dword Tray Count" gives "dword" and "Tray Count".
    size_t sp = left.find_first_of(" \t");
    if (sp == std::string::npos) return fail("expected dword NAME or text NAME");
    std::string kind = left.substr(0, sp);
    std::string name = Trim(std::string_view(left).substr(sp + 1));
    if (!ValidName(name)) return fail("bad value name \"" + name + "\"");
    Value v;
    v.name = plat::FromUtf8(name);
    if (kind == "dword") {
      // strtoull sets errno on overflow but does not clear it on success, so an old error would
      // otherwise reject a good number.
      errno = 0;
      char* end = nullptr;
      // Base 0 takes the base from the prefix: "16" and "0x10" are both 16, while "010" is octal
      // 8.
      unsigned long long n = std::strtoull(value.c_str(), &end, 0);
      // An empty value needs its own test, since end then already points at the terminator. So
      // does the minus sign: strtoull accepts it and wraps, turning "-18446744073709551615" into
      // 1.
      if (value.empty() || *end || errno || value[0] == '-' || n > 0xFFFFFFFFull) {
        return fail("\"" + value + "\" is not a 32-bit number");
      }
      v.type = REG_DWORD;
      v.number = static_cast<DWORD>(n);
    } else if (kind == "text") {
      v.type = REG_SZ;
      v.text = plat::FromUtf8(value);
    } else {
      return fail("unknown kind \"" + kind + "\"");
    }
    auto same = std::find_if(m.values.begin(), m.values.end(), [&](const Value& o) { return o.name == v.name; });
    if (same != m.values.end()) return fail("\"" + name + "\" given twice");
    m.values.push_back(std::move(v));
  }
  // From here on, errors carry the number of the last line read, as these rules concern the whole
  // text.
  if (m.driver.empty()) return fail("no driver name");
  if (m.monitor.empty() != m.monitorLibrary.empty()) return fail("monitor and monitor library go together");
  return m;
}

std::vector<std::string> List() {
  std::vector<std::string> ids;
  for (const EmbeddedModel* e = kEmbeddedModels; e->id; ++e) ids.push_back(e->id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::optional<Model> Find(const std::string& idOrPath, std::string* error) {
  // The length test leaves a bare ".model" to be looked up as an id.
  bool isFile = idOrPath.find('/') != std::string::npos ||
                (idOrPath.size() > 6 && idOrPath.compare(idOrPath.size() - 6, 6, ".model") == 0);
  if (isFile) {
    std::ifstream in(idOrPath, std::ios::binary);
    if (!in) {
      if (error) *error = "cannot read \"" + idOrPath + "\"";
      return std::nullopt;
    }
    // Read with a limit, never whole: the path may name /dev/zero or a huge file.
    constexpr size_t kMaxModelBytes = 64 * 1024;
    // The extra byte tells a full file from an oversized one: 65536 bytes pass, while a longer
    // file fills all 65537 and is refused.
    std::string text(kMaxModelBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short read sets the stream's fail state, which is normal here; gcount tells how much
    // arrived.
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxModelBytes) {
      if (error) *error = "\"" + idOrPath + "\" is too large for a model";
      return std::nullopt;
    }
    // Without a '/' find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    // "dir/a.model" ends up as the id "a".
    std::string id = idOrPath.substr(idOrPath.find_last_of('/') + 1);
    if (id.size() > 6 && id.compare(id.size() - 6, 6, ".model") == 0) id.resize(id.size() - 6);
    return Parse(id, text, error);
  }
  for (const EmbeddedModel* e = kEmbeddedModels; e->id; ++e) {
    if (idOrPath == e->id) return Parse(e->id, e->text, error);
  }
  if (error) *error = "no model \"" + idOrPath + "\"";
  return std::nullopt;
}

bool InstallDriverSettings(const Model& model, std::string* error) {
  std::u16string path = u"software\\Quorlen\\Printer\\" + model.driver;
  HKEY key = nullptr;
  // An existing key is opened rather than emptied, so values the model does not name stay as they
  // are.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    if (error) *error = "cannot create the driver settings key";
    return false;
  }
  bool ok = true;
  for (const Value& v : model.values) {
    LSTATUS rc;
    if (v.type == REG_DWORD) {
      rc = RegSetValueExW(key, v.name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.number),
                          sizeof v.number);
    } else {
      // REG_SZ data is sized in bytes with its terminator: "A4" takes (2 + 1) * 2 = 6.
      rc = RegSetValueExW(key, v.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()),
                          static_cast<DWORD>((v.text.size() + 1) * sizeof(char16_t)));
    }
    if (rc != ERROR_SUCCESS) {
      if (error) *error = "cannot store \"" + plat::ToUtf8(v.name) + "\"";
      ok = false;
      break;
    }
  }
  // The loop leaves by break, not return, so the key is closed after a failure too.
  RegCloseKey(key);
  // The monitor is registered only once every value is stored, and ok keeps an earlier error text
  // from being overwritten.
  if (ok && !RegisterMonitor(model)) {
    if (error) *error = "cannot register the language monitor";
    ok = false;
  }
  return ok;
}

}  // namespace models
