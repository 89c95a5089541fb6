// Shared pieces of the quorlen subcommands: the command table, option
// parsing (getopt_long), output and exit codes.
//
// Exit codes, the same for every subcommand: 0 success; 1 a refused input
// (no such printer, an unreadable file, a store that cannot be written),
// with one line on standard error; 2 a usage error (an unknown command or
// option, a missing argument, an option value outside its rule).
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

// One long option of a verb. `value` options take an argument, as
// "--name value" or "--name=value"; the others are flags. A short name
// (0 for none) is for the few letters users of printing commands expect.
struct Opt {
  const char* name;  // without the leading "--"
  bool value;
  char shortName = 0;
};

struct Verb;

// The parsed arguments of one verb.
struct Args {
  const Verb* verb = nullptr;
  std::string path;  // "quorlen devmode set", for messages
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // "--name" -> value ("" for flags), in order

  // The last value given for the option (options may repeat).
  std::optional<std::string> Option(std::string_view name) const;
  // Every value given for a repeatable option, in order.
  std::vector<std::string> All(std::string_view name) const;
  bool Flag(std::string_view name) const { return Option(name).has_value(); }

  // A usage error: the reason (if any) and the verb's usage on standard
  // error; returns kUsage.
  int Usage(std::string_view reason = {}) const;
};

using VerbFn = int (*)(const Args& args);

// One verb of a command ("devmode default"), or the command itself when its
// name is null.
struct Verb {
  const char* name;
  const char* usage;    // arguments after the verb: "IN --output OUT"
  const char* summary;  // one line for the help
  std::vector<Opt> options;
  VerbFn run;
};

struct Command {
  const char* name;
  const char* summary;
  std::vector<Verb> verbs;
};

// Subcommands register themselves, one file each (cmd_*.cpp):
//   QUORLEN_COMMAND(paths, {"paths", "folders of the state root", {{nullptr, "", "...", {}, CmdPaths}}});
// A file may add verbs to a command of another file: it registers the
// command's name with its verbs (and an empty summary).
std::vector<Command>& Commands();

struct Register {
  explicit Register(Command c);
};

// Runs the command line: finds the command and verb, parses its options,
// answers -h/--help and --version at every level.
int Main(int argc, char** argv);

// A refused input: "quorlen: reason" on standard error; returns kRefused.
int Refuse(std::string_view reason);

void PrintValue(std::string_view name, std::string_view value);

// The whole regular file, or nothing (with the reason) when it cannot be
// read, is not a regular file or is larger than max.
std::optional<std::vector<BYTE>> ReadFileBytes(const std::string& path, size_t max, std::string* reason = nullptr);

// Writes an output file whole or not at all: a regular file (or a new name)
// is written under a temporary name beside it and renamed over it once every
// byte is on disk; a device or pipe is written directly. Every write and the
// close are checked. Empty on success, else the reason.
std::optional<std::string> WriteOutput(const std::string& path, const void* data, size_t size);
// The same with the bytes of another file.
std::optional<std::string> CopyToOutput(const std::string& from, const std::string& path);

// Parses a whole decimal number in [lo, hi].
std::optional<long> Number(std::string_view text, long lo, long hi);

// Why a picture is refused, from an iBitmap_CheckPicture code: "is not a
// picture (...)", "is too large (...)", ...
std::string PictureReason(int code);

std::u16string Wide(std::string_view utf8);
std::string Narrow(std::u16string_view wide);

}  // namespace cli

#define QUORLEN_COMMAND(ident, ...) static const cli::Register quorlen_command_##ident(cli::Command __VA_ARGS__)
