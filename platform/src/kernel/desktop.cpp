// Logon entries of the desktop session: XDG autostart files, written whole
// through a temporary file so a session never reads half an entry.
#include <plat/desktop.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <plat/codepage.h>
#include <plat/state.h>

#include "internal.h"

namespace plat {
namespace {

// A desktop entry's name must stay one file of the folder.
bool SafeName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\0' || c == '\n') return false;
  }
  return true;
}

// One argument of an Exec line: quoted, with the characters the desktop
// entry format reserves escaped, and '%' doubled (no field codes).
std::string QuoteExecArg(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '\n' || c == '\r') continue;
    if (c == '\\') {
      out += "\\\\\\\\";  // the string escape applies on top of the quoting one
      continue;
    }
    if (c == '"' || c == '`' || c == '$') out += "\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// Values of the entry are one line each.
std::string OneLine(const std::string& s) {
  std::string out;
  for (char c : s) out += (c == '\n' || c == '\r') ? ' ' : c;
  return out;
}

}  // namespace

std::string AutostartDir() {
  std::string dir;
  if (const char* r = std::getenv("QUORLEN_ROOT"); r && *r) {
    dir = StateRoot() + "config/autostart/";
  } else if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    dir = std::string(x) + "/autostart/";
  } else {
    const char* home = std::getenv("HOME");
    dir = std::string(home && *home ? home : "/tmp") + "/.config/autostart/";
  }
  return dir;
}

bool SetLogonEntry(LPCWSTR name, LPCWSTR title, LPCWSTR program, LPCWSTR arguments) {
  std::string base = ToUtf8(name);
  if (!SafeName(base) || !program || !*program) return false;
  std::string dir = AutostartDir();
  if (!MakeDirs(dir)) return false;
  std::string exec = QuoteExecArg(ToUtf8(program));
  // Arguments are single words of the program's own (a verb): each quoted.
  std::string args = ToUtf8(arguments);
  size_t start = 0;
  while (start < args.size()) {
    size_t end = args.find(' ', start);
    if (end == std::string::npos) end = args.size();
    if (end > start) exec += " " + QuoteExecArg(args.substr(start, end - start));
    start = end + 1;
  }
  std::string text = "[Desktop Entry]\nType=Application\nName=" + OneLine(ToUtf8(title)) + "\nExec=" + exec +
                     "\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
  std::string path = dir + base + ".desktop";
  std::string temp = path + ".tmp" + std::to_string(getpid());
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

bool RemoveLogonEntry(LPCWSTR name) {
  std::string base = ToUtf8(name);
  if (!SafeName(base)) return false;
  return std::remove((AutostartDir() + base + ".desktop").c_str()) == 0;
}

}  // namespace plat
