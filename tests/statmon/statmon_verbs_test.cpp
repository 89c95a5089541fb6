// The status monitor's start-up and verbs: the built program with its exit
// codes, debugger output lines, stored settings and logon entry, and the
// start-up state (argument table bounds, language index) in process.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <plat/desktop.h>
#include <plat/codepage.h>
#include <plat/jobs.h>
#include <plat/jobsink.h>
#include <plat/state.h>
#include <statmon/statmon.h>
#include <support/misc.h>
#include <win/winspool.h>
#include <win/winuser.h>

#include "command_runner.h"
#include "test_root.h"

extern char** environ;

namespace {

// Runs the built statmon program with one verb at a time and checks the traces it leaves: exit
// code, error output, debugger output, stored settings and the logon entry. RunStatmon collects
// the first three; settings and entry are read from the test process, so both processes have to
// use the same state root. Exit code 1 is the normal end of a verb here, also when nothing was
// done, while "install" ends with 0. The last tests call SM_Main and its helpers in process to see
// the state it builds.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs statmon with its debugger output going to a file; answers it in out.
testcmd::Result RunStatmon(const std::vector<std::string>& args, std::string* debug = nullptr) {
  std::string sink = testroot::Root() + "/debug-output.txt";
  // Without this, a run that prints nothing would appear to repeat the output of the run before.
  std::remove(sink.c_str());
  // Set only around the run: the child inherits the variable, and later code in this process must
  // not write to the same file.
  setenv("QUORLEN_DEBUG_OUTPUT", sink.c_str(), 1);
  testcmd::Result r = testcmd::Run("statmon", args);
  unsetenv("QUORLEN_DEBUG_OUTPUT");
  if (debug) *debug = ReadText(sink);
  return r;
}

DWORD StoredSetting(LPCWSTR name) {
  // A value no test stores, so a failed read cannot pass for a setting.
  DWORD v = 0xDEAD;
  EXPECT_EQ(1, MISC_GetRegValue(name, &v, u"statmon"));
  return v;
}

TEST(StatmonVerbs, NoVerbOrAnUnknownOneDoesNothing) {
  // Verbs are matched by exact case: "Install" and "createtextbmp" count as unknown, like no verb
  // at all.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"Install"}, {"createtextbmp", "x"}}) {
    std::string debug;
    testcmd::Result r = RunStatmon(args, &debug);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(debug.find("SM_PARAM"), std::string::npos) << debug;
  }
  EXPECT_FALSE(std::ifstream(plat::AutostartDir() + "statmon.desktop").good());
}

TEST(StatmonVerbs, DebuggerOutputNamesTheArgumentsAndTheVerb) {
  std::string debug;
  testcmd::Result r = RunStatmon({"charset", "936"}, &debug);
  EXPECT_EQ(r.rc, 1);
  std::string program = std::string(QUORLEN_BIN_DIR) + "/statmon";
  // The arguments are listed twice, first after their count and then again before the verb's own
  // line. The whole text is compared, so one additional debug line anywhere in this path fails the
  // test.
  std::string want = "3\nargv[0] = " + program + "\nargv[1] = charset\nargv[2] = 936\n" + "argv[0] = " + program +
                     "\nargv[1] = charset\nargv[2] = 936\nSM_PARAM_LANGUAGE\n";
  EXPECT_EQ(debug, want);
  EXPECT_EQ(StoredSetting(u"Language"), 936u);
}

TEST(StatmonVerbs, SettingsAreStoredAsNumbersReadLikeWtoi) {
  struct Case {
    const char* verb;
    const char* value;
    LPCWSTR name;
    DWORD stored;
  };
  // Leading blanks are skipped and reading stops at the first character that is no digit, so " 7x"
  // is 7. Text without a number stores 0 over the earlier 2 instead of keeping it, and -1 becomes
  // 0xFFFFFFFF in the unsigned setting.
  const Case cases[] = {{"SetATM", "2", u"AtmMode", 2},      {"SetATM", "abc", u"AtmMode", 0},
                        {"SetATM", " 7x", u"AtmMode", 7},    {"charset", "1041", u"Language", 1041},
                        {"charset", "-1", u"Language", 0xFFFFFFFF}};
  for (const Case& c : cases) {
    EXPECT_EQ(RunStatmon({c.verb, c.value}).rc, 1) << c.verb << " " << c.value;
    EXPECT_EQ(StoredSetting(c.name), c.stored) << c.verb << " " << c.value;
  }
}

// "install" runs as the resident monitor until "uninstall", from another
// process, posts its window the quit message.
TEST(StatmonVerbs, InstallRunsTheMonitorUntilUninstallEndsIt) {
  std::string entry = plat::AutostartDir() + "statmon.desktop";
  ASSERT_EQ(entry.rfind(testroot::Root(), 0), 0u) << "the entry stays inside the test's root";
  setenv("QUORLEN_UI", "headless", 1);
  std::string program = std::string(QUORLEN_BIN_DIR) + "/statmon";
  char* argv[] = {program.data(), const_cast<char*>("install"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  HWND monitor = nullptr;
  for (int i = 0; i < 400 && !monitor; ++i) {
    monitor = FindWindowW(u"statmon", nullptr);
    if (!monitor) usleep(25000);
  }
  EXPECT_NE(monitor, nullptr) << "the monitor's window is found from this process";
  std::string text = ReadText(entry);
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\nName=MFP Status Monitor\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Exec=\"" + std::string(QUORLEN_BIN_DIR) + "/statmon\" \"install\"\n"), std::string::npos)
      << text;
  // A second monitor of the same desktop ends at once.
  testcmd::Result second = RunStatmon({"install"});
  EXPECT_EQ(second.rc, 0);
  EXPECT_EQ(second.err, "");

  std::string debug;
  testcmd::Result r = RunStatmon({"uninstall"}, &debug);
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(debug.find("SM_PARAM_UNINSTALL\n"), std::string::npos);
  EXPECT_FALSE(std::ifstream(entry).good());
  int status = -1;
  for (int i = 0; i < 400 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(25000);
  if (!WIFEXITED(status)) kill(pid, SIGKILL), waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the monitor ended by itself with exit code 0";
  EXPECT_EQ(FindWindowW(u"statmon", nullptr), nullptr);
}

// Without a running monitor "uninstall" only removes the logon entry.
TEST(StatmonVerbs, UninstallWithoutAMonitor) {
  ASSERT_TRUE(plat::SetLogonEntry(u"statmon", u"MFP Status Monitor", u"/bin/true", u"install"));
  testcmd::Result r = RunStatmon({"uninstall"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(std::ifstream(plat::AutostartDir() + "statmon.desktop").good());
}

TEST(StatmonVerbs, DialogVerbsParseTheirArguments) {
  std::string debug;
  testcmd::Result r = RunStatmon({"security", "0", "Office", "2052"}, &debug);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "") << "security type 0 shows nothing";
  EXPECT_NE(debug.find("SECURITY_DIALOG\nCountryVal = 2052\nindex = 2\nsecurity, g_SecurityType is 0\n"
                       "security, printer is Office\nsecurity, g_Language is 2052\n"),
            std::string::npos)
      << debug;
  EXPECT_EQ(RunStatmon({"security", "3", "Office", "1033"}).err, "");
  // Without a desktop the dialogs answer at once, as cancelled.
  setenv("QUORLEN_UI", "headless", 1);
  r = RunStatmon({"security", "2", "Office Printer", "1033"}, &debug);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(debug.find("security, printer is Office Printer\n"), std::string::npos);
  EXPECT_NE(debug.find("no desktop to ask on: the dialog answers as cancelled\n"), std::string::npos) << debug;

  r = RunStatmon({"accounting", "Office", "1049"}, &debug);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(debug.find("accounting\naccounting, printer is Office\nsecurity, g_Language is 1049\n"
                       "CountryVal = 1049\nindex = 6\n"),
            std::string::npos)
      << debug;
}

// The casts are needed because the structure's string members are not const. The caller owns the
// returned handle and closes it.
HANDLE AddPrinter(const char16_t* name, const char16_t* port, DWORD attributes) {
  PRINTER_INFO_2W info{};
  info.pPrinterName = const_cast<LPWSTR>(name);
  info.pDriverName = const_cast<LPWSTR>(u"Quorlen QL-2200dn");
  info.pPortName = const_cast<LPWSTR>(port);
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL | attributes;
  return AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
}

// Only a USB printer that is online gets the job; a printer whose port
// names no device keeps it in the spooler's job file.
TEST(StatmonVerbs, PreheatOnlyForOnlineUsbPrinters) {
  for (HANDLE h : {AddPrinter(u"Net", u"IP_10.0.0.5", 0), AddPrinter(u"Usb", u"USB001", 0),
                   AddPrinter(u"Away", u"USB002", 0x400)}) {
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
  }
  std::string debug;
  testcmd::Result r = RunStatmon({"PREHEAT", "Net"}, &debug);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(debug.find("SM_PARAM_PREHEAT\n"), std::string::npos);
  EXPECT_EQ(RunStatmon({"PREHEAT", "Away"}).err, "");
  EXPECT_EQ(RunStatmon({"PREHEAT", "Nobody"}).err, "");
  EXPECT_EQ(RunStatmon({"PREHEAT", ""}).err, "");
  EXPECT_TRUE(plat::ListJobs().empty());
  r = RunStatmon({"PREHEAT", "Usb"}, &debug);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "");
  auto jobs = plat::ListJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].printer, "Usb");
  EXPECT_EQ(jobs[0].document, "PreHeat");
  EXPECT_EQ(plat::JobStatusText(jobs[0].status), "printed");
  std::string sent = ReadText(plat::JobDataPath(jobs[0].id));
  const std::string command =
      "\x1B" "E\x1B%-12345X@PJL WAKEUP\r\n@PJL PREHEAT\r\n@PJL SET TIMEOUT=5\r\n@PJL EOJ\r\n\x1B%-12345X";
  EXPECT_EQ(sent, command + std::string(512, '\0') + command);
}

TEST(StatmonStartup, ArgumentTableKeepsFiftyArgumentsOf259Characters) {
  std::vector<std::string> storage{"statmon", "Nothing", std::string(300, 'x')};
  for (int i = 0; i < 60; ++i) storage.push_back("a" + std::to_string(i));
  std::vector<char*> argv;
  // The pointers are taken only after storage is complete; a later push_back could move the
  // strings and leave them dangling.
  for (auto& s : storage) argv.push_back(s.data());
  EXPECT_EQ(SM_Main(static_cast<int>(argv.size()), argv.data()), 1);
  EXPECT_EQ(g_SM.ArgCount, SM_MAX_ARGS);
  EXPECT_EQ(std::u16string(g_SM.Args[2]), std::u16string(259, u'x'));
  // Of the 63 arguments the first 50 are kept. Three come before "a0", so the last slot, 49, holds
  // "a46".
  EXPECT_EQ(std::u16string(g_SM.Args[49]), u"a46");
  EXPECT_EQ(g_SM.LanguageId, 1033u);
  EXPECT_EQ(std::u16string(g_SM.LanguageFile), u"smen.ini");
  EXPECT_GT(g_SM.OsVersionCode, 16u);
  EXPECT_NE(std::u16string(g_SM.StatusFile).find(u"Public/Documents/"), std::u16string::npos);
}

TEST(StatmonStartup, LanguageIndexAndNumbers) {
  // Index 0 belongs to 1033 and is also the answer for languages without an entry, such as 1041
  // and 0.
  const std::pair<DWORD, int> table[] = {{1028, 1}, {2052, 2}, {1036, 3},  {1031, 4},  {1045, 5},
                                         {1049, 6}, {3082, 7}, {1046, 8},  {1040, 9},  {1055, 10},
                                         {1025, 11}, {1065, 12}, {1033, 0}, {1041, 0}, {0, 0}};
  for (auto [id, index] : table) EXPECT_EQ(SM_LanguageIndex(id), index) << id;
  EXPECT_EQ(SM_wtoi(u"  42abc"), 42);
  EXPECT_EQ(SM_wtoi(u"-17"), -17);
  EXPECT_EQ(SM_wtoi(u"x1"), 0);
  // Numbers beyond the range stop at the nearest limit instead of wrapping. The lower limit is
  // written as a subtraction because 2147483648 does not fit an int.
  EXPECT_EQ(SM_wtoi(u"99999999999"), 2147483647);
  EXPECT_EQ(SM_wtoi(u"-99999999999"), -2147483647 - 1);
}

}  // namespace
