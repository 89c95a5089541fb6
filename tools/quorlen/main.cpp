// quorlen: the command over the driver set's libraries.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"

namespace {

constexpr const char* kHelp =
    "quorlen COMMAND ...\n"
    "  paths                               folders of every path kind and the state root\n"
    "  printer data PRINTER [NAME]         printer data, all values or one\n"
    "  printer data PRINTER NAME --set VALUE --type dword|qword|sz|binary\n"
    "  printer data PRINTER NAME --delete\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "help") {
    std::fputs(kHelp, args.empty() ? stderr : stdout);
    return args.empty() ? cli::kUsage : cli::kOk;
  }
  std::string command = args[0];
  args.erase(args.begin());
  if (command == "paths") return CmdPaths(args);
  if (command == "printer") return CmdPrinter(args);
  std::fputs(kHelp, stderr);
  return cli::kUsage;
}
