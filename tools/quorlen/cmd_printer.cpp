// quorlen printer ...: the spooler's printers and their printer data.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <install/install.h>
#include <models/models.h>
#include <printdoc/capabilities.h>
#include <printdoc/options.h>
#include <settings/devmode.h>
#include <settings/config.h>
#include <settings/secrets.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/winspool.h>
#include <win/strsafe.h>

#include "cli.h"

namespace {

// Turns the words after "quorlen printer" into spooler, install and model calls and prints the
// answers as name and value lines. A handler checks its arguments, opens the printer where it
// needs one, and returns a cli status code. Printer data travels from text through ParseType and
// ParseValue to bytes, is written, and is then read back by ShowData. On the way out ShownValue
// masks secrets before FormatValue makes text of the bytes. The table at the end ties the
// subcommand names to the handlers.
std::string Hex(const BYTE* data, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// A number whose size does not match its type falls through to hex, so a damaged value is still
// shown whole: a REG_DWORD holding only 01 02 03 prints as 010203. Strings never fall through.
std::string FormatValue(DWORD type, const std::vector<BYTE>& data) {
  switch (type) {
    case REG_DWORD:
      if (data.size() == 4) {
        // Little-endian: 10 27 00 00 gives 0x2710 and prints 10000. The top byte is cast before
        // its shift because shifting an int by 24 could reach the sign bit.
        DWORD v = static_cast<DWORD>(data[0] | data[1] << 8 | data[2] << 16) | static_cast<DWORD>(data[3]) << 24;
        return std::to_string(v);
      }
      break;
    case REG_QWORD:
      if (data.size() == 8) {
        ULONGLONG v = 0;
        // Runs from the highest byte down; each step pushes the earlier bytes up by eight bits, so
        // byte 0 ends lowest.
        for (int i = 7; i >= 0; --i) v = v << 8 | data[static_cast<size_t>(i)];
        return std::to_string(v);
      }
      break;
    case REG_SZ:
    case REG_EXPAND_SZ: {
      std::u16string text;
      // Needs no terminator: it stops at the first null or when fewer than two bytes remain, so an
      // odd last byte is dropped and empty data gives empty text.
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
    // strtoull reports overflow through errno and never clears it, so an old error left there
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    // Base 0 takes the base from the prefix: "16" and "0x10" are both sixteen, while "010" is
    // octal and gives 8.
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // Empty text needs its own test because strtoull then leaves end at the terminator, as after a
    // full parse. The range test refuses 4294967296 for a dword, which the byte loop would
    // otherwise cut down to 0.
    if (text.empty() || *end || errno || text[0] == '-' ||
        (type == REG_DWORD && v > 0xFFFFFFFFull)) {
      return std::nullopt;
    }
    // Lowest byte first, the order FormatValue reads: 258 as a dword becomes 02 01 00 00.
    for (int i = 0; i < (type == REG_DWORD ? 4 : 8); ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
  } else if (type == REG_SZ) {
    std::u16string w = cli::Wide(text);
    for (char16_t c : w) {
      out.push_back(static_cast<BYTE>(c));
      out.push_back(static_cast<BYTE>(c >> 8));
    }
    // The terminator is stored as part of the value, so empty text becomes two zero bytes, not
    // none. ShownValue relies on this to call such a secret empty.
    out.push_back(0);
    out.push_back(0);
  } else {
    // Binary is written as two hex digits per byte without separators, so an odd length is
    // refused; empty text gives a value of no bytes.
    if (text.size() % 2) return std::nullopt;
    for (size_t i = 0; i < text.size(); i += 2) {
      char* end = nullptr;
      std::string pair = text.substr(i, 2);
      long v = std::strtol(pair.c_str(), &end, 16);
      // strtol skips leading blanks and accepts a sign, so " 5" or "+5" would pass on the end test
      // alone. The first character must therefore be a hex digit itself.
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
  // Null means nothing was opened, and the destructor then does nothing. Functions given h only
  // borrow it and must not close it.
  HANDLE h = nullptr;
  ~Printer() { if (h) ClosePrinter(h); }
};

// Secrets (the page encryption key and vector, passwords) are never shown.
std::string ShownValue(LPCWSTR name, DWORD type, const std::vector<BYTE>& data) {
  if (!SET_IsSecretValue(name)) return FormatValue(type, data);
  // A string holding just its terminator counts as empty. Other types are empty only without
  // bytes, so a secret dword of 0 shows as "set".
  bool empty = data.empty() || (type == REG_SZ && data.size() >= 2 && data[0] == 0 && data[1] == 0);
  return empty ? "empty" : "set";
}

int ListData(HANDLE printer) {
  // One buffer pair fits every value: ask for the largest sizes first.
  DWORD nameMax = 0, dataMax = 0, type = 0;
  DWORD rc = EnumPrinterDataW(printer, 0, nullptr, 0, &nameMax, &type, nullptr, 0, &dataMax);
  // A printer without any data is a success that prints nothing.
  if (rc == ERROR_NO_MORE_ITEMS) return cli::kOk;
  if (rc != ERROR_SUCCESS) return cli::Refuse("cannot read the printer data");
  // The spooler counts names in bytes: a nameMax of 20 gives 11 characters, and the call below
  // passes 22 bytes back. The extra element in each buffer also keeps it from being empty when the
  // largest size is zero.
  std::u16string name(nameMax / 2 + 1, u'\0');
  std::vector<BYTE> data(dataMax + 1);
  for (DWORD i = 0;; ++i) {
    DWORD nameNeeded = 0, dataNeeded = 0;
    rc = EnumPrinterDataW(printer, i, name.data(), static_cast<DWORD>(name.size() * 2), &nameNeeded, &type,
                          data.data(), static_cast<DWORD>(data.size()), &dataNeeded);
    if (rc == ERROR_NO_MORE_ITEMS) return cli::kOk;
    if (rc != ERROR_SUCCESS) return cli::Refuse("cannot read the printer data");
    // The buffer is reused from value to value, so only the first dataNeeded bytes belong to this
    // one; the rest may be left over from a longer value.
    std::vector<BYTE> value(data.begin(), data.begin() + dataNeeded);
    cli::PrintValue(cli::Narrow(name.c_str()), ShownValue(name.c_str(), type, value));
  }
}

int ShowData(HANDLE printer, const std::string& name) {
  std::u16string w = cli::Wide(name);
  DWORD type = 0, needed = 0;
  // This call only learns the size. With no buffer it normally reports that more data is waiting,
  // so just the missing name is handled here and other errors surface in the second call.
  DWORD rc = GetPrinterDataW(printer, w.c_str(), &type, nullptr, 0, &needed);
  if (rc == ERROR_FILE_NOT_FOUND) return cli::Refuse("no printer data \"" + name + "\"");
  std::vector<BYTE> data(needed);
  rc = GetPrinterDataW(printer, w.c_str(), &type, data.data(), needed, &needed);
  if (rc != ERROR_SUCCESS) return cli::Refuse("cannot read printer data \"" + name + "\"");
  cli::PrintValue(name, ShownValue(w.c_str(), type, data));
  return cli::kOk;
}

// One name reads, sets or deletes a value; no name lists them all. The printer is opened before
// the options are checked, so an unknown printer is reported ahead of a wrong option combination.
int CmdData(const cli::Args& parsed) {
  const cli::Args* args = &parsed;
  if (args->positional.empty() || args->positional.size() > 2) return parsed.Usage("a printer and at most one name");
  Printer p;
  std::u16string printerName = cli::Wide(args->positional[0]);
  if (!OpenPrinterW(printerName.c_str(), &p.h, nullptr)) {
    return cli::Refuse("no printer \"" + args->positional[0] + "\"");
  }
  if (args->positional.size() == 1) {
    if (args->Option("--set") || args->Flag("--delete")) return parsed.Usage("--set and --delete need a NAME");
    return ListData(p.h);
  }
  const std::string& name = args->positional[1];
  std::u16string w = cli::Wide(name);
  if (args->Flag("--delete")) {
    if (args->Option("--set")) return parsed.Usage("--set and --delete exclude each other");
    DWORD rc = DeletePrinterDataW(p.h, w.c_str());
    if (rc == ERROR_FILE_NOT_FOUND) return cli::Refuse("no printer data \"" + name + "\"");
    return rc == ERROR_SUCCESS ? cli::kOk : cli::Refuse("cannot delete printer data");
  }
  if (auto value = args->Option("--set")) {
    auto typeName = args->Option("--type");
    // A missing --type and an unknown one both end as no type and get the same usage message. Past
    // that check typeName holds a value, which the error texts below depend on.
    auto type = typeName ? ParseType(*typeName) : std::nullopt;
    if (!type) return parsed.Usage("--set needs --type dword, qword, sz or binary");
    auto bytes = ParseValue(*value, *type);
    if (!bytes) {
      // The other message quotes the value as typed; for a secret that would put it on the screen,
      // so only the type is named.
      if (SET_IsSecretValue(w.c_str())) return cli::Refuse("the value is not a " + *typeName + " value");
      return cli::Refuse("\"" + *value + "\" is not a " + *typeName + " value");
    }
    // lstrcmpiW returns 0 for a match regardless of case. A cipher key or vector is parsed before
    // anything is written, so a malformed one leaves the stored value as it was. The parsed bytes
    // in check are not used further, and other names pass through the loop untouched.
    for (LPCWSTR cipher : {CIPHER_KEY_NAME, CIPHER_IV_NAME}) {
      BYTE check[CIPHER_VALUE_BYTES];
      if (!lstrcmpiW(w.c_str(), cipher) &&
          SET_ParseCipherValue(*type, bytes->data(), static_cast<DWORD>(bytes->size()), check) != CIPHER_VALUE_OK) {
        return cli::Refuse(SET_CipherValueError(cipher, CIPHER_VALUE_INVALID));
      }
    }
    DWORD rc = SetPrinterDataW(p.h, w.c_str(), *type, bytes->data(), static_cast<DWORD>(bytes->size()));
    if (rc != ERROR_SUCCESS) return cli::Refuse("cannot write printer data \"" + name + "\"");
    // Reads the value back, so the reply shows what the spooler now holds rather than what was
    // typed, with secrets still masked.
    return ShowData(p.h, name);
  }
  // Here the command is a plain read, and a --type would have nothing to apply to.
  if (args->Option("--type")) return parsed.Usage("--type goes with --set");
  return ShowData(p.h, name);
}

// ---- installation: models, ports, printers -----------------------------------

std::string HexWord(DWORD v) {
  // Eight digits are padded with zeros, so 0x40 prints as 0x00000040; with the prefix and
  // terminator that takes 11 of the 16 characters.
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

int CmdAdd(const cli::Args& args) {
  const cli::Args* a = &args;
  if (a->positional.size() != 1) return args.Usage("one printer name is needed");
  // Options left out travel as empty strings; what they mean is up to install::AddPrinter, whose
  // error text is passed on unchanged.
  install::Request request;
  request.name = cli::Wide(a->positional[0]);
  request.model = a->Option("--model").value_or("");
  request.uri = a->Option("--port").value_or("");
  request.payTerminal = a->Option("--pay-terminal").value_or("");
  request.reach = a->Flag("--reach");
  install::Installed done;
  std::string error;
  if (install::AddPrinter(request, &done, &error) != install::Status::kOk) return cli::Refuse(error);
  cli::PrintValue("printer", cli::Narrow(done.printer));
  cli::PrintValue("model", done.model);
  cli::PrintValue("driver", cli::Narrow(done.driver));
  cli::PrintValue("port", cli::Narrow(done.port));
  cli::PrintValue("uri", done.uri);
  // Constant because this point is reached only after AddPrinter returned kOk.
  cli::PrintValue("configured", "yes");
  if (request.reach) cli::PrintValue("initialised", done.initialised ? "yes" : "no");
  return cli::kOk;
}

int CmdList(const cli::Args& args) {
  if (!args.positional.empty()) return args.Usage("no arguments are taken");
  DWORD needed = 0, returned = 0;
  // Asks only for the size, so the result is ignored. If needed stays 0, the second call is
  // skipped and the list comes out empty, which is a success.
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
  std::vector<BYTE> buf(needed);
  if (needed && !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &returned)) {
    return cli::Refuse("cannot list the printers");
  }
  // The records lie at the front of buf and their strings further back in the same buffer, so buf
  // must outlive every use of printers.
  auto* printers = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
  for (DWORD i = 0; i < returned; ++i) {
    std::string uri = plat::PortDeviceUri(printers[i].pPortName);
    cli::PrintValue(cli::Narrow(printers[i].pPrinterName),
                    cli::Narrow(printers[i].pDriverName) + ", port " + cli::Narrow(printers[i].pPortName) +
                        (uri.empty() ? "" : " (" + uri + ")"));
  }
  return cli::kOk;
}

int CmdRemove(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one printer name is needed");
  const auto& argv = args.positional;
  Printer p;
  std::u16string w = cli::Wide(argv[0]);
  if (!OpenPrinterW(w.c_str(), &p.h, nullptr)) return cli::Refuse("no printer \"" + argv[0] + "\"");
  // DeletePrinter does not close the handle; the destructor of p still does that.
  if (!DeletePrinter(p.h)) return cli::Refuse("cannot remove \"" + argv[0] + "\"");
  cli::PrintValue("removed", argv[0]);
  return cli::kOk;
}

int CmdModels(const cli::Args& args) {
  if (!args.positional.empty()) return args.Usage("no arguments are taken");
  for (const auto& id : models::List()) {
    std::string error;
    auto m = models::Find(id, &error);
    // A model that cannot be loaded is listed with its error in place of the description, so one
    // bad model does not end the list.
    cli::PrintValue(id, m ? m->description : error);
  }
  return cli::kOk;
}

std::string TextData(HANDLE printer, LPCWSTR name) {
  WCHAR buf[MAX_LIST_TEXT];
  // The size is passed in bytes, not characters, as in the other calls of this function below.
  MISC_GetPrinterDataString(printer, name, buf, sizeof buf);
  return cli::Narrow(buf);
}

std::string TableName(LONG id) {
  LPCWSTR s = SET_GetTableString(id);
  // An id without a table string is shown as its decimal number.
  return s ? cli::Narrow(s) : std::to_string(id);
}

int CmdShow(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one printer name is needed");
  const auto& argv = args.positional;
  Printer p;
  std::u16string w = cli::Wide(argv[0]);
  if (!OpenPrinterW(w.c_str(), &p.h, nullptr)) return cli::Refuse("no printer \"" + argv[0] + "\"");
  DWORD needed = 0;
  GetPrinterW(p.h, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  // A needed of 0 means the size query itself failed, and there is no buffer to read into.
  if (!needed || !GetPrinterW(p.h, 2, buf.data(), needed, &needed)) return cli::Refuse("cannot read the printer");
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
  cli::PrintValue("printer", cli::Narrow(info->pPrinterName));
  cli::PrintValue("driver", cli::Narrow(info->pDriverName));
  cli::PrintValue("port", cli::Narrow(info->pPortName));
  if (std::string uri = plat::PortDeviceUri(info->pPortName); !uri.empty()) cli::PrintValue("uri", uri);
  cli::PrintValue("comment", cli::Narrow(info->pComment));
  cli::PrintValue("attributes", HexWord(info->Attributes));

  DWORD feature = MISC_GetPrinterDataDWORD(p.h, u"DriverFeature", 0);
  MISC_DisplayDriverFeature(feature);
  cli::PrintValue("DriverFeature", HexWord(feature));
  // One line for each set bit: 0x5 gives feature.0 and feature.2. A set bit without a label is
  // still listed.
  for (int bit = 0; bit < 32; ++bit) {
    if (!(feature >> bit & 1)) continue;
    LPCWSTR label = MISC_DriverFeatureLabel(bit);
    cli::PrintValue("feature." + std::to_string(bit), label ? cli::Narrow(label) : "(no label)");
  }
  for (LPCWSTR name : {u"Language", u"AtmMode", u"PrintSpeed", u"CompanyLogo", u"PrinterPhoto", u"PageLogo",
                       u"NetPort", u"ComponentID"}) {
    DWORD type = 0, v = 0, got = 0;
    // Only values of exactly four bytes are shown: a longer one fails the call, a shorter one
    // fails the size test, and a missing one is skipped without an error.
    if (GetPrinterDataW(p.h, name, &type, reinterpret_cast<BYTE*>(&v), sizeof v, &got) == ERROR_SUCCESS &&
        got == sizeof v) {
      cli::PrintValue(cli::Narrow(name), std::to_string(v));
    }
  }
  for (LPCWSTR name : {u"DriverVersion", u"WebAddress", u"DataFile", u"wmIniFile", u"wmAppName", u"smAppName",
                       u"TvxDriverUI", u"ServerPrinterIP"}) {
    std::string v = TextData(p.h, name);
    if (!v.empty()) cli::PrintValue(cli::Narrow(name), v);
  }

  // Shared by the paper, media and tray lists below; each text must be parsed into its entries
  // before the next read overwrites it.
  WCHAR text[MAX_LIST_TEXT];
  MISC_GetPrinterDataString(p.h, u"DriverPaperFormat", text, sizeof text);
  PaperEntry papers[MAX_PAPER_LIST + 1];
  int n = MISC_FillPaperFromINF(text, papers, g_PaperList);
  cli::PrintValue("paper.count", std::to_string(n));
  for (int i = 0; i < n; ++i) {
    const PaperEntry& e = papers[i];
    char line[160];
    // snprintf cuts the line at 159 characters, so a long table name cannot run past the array.
    std::snprintf(line, sizeof line, "%d %s, paper_type %d, attrib 0x%X, feeding %d", e.PaperCode,
                  TableName(e.NameId).c_str(), e.paper_type, e.attrib, e.feeding);
    cli::PrintValue("paper." + std::to_string(i), line);
  }
  ItemEntry items[MAX_MEDIA_LIST + 1];
  MISC_GetPrinterDataString(p.h, u"DriverMediaType", text, sizeof text);
  n = FillMediatypeFromINF(text, items);
  cli::PrintValue("media.count", std::to_string(n));
  for (int i = 0; i < n; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "%d %s, printer code %d, attrib 0x%X", items[i].Code,
                  TableName(items[i].NameId).c_str(), items[i].PrinterCode, items[i].attrib);
    cli::PrintValue("media." + std::to_string(i), line);
  }
  ItemEntry trays[MAX_TRAY_LIST + 1];
  MISC_GetPrinterDataString(p.h, u"DriverPaperTray", text, sizeof text);
  n = FillTrayFromINF(text, trays);
  cli::PrintValue("tray.count", std::to_string(n));
  for (int i = 0; i < n; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "%d %s, printer tray %d", trays[i].Code, TableName(trays[i].NameId).c_str(),
                  trays[i].PrinterCode);
    cli::PrintValue("tray." + std::to_string(i), line);
  }
  // The order is smallest width, largest width, smallest length, largest length.
  LONG area[4];
  MISC_FillPrintableArea(p.h, area);
  cli::PrintValue("PrintArea.min_width", std::to_string(area[0]));
  cli::PrintValue("PrintArea.max_width", std::to_string(area[1]));
  cli::PrintValue("PrintArea.min_length", std::to_string(area[2]));
  cli::PrintValue("PrintArea.max_length", std::to_string(area[3]));
  DefaultSet set;
  MISC_FillDefaultSet(p.h, &set);
  cli::PrintValue("DefaultDM.TextAsBlack", std::to_string(set.TextAsBlack));
  cli::PrintValue("DefaultDM.QualityMode", std::to_string(set.QualityMode));
  cli::PrintValue("DefaultDM.CustomFeature", std::to_string(set.CustomFeature));
  cli::PrintValue("DefaultDM.PJLTimeOut", std::to_string(set.PJLTimeOut));
  cli::PrintValue("DefaultDM.fwDriverCompare", std::to_string(set.fwDriverCompare));
  cli::PrintValue("DefaultDM.Density", std::to_string(set.Density));
  return cli::kOk;
}

}  // namespace

// The default printer (cmd_spool.cpp).
int CmdPrinterDefault(const cli::Args& args);
// The language monitor's last report (cmd_monitor.cpp).
int CmdPrinterStatus(const cli::Args& args);

// The job options of `quorlen print` as this printer takes them: its own
// papers, trays, media and sides, and the value of each in its defaults.
int CmdOptions(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one printer name is needed");
  Printer p;
  std::u16string w = cli::Wide(args.positional[0]);
  if (!OpenPrinterW(w.c_str(), &p.h, nullptr)) return cli::Refuse("no printer \"" + args.positional[0] + "\"");
  printdoc::PrinterCapabilities caps = printdoc::ReadPrinterCapabilities(p.h);
  // A local record, zeroed first so that bytes SetDefaultDevMode does not fill have a known value.
  std::vector<BYTE> record(DRIVER_DEVMODE_SIZE, 0);
  SetDefaultDevMode(reinterpret_cast<DriverDevmode*>(record.data()), w.c_str(), IsMetricCountry());
  for (const printdoc::OptionInfo& o : printdoc::JobOptionTable(&caps, record.data(), record.size())) {
    std::printf("%s\n    choices: %s\n    default: %s\n", o.name.c_str(), o.choices.c_str(), o.value.c_str());
  }
  return cli::kOk;
}

// The flag beside an option tells whether it takes a value, and must agree with the handler: true
// for those read with Option, false for those read with Flag. CmdPrinterDefault and
// CmdPrinterStatus are declared outside the unnamed namespace because their definitions are in
// other files.
QUORLEN_COMMAND(printer,
                {"printer", "the spooler's printers and their printer data",
                 {{"add", "NAME [--model MODEL] [--port URI] [--pay-terminal PATH] [--reach]",
                   "install a printer; URI socket://HOST[:PORT], lpd://HOST/QUEUE, usb://VVVV:PPPP[?serial=S],\n"
                   "      usb://?serial=S, usb://MAKE/MODEL[?serial=S] (as the printer's device ID names it, %20\n"
                   "      for a space), file:///PATH or file:/PATH; --pay-terminal: a model with pay-print jobs\n"
                   "      prints them through the terminal program PATH (one for every printer); --reach: the\n"
                   "      printer may be reached now (a network printer is pinged for its hardware address)",
                   {{"model", true}, {"port", true}, {"pay-terminal", true}, {"reach", false}}, CmdAdd},
                  {"list", "", "the printers", {}, CmdList},
                  {"show", "NAME", "a printer's configuration", {}, CmdShow},
                  {"status", "NAME", "what the language monitor last reported: status codes, the held job, when",
                   {}, CmdPrinterStatus},
                  {"options", "NAME", "the job options of quorlen print with this printer's choices and defaults",
                   {}, CmdOptions},
                  {"remove", "NAME", "remove a printer", {}, CmdRemove},
                  {"models", "", "the printer models", {}, CmdModels},
                  {"default", "[NAME]", "set (with NAME) and show the default printer", {}, CmdPrinterDefault},
                  {"data", "PRINTER [NAME] [--set VALUE --type dword|qword|sz|binary | --delete]",
                   "printer data: all values, one, or one set or deleted",
                   {{"set", true}, {"type", true}, {"delete", false}}, CmdData}}});
