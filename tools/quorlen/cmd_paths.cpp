// quorlen paths: where the driver set keeps its files.
#include <plat/state.h>
#include <support/misc.h>

#include "cli.h"

namespace {

// Prints the state root, the spooler store and one folder for each path kind in a fixed table. A
// folder that cannot be obtained does not stop the listing: it is shown as unavailable, its name
// is collected, and the command refuses at the end with all such names in one message.
int CmdPaths(const cli::Args& args) {
  if (!args.positional.empty()) return args.Usage("no arguments are taken");
  static const struct {
    const char* name;
    DWORD kind;
  } kKinds[] = {
      {"shared_documents", PATH_SHARED_DOCS}, {"windows_temp", PATH_WINDOWS_TEMP},
      {"system", PATH_SYSTEM},                {"windows", PATH_WINDOWS},
      {"current", PATH_CURRENT},              {"driver", PATH_DRIVER},
      {"temp", PATH_TEMP},
  };
  cli::PrintValue("state_root", plat::StateRoot());
  cli::PrintValue("store", plat::StateRoot() + "spooler.db");
  std::string unavailable;
  for (const auto& k : kKinds) {
    WCHAR path[MAX_PATH];
    if (MISC_GetPathName(path, MAX_PATH, k.kind | PATH_DIRECTORY)) {
      cli::PrintValue(k.name, cli::Narrow(path));
    } else {
      cli::PrintValue(k.name, "(unavailable)");
      unavailable += unavailable.empty() ? k.name : std::string(", ") + k.name;
    }
  }
  WCHAR docs[MAX_PATH];
  if (MISC_GetPathName(docs, MAX_PATH, PATH_SHARED_DOCS | PATH_DIRECTORY)) {
    // File names are appended with no separator, so the folder text has to end in one already.
    cli::PrintValue("exchange_ini", cli::Narrow(docs) + cli::Narrow(EXCHANGE_INI_NAME));
    cli::PrintValue("status_ini", cli::Narrow(docs) + "StatusMonitorV3.ini");
    cli::PrintValue("trace_log", cli::Narrow(docs) + "GDI_Driver.log");
  }
  // Checked last, so that the folders which do work are printed in either case.
  if (!unavailable.empty()) {
    return cli::Refuse("these folders cannot be made below the state root " + plat::StateRoot() + ": " + unavailable);
  }
  return cli::kOk;
}

}  // namespace

QUORLEN_COMMAND(paths, {"paths", "where the driver set keeps its files",
                        {{nullptr, "", "folders of every path kind and the state root", {}, CmdPaths}}});
