// quorlen paper: the pixel geometry of a printer's paper at a resolution,
// as the rendering driver computes it.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <settings/config.h>
#include <settings/tables.h>
#include <support/misc.h>
#include <win/winspool.h>

#include "cli.h"

namespace {

// Computes the pixel layout of one paper on one installed printer and prints each resulting field.
// CmdPaper checks all options before it opens the printer, reads the printer's own paper list into
// a table, makes sure the wanted paper is in it, and lets the driver's layout function fill one
// PaperEntry. Number and PaperCode turn text into checked values and return nothing on bad input,
// which the caller reports. The printer handle is a plain one, so each path after the open has to
// close it.
std::optional<long> Number(const std::optional<std::string>& text, long lo, long hi) {
  // strtol would turn an empty text into 0 without reporting an error.
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old value would make a
  // good number fail.
  errno = 0;
  long v = std::strtol(text->c_str(), &end, 10);
  if (*end || errno || v < lo || v > hi) return std::nullopt;
  return v;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A paper code, or a paper of the table by the name before its size ("A4",
// "letter", "16K"); "user" and "custom" mean a user-defined size.
std::optional<SHORT> PaperCode(const std::string& text) {
  // The upper limit keeps the cast to SHORT exact. A text such as "16K" fails here on its trailing
  // letter and goes on to the name search. A numeric code is not looked up here; CmdPaper compares
  // it with the printer's list.
  if (auto v = Number(text, 1, 32767)) return static_cast<SHORT>(*v);
  std::string want = Lower(text);
  if (want == "user" || want == "custom") return DMPAPER_USER;
  // An entry with PaperCode 0 ends the table.
  for (int i = 0; g_PaperList[i].PaperCode != 0; ++i) {
    LPCWSTR s = SET_GetTableString(g_PaperList[i].NameId);
    if (!s) continue;
    std::string name = Lower(cli::Narrow(s));
    // For "A4 (210 x 297 mm)" find returns 2, so "a4" is compared. Without " (" it returns npos
    // and substr yields the full name. The first match wins.
    if (name == want || name.substr(0, name.find(" (")) == want) return g_PaperList[i].PaperCode;
  }
  return std::nullopt;
}

int CmdPaper(const cli::Args& args) {
  const cli::Args* a = &args;
  if (a->positional.size() != 1) return args.Usage("one paper is needed");
  if (!a->Option("--printer")) return args.Usage("--printer is needed");
  auto code = PaperCode(a->positional[0]);
  if (!code) return cli::Refuse("no paper \"" + a->positional[0] + "\"");
  // An absent option yields its default, while one that is present but bad yields nothing; the
  // checks below rely on this difference.
  auto res = a->Option("--res") ? Number(a->Option("--res"), 600, 1200) : 600L;
  auto orientation = a->Option("--orientation") ? Number(a->Option("--orientation"), 1, 2) : 1L;
  auto nup = a->Option("--nup") ? Number(a->Option("--nup"), 1, 16) : 1L;
  auto scale = a->Option("--scale") ? Number(a->Option("--scale"), 1, 100000) : 1000L;
  // Number only bounds the range, so 700 would pass it; the exact values are compared here. The
  // same goes for --nup.
  if (!res || (*res != 600 && *res != 1200)) return args.Usage("--res is 600 or 1200");
  if (!orientation) return args.Usage("--orientation is 1 or 2");
  if (!nup || (*nup != 1 && *nup != 2 && *nup != 4 && *nup != 6 && *nup != 9 && *nup != 16)) {
    return args.Usage("--nup is 1, 2, 4, 6, 9 or 16");
  }
  if (!scale) return args.Usage("--scale is 1 to 100000 thousandths");
  bool custom = *code == DMPAPER_USER;
  // The right side is true only when both sizes are given, so a user-defined paper with one size
  // missing is refused, and so is a listed paper with both.
  if (custom != (a->Option("--width") && a->Option("--length"))) {
    return args.Usage(custom ? "a user-defined size needs --width and --length"
                              : "--width and --length are for a user-defined size");
  }
  // A listed paper carries 0 for both sizes. That is still a present value, so the check after the
  // next line lets it pass.
  auto width = custom ? Number(a->Option("--width"), 1, 32767) : 0L;
  auto length = custom ? Number(a->Option("--length"), 1, 32767) : 0L;
  if (!width || !length) return args.Usage("--width and --length are 1 to 32767 (0.1 mm)");

  std::u16string printerName = cli::Wide(*a->Option("--printer"));
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName.c_str(), &printer, nullptr)) {
    return cli::Refuse("no printer \"" + *a->Option("--printer") + "\"");
  }
  WCHAR text[MAX_LIST_TEXT];
  MISC_GetPrinterDataString(printer, u"DriverPaperFormat", text, sizeof text);
  // The extra entry leaves room for the zero PaperCode that ends the loop below.
  PaperEntry table[MAX_PAPER_LIST + 1];
  MISC_FillPaperFromINF(text, table, g_PaperList);
  bool listed = false;
  for (int i = 0; table[i].PaperCode != 0; ++i) listed = listed || table[i].PaperCode == *code;
  if (!listed) {
    ClosePrinter(printer);
    return cli::Refuse("printer \"" + *a->Option("--printer") + "\" has no paper " + std::to_string(*code));
  }
  PaperEntry out;
  // The scale is in thousandths: the default 1000 is full size, 500 would be half.
  int ok = Lres_CalPaperFormat(table, *code, *width, *length, static_cast<SHORT>(*orientation),
                               static_cast<SHORT>(*res), *scale, *nup, DEFAULT_PAGE_MARGIN, &out);
  // This call takes the open printer handle, so it has to stay ahead of ClosePrinter.
  LONG nupScale = *nup >= 2 ? Lib_CalculatePaperResizeScale(table, 1, *nup, *code, *width, *length, *code, printer)
                            : 0;
  ClosePrinter(printer);
  // Checked only after the close, so that one ClosePrinter serves both outcomes.
  if (!ok) return cli::Refuse("the paper leaves no printable area");

  LPCWSTR name = SET_GetTableString(out.NameId);
  cli::PrintValue("PaperCode", std::to_string(out.PaperCode));
  cli::PrintValue("name", name ? cli::Narrow(name) : "");
  cli::PrintValue("BookletPaper", std::to_string(out.BookletPaper));
  cli::PrintValue("resolution", std::to_string(*res));
  cli::PrintValue("outXPhys", std::to_string(out.outXPhys));
  cli::PrintValue("outYPhys", std::to_string(out.outYPhys));
  cli::PrintValue("XPhys", std::to_string(out.XPhys));
  cli::PrintValue("YPhys", std::to_string(out.YPhys));
  cli::PrintValue("XPrintingOffset", std::to_string(out.XPrintingOffset));
  cli::PrintValue("YPrintingOffset", std::to_string(out.YPrintingOffset));
  cli::PrintValue("XPaperSize", std::to_string(out.XPaperSize));
  cli::PrintValue("YPaperSize", std::to_string(out.YPaperSize));
  cli::PrintValue("PaperWidth", std::to_string(out.PaperWidth));
  cli::PrintValue("PaperLength", std::to_string(out.PaperLength));
  cli::PrintValue("paper_type", std::to_string(out.paper_type));
  char attrib[16];
  std::snprintf(attrib, sizeof attrib, "0x%X", out.attrib);
  cli::PrintValue("attrib", attrib);
  cli::PrintValue("feeding", std::to_string(out.feeding));
  cli::PrintValue("margin", std::to_string(Lres_GetPageMargin(*res, DEFAULT_PAGE_MARGIN)));
  cli::PrintValue("rotate_90", Lib_IsNeedRotate(out.feeding, static_cast<SHORT>(*orientation), *nup) ? "1" : "0");
  if (*nup >= 2) cli::PrintValue("nup_scale", std::to_string(nupScale));
  return cli::kOk;
}

}  // namespace

QUORLEN_COMMAND(paper, {"paper", "the pixel geometry of a printer's paper",
                        {{nullptr,
                          "PAPER --printer NAME [--res 600|1200] [--orientation 1|2] [--nup N]\n"
                          "        [--width W --length L] [--scale PERMILLE]",
                          "PAPER: a paper code or name; W and L in 0.1 mm",
                          {{"printer", true}, {"res", true}, {"orientation", true}, {"nup", true}, {"width", true},
                           {"length", true}, {"scale", true}},
                          CmdPaper}}});
