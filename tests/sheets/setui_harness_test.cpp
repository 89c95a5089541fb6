// Run by a program named after a driver test program: the media-ready
// answer is 0 there, and the other answers are as everywhere.
#include <gtest/gtest.h>

#include <sheets/setui.h>

#include "printer_fixture.h"

TEST(DriverTestProgram, MediaReadyAnswersNothing) {
  HANDLE h = testprinter::Install(u"QL");
  std::u16string name = u"QL";
  EXPECT_TRUE(UI_IsDriverTestProgram());
  EXPECT_EQ(DrvDeviceCapabilities(h, name.data(), DC_MEDIAREADY, nullptr, nullptr), 0u);
  EXPECT_EQ(DrvDeviceCapabilities(h, name.data(), DC_PAPERS, nullptr, nullptr), 12u);
  ClosePrinter(h);
}
