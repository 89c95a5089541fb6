// quorlen port ...: the spooler's ports, the printers on them, removal of
// ports that no printer uses.
#include <string>
#include <vector>

#include <install/install.h>

#include "cli.h"

namespace {

// Lists the spooler's ports with their monitor, URI and printers, and removes a port by name. Both
// handlers leave the work to the install library and only shape its results; whether a port may be
// removed is decided by install::RemovePort, whose error text becomes the refusal.
int CmdList(const cli::Args& args) {
  if (!args.positional.empty()) return args.Usage("no arguments are taken");
  for (const auto& p : install::ListPorts()) {
    std::string line = cli::Narrow(p.monitor);
    if (!p.uri.empty()) line += ", " + p.uri;
    if (p.printers.empty()) {
      line += ", unused";
    } else {
      line += ", used by";
      // The separator depends on the index, so two printers read: used by "A", "B".
      for (size_t i = 0; i < p.printers.size(); ++i) line += (i ? ", \"" : " \"") + cli::Narrow(p.printers[i]) + "\"";
    }
    cli::PrintValue(cli::Narrow(p.name), line);
  }
  return cli::kOk;
}

int CmdRemove(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one port name is needed");
  const auto& argv = args.positional;
  std::string error;
  if (install::RemovePort(cli::Wide(argv[0]), &error) != install::Status::kOk) return cli::Refuse(error);
  cli::PrintValue("removed", argv[0]);
  return cli::kOk;
}

}  // namespace

QUORLEN_COMMAND(port, {"port", "the spooler's ports",
                       {{"list", "", "the ports, their device URIs and printers", {}, CmdList},
                        {"remove", "NAME", "remove a port that no printer uses", {}, CmdRemove}}});
