// The status monitor's start-up and verbs: the built program with its exit
// codes, debugger output lines, stored settings and logon entry, and the
// start-up state (argument table bounds, language index) in process.
#include <gtest/gtest.h>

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

#include "command_runner.h"
#include "test_root.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs statmon with its debugger output going to a file; answers it in out.
testcmd::Result RunStatmon(const std::vector<std::string>& args, std::string* debug = nullptr) {
  std::string sink = testroot::Root() + "/debug-output.txt";
  std::remove(sink.c_str());
  setenv("QUORLEN_DEBUG_OUTPUT", sink.c_str(), 1);
  testcmd::Result r = testcmd::Run("statmon", args);
  unsetenv("QUORLEN_DEBUG_OUTPUT");
  if (debug) *debug = ReadText(sink);
  return r;
}

DWORD StoredSetting(LPCWSTR name) {
  DWORD v = 0xDEAD;
  EXPECT_EQ(1, MISC_GetRegValue(name, &v, u"statmon"));
  return v;
}

TEST(StatmonVerbs, NoVerbOrAnUnknownOneDoesNothing) {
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
  const Case cases[] = {{"SetATM", "2", u"AtmMode", 2},      {"SetATM", "abc", u"AtmMode", 0},
                        {"SetATM", " 7x", u"AtmMode", 7},    {"charset", "1041", u"Language", 1041},
                        {"charset", "-1", u"Language", 0xFFFFFFFF}};
  for (const Case& c : cases) {
    EXPECT_EQ(RunStatmon({c.verb, c.value}).rc, 1) << c.verb << " " << c.value;
    EXPECT_EQ(StoredSetting(c.name), c.stored) << c.verb << " " << c.value;
  }
}

TEST(StatmonVerbs, InstallWritesTheLogonEntryAndUninstallRemovesIt) {
  std::string entry = plat::AutostartDir() + "statmon.desktop";
  ASSERT_EQ(entry.rfind(testroot::Root(), 0), 0u) << "the entry stays inside the test's root";
  std::string debug;
  testcmd::Result r = RunStatmon({"install"}, &debug);
  // The resident monitor stops where its status window would begin.
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.err.find("the status window is not built yet"), std::string::npos) << r.err;
  EXPECT_NE(debug.find("SM_PARAM_INSTALL\n"), std::string::npos);
  std::string text = ReadText(entry);
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\nName=MFP Status Monitor\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Exec=\"" + std::string(QUORLEN_BIN_DIR) + "/statmon\" \"install\"\n"), std::string::npos)
      << text;

  r = RunStatmon({"uninstall"}, &debug);
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(debug.find("SM_PARAM_UNINSTALL\n"), std::string::npos);
  EXPECT_FALSE(std::ifstream(entry).good());
}

// One monitor per desktop: a second "install" writes the entry again and
// ends at once.
TEST(StatmonVerbs, InstallWhileAMonitorRuns) {
  HANDLE window = CreateMutexW(nullptr, FALSE, u"SM_Window_statmon");
  ASSERT_NE(window, nullptr);
  testcmd::Result r = RunStatmon({"install"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::ifstream(plat::AutostartDir() + "statmon.desktop").good());
  r = RunStatmon({"uninstall"});
  EXPECT_NE(r.err.find("ending a running monitor"), std::string::npos) << r.err;
  EXPECT_FALSE(std::ifstream(plat::AutostartDir() + "statmon.desktop").good());
  CloseHandle(window);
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
  for (auto& s : storage) argv.push_back(s.data());
  EXPECT_EQ(SM_Main(static_cast<int>(argv.size()), argv.data()), 1);
  EXPECT_EQ(g_SM.ArgCount, SM_MAX_ARGS);
  EXPECT_EQ(std::u16string(g_SM.Args[2]), std::u16string(259, u'x'));
  EXPECT_EQ(std::u16string(g_SM.Args[49]), u"a46");
  EXPECT_EQ(g_SM.LanguageId, 1033u);
  EXPECT_EQ(std::u16string(g_SM.LanguageFile), u"smen.ini");
  EXPECT_GT(g_SM.OsVersionCode, 16u);
  EXPECT_NE(std::u16string(g_SM.StatusFile).find(u"Public/Documents/"), std::u16string::npos);
}

TEST(StatmonStartup, LanguageIndexAndNumbers) {
  const std::pair<DWORD, int> table[] = {{1028, 1}, {2052, 2}, {1036, 3},  {1031, 4},  {1045, 5},
                                         {1049, 6}, {3082, 7}, {1046, 8},  {1040, 9},  {1055, 10},
                                         {1025, 11}, {1065, 12}, {1033, 0}, {1041, 0}, {0, 0}};
  for (auto [id, index] : table) EXPECT_EQ(SM_LanguageIndex(id), index) << id;
  EXPECT_EQ(SM_wtoi(u"  42abc"), 42);
  EXPECT_EQ(SM_wtoi(u"-17"), -17);
  EXPECT_EQ(SM_wtoi(u"x1"), 0);
  EXPECT_EQ(SM_wtoi(u"99999999999"), 2147483647);
  EXPECT_EQ(SM_wtoi(u"-99999999999"), -2147483647 - 1);
}

}  // namespace
