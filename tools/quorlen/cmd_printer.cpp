// quorlen printer ...: the spooler's printers and their printer data.
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <win/winspool.h>

#include "cli.h"

namespace {

constexpr const char* kDataUsage =
    "quorlen printer data PRINTER [NAME] [--set VALUE --type dword|qword|sz|binary | --delete]";

std::string Hex(const BYTE* data, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::string FormatValue(DWORD type, const std::vector<BYTE>& data) {
  switch (type) {
    case REG_DWORD:
      if (data.size() == 4) {
        DWORD v = static_cast<DWORD>(data[0] | data[1] << 8 | data[2] << 16) | static_cast<DWORD>(data[3]) << 24;
        return std::to_string(v);
      }
      break;
    case REG_QWORD:
      if (data.size() == 8) {
        ULONGLONG v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | data[static_cast<size_t>(i)];
        return std::to_string(v);
      }
      break;
    case REG_SZ:
    case REG_EXPAND_SZ: {
      std::u16string text;
      for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (!c) break;
        text += c;
      }
      return cli::Narrow(text);
    }
    default:
      break;
  }
  return Hex(data.data(), data.size());
}

// The bytes of a value given as text, or nothing when it does not parse.
std::optional<std::vector<BYTE>> ParseValue(const std::string& text, DWORD type) {
  std::vector<BYTE> out;
  if (type == REG_DWORD || type == REG_QWORD) {
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end || errno || text[0] == '-' ||
        (type == REG_DWORD && v > 0xFFFFFFFFull)) {
      return std::nullopt;
    }
    for (int i = 0; i < (type == REG_DWORD ? 4 : 8); ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
  } else if (type == REG_SZ) {
    std::u16string w = cli::Wide(text);
    for (char16_t c : w) {
      out.push_back(static_cast<BYTE>(c));
      out.push_back(static_cast<BYTE>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
  } else {
    if (text.size() % 2) return std::nullopt;
    for (size_t i = 0; i < text.size(); i += 2) {
      char* end = nullptr;
      std::string pair = text.substr(i, 2);
      long v = std::strtol(pair.c_str(), &end, 16);
      if (*end || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return std::nullopt;
      out.push_back(static_cast<BYTE>(v));
    }
  }
  return out;
}

std::optional<DWORD> ParseType(const std::string& name) {
  if (name == "dword") return REG_DWORD;
  if (name == "qword") return REG_QWORD;
  if (name == "sz") return REG_SZ;
  if (name == "binary") return REG_BINARY;
  return std::nullopt;
}

// An open printer handle that closes itself.
struct Printer {
  HANDLE h = nullptr;
  ~Printer() { if (h) ClosePrinter(h); }
};

int ListData(HANDLE printer) {
  // One buffer pair fits every value: ask for the largest sizes first.
  DWORD nameMax = 0, dataMax = 0, type = 0;
  DWORD rc = EnumPrinterDataW(printer, 0, nullptr, 0, &nameMax, &type, nullptr, 0, &dataMax);
  if (rc == ERROR_NO_MORE_ITEMS) return cli::kOk;
  if (rc != ERROR_SUCCESS) return cli::Refuse("cannot read the printer data");
  std::u16string name(nameMax / 2 + 1, u'\0');
  std::vector<BYTE> data(dataMax + 1);
  for (DWORD i = 0;; ++i) {
    DWORD nameNeeded = 0, dataNeeded = 0;
    rc = EnumPrinterDataW(printer, i, name.data(), static_cast<DWORD>(name.size() * 2), &nameNeeded, &type,
                          data.data(), static_cast<DWORD>(data.size()), &dataNeeded);
    if (rc == ERROR_NO_MORE_ITEMS) return cli::kOk;
    if (rc != ERROR_SUCCESS) return cli::Refuse("cannot read the printer data");
    std::vector<BYTE> value(data.begin(), data.begin() + dataNeeded);
    cli::PrintValue(cli::Narrow(name.c_str()), FormatValue(type, value));
  }
}

int ShowData(HANDLE printer, const std::string& name) {
  std::u16string w = cli::Wide(name);
  DWORD type = 0, needed = 0;
  DWORD rc = GetPrinterDataW(printer, w.c_str(), &type, nullptr, 0, &needed);
  if (rc == ERROR_FILE_NOT_FOUND) return cli::Refuse("no printer data \"" + name + "\"");
  std::vector<BYTE> data(needed);
  rc = GetPrinterDataW(printer, w.c_str(), &type, data.data(), needed, &needed);
  if (rc != ERROR_SUCCESS) return cli::Refuse("cannot read printer data \"" + name + "\"");
  cli::PrintValue(name, FormatValue(type, data));
  return cli::kOk;
}

int CmdData(const std::vector<std::string>& argv) {
  auto args = cli::Parse(argv, {"--set", "--type"}, {"--delete"});
  if (!args || args->positional.empty() || args->positional.size() > 2) return cli::Usage(kDataUsage);
  Printer p;
  std::u16string printerName = cli::Wide(args->positional[0]);
  if (!OpenPrinterW(printerName.c_str(), &p.h, nullptr)) {
    return cli::Refuse("no printer \"" + args->positional[0] + "\"");
  }
  if (args->positional.size() == 1) {
    if (args->Option("--set") || args->Flag("--delete")) return cli::Usage(kDataUsage);
    return ListData(p.h);
  }
  const std::string& name = args->positional[1];
  std::u16string w = cli::Wide(name);
  if (args->Flag("--delete")) {
    if (args->Option("--set")) return cli::Usage(kDataUsage);
    DWORD rc = DeletePrinterDataW(p.h, w.c_str());
    if (rc == ERROR_FILE_NOT_FOUND) return cli::Refuse("no printer data \"" + name + "\"");
    return rc == ERROR_SUCCESS ? cli::kOk : cli::Refuse("cannot delete printer data");
  }
  if (auto value = args->Option("--set")) {
    auto typeName = args->Option("--type");
    auto type = typeName ? ParseType(*typeName) : std::nullopt;
    if (!type) return cli::Usage(kDataUsage);
    auto bytes = ParseValue(*value, *type);
    if (!bytes) return cli::Refuse("\"" + *value + "\" is not a " + *typeName + " value");
    DWORD rc = SetPrinterDataW(p.h, w.c_str(), *type, bytes->data(), static_cast<DWORD>(bytes->size()));
    if (rc != ERROR_SUCCESS) return cli::Refuse("cannot write printer data \"" + name + "\"");
    return ShowData(p.h, name);
  }
  if (args->Option("--type")) return cli::Usage(kDataUsage);
  return ShowData(p.h, name);
}

int CmdPrinter(const std::vector<std::string>& args) {
  if (args.empty()) return cli::Usage("quorlen printer data ...");
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "data") return CmdData(rest);
  return cli::Usage("quorlen printer data ...");
}

}  // namespace

QUORLEN_COMMAND(printer,
                "  printer data PRINTER [NAME]         printer data, all values or one\n"
                "  printer data PRINTER NAME --set VALUE --type dword|qword|sz|binary\n"
                "  printer data PRINTER NAME --delete\n",
                CmdPrinter);
