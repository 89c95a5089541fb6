// quorlen capability ...: the device capability query of a printer, its
// stored answers and the paper, media and tray lists narrowed by them.
#include <string>
#include <vector>

#include <capability/capability.h>
#include <settings/config.h>
#include <support/misc.h>
#include <win/winspool.h>

#include "cli.h"

namespace {

constexpr const char* kUsage = "quorlen capability query PRINTER [--force] | quorlen capability show PRINTER";

struct Printer {
  HANDLE h = nullptr;
  ~Printer() { if (h) ClosePrinter(h); }
};

std::string Numbers(HANDLE printer, int kind) {
  std::vector<int> numbers(CAP_MAX_NUMBERS);
  int count = 0;
  Cap_GetCapability(printer, numbers.data(), CAP_MAX_NUMBERS, &count, kind);
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? " " : "") + std::to_string(numbers[i]);
  return out;
}

std::string Name(LONG id) {
  LPCWSTR s = SET_GetTableString(id);
  return s ? cli::Narrow(s) : std::to_string(id);
}

int Show(HANDLE printer) {
  for (int kind : {CAP_KIND_PAPER, CAP_KIND_MEDIATYPE, CAP_KIND_TRAY, CAP_KIND_ACCESSORY, CAP_KIND_FEATURE,
                   CAP_KIND_PPM}) {
    cli::PrintValue(cli::Narrow(Cap_KindName(kind)), Numbers(printer, kind));
  }
  char word[16];
  std::snprintf(word, sizeof word, "0x%x", GetFeatureCapability(printer));
  cli::PrintValue("capability", word);
  DWORD done = MISC_GetPrinterDataDWORD(printer, u"QueryCapDone", 0);
  cli::PrintValue("QueryCapDone", std::to_string(done));

  std::vector<WCHAR> text(MAX_LIST_TEXT, 0);
  PaperEntry papers[MAX_PAPER_LIST + 1] = {};
  MISC_GetPrinterDataString(printer, u"DriverPaperFormat", text.data(), MAX_LIST_TEXT * 2);
  int n = MISC_FillPaperFromINF(text.data(), papers, g_PaperList);
  GetPaperCapability(printer, papers);
  for (int i = 0; i < n; ++i) {
    cli::PrintValue("paper." + std::to_string(i),
                    std::to_string(papers[i].PaperCode) + " " + Name(papers[i].NameId) + " code " +
                        std::to_string(papers[i].paper_type) + " status " + std::to_string(papers[i].status));
  }
  ItemEntry media[MAX_MEDIA_LIST + 1] = {};
  MISC_GetPrinterDataString(printer, u"DriverMediaType", text.data(), MAX_LIST_TEXT * 2);
  n = FillMediatypeFromINF(text.data(), media);
  GetMediaCapability(printer, media);
  for (int i = 0; i < n; ++i) {
    cli::PrintValue("media." + std::to_string(i),
                    std::to_string(media[i].Code) + " " + Name(media[i].NameId) + " code " +
                        std::to_string(media[i].PrinterCode) + " status " + std::to_string(media[i].status));
  }
  ItemEntry trays[MAX_TRAY_LIST + 1] = {};
  MISC_GetPrinterDataString(printer, u"DriverPaperTray", text.data(), MAX_LIST_TEXT * 2);
  n = FillTrayFromINF(text.data(), trays);
  GetTrayCapability(printer, trays);
  for (int i = 0; i < n; ++i) {
    cli::PrintValue("tray." + std::to_string(i),
                    std::to_string(trays[i].Code) + " " + Name(trays[i].NameId) + " code " +
                        std::to_string(trays[i].PrinterCode) + " status " + std::to_string(trays[i].status));
  }
  return cli::kOk;
}

int CmdCapability(const std::vector<std::string>& argv) {
  if (argv.empty()) return cli::Usage(kUsage);
  std::vector<std::string> rest(argv.begin() + 1, argv.end());
  auto args = cli::Parse(rest, {}, {"--force"});
  if (!args || args->positional.size() != 1) return cli::Usage(kUsage);
  const std::string& name = args->positional[0];
  std::u16string w = cli::Wide(name);
  Printer p;
  if (!OpenPrinterW(w.c_str(), &p.h, nullptr)) return cli::Refuse("no printer \"" + name + "\"");

  if (argv[0] == "show") {
    if (args->Flag("--force")) return cli::Usage(kUsage);
    return Show(p.h);
  }
  if (argv[0] != "query") return cli::Usage(kUsage);
  if (args->Flag("--force")) {
    // Forget the last success so that the hour rule lets the query run.
    DeletePrinterDataW(p.h, u"QueryCapDone");
  }
  if (!Cap_QueryCapability(w.c_str())) return cli::Refuse("the printer did not answer the capability query");
  return Show(p.h);
}

}  // namespace

QUORLEN_COMMAND(capability,
                "  capability query PRINTER [--force]  ask the printer what it has (--force: even within the hour)\n"
                "  capability show PRINTER             stored answers and the narrowed paper, media, tray lists\n",
                CmdCapability);
