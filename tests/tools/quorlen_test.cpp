// The quorlen command's foundation: its command line (help, version,
// unknown words, option forms), output files, paths and printer data.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <win/winspool.h>

#include "command_runner.h"
#include "test_root.h"

namespace {

using testcmd::Quorlen;

TEST(QuorlenPaths, PrintsEveryFolderUnderTheRoot) {
  auto r = Quorlen({"paths"});
  ASSERT_EQ(0, r.rc) << r.err;
  const std::string root = testroot::Root();
  // Root() has no trailing slash, so one is added to every path here. Each expected line includes
  // its newline, so a path with something after its final slash fails the match. The lines may
  // come in another order or among further output.
  for (const std::string& line :
       {"state_root = " + root + "/\n", "shared_documents = " + root + "/Public/Documents/\n",
        "driver = " + root + "/windows/system32/spool/drivers/x64/3/\n", "temp = " + root + "/temp/\n",
        "trace_log = " + root + "/Public/Documents/GDI_Driver.log\n"}) {
    EXPECT_NE(std::string::npos, r.out.find(line)) << line << r.out;
  }
  // Exit 2 means the command line itself was wrong; a well-formed command that fails at its work
  // exits 1, as the later tests show.
  EXPECT_EQ(2, Quorlen({"paths", "extra"}).rc);
  EXPECT_EQ(2, Quorlen({"nonsense"}).rc);
}

// Every command and verb answers -h/--help on standard output with exit 0,
// and --version; unknown words and options are named with exit 2.
TEST(QuorlenCommandLine, HelpVersionAndUnknownWords) {
  // The empty row is the bare command, the one-word rows are commands and the two-word rows are
  // verbs. The loop adds the option as the last word, so help must win even where the verb's
  // operands are absent.
  const std::vector<std::vector<std::string>> levels = {
      {},
      {"paths"},
      {"paper"},
      {"devmode"},
      {"devmode", "default"},
      {"devmode", "validate"},
      {"devmode", "show"},
      {"devmode", "set"},
      {"devmode", "convert"},
      {"printer"},
      {"printer", "add"},
      {"printer", "list"},
      {"printer", "show"},
      {"printer", "remove"},
      {"printer", "models"},
      {"printer", "data"},
      {"image", "watermark"},
      {"watermark", "list"},
      {"watermark", "show"},
      {"watermark", "add"},
      {"watermark", "remove"},
      {"net", "ping"},
      {"net", "discover"},
      {"net", "wake"},
      {"capability", "query"},
      {"capability", "show"},
      {"job", "describe"},
  };
  for (const auto& level : levels) {
    std::string joined;
    for (const auto& w : level) joined += w + " ";
    for (const char* help : {"-h", "--help"}) {
      auto args = level;
      args.push_back(help);
      auto r = Quorlen(args);
      EXPECT_EQ(0, r.rc) << joined << help;
      EXPECT_NE(std::string::npos, r.out.find("quorlen")) << joined << help;
      EXPECT_EQ("", r.err) << joined << help;
    }
    auto args = level;
    args.push_back("--version");
    auto r = Quorlen(args);
    EXPECT_EQ(0, r.rc) << joined;
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test:
    // the version line must open the output.
    EXPECT_EQ(0u, r.out.rfind("quorlen ", 0)) << joined;
  }

  // err is a piece of the expected error text, not the whole of it. The last row differs from the
  // help table above: a bare "printer" without a verb is a usage error that lists the verbs on
  // standard error with exit 2, while "printer --help" exits 0.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } unknown[] = {
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"devmode", "twist"}, "unknown command \"twist\""},
      {{"devmode", "show", "--bogus"}, "unknown option \"--bogus\""},
      {{"devmode", "show", "-q"}, "unknown option \"-q\""},
      {{"paper", "A4", "--printer"}, "\"--printer\" needs a value"},
      {{"printer"}, "quorlen printer add"},
  };
  for (const auto& u : unknown) {
    auto r = Quorlen(u.args);
    EXPECT_EQ(2, r.rc) << u.args.back();
    EXPECT_NE(std::string::npos, r.err.find(u.err)) << r.err;
    // Nothing may reach standard output on a usage error, so a pipeline reading it gets no help
    // text as data.
    EXPECT_EQ("", r.out);
  }
}

TEST(QuorlenCommandLine, OptionFormsAndEndOfOptions) {
  const std::string dir = testroot::Root() + "/";
  // --name=value and --name value are the same; options may follow the operands.
  ASSERT_EQ(0, Quorlen({"devmode", "default", "--output=" + dir + "a.dm", "--metric"}).rc);
  ASSERT_EQ(0, Quorlen({"devmode", "default", "--metric", "--output", dir + "b.dm"}).rc);
  // cmp -s exits 0 only when both files exist and hold the same bytes, and std::system then
  // returns 0. The paths go to the shell unquoted, so the test root must have no spaces or shell
  // characters in it.
  EXPECT_EQ(0, std::system(("cmp -s " + dir + "a.dm " + dir + "b.dm").c_str()));
  // Here --output follows two operands, the input file and the assignment. Showing c.dm afterwards
  // proves that the change went into the new file.
  ASSERT_EQ(0, Quorlen({"devmode", "set", dir + "a.dm", "dmCopies=3", "--output", dir + "c.dm"}).rc);
  EXPECT_NE(std::string::npos, Quorlen({"devmode", "show", dir + "c.dm"}).out.find("dmCopies = 3\n"));
  // After "--" a word that looks like an option is an operand.
  auto r = Quorlen({"devmode", "show", "--", "--output"});
  // Exit 1 shows that the word was taken as a file name and the file could not be read. Had it
  // been parsed as an option lacking its value, the exit code would be 2.
  EXPECT_EQ(1, r.rc);
  EXPECT_NE(std::string::npos, r.err.find("\"--output\"")) << r.err;
}

// An output file is written whole or not at all: failed writes are
// reported, and the file under the real name keeps what it held.
TEST(QuorlenOutputFiles, FailedWritesAreReportedAndLeaveNoTruncatedFile) {
  // The trailing slash lets dir serve both as a prefix for file names and, by itself, as an output
  // path that names a folder.
  const std::string dir = testroot::Root() + "/";
  ASSERT_EQ(0, Quorlen({"devmode", "default", "--metric", "--output", dir + "a4.dm"}).rc);
  ASSERT_EQ(0, Quorlen({"devmode", "default", "--no-metric", "--output", dir + "keep.dm"}).rc);
  const auto before = std::filesystem::file_size(dir + "keep.dm");

  // Three ways to fail: writes to /dev/full report a full device, dir is a folder and cannot be
  // written as a file, and the last path lies in a folder that does not exist.
  for (const std::string& bad : {std::string("/dev/full"), dir, dir + "missing/out.dm"}) {
    auto r = Quorlen({"devmode", "convert", dir + "a4.dm", "--mode", "2", "--output", bad});
    EXPECT_EQ(1, r.rc) << bad;
    EXPECT_NE(std::string::npos, r.err.find("cannot write")) << bad << ": " << r.err;
  }

  // A disk that fills during the write: the file size limit stands in for it.
  struct rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Copying the old limits keeps the hard limit as it was. Only the soft limit is lowered, so it
  // can be raised again afterwards without privileges.
  struct rlimit small = old;
  small.rlim_cur = 1000;  // below one settings record
  // Writing past the limit raises SIGXFSZ, which kills the process by default. When ignored, the
  // write fails with an error that the command can report. Both the ignored signal and the limit
  // pass on to a child process.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  auto r = Quorlen({"devmode", "convert", dir + "a4.dm", "--mode", "4", "--output", dir + "keep.dm"});
  // The limit goes back before the signal handler, so the default action is not active while the
  // small limit still holds. Both are restored before the checks, so that later commands and the
  // test's own output are not limited.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(1, r.rc) << r.err;
  // keep.dm was made with other settings than the failed conversion. An unchanged size, together
  // with a successful show, is the evidence that the old record is still there in full.
  EXPECT_EQ(before, std::filesystem::file_size(dir + "keep.dm"));
  EXPECT_EQ(0, Quorlen({"devmode", "show", dir + "keep.dm"}).rc);
  // Looks for a leftover partial file named after the target with a suffix. The name "keep.dm"
  // itself has no dot after it, so the real file does not match.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(std::string::npos, e.path().filename().string().find("keep.dm.")) << e.path();
  }
}

TEST(QuorlenInputFiles, FoldersAndEmptyFilesAreRefused) {
  const std::string dir = testroot::Root() + "/";
  // Opening and closing the stream without writing leaves a file of zero bytes.
  std::ofstream(dir + "empty.dm").close();
  for (const std::string& in : {dir, dir + "empty.dm", dir + "nothere.dm"}) {
    auto r = Quorlen({"devmode", "show", in});
    EXPECT_EQ(1, r.rc) << in;
    EXPECT_EQ("", r.out) << in;
    EXPECT_NE(std::string::npos, r.err.find("quorlen: ")) << in;
  }
}

TEST(QuorlenPrinterData, SetShowListAndDelete) {
  // The structure starts zeroed and gets just three names. The casts are needed because its fields
  // point to non-const text. The printer is added through the spooler interface in the test
  // process, and the commands below find it because they work on the same state.
  PRINTER_INFO_2W info{};
  info.pPrinterName = const_cast<LPWSTR>(u"Office");
  info.pDriverName = const_cast<LPWSTR>(u"Quorlen GDI");
  info.pPortName = const_cast<LPWSTR>(u"FILE:");
  ClosePrinter(AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info)));

  // The steps run in order on one store: the listing expects the four values set before it, sorted
  // by name, and Raw is gone after its deletion. out is the exact output. 0x100000000 is
  // 4294967296, one more than a dword holds, so it passes as a qword and is refused as a dword
  // with exit 1. An unknown type is a usage error, exit 2. Names match without regard to case but
  // print as typed, and an empty binary value still exists.
  const struct {
    std::vector<std::string> args;
    int rc;
    std::string out;
  } steps[] = {
      {{"printer", "data", "Office", "DebugLevel", "--set", "1", "--type", "dword"}, 0, "DebugLevel = 1\n"},
      {{"printer", "data", "Office", "Big", "--set", "0x100000000", "--type", "qword"}, 0, "Big = 4294967296\n"},
      {{"printer", "data", "Office", "Name", "--set", "caf\xC3\xA9", "--type", "sz"}, 0, "Name = caf\xC3\xA9\n"},
      {{"printer", "data", "Office", "Raw", "--set", "00ff10", "--type", "binary"}, 0, "Raw = 00ff10\n"},
      {{"printer", "data", "Office"}, 0, "Big = 4294967296\nDebugLevel = 1\nName = caf\xC3\xA9\nRaw = 00ff10\n"},
      {{"printer", "data", "Office", "debuglevel"}, 0, "debuglevel = 1\n"},
      {{"printer", "data", "Office", "Raw", "--delete"}, 0, ""},
      {{"printer", "data", "Office", "EB", "--set", "", "--type", "binary"}, 0, "EB = \n"},
      {{"printer", "data", "Office", "EB"}, 0, "EB = \n"},
      {{"printer", "data", "Office", "EB", "--delete"}, 0, ""},
      {{"printer", "data", "Office", "Raw"}, 1, ""},
      {{"printer", "data", "Office", "X", "--set", "4294967296", "--type", "dword"}, 1, ""},
      {{"printer", "data", "Office", "X", "--set", "0g", "--type", "binary"}, 1, ""},
      {{"printer", "data", "Office", "X", "--set", "1", "--type", "float"}, 2, ""},
      {{"printer", "data", "Nobody"}, 1, ""},
      {{"printer", "data"}, 2, ""},
  };
  for (const auto& s : steps) {
    auto r = Quorlen(s.args);
    std::string joined;
    for (const auto& a : s.args) joined += a + " ";
    EXPECT_EQ(s.rc, r.rc) << joined << r.err;
    EXPECT_EQ(s.out, r.out) << joined;
    // Exit 1 must come with a message under the command's own name. Steps that exit 2 are checked
    // by code and empty output alone.
    if (s.rc == 1) {
      EXPECT_NE(std::string::npos, r.err.find("quorlen: ")) << joined;
    }
  }
}

// Runs quorlen on another state root (QUORLEN_ROOT set for the child only).
testcmd::Result QuorlenAt(const std::string& root, const std::vector<std::string>& args) {
  // The old value is copied into a string because setenv may invalidate the pointer that getenv
  // returned.
  std::string old = getenv("QUORLEN_ROOT") ? getenv("QUORLEN_ROOT") : "";
  setenv("QUORLEN_ROOT", root.c_str(), 1);
  auto r = Quorlen(args);
  setenv("QUORLEN_ROOT", old.c_str(), 1);
  return r;
}

// A state root with a store holding printer P with DebugLevel = 1.
std::string RootWithPrinter() {
  // A fresh folder on every call lets each damage case start from an intact store. EXPECT is used
  // in place of ASSERT because ASSERT cannot be used in a function that returns a value.
  std::string root = testroot::Fresh();
  EXPECT_EQ(0, QuorlenAt(root, {"printer", "add", "P"}).rc);
  EXPECT_EQ(0, QuorlenAt(root, {"printer", "data", "P", "DebugLevel", "--set", "1", "--type", "dword"}).rc);
  return root;
}

// A store that cannot be used is a refusal with the reason, never "no
// printer" or an empty list.
TEST(QuorlenStore, UnusableStoresAreReportedNotEmpty) {
  // damage changes the store under the given root, and reason is text that the error must contain.
  // The lambdas capture nothing, so they convert to plain function pointers. The noise is
  // computed, so it is the same in each run; its first byte is 0, which already rules out a
  // database header. The cut file keeps its header and therefore fails later, as malformed.
  const struct {
    const char* what;
    void (*damage)(const std::string& root);
    const char* reason;
  } cases[] = {
      {"bytes of noise",
       [](const std::string& r) {
         std::ofstream f(r + "/spooler.db", std::ios::binary | std::ios::trunc);
         for (int i = 0; i < 20000; ++i) f.put(static_cast<char>((i * 7919) >> 3));
       },
       "cannot be used: file is not a database"},
      {"cut to its first pages",
       [](const std::string& r) { std::filesystem::resize_file(r + "/spooler.db", 3000); },
       "malformed"},  // "database disk image is malformed" or "malformed database schema"
      {"a folder in its place",
       [](const std::string& r) {
         std::filesystem::remove(r + "/spooler.db");
         std::filesystem::create_directory(r + "/spooler.db");
       },
       "spooler.db is not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string root = RootWithPrinter();
    c.damage(root);
    // Listing, showing and reading a value must all refuse; otherwise one of them could report an
    // empty store or a missing printer.
    for (std::vector<std::string> args : {std::vector<std::string>{"printer", "list"},
                                          std::vector<std::string>{"printer", "show", "P"},
                                          std::vector<std::string>{"printer", "data", "P", "DebugLevel"}}) {
      auto r = QuorlenAt(root, args);
      EXPECT_EQ(1, r.rc) << args[1];
      EXPECT_NE(std::string::npos, r.err.find(c.reason)) << r.err;
      // Exactly one line of error: the reason is not followed by a second message, such as one
      // about a missing printer.
      EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    }
  }
  std::string file = testroot::Fresh() + "/plain-file";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // command uses its path as a root.
  std::ofstream(file) << "x";
  auto r = QuorlenAt(file, {"printer", "list"});
  EXPECT_EQ(1, r.rc);
  EXPECT_NE(std::string::npos, r.err.find("is not a folder")) << r.err;
}

// A shell command in a mount namespace of its own (root only).
int InNamespace(const std::string& script) {
  // The script is wrapped in single quotes, so it must contain none itself; callers use escaped
  // double quotes. Mounts made inside vanish with the namespace, and since output is discarded,
  // the exit status is the one result.
  std::string cmd = "unshare -m sh -c '" + script + "' >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  // -1 stands for a shell that did not exit normally and cannot be confused with an exit status,
  // which is 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Read-only roots still read (the store is opened read-only until the first
// write); writes there, and on a full disk, say what is wrong.
TEST(QuorlenStore, ReadOnlyRootsReadAndFullDisksRefuse) {
  if (geteuid() != 0 || InNamespace("true") != 0) GTEST_SKIP() << "needs root and mount namespaces";
  const std::string q = std::string(QUORLEN_BIN_DIR) + "/quorlen";
  std::string root = RootWithPrinter();
  // Root ignores permission bits, so a real read-only mount is needed. The folder is first bound
  // onto itself because only a mount point can be remounted read-only.
  std::string mount = "mount --bind " + root + " " + root + " && mount -o remount,bind,ro " + root + " && ";
  std::string env = "QUORLEN_ROOT=" + root + " ";
  // A pipeline's status is that of grep, so 0 means the line was printed. A failed mount breaks
  // the && chain and gives a nonzero status too.
  EXPECT_EQ(0, InNamespace(mount + env + q + " printer data P DebugLevel | grep -qx \"DebugLevel = 1\""));
  EXPECT_EQ(0, InNamespace(mount + env + q + " printer list | grep -q \"^P = \""));
  EXPECT_EQ(0, InNamespace(mount + env + q + " printer data P X --set 1 --type dword 2>&1 | "
                                                        "grep -q \"spooler.db is read-only\""));
  // A tmpfs filled to the last block.
  std::string full = testroot::Fresh();
  // The tmpfs gets a copy of the store, then dd writes until no space is left. dd ends with an
  // error by design, and "true" hides it so that the chain goes on. The mount lives in one
  // namespace only, so each call below fills its own.
  std::string fill = "mount -t tmpfs -o size=2m tmpfs " + full + " && cp -a " + root + "/. " + full +
                     " && (dd if=/dev/zero of=" + full + "/fill bs=4k 2>/dev/null; true) && ";
  std::string fenv = "QUORLEN_ROOT=" + full + " ";
  // test turns the expected exit code 1 into 0, so another failure code or an unexpected success
  // fails the check.
  EXPECT_EQ(0, InNamespace(fill + fenv + q + " printer data P X --set 1 --type dword; test $? -eq 1"));
  EXPECT_EQ(0, InNamespace(fill + fenv + q + " printer data P X --set 1 --type dword 2>&1 | "
                                             "grep -q \"the disk is full\""));
}

}  // namespace
