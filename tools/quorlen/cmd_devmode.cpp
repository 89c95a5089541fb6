// quorlen devmode ...: settings records as files: defaults, the merge of an
// outside record, every field by name, hand-made records and the platform's
// conversions.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <settings/devmode.h>

#include "cli.h"

namespace {

constexpr const char* kUsage =
    "quorlen devmode default [--printer NAME] [--metric | --no-metric] -o FILE\n"
    "       quorlen devmode validate IN [--onto BASE] -o OUT\n"
    "       quorlen devmode show FILE\n"
    "       quorlen devmode set IN NAME=VALUE ... -o OUT\n"
    "       quorlen devmode convert IN --mode 1|2|4 [--size N] [--printer NAME] -o OUT";

// Records from outside are small; anything larger is not one.
constexpr size_t kMaxInput = 1 << 20;

// Texts that must not appear on a terminal or in a script's log.
bool IsSecret(const char* name) {
  return std::strcmp(name, "ActPWD") == 0 || std::strcmp(name, "StoragePWD") == 0;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

int Written(const std::string& path, const void* data, size_t size) {
  if (!WriteFile(path, data, size)) return cli::Refuse("cannot write \"" + path + "\"");
  return cli::kOk;
}

std::string Hex(const BYTE* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::string FormatField(const DmField& f, const BYTE* record) {
  const BYTE* p = record + f.offset;
  switch (f.kind) {
    case DMF_U8: return std::to_string(p[0]);
    case DMF_I16: { SHORT v; std::memcpy(&v, p, 2); return std::to_string(v); }
    case DMF_U16: { WORD v; std::memcpy(&v, p, 2); return std::to_string(v); }
    case DMF_I32: { LONG v; std::memcpy(&v, p, 4); return std::to_string(v); }
    case DMF_U32: { DWORD v; std::memcpy(&v, p, 4); return std::to_string(v); }
    case DMF_TEXT: {
      std::u16string text;
      for (size_t i = 0; i + 1 < f.size; i += 2) {
        char16_t c = static_cast<char16_t>(p[i] | p[i + 1] << 8);
        if (!c) break;
        text += c;
      }
      if (IsSecret(f.name) && !text.empty()) return "(hidden)";
      return cli::Narrow(text);
    }
    case DMF_BYTES: return Hex(p, f.size);
  }
  return {};
}

// Writes value into the field; an error text when it does not fit.
std::optional<std::string> SetField(const DmField& f, BYTE* record, const std::string& value) {
  BYTE* p = record + f.offset;
  if (f.kind == DMF_TEXT) {
    std::u16string w = cli::Wide(value);
    size_t cch = f.size / 2;
    if (w.size() > cch) return "at most " + std::to_string(cch) + " characters fit in " + f.name;
    std::memset(p, 0, f.size);
    for (size_t i = 0; i < w.size(); ++i) {
      p[2 * i] = static_cast<BYTE>(w[i]);
      p[2 * i + 1] = static_cast<BYTE>(w[i] >> 8);
    }
    return std::nullopt;
  }
  if (f.kind == DMF_BYTES) {
    if (value.size() != 2u * f.size) return std::string(f.name) + " takes " + std::to_string(f.size) + " hex bytes";
    for (size_t i = 0; i < f.size; ++i) {
      std::string pair = value.substr(2 * i, 2);
      char* end = nullptr;
      long b = std::strtol(pair.c_str(), &end, 16);
      if (*end || pair[0] == '-' || pair[0] == '+') return "\"" + value + "\" is not hex";
      p[i] = static_cast<BYTE>(b);
    }
    return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(value.c_str(), &end, 0);
  if (value.empty() || *end || errno) return "\"" + value + "\" is not a number";
  long long lo = 0, hi = 0;
  switch (f.kind) {
    case DMF_U8: lo = 0; hi = 0xFF; break;
    case DMF_I16: lo = -32768; hi = 32767; break;
    case DMF_U16: lo = 0; hi = 0xFFFF; break;
    case DMF_I32: lo = INT32_MIN; hi = INT32_MAX; break;
    case DMF_U32: lo = 0; hi = 0xFFFFFFFFll; break;
    default: break;
  }
  // Signed fields also take their unsigned bit pattern (0xFFFF for -1).
  if (f.kind == DMF_I16 && v > hi && v <= 0xFFFF) v -= 0x10000;
  if (f.kind == DMF_I32 && v > hi && v <= 0xFFFFFFFFll) v -= 0x100000000ll;
  if (v < lo || v > hi) return "\"" + value + "\" is out of range for " + f.name;
  for (size_t i = 0; i < f.size; ++i) p[i] = static_cast<BYTE>(static_cast<unsigned long long>(v) >> (8 * i));
  return std::nullopt;
}

// Splits "-o FILE" off the arguments.
std::optional<std::string> TakeOutput(const std::vector<std::string>& argv, std::vector<std::string>* rest) {
  std::optional<std::string> out;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (argv[i] == "-o" && i + 1 < argv.size() && !out) {
      out = argv[++i];
    } else {
      rest->push_back(argv[i]);
    }
  }
  return out;
}

int CmdDefault(const std::vector<std::string>& argv) {
  std::vector<std::string> rest;
  auto out = TakeOutput(argv, &rest);
  auto a = cli::Parse(rest, {"--printer"}, {"--metric", "--no-metric"});
  if (!a || !out || !a->positional.empty() || (a->Flag("--metric") && a->Flag("--no-metric"))) {
    return cli::Usage(kUsage);
  }
  BOOL metric = a->Flag("--metric") ? TRUE : a->Flag("--no-metric") ? FALSE : IsMetricCountry();
  std::u16string name = cli::Wide(a->Option("--printer").value_or(""));
  alignas(8) DriverDevmode record;
  SetDefaultDevMode(&record, a->Option("--printer") ? name.c_str() : nullptr, metric);
  return Written(*out, &record, sizeof record);
}

int CmdValidate(const std::vector<std::string>& argv) {
  std::vector<std::string> rest;
  auto out = TakeOutput(argv, &rest);
  auto a = cli::Parse(rest, {"--onto"}, {});
  if (!a || !out || a->positional.size() != 1) return cli::Usage(kUsage);
  auto in = cli::ReadFileBytes(a->positional[0], kMaxInput);
  if (!in) return cli::Refuse("cannot read \"" + a->positional[0] + "\"");
  alignas(8) DriverDevmode record;
  if (auto onto = a->Option("--onto")) {
    auto base = cli::ReadFileBytes(*onto, kMaxInput);
    if (!base) return cli::Refuse("cannot read \"" + *onto + "\"");
    if (base->size() != sizeof record) {
      return cli::Refuse("\"" + *onto + "\" is not a complete settings record of " +
                         std::to_string(sizeof record) + " bytes");
    }
    std::memcpy(&record, base->data(), sizeof record);
  } else {
    SetDefaultDevMode(&record, nullptr, IsMetricCountry());
  }
  if (!ValidateSetDevModeN(&record, reinterpret_cast<const DEVMODEW*>(in->data()), in->size())) {
    return cli::Refuse("\"" + a->positional[0] + "\" cannot be converted into a settings record");
  }
  return Written(*out, &record, sizeof record);
}

int CmdShow(const std::vector<std::string>& argv) {
  if (argv.size() != 1) return cli::Usage(kUsage);
  auto in = cli::ReadFileBytes(argv[0], kMaxInput);
  if (!in) return cli::Refuse("cannot read \"" + argv[0] + "\"");
  // A shorter record shows the fields it holds.
  for (const DmField* f = DM_FieldTable(); f->name; ++f) {
    if (static_cast<size_t>(f->offset) + f->size > in->size()) break;
    cli::PrintValue(f->name, FormatField(*f, in->data()));
  }
  return cli::kOk;
}

int CmdSet(const std::vector<std::string>& argv) {
  std::vector<std::string> rest;
  auto out = TakeOutput(argv, &rest);
  if (!out || rest.size() < 2) return cli::Usage(kUsage);
  auto in = cli::ReadFileBytes(rest[0], kMaxInput);
  if (!in) return cli::Refuse("cannot read \"" + rest[0] + "\"");
  for (size_t i = 1; i < rest.size(); ++i) {
    size_t eq = rest[i].find('=');
    if (eq == std::string::npos) return cli::Usage(kUsage);
    std::string name = rest[i].substr(0, eq);
    const DmField* f = DM_FindField(name.c_str());
    if (!f) return cli::Refuse("no field \"" + name + "\"");
    if (static_cast<size_t>(f->offset) + f->size > in->size()) {
      return cli::Refuse("field \"" + name + "\" lies past the end of the record");
    }
    if (auto error = SetField(*f, in->data(), rest[i].substr(eq + 1))) return cli::Refuse(*error);
  }
  return Written(*out, in->data(), in->size());
}

int CmdConvert(const std::vector<std::string>& argv) {
  std::vector<std::string> rest;
  auto out = TakeOutput(argv, &rest);
  auto a = cli::Parse(rest, {"--mode", "--size", "--printer"}, {});
  if (!a || !out || a->positional.size() != 1) return cli::Usage(kUsage);
  auto modeText = a->Option("--mode");
  DWORD mode = 0;
  if (modeText == "1") mode = CDM_CONVERT;
  if (modeText == "2") mode = CDM_CONVERT351;
  if (modeText == "4") mode = CDM_DRIVER_DEFAULT;
  if (!mode) return cli::Usage(kUsage);
  auto in = cli::ReadFileBytes(a->positional[0], kMaxInput);
  if (!in) return cli::Refuse("cannot read \"" + a->positional[0] + "\"");
  // The conversion trusts the sizes a record states: check them here.
  if (mode != CDM_DRIVER_DEFAULT) {
    WORD size = 0, extra = 0;
    if (in->size() >= 72) {
      std::memcpy(&size, in->data() + 68, 2);
      std::memcpy(&extra, in->data() + 70, 2);
    }
    if (in->size() < 72 || static_cast<size_t>(size) + extra > in->size()) {
      return cli::Refuse("\"" + a->positional[0] + "\" is shorter than the sizes it states");
    }
  }
  LONG size = mode == CDM_CONVERT351 ? 220 : static_cast<LONG>(DRIVER_DEVMODE_SIZE);
  if (auto s = a->Option("--size")) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s->c_str(), &end, 10);
    if (s->empty() || *end || errno || v < 0 || v > 65536 * 2) return cli::Usage(kUsage);
    size = static_cast<LONG>(v);
  }
  // The output buffer; for a conversion to the current format it starts as
  // the current format's record, as a caller would hand it over.
  std::vector<BYTE> buffer(std::max<size_t>(static_cast<size_t>(size), DRIVER_DEVMODE_SIZE));
  std::vector<BYTE> input(std::max(in->size(), sizeof(DEVMODEW)));
  std::memcpy(input.data(), in->data(), in->size());
  auto* outRecord = reinterpret_cast<DEVMODEW*>(buffer.data());
  if (mode == CDM_CONVERT) SetDefaultDevMode(reinterpret_cast<DriverDevmode*>(buffer.data()), nullptr, FALSE);
  std::u16string printer = cli::Wide(a->Option("--printer").value_or(""));
  SetLastError(ERROR_SUCCESS);
  BOOL ok = DrvConvertDevMode(a->Option("--printer") ? printer.c_str() : nullptr,
                              reinterpret_cast<const DEVMODEW*>(input.data()),
                              size == 0 ? nullptr : outRecord, &size, mode);
  cli::PrintValue("size", std::to_string(size));
  if (!ok) {
    DWORD error = GetLastError();
    cli::PrintValue("error", std::to_string(error));
    return cli::Refuse("conversion failed, error " + std::to_string(error));
  }
  return Written(*out, buffer.data(), static_cast<size_t>(size));
}

int CmdDevmode(const std::vector<std::string>& args) {
  if (args.empty()) return cli::Usage(kUsage);
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "default") return CmdDefault(rest);
  if (args[0] == "validate") return CmdValidate(rest);
  if (args[0] == "show") return CmdShow(rest);
  if (args[0] == "set") return CmdSet(rest);
  if (args[0] == "convert") return CmdConvert(rest);
  return cli::Usage(kUsage);
}

}  // namespace

QUORLEN_COMMAND(devmode,
                "  devmode default [--printer NAME] [--metric | --no-metric] -o FILE\n"
                "  devmode validate IN [--onto BASE] -o OUT   merge IN into BASE (or defaults)\n"
                "  devmode show FILE                   every field of a settings record\n"
                "  devmode set IN NAME=VALUE ... -o OUT  write fields without validation\n"
                "  devmode convert IN --mode 1|2|4 [--size N] [--printer NAME] -o OUT\n",
                CmdDevmode);
