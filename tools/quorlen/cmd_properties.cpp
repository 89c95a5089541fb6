// quorlen document properties / quorlen printer properties: the settings
// sheets of the interface library, in a window where a display is, else
// headless; a script of actions plays the person.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <plat/state.h>
#include <plat/ui.h>
#include <settings/devmode.h>
#include <win/winddiui.h>
#include <win/winspool.h>

#include "cli.h"
#include "setui_library.h"

namespace {

namespace ui = plat::ui;

using DocumentPropertiesFn = LONG (*)(void*, HANDLE, LPWSTR, DEVMODEW*, DEVMODEW*, DWORD);
using PrinterPropertiesFn = BOOL (*)(void*, HANDLE);

constexpr LONG kOk = 1;

bool Ends(const std::vector<ui::Action>& script) {
  for (const ui::Action& a : script) {
    if (a.kind == ui::ActionKind::kOk || a.kind == ui::ActionKind::kCancel || a.kind == ui::ActionKind::kClose) {
      return true;
    }
  }
  return false;
}

// The person of a run: the script's actions (a script of settings alone
// ends with OK), or none headless, which cancels at once. A script always
// runs headless. The reason when the script cannot be read.
std::optional<std::string> Prepare(const cli::Args& args) {
  ui::ForgetScript();
  std::vector<ui::Action> actions;
  if (auto path = args.Option("--script")) {
    std::string reason;
    auto bytes = cli::ReadFileBytes(*path, 1 << 20, &reason);
    if (!bytes) return reason;
    std::string error;
    auto parsed = ui::ParseScript(std::string(bytes->begin(), bytes->end()), &error);
    if (!parsed) return "\"" + *path + "\" " + error;
    actions = std::move(*parsed);
    if (!Ends(actions)) actions.push_back(ui::Ok());
    setenv("QUORLEN_UI", "headless", 1);
  }
  if (ui::Chosen() == ui::Backend::kHeadless) ui::Script(std::move(actions));
  return std::nullopt;
}

// With --dump the sheet is traced into a file of the run; the last picture
// of the sheet is printed afterwards.
struct Dump {
  std::string path;
  explicit Dump(bool wanted) {
    if (!wanted) return;
    path = plat::StateRoot() + "/properties-dump-" + std::to_string(getpid()) + ".txt";
    std::remove(path.c_str());
    setenv("QUORLEN_UI_TRACE", path.c_str(), 1);
  }
  ~Dump() {
    if (path.empty()) return;
    std::ifstream in(path);
    std::string line, block, last;
    auto keep = [&] {
      if (block.find("sheet.") != std::string::npos) last = block;
      block.clear();
    };
    while (std::getline(in, line)) {
      if (line.rfind("--- window ", 0) == 0) {
        keep();
      } else {
        block += line + "\n";
      }
    }
    keep();
    std::fputs(last.c_str(), stdout);
    std::remove(path.c_str());
  }
};

// The actions the sheet could not do, one line each; true when there were any.
bool ReportFailures() {
  bool any = false;
  for (const std::string& f : ui::Failures()) {
    if (f == "the script ran out while a loop waited") continue;  // a plain cancel
    cli::Refuse("script: " + f);
    any = true;
  }
  return any;
}

int CmdDocumentProperties(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one printer name is needed");
  std::vector<ULONGLONG> input;
  DEVMODEW* in;
  if (auto reason = cli::ReadDevmodeOption(args, &input, &in)) return cli::Refuse(*reason);
  if (auto reason = Prepare(args)) return cli::Refuse(*reason);

  std::u16string name = cli::Wide(args.positional[0]);
  cli::OpenedPrinter printer(name);
  if (!printer.h) return cli::Refuse("no printer \"" + args.positional[0] + "\"");
  cli::Setui setui;
  std::string reason;
  auto properties = setui.Export<DocumentPropertiesFn>("DrvDocumentProperties", &reason);
  if (!properties) return cli::Refuse(reason);

  alignas(8) DriverDevmode out{};
  LONG rc;
  {
    Dump dump(args.Flag("--dump"));
    rc = properties(nullptr, printer.h, name.data(), &out.dm, in, DM_PROMPT | DM_COPY | (in ? DM_MODIFY : 0));
  }
  if (ReportFailures()) return cli::kRefused;
  if (rc < 0) return cli::Refuse("the document sheet could not be shown");
  if (rc != kOk) return cli::kRefused;  // cancelled
  if (auto output = args.Option("--output")) {
    if (auto error = cli::WriteOutput(*output, &out, sizeof out)) return cli::Refuse(*error);
  }
  return cli::kOk;
}

int CmdPrinterProperties(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one printer name is needed");
  if (auto reason = Prepare(args)) return cli::Refuse(*reason);
  std::u16string name = cli::Wide(args.positional[0]);
  cli::OpenedPrinter printer(name);
  if (!printer.h) return cli::Refuse("no printer \"" + args.positional[0] + "\"");
  cli::Setui setui;
  std::string reason;
  auto properties = setui.Export<PrinterPropertiesFn>("PrinterProperties", &reason);
  if (!properties) return cli::Refuse(reason);
  BOOL ok;
  {
    Dump dump(args.Flag("--dump"));
    ok = properties(nullptr, printer.h);
  }
  if (ReportFailures()) return cli::kRefused;
  return ok ? cli::kOk : cli::kRefused;
}

}  // namespace

QUORLEN_COMMAND(document_properties,
                {"document", "document settings",
                 {{"properties", "PRINTER [--devmode IN] [--output OUT] [--script FILE] [--dump]",
                   "the document settings sheet (a window where a display is, else headless); exit 0 OK, 1 cancelled",
                   {{"devmode", true}, {"output", true}, {"script", true}, {"dump", false}},
                   CmdDocumentProperties}}});

QUORLEN_COMMAND(printer_properties,
                {"printer", "",
                 {{"properties", "PRINTER [--script FILE] [--dump]",
                   "the printer settings sheet (a window where a display is, else headless); exit 0 OK, 1 cancelled",
                   {{"script", true}, {"dump", false}}, CmdPrinterProperties}}});
