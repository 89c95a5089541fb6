// quorlen port ...: the spooler's ports, the printers on them, removal of
// ports that no printer uses.
#include <string>
#include <vector>

#include <install/install.h>

#include "cli.h"

namespace {

constexpr const char* kPortUsage = "quorlen port list | remove NAME";

int CmdList(const std::vector<std::string>& argv) {
  if (!argv.empty()) return cli::Usage(kPortUsage);
  for (const auto& p : install::ListPorts()) {
    std::string line = cli::Narrow(p.monitor);
    if (!p.uri.empty()) line += ", " + p.uri;
    if (p.printers.empty()) {
      line += ", unused";
    } else {
      line += ", used by";
      for (size_t i = 0; i < p.printers.size(); ++i) line += (i ? ", \"" : " \"") + cli::Narrow(p.printers[i]) + "\"";
    }
    cli::PrintValue(cli::Narrow(p.name), line);
  }
  return cli::kOk;
}

int CmdRemove(const std::vector<std::string>& argv) {
  if (argv.size() != 1) return cli::Usage(kPortUsage);
  std::string error;
  if (install::RemovePort(cli::Wide(argv[0]), &error) != install::Status::kOk) return cli::Refuse(error);
  cli::PrintValue("removed", argv[0]);
  return cli::kOk;
}

int CmdPort(const std::vector<std::string>& args) {
  if (args.empty()) return cli::Usage(kPortUsage);
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "list") return CmdList(rest);
  if (args[0] == "remove") return CmdRemove(rest);
  return cli::Usage(kPortUsage);
}

}  // namespace

QUORLEN_COMMAND(port,
                "  port list                           the ports, their device URIs and printers\n"
                "  port remove NAME                    remove a port that no printer uses\n",
                CmdPort);
