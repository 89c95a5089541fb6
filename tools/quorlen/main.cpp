// quorlen: the command over the driver set's libraries.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <plat/state.h>

#include "cli.h"

namespace {

void Help(FILE* out) {
  std::fputs("quorlen COMMAND ...\n", out);
  auto commands = cli::Commands();
  std::sort(commands.begin(), commands.end(),
            [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const auto& c : commands) std::fputs(c.help, out);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    Help(stderr);
    return cli::kUsage;
  }
  if (args[0] == "--help" || args[0] == "help") {
    Help(stdout);
    return cli::kOk;
  }
  for (const auto& c : cli::Commands()) {
    if (args[0] != c.name) continue;
    int rc = c.run(std::vector<std::string>(args.begin() + 1, args.end()));
    // A store that failed under a command that went on (an empty list, say)
    // makes its result a refusal.
    if (rc == cli::kOk && !plat::StoreProblem().empty()) return cli::Refuse("");
    return rc;
  }
  Help(stderr);
  return cli::kUsage;
}
