// quorlen devmode convert --from oem / --to oem on printers of the two
// personalities.
#include <gtest/gtest.h>

#include <string>

#include "command_runner.h"
#include "test_root.h"

namespace {

using testcmd::Has;
// A reference to the variant that takes the whole command line as one string, so each call below
// reads as it would be typed.
constexpr auto& Quorlen = testcmd::QuorlenLine;

TEST(DevmodeOemCommand, APersonalityRecordGoesThereAndBack) {
  const std::string dir = testroot::Root() + "/";
  // Two models, because a record written for PS must later be refused for Host.
  ASSERT_EQ(Quorlen("printer add PS --model ql4200ps").rc, 0);
  ASSERT_EQ(Quorlen("printer add Host --model ql4200").rc, 0);
  ASSERT_EQ(Quorlen("devmode default --metric --output " + dir + "a4.dm").rc, 0);
  // The result goes to in.dm, so a4.dm keeps its defaults for the --onto step further down.
  ASSERT_EQ(Quorlen("devmode set " + dir + "a4.dm dmDefaultSource=7 dmPaperSize=518 SecuryEnable=1 SecuryMode=2 "
                    "StorageID=REPORT7 StoragePWD=4711 PJLTimeOut=900 --output " + dir + "in.dm").rc, 0);

  ASSERT_EQ(Quorlen("devmode convert " + dir + "in.dm --to oem --printer PS --output " + dir + "ps.oem").rc, 0);
  auto back = Quorlen("devmode convert " + dir + "ps.oem --from oem --printer PS --output " + dir + "back.dm");
  ASSERT_EQ(back.rc, 0) << back.out;
  auto shown = Quorlen("devmode show " + dir + "back.dm");
  // The password is shown masked, so its value is not compared here. PDMVersion is not among the
  // values set above.
  for (const char* line : {"dmDefaultSource = 7", "dmPaperSize = 518", "SecuryEnable = 1", "SecuryMode = 2",
                           "StorageID = REPORT7", "StoragePWD = (hidden)", "PJLTimeOut = 900",
                           "PDMVersion = 43521"}) {
    EXPECT_TRUE(Has(shown.out, line)) << line;
  }

  // Saved onto an existing record, what the record holds beyond the fields
  // converted stays.
  ASSERT_EQ(Quorlen("devmode convert " + dir + "a4.dm --to oem --printer PS --onto " + dir + "ps.oem --output " +
                    dir + "again.oem").rc, 0);
  back = Quorlen("devmode convert " + dir + "again.oem --from oem --printer PS --output " + dir + "back.dm");
  ASSERT_EQ(back.rc, 0);
  // ps.oem held SecuryEnable 1 and a4.dm never had it set, so 0 shows that converted fields
  // replace those of the existing record.
  EXPECT_TRUE(Has(Quorlen("devmode show " + dir + "back.dm").out, "SecuryEnable = 0"));

  // Exit code 1 is for input that does not fit: here a PS record read for the other personality,
  // next a plain devmode read as a record.
  EXPECT_EQ(Quorlen("devmode convert " + dir + "ps.oem --from oem --printer Host --output " + dir + "x").rc, 1);
  EXPECT_EQ(Quorlen("devmode convert " + dir + "a4.dm --from oem --printer PS --output " + dir + "x").rc, 1);
  // Exit code 2 is for the command line itself: no --printer, an unknown format, then --mode
  // together with --from oem.
  EXPECT_EQ(Quorlen("devmode convert " + dir + "ps.oem --from oem --output " + dir + "x").rc, 2);
  EXPECT_EQ(Quorlen("devmode convert " + dir + "ps.oem --from pcl --printer PS --output " + dir + "x").rc, 2);
  EXPECT_EQ(Quorlen("devmode convert " + dir + "ps.oem --from oem --mode 1 --printer PS --output " + dir + "x").rc, 2);
}

}  // namespace
