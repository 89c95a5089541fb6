// The list texts of the printer data and the paper geometry: parsing rules,
// lookups, pixel sizes at both resolutions, turns and N-up scales.
#include <gtest/gtest.h>

#include <settings/config.h>
#include <settings/tables.h>

namespace {

// Turns list texts separated by "|" into fixed tables and feeds those tables to the lookups and
// the page geometry. A parser answers the number of rows it filled and puts a row with code 0
// behind them, so the arrays are one longer than the limit. Lists are filled before use, because
// lookups and geometry search them for the paper code. Sizes go in as tenths of a millimetre and
// come out as pixels; scales are in thousandths. The unary plus hands the test macros a value
// instead of a reference to the field.
TEST(ListText, BlanksBeforeANumberAreSkipped) {
  // The lists as the system writes them, "%4d|": Plain and Bond, not "Any Type".
  ItemEntry media[MAX_MEDIA_LIST + 1];
  ASSERT_EQ(FillMediatypeFromINF(u"   8|  10|", media), 2);
  EXPECT_EQ(+media[0].PrinterCode, 8);
  EXPECT_EQ(+media[1].PrinterCode, 10);
  PaperEntry papers[MAX_PAPER_LIST + 1];
  ASSERT_EQ(MISC_FillPaperFromINF(u"   2| 130|", papers, g_PaperList), 2);
  // 130 is 128 + 2: the same paper as 2, but fed long edge first.
  EXPECT_EQ(+papers[1].feeding, 2);
  DefaultSet set{};
  EXPECT_EQ(SET_ParseDefaultSet(u"   1|   0|   5| 300|", &set), 4);
  EXPECT_EQ(+set.PJLTimeOut, 300);
  // A long list is read whole: a paper behind 70 unknown numbers still counts.
  std::u16string longList;
  // These 70 entries put 350 characters before the known paper. Unknown numbers take no row, so
  // they do not use up the limit of 18 either.
  for (int i = 0; i < 70; ++i) longList += u" 999|";
  longList += u"   2|";
  ASSERT_EQ(MISC_FillPaperFromINF(longList.c_str(), papers, g_PaperList), 1);
  EXPECT_EQ(+papers[0].PaperCode, 9);
}

TEST(ListText, PaperList) {
  PaperEntry list[MAX_PAPER_LIST + 1];
  ASSERT_EQ(MISC_FillPaperFromINF(u"2|15|", list, g_PaperList), 2);
  EXPECT_EQ(+list[0].PaperCode, 9);
  EXPECT_EQ(+list[0].feeding, 1);
  EXPECT_EQ(+list[0].status, 1);
  EXPECT_EQ(+list[1].PaperCode, 1);
  EXPECT_EQ(+list[2].PaperCode, 0);

  // Bit 7 marks long edge first and still matches; attributes ride above.
  ASSERT_EQ(MISC_FillPaperFromINF(u"130|271|66050|999|", list, g_PaperList), 3);
  EXPECT_EQ(+list[0].PaperCode, 9);
  EXPECT_EQ(+list[0].paper_type, 130);
  EXPECT_EQ(+list[0].feeding, 2);
  EXPECT_EQ(+list[1].PaperCode, 1);
  EXPECT_EQ(+list[1].attrib, ATTRIB_PAPER_DUPLEX_TRAY_N);
  EXPECT_EQ(+list[2].PaperCode, 9);  // 66050 = 0x10200 + 2: manual duplex, dummy
  EXPECT_EQ(+list[2].attrib, ATTRIB_PAPER_DUMMY | ATTRIB_PAPER_DUPLEX_MANUAL);
  EXPECT_EQ(+list[3].PaperCode, 0);  // 999 (low byte 231) matches nothing

  // No more than 18 papers, and always an end.
  std::u16string many;
  // Repeated papers are kept as separate rows, so thirty equal entries are enough to reach the
  // limit.
  for (int i = 0; i < 30; ++i) many += u"2|";
  EXPECT_EQ(MISC_FillPaperFromINF(many.c_str(), list, g_PaperList), MAX_PAPER_LIST);
  EXPECT_EQ(+list[MAX_PAPER_LIST].PaperCode, 0);
}

TEST(ListText, MediaAndTrays) {
  ItemEntry media[MAX_MEDIA_LIST + 1];
  // 264 is 0x100 + 8: printer code 8 with attribute 0x100. The unknown 42 is dropped without
  // leaving a gap.
  ASSERT_EQ(FillMediatypeFromINF(u"264|17|42|", media), 2);
  EXPECT_EQ(+media[0].Code, 257);
  EXPECT_EQ(+media[0].PrinterCode, 8);
  EXPECT_EQ(+media[0].attrib, 0x100u);
  EXPECT_EQ(+media[0].status, 1);
  EXPECT_EQ(+media[1].Code, 258);
  EXPECT_EQ(+media[2].Code, 0);
  ItemEntry trays[MAX_TRAY_LIST + 1];
  ASSERT_EQ(FillTrayFromINF(u"250|0|4|9|", trays), 3);
  EXPECT_EQ(+trays[0].Code, 7);
  EXPECT_EQ(+trays[1].Code, 4);
  EXPECT_EQ(+trays[2].Code, 259);
}

TEST(ListText, DefaultSet) {
  // Left uninitialised on purpose of the check below: the zeros in fwDriverCompare and Density
  // have to come from the parser, as the text holds only four values.
  DefaultSet set;
  EXPECT_EQ(SET_ParseDefaultSet(u"1|0|5|300|", &set), 4);
  EXPECT_EQ(+set.TextAsBlack, 1);
  EXPECT_EQ(+set.QualityMode, 0);
  EXPECT_EQ(+set.CustomFeature, 5);
  EXPECT_EQ(+set.PJLTimeOut, 300);
  EXPECT_EQ(+set.fwDriverCompare, 0u);
  EXPECT_EQ(+set.Density, 0);
  // 257 is 0x101 and keeps 1; 65537 is 0x10001 and also keeps 1; 70000 keeps 70000 - 65536 = 4464.
  SET_ParseDefaultSet(u"257|65537|2|70000|9|4|", &set);  // low byte, low 16 bits
  EXPECT_EQ(+set.TextAsBlack, 1);
  EXPECT_EQ(+set.QualityMode, 1);
  EXPECT_EQ(+set.PJLTimeOut, 70000 & 0xFFFF);
  EXPECT_EQ(+set.fwDriverCompare, 9u);
  EXPECT_EQ(+set.Density, 4);
}

TEST(PaperTables, Lookups) {
  PaperEntry list[MAX_PAPER_LIST + 1];
  // The rows are A4 (code 9), Letter (code 1) and A5 (code 11), in the order of the text.
  MISC_FillPaperFromINF(u"2|15|3|", list, g_PaperList);
  EXPECT_EQ(Lib_LocatePaperFormatIdx(list, 11), 2);
  EXPECT_EQ(Lib_LocatePaperFormatIdx(list, 8), 1);  // not listed: row 1, not row 0
  PaperEntry empty[1] = {};
  EXPECT_EQ(Lib_LocatePaperFormatIdx(empty, 8), 0);  // only the end to point at
  EXPECT_EQ(Lres_LocatePaperType(list, 1), 15);
  // The two directions differ on a miss: the unlisted code 8 is answered with 8, while the
  // unlisted type 99 below gives 0.
  EXPECT_EQ(Lres_LocatePaperType(list, 8), 8);
  EXPECT_EQ(Lres_LocatePaperCode(list, 3), 11);
  EXPECT_EQ(Lres_LocatePaperCode(list, 99), 0);
  EXPECT_EQ(LocatePaperTray(258), 4);
  EXPECT_EQ(LocatePaperTray(999), 0);
  EXPECT_EQ(LocateMediaType(277), 9);
  EXPECT_EQ(LocateResTblInx(1200), 3);
  EXPECT_EQ(LocateResTblInx(300), 0);  // disabled
  EXPECT_EQ(Lres_GetPageMargin(600, 43), 102);
  // Exactly twice the rounded value for 600 dpi. Converting 4.3 mm directly at 1200 dpi would give
  // 203.
  EXPECT_EQ(Lres_GetPageMargin(1200, 43), 204);
}

// Every paper of the table at both resolutions (margin 43).
TEST(PaperTables, GeometryOfEveryPaper) {
  PaperEntry list[MAX_PAPER_LIST + 1];
  ASSERT_EQ(MISC_FillPaperFromINF(u"1|2|3|4|11|12|13|20|17|28|16|15|32|31|142|30|96|", list, g_PaperList), 17);
  // Each row holds the full sheet, the printable area and the offset, all in pixels. A3 at 1200
  // dpi: 14031 - 2 x 204 = 13623, nearest multiple of 32 is 13632, and half of the remaining 399
  // is 199, rounded down.
  const struct {
    SHORT code, res;
    DWORD xPaper, yPaper, x, y, xOff, yOff;
  } kCases[] = {
      {8, 600, 7015, 9921, 6816, 9728, 99, 96},
      {9, 600, 4960, 7015, 4768, 6816, 96, 99},
      {11, 600, 3496, 4960, 3296, 4768, 100, 96},
      {70, 600, 2480, 3496, 2272, 3296, 104, 100},
      {12, 600, 6070, 8598, 5856, 8384, 107, 107},
      {13, 600, 4299, 6070, 4096, 5856, 101, 107},
      {88, 600, 3023, 4299, 2816, 4096, 103, 101},
      {7, 600, 4348, 6300, 4160, 6112, 94, 94},
      {41, 600, 5100, 7800, 4896, 7584, 102, 108},
      {43, 600, 2362, 3496, 2144, 3296, 109, 100},
      {5, 600, 5100, 8400, 4896, 8192, 102, 104},
      {1, 600, 5100, 6600, 4896, 6400, 102, 100},
      {518, 600, 4606, 6307, 4416, 6112, 95, 97},
      {520, 600, 6307, 9212, 6112, 9024, 97, 94},
      {6, 600, 3300, 5100, 3104, 4896, 98, 102},
      {3, 600, 6600, 10200, 6400, 9984, 100, 108},
      {256, 600, 7200, 10200, 7008, 9984, 96, 108},
      {8, 1200, 14031, 19842, 13632, 19424, 199, 209},
      {9, 1200, 9921, 14031, 9504, 13632, 208, 199},
      {11, 1200, 6992, 9921, 6592, 9504, 200, 208},
      {70, 1200, 4960, 6992, 4544, 6592, 208, 200},
      {12, 1200, 12141, 17196, 11744, 16800, 198, 198},
      {13, 1200, 8598, 12141, 8192, 11744, 203, 198},
      {88, 1200, 6047, 8598, 5632, 8192, 207, 203},
      {7, 1200, 8697, 12600, 8288, 12192, 204, 204},
      {41, 1200, 10200, 15600, 9792, 15200, 204, 200},
      {43, 1200, 4724, 6992, 4320, 6592, 202, 200},
      {5, 1200, 10200, 16800, 9792, 16384, 204, 208},
      {1, 1200, 10200, 13200, 9792, 12800, 204, 200},
      {518, 1200, 9212, 12614, 8800, 12192, 206, 211},
      {520, 1200, 12614, 18425, 12192, 18016, 211, 204},
      {6, 1200, 6600, 10200, 6208, 9792, 196, 204},
      {3, 1200, 13200, 20400, 12800, 20000, 200, 200},
      {256, 1200, 14400, 20400, 13984, 20000, 208, 200},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "paper " << c.code << " at " << c.res);
    // Orientation and pages per sheet must not change these sizes, so all four combinations are
    // held to the same row. A turn is reported separately and never swaps width and height here.
    for (SHORT orientation : {1, 2}) {
      for (LONG nup : {1, 4}) {
        PaperEntry out;
        // The size 3048 x 4318 matters only for the user paper 256: 3048 tenths of a millimetre at
        // 600 dpi are 7200 pixels.
        ASSERT_EQ(Lres_CalPaperFormat(list, c.code, 3048, 4318, orientation, c.res, 1000, nup, 43, &out), 1);
        EXPECT_EQ(+out.PaperCode, c.code);
        EXPECT_EQ(+out.XPaperSize, c.xPaper);
        EXPECT_EQ(+out.YPaperSize, c.yPaper);
        EXPECT_EQ(+out.XPhys, c.x);
        EXPECT_EQ(+out.outXPhys, c.x);
        EXPECT_EQ(+out.YPhys, c.y);
        EXPECT_EQ(+out.outYPhys, c.y);
        EXPECT_EQ(+out.XPrintingOffset, c.xOff);
        EXPECT_EQ(+out.YPrintingOffset, c.yOff);
      }
    }
    LONG x = 0, y = 0;
    // The short form of the calculation has to agree with the printable area of the full one.
    ASSERT_EQ(Lres_CalPaperSize(list, c.code, 3048, 4318, 1, c.res, 0, 1000, 1, 43, &x, &y), 1);
    EXPECT_EQ(static_cast<DWORD>(x), c.x);
    EXPECT_EQ(static_cast<DWORD>(y), c.y);
  }
}

TEST(PaperTables, CustomSizesAndMarginZero) {
  PaperEntry out;
  // The user paper needs no list, so null is accepted. PaperWidth counts hundredths of a
  // millimetre, hence 1000 becomes 10000.
  ASSERT_EQ(Lres_CalPaperFormat(nullptr, 256, 1000, 2000, 1, 600, 1000, 1, 43, &out), 1);
  EXPECT_EQ(+out.PaperWidth, 10000);
  EXPECT_EQ(+out.paper_type, 96);
  EXPECT_EQ(+out.XPaperSize, 2362u);
  EXPECT_EQ(+out.XPhys, 2144u);  // 2362 - 204 = 2158, rounded to 32
  // Margin 0: x cut down to 32, y as it is.
  ASSERT_EQ(Lres_CalPaperFormat(nullptr, 256, 1000, 2000, 1, 600, 1000, 1, 0, &out), 1);
  // 2362 goes down to 73 x 32. Rounding to the nearest multiple would give 2368, wider than the
  // sheet itself.
  EXPECT_EQ(+out.XPhys, 2336u);
  EXPECT_EQ(+out.YPhys, out.YPaperSize);
  // A size with nothing inside the margins is refused, not wrapped around.
  EXPECT_EQ(Lres_CalPaperFormat(nullptr, 256, 0, 2000, 1, 600, 1000, 1, 43, &out), 0);
  // 10 tenths of a millimetre are about 23 pixels, far less than the 204 both margins take; in an
  // unsigned field the difference would become a huge width.
  EXPECT_EQ(Lres_CalPaperFormat(nullptr, 256, 10, 2000, 1, 600, 1000, 1, 43, &out), 0);
  // The refused call also clears the result, so the 2336 of the earlier success is gone.
  EXPECT_EQ(+out.XPhys, 0u);
}

TEST(PaperTables, RotationAndScale) {
  // Three things each flip the answer: long-edge feeding (2), landscape (2), and 2 or 6 pages per
  // sheet. An odd number of them means a turn: {1, 2, 2} has two and stays, {2, 1, 16} has one and
  // turns. Orientation 0 gives no turn, even with 2 pages.
  const struct {
    SHORT feeding, orientation;
    LONG nup;
    BOOL rotate;
  } kTurns[] = {
      {1, 1, 1, FALSE}, {1, 1, 2, TRUE},  {1, 1, 6, TRUE},  {1, 1, 4, FALSE},
      {1, 2, 1, TRUE},  {1, 2, 4, TRUE},  {1, 2, 2, FALSE}, {2, 1, 16, TRUE},
      {2, 2, 9, FALSE}, {1, 0, 1, FALSE}, {1, 0, 2, FALSE},
  };
  for (const auto& t : kTurns) {
    EXPECT_EQ(Lib_IsNeedRotate(t.feeding, t.orientation, t.nup), t.rotate)
        << t.feeding << "/" << t.orientation << "/" << t.nup;
  }
  PaperEntry list[MAX_PAPER_LIST + 1];
  MISC_FillPaperFromINF(u"2|3|15|", list, g_PaperList);
  // The smaller of the two side ratios decides, so the whole page fits. With 102 pixels off each
  // side the widths give 3292 / 4756 = 0.692 and the heights 4756 / 6811 = 0.698.
  EXPECT_EQ(Lib_CalculatePaperResizeScale(list, 1, 1, 9, 0, 0, 11, nullptr), 692);  // A4 to A5
  EXPECT_EQ(Lib_CalculatePaperResizeScale(list, 1, 1, 1, 0, 0, 9, nullptr), 971);   // Letter to A4
  const struct {
    LONG nup, scale;
  } kNup[] = {{1, 1000}, {2, 668}, {4, 489}, {6, 341}, {9, 319}, {16, 233}};
  for (const auto& n : kNup) {
    EXPECT_EQ(Lib_CalculatePaperResizeScale(list, 2, n.nup, 9, 0, 0, 9, nullptr), n.scale) << n.nup;
  }
  // A user size as source, an unlisted target falls back to the source.
  EXPECT_EQ(Lib_CalculatePaperResizeScale(list, 1, 1, 256, 2100, 2970, 8, nullptr), 1000);
  // A 5 mm square is about 118 pixels, less than both margins together, so there is nothing to
  // scale and the answer is 0.
  EXPECT_EQ(Lib_CalculatePaperResizeScale(list, 1, 1, 256, 50, 50, 9, nullptr), 0);
}

}  // namespace
