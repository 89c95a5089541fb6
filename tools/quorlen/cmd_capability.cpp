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

// Reports what a printer says it can do, from answers kept in its printer data. Both commands open
// the printer through OpenNamed into a Printer, whose destructor closes the handle on each way
// out, and both end in Show. The query command first asks the device, so the listing that follows
// is read after that exchange; the show command reads only what is already stored. Show prints the
// raw number lists, then builds the paper, media and tray lists from stored text and runs each
// through its capability call before printing it.
struct Printer {
  HANDLE h = nullptr;
  ~Printer() { if (h) ClosePrinter(h); }
};

// Joins the answers of one kind with single spaces, so 1, 2 and 9 become "1 2 9". A count left at
// 0 gives an empty string.
std::string Numbers(HANDLE printer, int kind) {
  std::vector<int> numbers(CAP_MAX_NUMBERS);
  int count = 0;
  Cap_GetCapability(printer, numbers.data(), CAP_MAX_NUMBERS, &count, kind);
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? " " : "") + std::to_string(numbers[i]);
  return out;
}

// An id without a string in the table is printed as its decimal number, so the entry still shows
// something.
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

  // One text buffer serves all three lists in turn, so each list must be filled from it before the
  // next read. The reads take the size in bytes, hence MAX_LIST_TEXT * 2 for two-byte characters.
  std::vector<WCHAR> text(MAX_LIST_TEXT, 0);
  // GetPaperCapability is given no count, so the array is zeroed first: elements past the filled
  // ones hold zeros and not leftover stack data. The media and tray arrays follow the same
  // pattern.
  PaperEntry papers[MAX_PAPER_LIST + 1] = {};
  MISC_GetPrinterDataString(printer, u"DriverPaperFormat", text.data(), MAX_LIST_TEXT * 2);
  // The count is taken before the capability call, so that call does not shorten the listing; what
  // it changes in an entry shows in the printed fields.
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

// The printer named by the one positional argument, or the exit code.
int OpenNamed(const cli::Args& args, Printer* p) {
  // Callers test the result as a condition, so 0 has to mean that the printer is open.
  if (args.positional.size() != 1) return args.Usage("one printer name is needed");
  std::u16string w = cli::Wide(args.positional[0]);
  if (!OpenPrinterW(w.c_str(), &p->h, nullptr)) return cli::Refuse("no printer \"" + args.positional[0] + "\"");
  return 0;
}

int CmdShow(const cli::Args& args) {
  Printer p;
  if (int rc = OpenNamed(args, &p)) return rc;
  return Show(p.h);
}

int CmdQuery(const cli::Args& args) {
  Printer p;
  if (int rc = OpenNamed(args, &p)) return rc;
  if (args.Flag("--force")) {
    // Forget the last success so that the hour rule lets the query run.
    DeletePrinterDataW(p.h, u"QueryCapDone");
  }
  std::u16string w = cli::Wide(args.positional[0]);
  // The query goes by name; the handle opened above serves the deletion and then Show.
  if (!Cap_QueryCapability(w.c_str())) return cli::Refuse("the printer did not answer the capability query");
  return Show(p.h);
}

}  // namespace

QUORLEN_COMMAND(capability, {"capability", "what the printer says it has",
                             {{"query", "PRINTER [--force]",
                               "ask the printer what it has (--force: even within the hour)", {{"force", false}},
                               CmdQuery},
                              {"show", "PRINTER", "stored answers and the narrowed paper, media and tray lists", {},
                               CmdShow}}});
