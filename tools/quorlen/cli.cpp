// The quorlen command line: command table, getopt_long parsing, help and
// version at every level, output files written whole or not at all.
#include "cli.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <fstream>

#include <plat/codepage.h>
#include <plat/store.h>
#include <support/bitmap.h>

#ifndef QUORLEN_VERSION
// Stands in only when the build defines no version of its own; PrintVersion joins it into its
// format, so it has to be a string literal.
#define QUORLEN_VERSION "0.1"
#endif

namespace cli {

namespace {

void PrintVersion() { std::printf("quorlen %s\n", QUORLEN_VERSION); }

void PrintVerbLine(FILE* out, const std::string& prefix, const Verb& v) {
  // A verb with a null name is the command itself, so only the prefix is shown. With prefix
  // "quorlen devmode", verb "show" and usage "FILE" the line reads "quorlen devmode show FILE".
  std::string line = prefix + (v.name ? std::string(" ") + v.name : "");
  if (*v.usage) line += std::string(" ") + v.usage;
  std::fprintf(out, "  %s\n      %s\n", line.c_str(), v.summary);
}

void CommandHelp(FILE* out, const Command& c) {
  std::fprintf(out, "quorlen %s: %s\n\n", c.name, c.summary);
  for (const auto& v : c.verbs) PrintVerbLine(out, std::string("quorlen ") + c.name, v);
  std::fputs("\nEvery command also takes -h/--help and --version.\n", out);
}

void TopHelp(FILE* out) {
  std::fputs("usage: quorlen COMMAND [ARGS...]\n\ncommands:\n", out);
  // A copy, because plain auto drops the reference Commands() returns: sorting it leaves the
  // shared table in registration order.
  auto commands = Commands();
  std::sort(commands.begin(), commands.end(),
            [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const auto& c : commands) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
  std::fputs("\n'quorlen COMMAND --help' shows a command's verbs and options.\n", out);
}

void VerbHelp(FILE* out, const Args& a) {
  const Verb& v = *a.verb;
  std::fprintf(out, "usage: %s%s%s\n  %s\n", a.path.c_str(), *v.usage ? " " : "", v.usage, v.summary);
  if (!v.options.empty()) {
    std::fputs("options:\n", out);
    for (const auto& o : v.options) {
      // An option with a short letter lists both forms, so {"option", true, 'o'} prints as "-o,
      // --option VALUE".
      std::string name = o.shortName ? std::string("-") + o.shortName + ", --" + o.name : std::string("--") + o.name;
      std::fprintf(out, "  %s%s\n", name.c_str(), o.value ? " VALUE" : "");
    }
  }
}

int UnknownCommand(const std::string& where, const std::string& word) {
  std::fprintf(stderr, "%s: unknown command \"%s\" (try '%s --help')\n", where.c_str(), word.c_str(), where.c_str());
  return kUsage;
}

// The bare word "help" counts too. Main asks this before it looks up a command or verb name, so
// one named "help" could not be reached.
bool IsHelp(std::string_view s) { return s == "-h" || s == "--help" || s == "help"; }

// A store that failed under a verb that went on (an empty list, say) makes
// its result a refusal.
int Finish(int rc) {
  // Only a success is turned round; other codes pass unchanged because their message is already
  // out. The empty reason is never printed here, since Refuse puts the store's problem in its
  // place.
  if (rc == kOk && !plat::StoreProblem().empty()) return Refuse("");
  return rc;
}

// Parses the verb's options with getopt_long; the arguments keep their
// order, options may follow positional ones, "--" ends the options.
int RunVerb(const Verb& verb, std::string path, std::vector<std::string> words) {
  Args a;
  a.verb = &verb;
  a.path = std::move(path);

  std::vector<option> table;
  std::string shorts = ":h";  // ':' first: a missing value is told apart from an unknown option
  for (const auto& o : verb.options) {
    // getopt_long returns the last member: the short letter, or 0x100, which lies above every
    // letter. Long-only options all share 0x100, so they are told apart by their index in the
    // table.
    table.push_back({o.name, o.value ? required_argument : no_argument, nullptr, o.shortName ? o.shortName : 0x100});
    // A colon after the letter marks a value, so one option 'o' with a value gives ":ho:".
    if (o.shortName) shorts += std::string(1, o.shortName) + (o.value ? ":" : "");
  }
  // These rows follow the verb's own, so that an index below verb.options.size() is also the index
  // into verb.options.
  table.push_back({"help", no_argument, nullptr, 'h'});
  table.push_back({"version", no_argument, nullptr, 0x101});
  // getopt_long has no count to go by; the row of zeros ends the table.
  table.push_back({nullptr, 0, nullptr, 0});

  // getopt_long wants writable pointers and moves them about to bring the options forward. The
  // characters stay in words and argv0, which must not change while argv is in use.
  std::vector<char*> argv;
  std::string argv0 = a.path;
  argv.push_back(argv0.data());
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size()) - 1;

  optind = 0;  // glibc: start afresh
  // Silences getopt's own messages, so that the errors come from Usage below with the full command
  // path.
  opterr = 0;
  for (;;) {
    // Only a long option sets it; after a short one it stays -1 and the letter has to be searched
    // for.
    int index = -1;
    int c = getopt_long(argc, argv.data(), shorts.c_str(), table.data(), &index);
    if (c == -1) break;
    // Answered as soon as it is met: what follows is not parsed and the verb does not run, while
    // an error in an earlier word has already returned.
    if (c == 'h') {
      VerbHelp(stdout, a);
      return kOk;
    }
    if (c == 0x101) {
      PrintVersion();
      return kOk;
    }
    if (c == '?' || c == ':') {
      std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
      // An unknown short letter is named by itself from optopt, because it may stand in a group
      // such as "-xy"; an unknown long option keeps the word as typed.
      if (c == '?' && optopt && word.rfind("--", 0) != 0) word = std::string("-") + static_cast<char>(optopt);
      // Drops an attached value, so "--foo=1" is reported as "--foo".
      word = word.substr(0, word.find('='));
      return a.Usage(c == ':' ? "option \"" + word + "\" needs a value" : "unknown option \"" + word + "\"");
    }
    const Opt* o = nullptr;
    if (index >= 0 && index < static_cast<int>(verb.options.size())) {
      o = &verb.options[static_cast<size_t>(index)];
    } else {
      for (const auto& cand : verb.options) {
        if (cand.shortName == c) o = &cand;
      }
    }
    if (!o) return a.Usage("unknown option");
    // Stored under the full long name however it was typed: "-o A=1" and "--option=A=1" both
    // become "--option" with "A=1", and a verb needs to look up one name only.
    a.options.emplace_back(std::string("--") + o->name, o->value && optarg ? optarg : "");
  }
  // By now getopt_long has moved the other arguments behind the options, so they run from optind
  // to the end.
  for (int i = optind; i < argc; ++i) a.positional.emplace_back(argv[static_cast<size_t>(i)]);
  return Finish(verb.run(a));
}

}  // namespace

// The name carries its dashes, as RunVerb stores it. The scan goes on to the end so that a later
// value replaces an earlier one: "--size 1 --size 2" gives "2". No value at all means the option
// was absent, which differs from an empty one.
std::optional<std::string> Args::Option(std::string_view name) const {
  std::optional<std::string> found;
  for (const auto& [n, v] : options) {
    if (n == name) found = v;
  }
  return found;
}

std::vector<std::string> Args::All(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [n, v] : options) {
    if (n == name) values.push_back(v);
  }
  return values;
}

int Args::Usage(std::string_view reason) const {
  if (!reason.empty()) {
    // A string_view need not end in a zero byte, so its length is passed along with the pointer.
    std::fprintf(stderr, "%s: %.*s\n", path.c_str(), static_cast<int>(reason.size()), reason.data());
  }
  if (verb) std::fprintf(stderr, "usage: %s%s%s\n", path.c_str(), *verb->usage ? " " : "", verb->usage);
  return kUsage;
}

// The table is created at the first call. Register objects in several files call this during
// static initialization, whose order across files is not fixed, so a plain global might not be
// constructed yet.
std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

Register::Register(Command c) {
  for (Command& known : Commands()) {
    if (std::strcmp(known.name, c.name) != 0) continue;
    // The command's own verbs come first, whichever file registered first.
    bool own = !*known.summary;
    // An empty summary means that only added verbs have arrived so far. If an add-on brings x
    // before the owner brings a and b, the owner's go in front and the result is a, b, x; in the
    // other order x is appended, with the same result.
    if (own) known.summary = c.summary;
    known.verbs.insert(own ? known.verbs.begin() : known.verbs.end(), std::make_move_iterator(c.verbs.begin()),
                       std::make_move_iterator(c.verbs.end()));
    return;
  }
  Commands().push_back(std::move(c));
}

int Main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  // The same help is an error when nothing was typed (standard error, kUsage) and a success when
  // asked for (standard output, kOk). The command level below keeps to this as well.
  if (words.empty()) {
    TopHelp(stderr);
    return kUsage;
  }
  if (IsHelp(words[0])) {
    TopHelp(stdout);
    return kOk;
  }
  if (words[0] == "--version") {
    PrintVersion();
    return kOk;
  }
  const Command* command = nullptr;
  for (const auto& c : Commands()) {
    // At most one entry can match, because Register merges equal names.
    if (words[0] == c.name) command = &c;
  }
  if (!command) return UnknownCommand("quorlen", words[0]);
  std::string path = std::string("quorlen ") + command->name;
  words.erase(words.begin());

  // A command without verbs parses its own arguments.
  if (command->verbs.size() == 1 && !command->verbs[0].name) return RunVerb(command->verbs[0], path, words);

  if (words.empty()) {
    CommandHelp(stderr, *command);
    return kUsage;
  }
  if (IsHelp(words[0])) {
    CommandHelp(stdout, *command);
    return kOk;
  }
  if (words[0] == "--version") {
    PrintVersion();
    return kOk;
  }
  for (const auto& v : command->verbs) {
    // The null test must come first: comparing a std::string with a null pointer is undefined.
    if (v.name && words[0] == v.name) {
      words.erase(words.begin());
      // The longer path, such as "quorlen devmode set", becomes the prefix of the verb's messages.
      return RunVerb(v, path + " " + v.name, words);
    }
  }
  return UnknownCommand(path, words[0]);
}

int Refuse(std::string_view reason) {
  // A store that cannot be used is the reason behind any refusal it causes
  // ("no printer", ...): that is what the user must hear.
  std::string store = plat::StoreProblem();
  // reason now points into the local store string, which therefore has to live until the line is
  // printed.
  if (!store.empty()) reason = store;
  std::fprintf(stderr, "quorlen: %.*s\n", static_cast<int>(reason.size()), reason.data());
  return kRefused;
}

void PrintValue(std::string_view name, std::string_view value) {
  std::printf("%.*s = %.*s\n", static_cast<int>(name.size()), name.data(),
              static_cast<int>(value.size()), value.data());
}

std::optional<std::vector<BYTE>> ReadFileBytes(const std::string& path, size_t max, std::string* reason) {
  auto fail = [&](const std::string& why) -> std::optional<std::vector<BYTE>> {
    if (reason) *reason = "\"" + path + "\" " + why;
    return std::nullopt;
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::string("cannot be read: ") + std::strerror(errno));
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file");
  }
  // Refuses an oversized file before reading it. A file of exactly max bytes passes.
  if (static_cast<unsigned long long>(st.st_size) > max) {
    ::close(fd);
    return fail("is larger than " + std::to_string(max) + " bytes");
  }
  std::vector<BYTE> bytes;
  BYTE buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupted the read before any data arrived, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before close, which may overwrite errno.
      int e = errno;
      ::close(fd);
      return fail(std::string("cannot be read: ") + std::strerror(e));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
    // Tested again on the bytes really read, because the file may have grown since fstat; at most
    // one buffer beyond max is ever held.
    if (bytes.size() > max) {
      ::close(fd);
      return fail("is larger than " + std::to_string(max) + " bytes");
    }
  }
  ::close(fd);
  return bytes;
}

namespace {

bool WriteAll(int fd, const BYTE* p, size_t n) {
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // Zero counts as a failure as well, since repeating a write that makes no progress could loop
    // for ever. A short write just moves on to the rest.
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

std::optional<std::string> WriteOutput(const std::string& path, const void* data, size_t size) {
  const BYTE* bytes = static_cast<const BYTE*>(data);
  auto failed = [&](int e) { return "cannot write \"" + path + "\": " + std::strerror(e); };
  if (path.empty()) return std::string("no output file named");
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return "cannot write \"" + path + "\": it is a folder";
    // A device or a pipe cannot be replaced by renaming: write it in place.
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return failed(errno);
    bool ok = WriteAll(fd, bytes, size);
    int e = errno;
    // A close error counts only if the writes went well, so the first failure is the one reported.
    if (::close(fd) != 0 && ok) {
      ok = false;
      e = errno;
    }
    if (!ok) return failed(e);
    return std::nullopt;
  }
  // Beside the target, so that the rename stays within one file system; mkstemp replaces the X's
  // in this string with the name it chose.
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return failed(errno);
  // The data is forced to disk before the rename, so the final name does not come to stand for
  // bytes that were never stored.
  bool ok = WriteAll(fd, bytes, size) && ::fsync(fd) == 0;
  int e = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  // mkstemp makes the file private; an output file gets the usual mode.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022 this gives 0666 & ~022 = 0644. It happens before the rename, so the file
  // appears under its final name with its mode already set.
  if (ok && ::chmod(temp.c_str(), 0666 & ~mask) != 0) ok = false, e = errno;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false, e = errno;
  if (!ok) {
    ::unlink(temp.c_str());
    // The temporary file is gone and whatever stood at path before is untouched; e still holds the
    // first error, whatever unlink did to errno.
    return failed(e);
  }
  return std::nullopt;
}

std::optional<std::string> CopyToOutput(const std::string& from, const std::string& path) {
  std::string reason;
  // Outputs of the commands are pictures and records: far below this.
  auto bytes = ReadFileBytes(from, size_t{1} << 31, &reason);
  if (!bytes) return reason;
  return WriteOutput(path, bytes->data(), bytes->size());
}

std::optional<long> Number(std::string_view text, long lo, long hi) {
  long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars skips no blanks and takes no plus sign, so " 5" and "+5" fail. "12x" stops before
  // the x, short of the end, and a number too big for long sets ec; both are refused as well.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return std::nullopt;
  return v;
}

// Each text is a predicate without a subject, for the caller to put after the picture's name.
std::string PictureReason(int code) {
  switch (code) {
    case IBMP_PIC_NOT_PICTURE:
      return "is not a picture (PNG, JPEG or BMP)";
    case IBMP_PIC_TOO_LARGE:
      return "is too large (at most " + std::to_string(IBITMAP_MAX_SIDE) + " pixels a side and " +
             std::to_string(IBITMAP_MAX_PIXELS) + " pixels in all)";
    case IBMP_PIC_EMPTY:
      return "is empty (it has no pixels)";
    case IBMP_PIC_DAMAGED:
      return "is damaged (its data is broken or cut short)";
    case IBMP_PIC_UNSUPPORTED:
      return "is a compressed BMP, which is not supported";
    case IBMP_ERR_OPEN:
      return "cannot be opened";
    default:
      return "cannot be read (rc = " + std::to_string(code) + ")";
  }
}

std::u16string Wide(std::string_view utf8) { return plat::FromUtf8(utf8); }
std::string Narrow(std::u16string_view wide) { return plat::ToUtf8(wide); }

}  // namespace cli
