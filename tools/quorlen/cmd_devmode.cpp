// quorlen devmode ...: settings records as files: defaults, the merge of an
// outside record, every field by name, hand-made records and the platform's
// conversions.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <sheets/oem.h>
#include <sheets/uidata.h>
#include <support/feature.h>
#include <support/misc.h>

#include "cli.h"

namespace {

// Records from outside are small; anything larger is not one.
constexpr size_t kMaxInput = 1 << 20;

// Texts that must not appear on a terminal or in a script's log.
bool IsSecret(const char* name) {
  // Matched exactly, letter case included; FormatField prints the text of every other field as it
  // stands.
  return std::strcmp(name, "ActPWD") == 0 || std::strcmp(name, "StoragePWD") == 0;
}

// Dereferences --output without a test, so each command checks that the option is there before it
// gets this far.
int Written(const cli::Args& args, const void* data, size_t size) {
  if (auto error = cli::WriteOutput(*args.Option("--output"), data, size)) return cli::Refuse(*error);
  return cli::kOk;
}

// The input record, or the exit code of its refusal.
std::optional<std::vector<BYTE>> ReadRecord(const std::string& path, int* rc) {
  // *rc is written only on a refusal, whose message is then already printed; callers just return
  // it when no record comes back.
  std::string reason;
  auto in = cli::ReadFileBytes(path, kMaxInput, &reason);
  if (!in) {
    *rc = cli::Refuse(reason);
  } else if (in->empty()) {
    *rc = cli::Refuse("\"" + path + "\" is empty");
    // Turns an empty file into no record, so callers can count on at least one byte.
    in.reset();
  }
  return in;
}

std::string Hex(const BYTE* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    // High half first: the byte 0x3A becomes "3a".
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Reads f.size bytes at f.offset without knowing the record's length; the caller must have checked
// that the field lies inside it.
std::string FormatField(const DmField& f, const BYTE* record) {
  const BYTE* p = record + f.offset;
  switch (f.kind) {
    case DMF_U8: return std::to_string(p[0]);
    // Copied out rather than read through a cast pointer, because the offset in a byte buffer need
    // not be aligned for the type.
    case DMF_I16: { SHORT v; std::memcpy(&v, p, 2); return std::to_string(v); }
    case DMF_U16: { WORD v; std::memcpy(&v, p, 2); return std::to_string(v); }
    case DMF_I32: { LONG v; std::memcpy(&v, p, 4); return std::to_string(v); }
    case DMF_U32: { DWORD v; std::memcpy(&v, p, 4); return std::to_string(v); }
    case DMF_TEXT: {
      std::u16string text;
      // Ends at the first zero unit or at the field's end, so text that fills the whole field
      // needs no terminator.
      for (size_t i = 0; i + 1 < f.size; i += 2) {
        // Low byte first: 41 00 gives 0x0041, the letter A.
        char16_t c = static_cast<char16_t>(p[i] | p[i + 1] << 8);
        if (!c) break;
        text += c;
      }
      // An empty secret is shown as empty, which still tells the reader that none is set.
      if (IsSecret(f.name) && !text.empty()) return "(hidden)";
      return cli::Narrow(text);
    }
    case DMF_BYTES: return Hex(p, f.size);
  }
  return {};
}

int CmdDefault(const cli::Args& args) {
  if (!args.positional.empty()) return args.Usage("no positional arguments are taken");
  if (!args.Option("--output")) return args.Usage("--output is needed");
  if (args.Flag("--metric") && args.Flag("--no-metric")) return args.Usage("--metric and --no-metric exclude each other");
  // An explicit flag wins; without either the country setting decides.
  BOOL metric = args.Flag("--metric") ? TRUE : args.Flag("--no-metric") ? FALSE : IsMetricCountry();
  std::u16string name = cli::Wide(args.Option("--printer").value_or(""));
  alignas(8) DriverDevmode record;
  // Without --printer a null pointer is passed, not an empty name. The string behind name has to
  // outlive the call.
  SetDefaultDevMode(&record, args.Option("--printer") ? name.c_str() : nullptr, metric);
  return Written(args, &record, sizeof record);
}

int CmdValidate(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one input record is needed");
  if (!args.Option("--output")) return args.Usage("--output is needed");
  int rc = 0;
  auto in = ReadRecord(args.positional[0], &rc);
  if (!in) return rc;
  alignas(8) DriverDevmode record;
  // The record must be filled completely, from BASE or from the defaults, before IN is merged into
  // it.
  if (auto onto = args.Option("--onto")) {
    auto base = ReadRecord(*onto, &rc);
    if (!base) return rc;
    // The copy below takes exactly sizeof record bytes, so a base of another length is refused
    // rather than cut or padded.
    if (base->size() != sizeof record) {
      return cli::Refuse("\"" + *onto + "\" is not a complete settings record of " +
                         std::to_string(sizeof record) + " bytes");
    }
    std::memcpy(&record, base->data(), sizeof record);
  } else {
    SetDefaultDevMode(&record, nullptr, IsMetricCountry());
  }
  // The input's real length goes along with the pointer, as the file may be shorter or longer than
  // a DEVMODEW. On failure no output file is touched.
  if (!ValidateSetDevModeN(&record, reinterpret_cast<const DEVMODEW*>(in->data()), in->size())) {
    return cli::Refuse("\"" + args.positional[0] + "\" cannot be converted into a settings record");
  }
  return Written(args, &record, sizeof record);
}

int CmdShow(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one record file is needed");
  int rc = 0;
  auto in = ReadRecord(args.positional[0], &rc);
  if (!in) return rc;
  // A shorter record shows the fields it holds.
  for (const DmField* f = DM_FieldTable(); f->name; ++f) {
    // A field must fit entirely: one at offset 100 with 4 bytes needs a record of at least 104.
    // The first that does not fit ends the listing, and the rest of the table is not tried.
    if (static_cast<size_t>(f->offset) + f->size > in->size()) break;
    cli::PrintValue(f->name, FormatField(*f, in->data()));
  }
  return cli::kOk;
}

int CmdSet(const cli::Args& args) {
  if (args.positional.size() < 2) return args.Usage("a record and at least one NAME=VALUE are needed");
  if (!args.Option("--output")) return args.Usage("--output is needed");
  int rc = 0;
  auto in = ReadRecord(args.positional[0], &rc);
  if (!in) return rc;
  // Starts at 1 because the first argument is the record file.
  for (size_t i = 1; i < args.positional.size(); ++i) {
    const std::string& assignment = args.positional[i];
    // The first '=' divides, so "A=b=c" sets A to "b=c". "A=" passes an empty value, while "=b"
    // has no name and is a usage error.
    size_t eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0) return args.Usage("\"" + assignment + "\" is not NAME=VALUE");
    char reason[256];
    // Changes only the copy in memory. If any assignment is refused, the function returns before
    // Written, so the earlier ones are not saved either.
    if (!DM_SetField(in->data(), in->size(), assignment.substr(0, eq).c_str(), assignment.c_str() + eq + 1, reason,
                     sizeof reason)) {
      return cli::Refuse(reason);
    }
  }
  return Written(args, in->data(), in->size());
}

// Frees both on every return path of CmdConvertOem. The sheet goes first because it was filled
// through the handle, which is closed last.
struct OpenedPrinter {
  HANDLE h = nullptr;
  UIDATA* sheet = nullptr;
  ~OpenedPrinter() {
    UI_DestroyHeap(sheet);
    if (h) ClosePrinter(h);
  }
};

// A personality record of the file: complete, and no shorter than it states.
std::optional<std::vector<BYTE>> ReadOemRecord(const std::string& path, int* rc) {
  auto in = ReadRecord(path, rc);
  if (!in) return in;
  WORD size = 0, extra = 0;
  // The two sizes are the words at bytes 68 and 70, so 72 bytes are needed to read both; for a
  // shorter file they stay 0 and the test below refuses it.
  if (in->size() >= 72) {
    std::memcpy(&size, in->data() + 68, 2);
    std::memcpy(&extra, in->data() + 70, 2);
  }
  // A record stating 220 + 1000 needs a file of at least 1220 bytes. The stated sum must also
  // reach OEM_DEVMODE_SIZE, however long the file is; bytes beyond the sum are accepted.
  if (in->size() < 72 || static_cast<size_t>(size) + extra > in->size() ||
      static_cast<size_t>(size) + extra < OEM_DEVMODE_SIZE) {
    *rc = cli::Refuse("\"" + path + "\" is not a personality record of at least " +
                      std::to_string(OEM_DEVMODE_SIZE) + " bytes");
    in.reset();
  }
  return in;
}

// --from oem: a personality record into the settings record a sheet of the
// printer works on; --to oem: a settings record into the personality record
// (--onto, else an empty one) as the sheet saves it.
int CmdConvertOem(const cli::Args& args) {
  auto from = args.Option("--from"), to = args.Option("--to");
  // CmdConvert comes here when at least one of the two is given, so this leaves exactly one, with
  // the value "oem".
  if ((from && to) || (from && *from != "oem") || (to && *to != "oem")) return args.Usage("--from oem or --to oem");
  if (args.Option("--mode") || args.Option("--size")) return args.Usage("--mode and --size are not for personality records");
  auto printerName = args.Option("--printer");
  if (!printerName) return args.Usage("--printer is needed for a personality record");
  int rc = 0;
  std::optional<std::vector<BYTE>> in, oem;
  if (from) {
    in = ReadOemRecord(args.positional[0], &rc);
  } else {
    in = ReadRecord(args.positional[0], &rc);
    if (in && args.Option("--onto")) {
      oem = ReadOemRecord(*args.Option("--onto"), &rc);
      if (!oem) return rc;
    } else if (in) {
      // The blank base is all zeros except for its two sizes, which add up to exactly
      // OEM_DEVMODE_SIZE, the same minimum ReadOemRecord asks of a file.
      oem.emplace(OEM_DEVMODE_SIZE, 0);
      auto* blank = reinterpret_cast<DEVMODEW*>(oem->data());
      blank->dmSize = DM_PUBLIC_SIZE;
      blank->dmDriverExtra = static_cast<WORD>(OEM_DEVMODE_SIZE - DM_PUBLIC_SIZE);
    }
  }
  if (!in) return rc;
  OpenedPrinter printer;
  std::u16string name = cli::Wide(*printerName);
  if (!OpenPrinterW(name.c_str(), &printer.h, nullptr)) return cli::Refuse("no printer \"" + *printerName + "\"");
  // A printer without the DriverFeature value counts as 0 and is refused; one of the two bits is
  // enough.
  if (!(MISC_GetPrinterDataDWORD(printer.h, u"DriverFeature", 0) & (DF_XL | DF_PS))) {
    return cli::Refuse("\"" + *printerName + "\" is driven by the host, not by a personality");
  }
  // The record to fill the sheet from: the input, or the base it is saved into.
  std::vector<BYTE> fillFrom = from ? *in : *oem;
  // Works on the copy in fillFrom, since the call takes a writable pointer; in and oem keep their
  // bytes for the steps below.
  printer.sheet = PSUI_FillUiData(printer.h, reinterpret_cast<DEVMODEW*>(fillFrom.data()));
  if (!printer.sheet) return cli::Refuse("cannot read the printer \"" + *printerName + "\"");
  // A reference into the sheet, so it is valid only while printer holds it; the output has to be
  // written before this function returns.
  DriverDevmode& work = printer.sheet->WorkDevmode;
  // For --from the filled sheet already is the answer. The steps below serve --to: the input is
  // merged into the sheet's record first, and only then is the result carried over into the
  // personality record.
  if (from) return Written(args, &work, sizeof work);
  if (!ValidateSetDevModeN(&work, reinterpret_cast<const DEVMODEW*>(in->data()), in->size())) {
    return cli::Refuse("\"" + args.positional[0] + "\" cannot be converted into a settings record");
  }
  auto* out = reinterpret_cast<DEVMODEW*>(oem->data());
  ValidateSetDM(out, &work.dm);
  TVX2MT(&work, out, printer.sheet);
  // Writes the whole base, including bytes an --onto file holds beyond its stated sizes.
  return Written(args, oem->data(), oem->size());
}

int CmdConvert(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one input record is needed");
  if (!args.Option("--output")) return args.Usage("--output is needed");
  if (args.Option("--from") || args.Option("--to")) return CmdConvertOem(args);
  if (args.Option("--onto")) return args.Usage("--onto is for --to oem");
  auto modeText = args.Option("--mode");
  DWORD mode = 0;
  // An absent option equals none of these texts, so a missing --mode and an unknown one both leave
  // mode at 0 and end in the same usage error.
  if (modeText == "1") mode = CDM_CONVERT;
  if (modeText == "2") mode = CDM_CONVERT351;
  if (modeText == "4") mode = CDM_DRIVER_DEFAULT;
  if (!mode) return args.Usage("--mode is 1, 2 or 4");
  // The size offered to the conversion unless --size replaces it.
  LONG size = mode == CDM_CONVERT351 ? 220 : static_cast<LONG>(DRIVER_DEVMODE_SIZE);
  if (auto s = args.Option("--size")) {
    auto v = cli::Number(*s, 0, 65536 * 2);
    if (!v) return args.Usage("--size is 0 to 131072 bytes");
    size = static_cast<LONG>(*v);
  }
  int rc = 0;
  auto in = ReadRecord(args.positional[0], &rc);
  if (!in) return rc;
  // The conversion trusts the sizes a record states: check them here.
  if (mode != CDM_DRIVER_DEFAULT) {
    WORD statedSize = 0, extra = 0;
    if (in->size() >= 72) {
      std::memcpy(&statedSize, in->data() + 68, 2);
      std::memcpy(&extra, in->data() + 70, 2);
    }
    // A file stating 220 + 100 must hold at least 320 bytes. Mode 4 skips this test.
    if (in->size() < 72 || static_cast<size_t>(statedSize) + extra > in->size()) {
      return cli::Refuse("\"" + args.positional[0] + "\" is shorter than the sizes it states");
    }
  }
  // The output buffer; for a conversion to the current format it starts as
  // the current format's record, as a caller would hand it over.
  std::vector<BYTE> buffer(std::max<size_t>(static_cast<size_t>(size), DRIVER_DEVMODE_SIZE));
  // Padded with zeros to a full DEVMODEW, so that reading the structure does not run past the end
  // of a short file.
  std::vector<BYTE> input(std::max(in->size(), sizeof(DEVMODEW)));
  std::memcpy(input.data(), in->data(), in->size());
  auto* outRecord = reinterpret_cast<DEVMODEW*>(buffer.data());
  // Fills a complete DriverDevmode, which is why the buffer is at least DRIVER_DEVMODE_SIZE even
  // when --size is smaller, such as 100.
  if (mode == CDM_CONVERT) SetDefaultDevMode(reinterpret_cast<DriverDevmode*>(buffer.data()), nullptr, FALSE);
  std::u16string printer = cli::Wide(args.Option("--printer").value_or(""));
  // Cleared first, so that the error printed after a failure cannot be left over from an earlier
  // call.
  SetLastError(ERROR_SUCCESS);
  // size goes in as the room offered and is read back afterwards. With --size 0 no output buffer
  // is handed over at all.
  BOOL ok = DrvConvertDevMode(args.Option("--printer") ? printer.c_str() : nullptr,
                              reinterpret_cast<const DEVMODEW*>(input.data()),
                              size == 0 ? nullptr : outRecord, &size, mode);
  // Printed before the result is tested, so a failed conversion shows its size too.
  cli::PrintValue("size", std::to_string(size));
  if (!ok) {
    DWORD error = GetLastError();
    cli::PrintValue("error", std::to_string(error));
    return cli::Refuse("conversion failed, error " + std::to_string(error));
  }
  return Written(args, buffer.data(), static_cast<size_t>(size));
}

}  // namespace

// Defines a static object whose constructor adds the command before Main runs. RunVerb rejects
// options not listed for the verb, so one that a function looks up as "--name" must also stand
// here, without the dashes; true means it takes a value.
QUORLEN_COMMAND(devmode, {"devmode", "settings records as files",
                          {{"default", "[--printer NAME] [--metric | --no-metric] --output FILE",
                            "the default settings record (of a printer, or metric or not)",
                            {{"printer", true}, {"metric", false}, {"no-metric", false}, {"output", true}},
                            CmdDefault},
                           {"validate", "IN [--onto BASE] --output OUT",
                            "merge the record IN into BASE (or the defaults) as the driver does",
                            {{"onto", true}, {"output", true}},
                            CmdValidate},
                           {"show", "FILE", "every field of a settings record", {}, CmdShow},
                           {"set", "IN NAME=VALUE... --output OUT", "write fields by name, without validation",
                            {{"output", true}},
                            CmdSet},
                           {"convert",
                            "IN (--mode 1|2|4 [--size N] [--printer NAME] | --from oem --printer NAME | "
                            "--to oem --printer NAME [--onto OEMBASE]) --output OUT",
                            "the platform's conversion of a record (1 current, 2 old, 4 driver default), or "
                            "between a personality record and the settings record of the printer's sheet",
                            {{"mode", true}, {"size", true}, {"printer", true}, {"from", true}, {"to", true},
                             {"onto", true}, {"output", true}},
                            CmdConvert}}});
