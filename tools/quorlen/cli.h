// Shared pieces of the quorlen subcommands: arguments, output, exit codes.
// Exit 0 on success, 1 on a refused input (one line on standard error), 2 on
// a usage error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <win/windef.h>

namespace cli {

inline constexpr int kOk = 0;
inline constexpr int kRefused = 1;
inline constexpr int kUsage = 2;

// Positional arguments and --options of one subcommand.
struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // "--name" -> value ("" for flags)

  std::optional<std::string> Option(std::string_view name) const;
  bool Flag(std::string_view name) const { return Option(name).has_value(); }
};

// Splits argv; options listed in withValue take the next argument.
std::optional<Args> Parse(const std::vector<std::string>& argv,
                          const std::vector<std::string_view>& withValue,
                          const std::vector<std::string_view>& flags);

int Usage(std::string_view text);
int Refuse(std::string_view reason);

void PrintValue(std::string_view name, std::string_view value);

// The whole file, or nothing when it cannot be read or is larger than max.
std::optional<std::vector<BYTE>> ReadFileBytes(const std::string& path, size_t max);

// Why a picture is refused, from an iBitmap_CheckPicture code: "is not a
// picture (...)", "is too large (...)", ...
std::string PictureReason(int code);

std::u16string Wide(std::string_view utf8);
std::string Narrow(std::u16string_view wide);

}  // namespace cli

// Subcommands register themselves, one file each (cmd_*.cpp):
//   QUORLEN_COMMAND(paths, "paths  folders of every path kind", CmdPaths);
namespace cli {

using CommandFn = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* help;  // lines shown by `quorlen help`
  CommandFn run;
};

std::vector<Command>& Commands();

struct Register {
  Register(const char* name, const char* help, CommandFn run) { Commands().push_back({name, help, run}); }
};

}  // namespace cli

#define QUORLEN_COMMAND(name, help, fn) \
  static const cli::Register quorlen_command_##name(#name, help, fn)
