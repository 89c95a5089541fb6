// quorlen devmode: records written, merged, shown, edited and converted as
// files.
#include <gtest/gtest.h>

#include <string>

#include "command_runner.h"
#include "test_root.h"

namespace {

using testcmd::Has;
// Command lines as a person types them (quoted with '...').
constexpr auto& Quorlen = testcmd::QuorlenLine;

TEST(DevmodeCommand, DefaultShowSetValidate) {
  const std::string dir = testroot::Root() + "/";
  ASSERT_EQ(Quorlen("devmode default --metric --printer Office --output " + dir + "a4.dm").rc, 0);
  auto shown = Quorlen("devmode show " + dir + "a4.dm");
  ASSERT_EQ(shown.rc, 0);
  // The inch sizes are hundredths of an inch cut down from tenths of a millimetre: 2100 / 254 *
  // 100 is 826.7 and is shown as 826.
  for (const char* line : {"dmDeviceName = Office", "dmPaperSize = 9", "dmPaperWidth = 2100",
                           "dmPaperLength = 2970", "InchPaperWidth = 826", "InchPaperLength = 1169",
                           "dwPrivDATA = 1447645776", "ActPWD = ", "reserved2 = 000000000000000000"}) {
    EXPECT_TRUE(Has(shown.out, line)) << line;
  }
  // Fields in record order: the first and the last line.
  EXPECT_EQ(shown.out.rfind("dmDeviceName = ", 0), 0u);
  // The last line is 31 characters: 12 for the name and equals sign, 18 digits, 1 newline. The
  // size test comes first because the unsigned subtraction would wrap on shorter output and substr
  // would throw.
  EXPECT_TRUE(shown.out.size() > 30 && shown.out.substr(shown.out.size() - 31) == "reserved2 = 000000000000000000\n");

  // Hand-made values go in unchecked; the merge then refuses what is out of
  // range. Secrets are not shown.
  ASSERT_EQ(Quorlen("devmode set " + dir + "a4.dm dmCopies=0 Density=9 ActPWD=secret dmDuplex=3 --output " +
                    dir + "in.dm").rc, 0);
  shown = Quorlen("devmode show " + dir + "in.dm");
  EXPECT_TRUE(Has(shown.out, "dmCopies = 0"));
  EXPECT_TRUE(Has(shown.out, "ActPWD = (hidden)"));
  EXPECT_EQ(shown.out.find("secret"), std::string::npos);
  ASSERT_EQ(Quorlen("devmode validate " + dir + "in.dm --onto " + dir + "a4.dm --output " + dir + "out.dm").rc, 0);
  shown = Quorlen("devmode show " + dir + "out.dm");
  // Refusal differs by field: dmCopies 0 leaves the base's 1, while Density 9 is replaced by 4.
  // dmDuplex 3 is taken and carries the private pair with it, DuplexEnable 1 and Duplex 172.
  EXPECT_TRUE(Has(shown.out, "dmCopies = 1"));
  EXPECT_TRUE(Has(shown.out, "Density = 4"));
  EXPECT_TRUE(Has(shown.out, "DuplexEnable = 1"));
  EXPECT_TRUE(Has(shown.out, "Duplex = 172"));

  EXPECT_EQ(Quorlen("devmode set " + dir + "a4.dm nosuch=1 --output " + dir + "x.dm").rc, 1);
  // 70000 does not fit the 16-bit field, so set itself fails here; a value that fits, such as
  // dmCopies=0 above, is left for validate to judge.
  EXPECT_EQ(Quorlen("devmode set " + dir + "a4.dm dmCopies=70000 --output " + dir + "x.dm").rc, 1);
  EXPECT_EQ(Quorlen("devmode validate " + dir + "a4.dm --onto " + dir + "nothere --output " + dir + "x.dm").rc, 1);
  // Contradictory options exit with 2, unlike the 1 of a command that was understood but failed.
  EXPECT_EQ(Quorlen("devmode default --metric --no-metric --output " + dir + "x.dm").rc, 2);
}

TEST(DevmodeCommand, Convert) {
  const std::string dir = testroot::Root() + "/";
  ASSERT_EQ(Quorlen("devmode default --no-metric --output " + dir + "l.dm").rc, 0);
  // 1300 is one byte less than the full record, 220 public plus 1081 private bytes. The command
  // still prints the size it needs, with error 122, the insufficient-buffer code.
  auto r = Quorlen("devmode convert " + dir + "l.dm --mode 4 --size 1300 --output " + dir + "c.dm");
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(Has(r.out, "size = 1301"));
  EXPECT_TRUE(Has(r.out, "error = 122"));
  r = Quorlen("devmode convert " + dir + "l.dm --mode 2 --output " + dir + "old.dm");
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(Has(r.out, "size = 220"));
  auto shown = Quorlen("devmode show " + dir + "old.dm");
  EXPECT_TRUE(Has(shown.out, "dmSize = 188"));
  EXPECT_TRUE(Has(shown.out, "dmDriverExtra = 32"));
  r = Quorlen("devmode convert " + dir + "old.dm --mode 1 --output " + dir + "new.dm");
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(Has(r.out, "size = 1301"));
  // A record that claims more than it holds is refused before conversion.
  ASSERT_EQ(Quorlen("devmode set " + dir + "old.dm dmDriverExtra=33 --output " + dir + "bad.dm").rc, 0);
  // The header now claims 188 + 33 = 221 bytes, but the file holds 220.
  EXPECT_EQ(Quorlen("devmode convert " + dir + "bad.dm --mode 1 --output " + dir + "x.dm").rc, 1);
}

}  // namespace
