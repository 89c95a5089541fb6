// The initialise event of an installation: sent to the printer's interface
// library only when the installation may reach the printer, since it pings
// the port's host.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <install/install.h>
#include <plat/printer_events.h>
#include <win/winddiui.h>

#include "command_runner.h"

namespace {

std::vector<std::pair<std::u16string, int>> g_events;

BOOL Record(LPWSTR printer, int event, DWORD, LONG_PTR) {
  g_events.emplace_back(printer, event);
  return TRUE;
}

TEST(InstallEvents, InitialiseOnlyWhenThePrinterMayBeReached) {
  plat::SetPrinterEventHook(Record);
  install::Installed done;
  std::string error;
  // A host outside this machine: nothing may go to it.
  install::Request far{u"Far", "", "socket://10.0.0.5"};
  ASSERT_EQ(install::AddPrinter(far, &done, &error), install::Status::kOk) << error;
  EXPECT_TRUE(g_events.empty());
  EXPECT_FALSE(done.initialised);
  install::Request near{u"Near", "", "socket://127.0.0.1:9"};
  near.reach = true;
  ASSERT_EQ(install::AddPrinter(near, &done, &error), install::Status::kOk) << error;
  EXPECT_EQ(g_events, (std::vector<std::pair<std::u16string, int>>{{u"Near", PRINTER_EVENT_INITIALIZE}}));
  EXPECT_TRUE(done.initialised);
  plat::SetPrinterEventHook(nullptr);
}

// The command loads the interface library itself and reports its answer.
TEST(InstallEvents, TheCommandSendsInitialiseToTheInterfaceLibrary) {
  auto r = testcmd::Quorlen({"printer", "add", "Near", "--port", "socket://127.0.0.1:9", "--reach"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("initialised = yes"), std::string::npos) << r.out;
  auto quiet = testcmd::Quorlen({"printer", "add", "Far", "--port", "socket://10.0.0.5"});
  ASSERT_EQ(quiet.rc, 0) << quiet.err;
  EXPECT_EQ(quiet.out.find("initialised"), std::string::npos) << quiet.out;
}

}  // namespace
