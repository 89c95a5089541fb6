// Argument parsing and output of the quorlen subcommands.
#include "cli.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <plat/state.h>
#include <support/bitmap.h>

namespace cli {

std::optional<std::string> Args::Option(std::string_view name) const {
  for (const auto& [n, v] : options) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::optional<Args> Parse(const std::vector<std::string>& argv,
                          const std::vector<std::string_view>& withValue,
                          const std::vector<std::string_view>& flags) {
  Args a;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& s = argv[i];
    if (s.size() > 2 && s.compare(0, 2, "--") == 0) {
      if (std::find(withValue.begin(), withValue.end(), s) != withValue.end()) {
        if (i + 1 >= argv.size()) return std::nullopt;
        a.options.emplace_back(s, argv[++i]);
      } else if (std::find(flags.begin(), flags.end(), s) != flags.end()) {
        a.options.emplace_back(s, "");
      } else {
        return std::nullopt;
      }
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
}

int Usage(std::string_view text) {
  std::fprintf(stderr, "usage: %.*s\n", static_cast<int>(text.size()), text.data());
  return kUsage;
}

int Refuse(std::string_view reason) {
  // A store that cannot be used is the reason behind any refusal it causes
  // ("no printer", ...): that is what the user must hear.
  std::string store = plat::StoreProblem();
  if (!store.empty()) reason = store;
  std::fprintf(stderr, "quorlen: %.*s\n", static_cast<int>(reason.size()), reason.data());
  return kRefused;
}

void PrintValue(std::string_view name, std::string_view value) {
  std::printf("%.*s = %.*s\n", static_cast<int>(name.size()), name.data(),
              static_cast<int>(value.size()), value.data());
}

std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

std::optional<std::vector<BYTE>> ReadFileBytes(const std::string& path, size_t max) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<BYTE> bytes;
  char buf[4096];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buf, buf + in.gcount());
    if (bytes.size() > max) return std::nullopt;
  }
  return bytes;
}

std::string PictureReason(int code) {
  switch (code) {
    case IBMP_PIC_NOT_PICTURE:
      return "is not a picture (PNG, JPEG or BMP)";
    case IBMP_PIC_TOO_LARGE:
      return "is too large (at most " + std::to_string(IBITMAP_MAX_SIDE) + " pixels a side and " +
             std::to_string(IBITMAP_MAX_PIXELS) + " pixels in all)";
    case IBMP_PIC_EMPTY:
      return "is empty (it has no pixels)";
    case IBMP_PIC_DAMAGED:
      return "is damaged (its data is broken or cut short)";
    case IBMP_PIC_UNSUPPORTED:
      return "is a compressed BMP, which is not supported";
    case IBMP_ERR_OPEN:
      return "cannot be opened";
    default:
      return "cannot be read (rc = " + std::to_string(code) + ")";
  }
}

std::u16string Wide(std::string_view utf8) { return plat::FromUtf8(utf8); }
std::string Narrow(std::u16string_view wide) { return plat::ToUtf8(wide); }

}  // namespace cli
