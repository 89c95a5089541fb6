// quorlen printer capabilities: every answer of DrvDeviceCapabilities, asked
// of the interface library loaded as the spooler loads it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <win/winddiui.h>
#include <win/winspool.h>

#include "cli.h"
#include "setui_library.h"

namespace {

using DeviceCapabilitiesFn = DWORD (*)(HANDLE, LPWSTR, WORD, void*, DEVMODEW*);

// How an answer is shown: the answer itself, or the entries it counts.
enum class Shape { kValue, kHex, kWords, kDwords, kSizes, kExtent, kResolutions, kNames };

// Asks the interface library's DrvDeviceCapabilities for the chosen capabilities and prints each
// answer as dc.NUMBER.NAME. The table gives every number a shape, which tells Show how to decode
// the answer. CmdCapabilities first picks table entries from the arguments, then reads the
// optional devmode, opens the printer and loads the library, and only then calls Show for each
// entry. Show calls the library once for a plain value, and a second time with a buffer when the
// first answer is a count.
struct Capability {
  WORD number;
  const char* name;
  Shape shape;
  int cchName = 0;  // kNames: characters per entry
};

// In the order of the capability table.
const Capability kCapabilities[] = {
    {DC_FIELDS, "fields", Shape::kHex},
    {DC_PAPERS, "papers", Shape::kWords},
    {DC_PAPERSIZE, "paper_sizes", Shape::kSizes},
    {DC_MINEXTENT, "min_extent", Shape::kExtent},
    {DC_MAXEXTENT, "max_extent", Shape::kExtent},
    {DC_BINS, "bins", Shape::kWords},
    {DC_DUPLEX, "duplex", Shape::kValue},
    {DC_SIZE, "size", Shape::kValue},
    {DC_EXTRA, "extra", Shape::kValue},
    {DC_VERSION, "version", Shape::kHex},
    {DC_DRIVER, "driver", Shape::kHex},
    {DC_BINNAMES, "bin_names", Shape::kNames, CCH_BINNAME},
    {DC_ENUMRESOLUTIONS, "resolutions", Shape::kResolutions},
    {DC_FILEDEPENDENCIES, "file_dependencies", Shape::kValue},
    {DC_TRUETYPE, "truetype", Shape::kValue},
    {DC_PAPERNAMES, "paper_names", Shape::kNames, CCH_PAPERNAME},
    {DC_ORIENTATION, "orientation", Shape::kValue},
    {DC_COPIES, "copies", Shape::kValue},
    {DC_COLLATE, "collate", Shape::kValue},
    {DC_PERSONALITY, "personality", Shape::kNames, CCH_PERSONALITY},
    {DC_MEDIAREADY, "media_ready", Shape::kNames, CCH_PAPERNAME},
    {DC_STAPLE, "staple", Shape::kValue},
    {DC_PRINTRATEPPM, "print_rate", Shape::kValue},
    {DC_COLORDEVICE, "color_device", Shape::kValue},
    {DC_MEDIATYPENAMES, "media_type_names", Shape::kNames, CCH_PAPERNAME},
    {DC_MEDIATYPES, "media_types", Shape::kDwords},
};

std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + items[i];
  return out;
}

// The answer of one capability as the command prints it.
std::string Show(DeviceCapabilitiesFn caps, HANDLE printer, LPWSTR name, DEVMODEW* devmode, const Capability& c) {
  DWORD answer = caps(printer, name, c.number, nullptr, devmode);
  // Must come before the shapes are looked at: taken as an extent, this failure answer would print
  // as 65535x65535.
  if (answer == static_cast<DWORD>(-1)) return "-1";
  switch (c.shape) {
    case Shape::kValue:
      return std::to_string(answer);
    case Shape::kHex: {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%x", answer);
      return hex;
    }
    case Shape::kExtent:
      // The low word is the width and the high word the length, so 0x01000200 prints as 512x256.
      return std::to_string(answer & 0xFFFF) + "x" + std::to_string(answer >> 16);
    default:
      break;
  }
  // The lists: asked again with room for every entry the first answer counts.
  std::vector<BYTE> buf(static_cast<size_t>(answer) * (c.cchName ? c.cchName * 2 : 8) + 8, 0);
  DWORD count = caps(printer, name, c.number, buf.data(), devmode);
  // The buffer was sized for the first count, so a larger second one would send the loop past its
  // end. Any difference is shown like a failure.
  if (count != answer) return "-1";
  std::vector<std::string> items;
  for (DWORD i = 0; i < count; ++i) {
    switch (c.shape) {
      case Shape::kWords: {
        WORD w;
        // Entries are packed back to back in a byte buffer; memcpy reads them without relying on
        // its alignment or type.
        std::memcpy(&w, buf.data() + 2 * i, 2);
        items.push_back(std::to_string(w));
        break;
      }
      case Shape::kDwords: {
        DWORD d;
        std::memcpy(&d, buf.data() + 4 * i, 4);
        items.push_back(std::to_string(d));
        break;
      }
      case Shape::kSizes:
      case Shape::kResolutions: {
        LONG pair[2];
        std::memcpy(pair, buf.data() + 8 * i, 8);
        items.push_back(std::to_string(pair[0]) + "x" + std::to_string(pair[1]));
        break;
      }
      default: {  // kNames; empty entries (media ready) are not shown
        std::u16string text;
        const BYTE* entry = buf.data() + static_cast<size_t>(i) * c.cchName * 2;
        // A name that fills its entry has no terminator, so the loop is also bounded by cchName.
        for (int k = 0; k < c.cchName; ++k) {
          char16_t ch = static_cast<char16_t>(entry[2 * k] | entry[2 * k + 1] << 8);
          if (!ch) break;
          text += ch;
        }
        if (!text.empty()) items.push_back(cli::Narrow(text));
        break;
      }
    }
  }
  // Names may contain spaces, so they are parted by commas; a space is enough between numbers.
  return Join(items, c.shape == Shape::kNames ? ", " : " ");
}

// The capabilities the arguments name (a number or a name), all without any.
bool Select(const std::vector<std::string>& words, std::vector<const Capability*>* out, std::string* unknown) {
  // Walking the table rather than the words keeps the output in table order and shows a capability
  // once even when it is named by both number and name.
  for (const Capability& c : kCapabilities) {
    bool wanted = words.empty();
    for (const std::string& w : words) wanted = wanted || w == c.name || w == std::to_string(c.number);
    if (wanted) out->push_back(&c);
  }
  // A word that matches nothing leaves no trace in the first loop, hence this second pass. It
  // reports the first such word; out may already hold entries by then, and the caller drops them.
  for (const std::string& w : words) {
    bool known = false;
    for (const Capability& c : kCapabilities) known = known || w == c.name || w == std::to_string(c.number);
    if (!known) {
      *unknown = w;
      return false;
    }
  }
  return true;
}

int CmdCapabilities(const cli::Args& args) {
  if (args.positional.empty()) return args.Usage("a printer name is needed");
  std::vector<const Capability*> selected;
  std::string unknown;
  // The first argument is the printer and the rest are capabilities. A wrong name is refused
  // before the printer is opened or the library loaded.
  if (!Select({args.positional.begin() + 1, args.positional.end()}, &selected, &unknown)) {
    return args.Usage("no capability \"" + unknown + "\"");
  }

  // ULONGLONG elements give the storage eight-byte alignment, which a vector of bytes would not
  // ask for by its type.
  std::vector<ULONGLONG> record;
  DEVMODEW* devmode;
  if (auto reason = cli::ReadDevmodeOption(args, &record, &devmode)) return cli::Refuse(*reason);

  std::u16string name = cli::Wide(args.positional[0]);
  cli::OpenedPrinter printer(name);
  if (!printer.h) return cli::Refuse("no printer \"" + args.positional[0] + "\"");
  cli::Setui setui;
  std::string reason;
  auto caps = setui.Export<DeviceCapabilitiesFn>("DrvDeviceCapabilities", &reason);
  if (!caps) return cli::Refuse(reason);

  for (const Capability* c : selected) {
    // The name is passed through data() because the library function takes a pointer to writable
    // characters.
    cli::PrintValue("dc." + std::to_string(c->number) + "." + c->name, Show(caps, printer.h, name.data(), devmode, *c));
  }
  return cli::kOk;
}

}  // namespace

QUORLEN_COMMAND(printer_capabilities,
                {"printer", "",
                 {{"capabilities", "PRINTER [--devmode FILE] [CAPABILITY...]",
                   "every answer of the interface library's DrvDeviceCapabilities (or those named, by number or name)",
                   {{"devmode", true}}, CmdCapabilities}}});
