// The settings sheets headless: each control of the Basic and Paper pages
// changes its setting and nothing else, the conflict table on the pages,
// the user-defined size within the printer's limits, the preview against
// the geometry table, the sheet runs with every reason (OK writes the
// record, cancel and view-only never do), the page set, the printer sheet
// and the document events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <capability/capability.h>
#include <plat/bitmap_resource.h>
#include <plat/escape.h>
#include <plat/ui.h>
#include <settings/devmode.h>
#include <sheets/pictures.h>
#include <support/feature.h>
#include <support/watermark.h>

#include <sheets/pages.h>
#include "printer_fixture.h"
#include "sheet_fixture.h"

namespace {

using namespace sheettest;

// Every case opens a page of its own, plays its actions and compares the record before and after.
// The expected value is the whole set of changed fields, so a control that also touched a second
// setting fails. Orientation, copies and collation are named twice because the record holds them
// in two places, as dmCollate in its dm part and Collate in its pdm part, and a click has to move
// both.
TEST_F(Sheets, EachBasicControlChangesItsSettingAndNothingElse) {
  const ControlCase cases[] = {
      {"landscape", {ui::Click(IDC_LANDSCAPE)}, {"dmOrientation", "Orientation"}, 0},
      {"copies", {ui::Type(IDC_COPIES, u"5")}, {"dmCopies", "Copies"}, 0},
      {"copies arrows", {ui::Arrow(IDC_COPIES_ARROWS, 2)}, {"dmCopies", "Copies"}, 0},
      {"collate", {ui::Click(IDC_COLLATE)}, {"dmCollate", "Collate"}, CF_COLLATE},
      {"normal output", {ui::Click(IDC_SORT_NORMAL)}, {"SortingMode"}, 0},
      {"reverse order", {ui::Click(IDC_REVERSE)}, {"ReverseOrder"}, CF_REVERSE_ORDER},
      {"quality mode", {ui::Click(IDC_QUALITY)}, {"QualityMode"}, CF_QUALITY_MODE},
      {"text as black", {ui::Click(IDC_TEXT_AS_BLACK)}, {"TextAsBlack"}, CF_TEXT_AS_BLACK},
      {"density", {ui::Type(IDC_DENSITY, u"6")}, {"Density"}, 0},
      {"toner save", {ui::Click(IDC_TONER_SAVE)}, {"TonerSaving"}, CF_TONER_SAVING},
      {"invert", {ui::Click(IDC_INVERT)}, {"Negative"}, 0},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.what);
    PageRun run(h_, DLG_BASIC, BasicDlgProc);
    ASSERT_NE(run.page(), nullptr);
    // A copy, because the page edits WorkDevmode in place and a reference would show no difference
    // afterwards.
    const DriverDevmode before = run.record()->WorkDevmode;
    const ULONGLONG conflicts = run.record()->ConflictFlag;
    // The message after the check is evaluated just when the check fails, so back() is not asked
    // of an empty failure list.
    for (const ui::Action& a : c.actions) EXPECT_TRUE(ui::Perform(a)) << ui::Failures().back();
    EXPECT_EQ(ChangedFields(before, run.record()->WorkDevmode), c.fields);
    // The exclusive or leaves the bits that flipped in either direction. With CF_COLLATE expected,
    // the case passes whether the click set or cleared that bit, but not if another bit moved
    // along; 0 demands that the flags stay as they were.
    EXPECT_EQ(run.record()->ConflictFlag ^ conflicts, c.conflictBit);
  }
}

// List entries are chosen by their code, which run.Item turns into a position. Choosing a paper
// moves three fields together, since the size code brings its width and length along; media and
// tray move one field.
TEST_F(Sheets, EachPaperControlChangesItsSettingAndNothingElse) {
  struct PaperCase {
    const char* what;
    int list;
    LONG code;
    std::set<std::string> fields;
  };
  const PaperCase cases[] = {
      {"paper", IDC_PAPER_LIST, 1, {"dmPaperSize", "dmPaperWidth", "dmPaperLength"}},
      {"media", IDC_MEDIA_LIST, 260, {"dmMediaType"}},
      {"tray", IDC_TRAY_LIST, 4, {"dmDefaultSource"}},
  };
  for (const PaperCase& c : cases) {
    SCOPED_TRACE(c.what);
    PageRun run(h_, DLG_PAPER, PaperDlgProc);
    ASSERT_NE(run.page(), nullptr);
    const DriverDevmode before = run.record()->WorkDevmode;
    int item = run.Item(c.list, c.code);
    // A negative position means the list has no entry with this code, and then there is nothing to
    // choose.
    ASSERT_GE(item, 0);
    EXPECT_TRUE(ui::Perform(ui::Choose(c.list, item)));
    EXPECT_EQ(ChangedFields(before, run.record()->WorkDevmode), c.fields);
  }
  // The check box has no list code, so it does not fit the table and gets a page of its own. A
  // fresh page also keeps the choices made above out of the comparison.
  PageRun run(h_, DLG_PAPER, PaperDlgProc);
  const DriverDevmode before = run.record()->WorkDevmode;
  EXPECT_TRUE(ui::Perform(ui::Click(IDC_FIXED_PAPER)));
  EXPECT_EQ(ChangedFields(before, run.record()->WorkDevmode), (std::set<std::string>{"FixedPaperSize"}));
}

TEST_F(Sheets, ATrayThatFeedsPlainPaperOnlyLeavesPlainAsTheOnlyMedia) {
  PageRun run(h_, DLG_PAPER, PaperDlgProc);
  ASSERT_NE(run.page(), nullptr);
  // Thick is chosen before the tray, so that the tray change has a medium to replace: 258 must
  // become 257 in the record, not just vanish from the list.
  ASSERT_TRUE(ui::Perform(ui::Choose(IDC_MEDIA_LIST, run.Item(IDC_MEDIA_LIST, 258))));  // thick
  EXPECT_EQ(run.record()->WorkDevmode.dm.dmMediaType, 258u);
  ASSERT_TRUE(ui::Perform(ui::Choose(IDC_TRAY_LIST, run.Item(IDC_TRAY_LIST, 257))));  // tray 2
  EXPECT_EQ(run.Codes(IDC_MEDIA_LIST), std::vector<LONG>{257});
  EXPECT_EQ(run.record()->WorkDevmode.dm.dmMediaType, 257u);
  // Tray 2 feeds the papers of the duplex unit only.
  for (LONG code : run.Codes(IDC_PAPER_LIST)) {
    // Each code still listed must lead to an enabled paper entry whose attributes carry the duplex
    // tray bit. One leftover paper from the former tray fails here, with its code in the message.
    const PaperEntry* p = UI_EnabledPaper(run.record(), static_cast<SHORT>(code));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->attrib & ATTRIB_PAPER_DUPLEX_TRAY_N) << code;
  }
}

TEST_F(Sheets, TheUserDefinedSizeStaysWithinThePrintersLimits) {
  PageRun run(h_, DLG_PAPER, PaperDlgProc);
  ASSERT_NE(run.page(), nullptr);
  // A reference, so that the checks below read the current size after each action.
  const DEVMODEW& dm = run.record()->WorkDevmode.dm;
  // "PrintArea" of the model: 76.2 .. 215.9 mm wide, 127 .. 355.6 mm long.
  EXPECT_TRUE(ui::Perform(ui::Type(IDC_WIDTH, u"50")));
  // The checks come after the focus has left the field. The typed 50 cm would be 5000 tenths of a
  // millimetre and is brought down to the limit of 2159.
  EXPECT_TRUE(ui::Perform(ui::Leave()));
  EXPECT_EQ(dm.dmPaperWidth, 2159);
  EXPECT_EQ(run.Text(IDC_WIDTH), u"21.59 cm");
  // Code 256 is the user-defined paper. Typing a width that belongs to no listed paper moves the
  // selection to it.
  EXPECT_EQ(dm.dmPaperSize, 256);
  // A typed unit is accepted along with the number. 1 cm is 100 tenths of a millimetre, below the
  // shortest length, so it is raised to 1270.
  EXPECT_TRUE(ui::Perform(ui::Type(IDC_LENGTH, u"1cm")));
  EXPECT_TRUE(ui::Perform(ui::Leave()));
  EXPECT_EQ(dm.dmPaperLength, 1270);
  EXPECT_EQ(run.Text(IDC_LENGTH), u"12.70 cm");
  const PaperEntry* custom = UI_EnabledPaper(run.record(), 256);
  ASSERT_NE(custom, nullptr);
  // The entry of the user-defined paper has to follow the limited size, not the typed one, or the
  // paper list and the record would disagree.
  EXPECT_EQ(custom->PaperWidth, 21590);
  EXPECT_EQ(custom->PaperLength, 12700);
  // The arrows step by 0.1 mm and stop at the limit.
  EXPECT_TRUE(ui::Perform(ui::Arrow(IDC_LENGTH_ARROWS, -3)));
  // Three steps down from the minimum change nothing and are not remembered: the two steps up that
  // follow start at 1270 and give 1272, not 1269.
  EXPECT_EQ(dm.dmPaperLength, 1270);
  EXPECT_TRUE(ui::Perform(ui::Arrow(IDC_LENGTH_ARROWS, 2)));
  EXPECT_EQ(dm.dmPaperLength, 1272);
  EXPECT_EQ(run.Text(IDC_LENGTH), u"12.72 cm");
  // A4's size typed by hand selects A4; an empty field keeps the size.
  EXPECT_TRUE(ui::Perform(ui::Type(IDC_WIDTH, u"21")));
  EXPECT_TRUE(ui::Perform(ui::Type(IDC_LENGTH, u"29.70")));
  EXPECT_TRUE(ui::Perform(ui::Type(IDC_WIDTH, u"")));
  EXPECT_TRUE(ui::Perform(ui::Leave()));
  // The width was typed as 21 and then emptied. The field without a number leaves the 2100 in
  // place, and together with the length of 2970 that matches A4, code 9.
  EXPECT_EQ(dm.dmPaperWidth, 2100);
  EXPECT_EQ(dm.dmPaperLength, 2970);
  EXPECT_EQ(dm.dmPaperSize, 9);
}

TEST_F(Sheets, InInchModeTheUserDefinedSizeIsTypedInInches) {
  // The function passed in changes the record before the page is made, so the page starts up in
  // inches with its label and first text already converted.
  PageRun run(h_, DLG_PAPER, PaperDlgProc, [](UIDATA* r) { r->DriverFeature |= DF_CUSTOM_UNIT_INCH; });
  ASSERT_NE(run.page(), nullptr);
  const DriverDevmode& d = run.record()->WorkDevmode;
  EXPECT_EQ(run.Text(IDC_WIDTH_LABEL), u"Width (in):");
  // 210 mm divided by 25.4 is 8.267 inches. The text shows 8.26, so the hundredths are cut off and
  // not rounded.
  EXPECT_EQ(run.Text(IDC_WIDTH), u"8.26 in");  // A4's 210 mm
  EXPECT_TRUE(ui::Perform(ui::Type(IDC_WIDTH, u"5")));
  EXPECT_TRUE(ui::Perform(ui::Leave()));
  // InchPaperWidth counts hundredths of an inch: 5 inches are 500. The metric width is kept in
  // step, 5 times 25.4 mm being 127 mm, or 1270 tenths.
  EXPECT_EQ(d.pdm.InchPaperWidth, 500);
  EXPECT_EQ(d.dm.dmPaperWidth, 1270);
  EXPECT_EQ(run.Text(IDC_WIDTH), u"5");  // within the limits: left as typed
  // Past the printer's widest (215.9 mm = 8.50 in): limited.
  EXPECT_TRUE(ui::Perform(ui::Type(IDC_WIDTH, u"9")));
  EXPECT_TRUE(ui::Perform(ui::Leave()));
  // 9 inches would be 900, which is over the limit of 850. A value that had to be changed is
  // written back to the field with two decimals and its unit, unlike the 5 above.
  EXPECT_EQ(d.pdm.InchPaperWidth, 850);
  EXPECT_EQ(run.Text(IDC_WIDTH), u"8.50 in");
  // The arrows step by half an inch.
  EXPECT_TRUE(ui::Perform(ui::Arrow(IDC_WIDTH_ARROWS, -1)));
  // One step is 50 hundredths, so 850 becomes 800.
  EXPECT_EQ(d.pdm.InchPaperWidth, 800);
  EXPECT_EQ(run.Text(IDC_WIDTH), u"8.00 inch");
}

TEST_F(Sheets, ResolutionChoiceOnlyWhereThePrinterReports1200Dpi) {
  // The default model is looked at first: the 1200 dpi button is hidden and the quality stands at
  // 600. The printer's feature text is changed after this page is made, and the second page is
  // made after the change.
  PageRun without(h_, DLG_BASIC, BasicDlgProc);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(without.page(), IDC_1200DPI)));
  EXPECT_EQ(without.record()->WorkDevmode.dm.dmPrintQuality, 600);
  testprinter::SetText(h_, u"FEATURE", u"   9|");  // capability bit 0x80
  PageRun with(h_, DLG_BASIC, BasicDlgProc);
  ASSERT_TRUE(IsWindowVisible(GetDlgItem(with.page(), IDC_1200DPI)));
  EXPECT_TRUE(ui::Perform(ui::Click(IDC_1200DPI)));
  EXPECT_EQ(with.record()->WorkDevmode.dm.dmPrintQuality, 1200);
  // Leaving the page makes the vertical resolution the same.
  NMHDR leave{with.page(), 0, PSN_KILLACTIVE};
  SendMessageW(with.page(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&leave));
  EXPECT_EQ(with.record()->WorkDevmode.dm.dmYResolution, 1200);
}

// QualityMode is switched on before the page opens. As its control is hidden for such a record,
// the user could not switch it off, so the page has to clear the setting itself.
TEST_F(Sheets, OemRecordsHaveNoQualityModeNorInvert) {
  PageRun run(h_, DLG_BASIC, BasicDlgProc, [](UIDATA* r) {
    r->DriverFeature |= DF_XL;
    r->WorkDevmode.pdm.QualityMode = 1;
  });
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(run.page(), IDC_QUALITY)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(run.page(), IDC_INVERT)));
  EXPECT_EQ(run.record()->WorkDevmode.pdm.QualityMode, 0);
}

// Two moments of checking are told apart. Too large a number is replaced while typing, so 1200
// copies read 999 before the focus moves. Too small a density is accepted for the moment and
// raised from 0 to 1 on leaving.
TEST_F(Sheets, NumericFieldsAreLimitedWhileTypingAndMendedOnLeaving) {
  PageRun run(h_, DLG_BASIC, BasicDlgProc);
  ASSERT_NE(run.page(), nullptr);
  EXPECT_TRUE(ui::Perform(ui::Type(IDC_COPIES, u"1200")));
  EXPECT_EQ(run.Text(IDC_COPIES), u"999");
  EXPECT_EQ(run.record()->WorkDevmode.dm.dmCopies, 999);
  EXPECT_TRUE(ui::Perform(ui::Type(IDC_DENSITY, u"0")));
  EXPECT_TRUE(ui::Perform(ui::Leave()));
  EXPECT_EQ(run.Text(IDC_DENSITY), u"1");
  EXPECT_EQ(run.record()->WorkDevmode.pdm.Density, 1);
  EXPECT_TRUE(ui::Perform(ui::Type(IDC_COPIES, u"")));
  EXPECT_TRUE(ui::Perform(ui::Leave()));
  EXPECT_EQ(run.Text(IDC_COPIES), u"999");  // no number: undone
  EXPECT_TRUE(ui::Perform(ui::Type(IDC_COPIES, u"007")));
  EXPECT_TRUE(ui::Perform(ui::Leave()));
  // Leaving also rewrites the number in its plain form, without the leading zeros.
  EXPECT_EQ(run.Text(IDC_COPIES), u"7");
}

// A case prepares the record before the page opens, plays its actions on the open page and then
// asks whether one control is enabled. This covers both ways into a conflict: settings present
// from the start and settings clicked later.
TEST_F(Sheets, ConflictsDisableAndForceWhatTheTableSays) {
  struct Case {
    const char* what;
    void (*prepare)(UIDATA*);
    std::vector<ui::Action> actions;
    int control;
    bool enabled;
  };
  // Collation is cleared in both parts of the record on purpose. The last part of the test uses
  // the same settings and expects the page to switch it on, which would prove nothing if it were
  // on already.
  auto booklet = [](UIDATA* r) {
    r->WorkDevmode.pdm.DuplexEnable = 1;
    r->WorkDevmode.pdm.Duplex = DMDUP_DUPLEX_WITH_BOOKLET;
    r->WorkDevmode.dm.dmCollate = 0;
    r->WorkDevmode.pdm.Collate = 0;
    // The flags are computed from the settings, so this comes after the fields are written.
    // Computed earlier, they would describe the record without the booklet.
    r->ConflictFlag = PSUI_InitConflictFlag(r->WorkDevmode);
  };
  auto duplex = [](UIDATA* r) {
    r->WorkDevmode.pdm.DuplexEnable = 1;
    r->ConflictFlag = PSUI_InitConflictFlag(r->WorkDevmode);
  };
  const Case cases[] = {
      {"plain settings", nullptr, {}, IDC_COLLATE, true},
      {"booklet disables collate", booklet, {}, IDC_COLLATE, false},
      {"duplex disables N to 1", duplex, {}, IDC_REVERSE, false},
      {"text as black disables quality mode", nullptr, {ui::Click(IDC_TEXT_AS_BLACK)}, IDC_QUALITY, false},
      {"quality mode disables text as black", nullptr, {ui::Click(IDC_QUALITY)}, IDC_TEXT_AS_BLACK, false},
      {"toner save disables density", nullptr, {ui::Click(IDC_TONER_SAVE)}, IDC_DENSITY, false},
      {"toner save twice enables it", nullptr, {ui::Click(IDC_TONER_SAVE), ui::Click(IDC_TONER_SAVE)}, IDC_DENSITY, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The prepare functions capture nothing, which lets them be stored as plain function pointers
    // in the table. A null one leaves the record as it was filled.
    PageRun run(h_, DLG_BASIC, BasicDlgProc, c.prepare);
    ASSERT_NE(run.page(), nullptr);
    for (const ui::Action& a : c.actions) EXPECT_TRUE(ui::Perform(a));
    EXPECT_EQ(run.Enabled(c.control), c.enabled);
  }
  // Booklet forces collation on, and a click on the disabled box is refused.
  PageRun run(h_, DLG_BASIC, BasicDlgProc, booklet);
  // The prepared record had collation at 0. The value of 1 comes from opening the page, and the
  // check box has to show the same.
  EXPECT_EQ(run.record()->WorkDevmode.dm.dmCollate, 1);
  EXPECT_EQ(IsDlgButtonChecked(run.page(), IDC_COLLATE), BST_CHECKED);
  EXPECT_FALSE(ui::Perform(ui::Click(IDC_COLLATE)));
  // The message names the control by its number, so this text has to change if IDC_COLLATE is
  // renumbered.
  EXPECT_EQ(ui::Failures().back(), "control 508 is disabled");
}

TEST_F(Sheets, APaperThatCannotBePrintedTwoSidedSetsItsConflictBit) {
  PageRun run(h_, DLG_PAPER, PaperDlgProc);
  ASSERT_NE(run.page(), nullptr);
  EXPECT_FALSE(run.record()->ConflictFlag & CF_PAPER_ONE_SIDED);
  // A6 is one-sided, but its double-size paper (A5) can be turned by hand.
  ASSERT_TRUE(ui::Perform(ui::Choose(IDC_PAPER_LIST, run.Item(IDC_PAPER_LIST, 70))));
  // Masking both bits and comparing with one of them checks two things: the double-size bit is set
  // and the plain one-sided bit stays clear.
  EXPECT_EQ(run.record()->ConflictFlag & (CF_PAPER_ONE_SIDED | CF_DOUBLE_SIZE_TWO_SIDED), CF_DOUBLE_SIZE_TWO_SIDED);
  ASSERT_TRUE(ui::Perform(ui::Choose(IDC_PAPER_LIST, run.Item(IDC_PAPER_LIST, 9))));
  // Going back to A4 must take the bit away again, which shows that the flags are worked out anew
  // for each paper and not just added to.
  EXPECT_EQ(run.record()->ConflictFlag & (CF_PAPER_ONE_SIDED | CF_DOUBLE_SIZE_TWO_SIDED), 0u);
  ASSERT_TRUE(ui::Perform(ui::Choose(IDC_MEDIA_LIST, run.Item(IDC_MEDIA_LIST, 258))));  // thick
  EXPECT_TRUE(run.record()->ConflictFlag & CF_MEDIA_ONE_SIDED);
}

TEST_F(Sheets, AModelWithoutSortingShowsTheRowsBelowHigher) {
  // Both pages stay open side by side, so that the positions of the same control can be compared
  // directly.
  PageRun sorting(h_, DLG_BASIC, BasicDlgProc);
  RECT with = UI_ControlRect(sorting.page(), IDC_QUALITY);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(sorting.page(), IDC_SORTING)));
  PageRun plain(h_, DLG_BASIC, BasicDlgProc, [](UIDATA* r) { r->DriverFeature &= ~DF_SORTING; });
  RECT without = UI_ControlRect(plain.page(), IDC_QUALITY);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(plain.page(), IDC_SORTING)));
  // The quality row moves up by 28 when the sorting group is hidden. The orientation row, which
  // lies above that group, must not move at all.
  EXPECT_EQ(with.top - without.top, 28);
  EXPECT_EQ(UI_ControlRect(plain.page(), IDC_PORTRAIT).top, UI_ControlRect(sorting.page(), IDC_PORTRAIT).top);
}

// ---- the preview ------------------------------------------------------------------------

COLORREF Pixel(const std::vector<std::uint32_t>& pixels, int width, int x, int y) {
  // The pixels lie row after row from the top. In a picture 120 wide, the point x 3, y 2 is
  // element 2 * 120 + 3 = 243. There is no range check, so callers keep the point inside the
  // picture.
  return pixels[static_cast<size_t>(y) * width + x];
}

// Each row of kNupGeometry is drawn once, and the expected lines are worked out from the same row.
// The test therefore shows that the drawing follows the table; it does not judge the numbers in
// the table.
TEST_F(Sheets, ThePreviewDrawsTheCellsOfTheGeometryTable) {
  // This record comes without a page around it, so the test releases it itself with UI_DestroyHeap
  // at the end.
  UIDATA* r = PSUI_FillUiData(h_, nullptr);
  ASSERT_NE(r, nullptr);
  constexpr int kSize = 120;
  for (const NupGeometry& g : kNupGeometry) {
    SCOPED_TRACE("N-up " + std::to_string(g.nup) + (g.landscape ? " landscape" : " portrait"));
    DriverDevmode& d = r->WorkDevmode;
    d.pdm.NUP = static_cast<DWORD>(g.nup);
    d.dm.dmOrientation = g.landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    d.pdm.NUPBorder = 1;
    d.dm.dmPaperSize = 5;  // Legal: the widest of the longest papers, drawn at 100 %
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, kSize, kSize);
    SelectObject(dc, bitmap);
    // The picture is filled with the button face first, as a dialog would show it. Without this
    // the check just left of the sheet would have no known colour to compare with.
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    RECT all{0, 0, kSize, kSize};
    FillRect(dc, &all, face);
    DeleteObject(face);
    // The owner-draw request is filled in by hand with the fields a dialog sends, its rectangle
    // covering the whole picture.
    DRAWITEMSTRUCT item{ODT_STATIC, IDC_PREVIEW, 0, ODA_DRAWENTIRE, 0, nullptr, dc, all, 0};
    Util_DrawNupParer(r, &item);
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
    ASSERT_TRUE(plat::BitmapPixels(bitmap, &w, &h, &px));
    // A wide sheet lies on its long side, so width and height change places. The sheet is then
    // centred in the picture, which gives the origin that the cell positions are added to.
    const int sw = g.wide ? SHEET_LONG_SIDE : SHEET_SHORT_SIDE, sh = g.wide ? SHEET_SHORT_SIDE : SHEET_LONG_SIDE;
    const int sx = (kSize - sw) / 2, sy = (kSize - sh) / 2;
    // The sheet's outline, and the button face outside it.
    EXPECT_EQ(Pixel(px, w, sx, sy + sh / 2), 0u);
    EXPECT_EQ(Pixel(px, w, sx + sw - 1, sy + sh / 2), 0u);
    EXPECT_EQ(Pixel(px, w, sx - 1, sy + sh / 2), GetSysColor(COLOR_BTNFACE) & 0xFFFFFF);
    for (int j = 0; j < g.rows; ++j) {
      for (int i = 0; i < g.columns; ++i) {
        // The distance from one cell to the next is the cell plus its gap. For column 2 the left
        // edge is thus startX + 2 * (cellWidth + gapX) from the sheet's edge.
        const int x = sx + g.startX + i * (g.cellWidth + g.gapX), y = sy + g.startY + j * (g.cellHeight + g.gapY);
        SCOPED_TRACE("cell " + std::to_string(i) + "," + std::to_string(j));
        if (g.nup == 1) {
          // No border on 1-up: the page's corner is white.
          EXPECT_NE(Pixel(px, w, x, y + g.cellHeight - 1), 0u);
          continue;
        }
        // The edge loops use ASSERT so that a missing line is reported at its first pixel and not
        // once for each pixel of the edge.
        for (int k = 0; k < g.cellWidth; ++k) {
          ASSERT_EQ(Pixel(px, w, x + k, y + g.cellHeight - 1), 0u) << "bottom edge at " << k;
        }
        for (int k = 0; k < g.cellHeight; ++k) {
          ASSERT_EQ(Pixel(px, w, x + g.cellWidth - 1, y + k), 0u) << "right edge at " << k;
          ASSERT_EQ(Pixel(px, w, x, y + k), 0u) << "left edge at " << k;
        }
        // Just inside the border, and in the gap after the cell: no line.
        EXPECT_NE(Pixel(px, w, x + g.cellWidth - 2, y + g.cellHeight / 2), 0u);
        // A gap is looked at just where another cell follows. After the last column comes the
        // sheet's margin, and with a gap of 0 the next pixel already belongs to the neighbour's
        // border.
        if (g.gapX && i + 1 < g.columns) {
          EXPECT_NE(Pixel(px, w, x + g.cellWidth, y + g.cellHeight / 2), 0u);
        }
        if (g.gapY && j + 1 < g.rows) {
          EXPECT_NE(Pixel(px, w, x + g.cellWidth / 2, y + g.cellHeight), 0u);
        }
      }
    }
    // The context goes first, because GDI does not delete a bitmap that is still selected into
    // one.
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  // An N-up the table has no row for draws nothing.
  EXPECT_EQ(FindNupGeometry(6, false), nullptr);
  UI_DestroyHeap(r);
}

// The preview of the record's settings drawn into a picture of kSize
// pixels square; its pixels.
constexpr int kPreviewSize = 120;
// Every call draws into a new picture with a white ground, so two results can be compared pixel by
// pixel and a difference comes from the record's settings alone.
std::vector<std::uint32_t> DrawPreview(UIDATA* r) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, kPreviewSize, kPreviewSize);
  SelectObject(dc, bitmap);
  RECT all{0, 0, kPreviewSize, kPreviewSize};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DRAWITEMSTRUCT item{ODT_STATIC, IDC_PREVIEW, 0, ODA_DRAWENTIRE, 0, nullptr, dc, all, 0};
  Util_DrawNupParer(r, &item);
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;
  plat::BitmapPixels(bitmap, &w, &h, &px);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return px;
}

// The cells (in table order) whose pixels differ between two previews.
std::vector<bool> CellsThatDiffer(const NupGeometry& g, const std::vector<std::uint32_t>& a,
                                  const std::vector<std::uint32_t>& b) {
  // The sheet is placed by the same sum as in the geometry test. Both pictures must be
  // kPreviewSize square, since that width is used to find a row.
  const int sw = g.wide ? SHEET_LONG_SIDE : SHEET_SHORT_SIDE, sh = g.wide ? SHEET_SHORT_SIDE : SHEET_LONG_SIDE;
  const int sx = (kPreviewSize - sw) / 2, sy = (kPreviewSize - sh) / 2;
  std::vector<bool> differ;
  // Rows are the outer loop, so a 2 by 2 layout gives top left, top right, bottom left, bottom
  // right. The expected lists in the tests below are in this order.
  for (int j = 0; j < g.rows; ++j) {
    for (int i = 0; i < g.columns; ++i) {
      const int x0 = sx + g.startX + i * (g.cellWidth + g.gapX), y0 = sy + g.startY + j * (g.cellHeight + g.gapY);
      bool d = false;
      for (int y = y0; y < y0 + g.cellHeight; ++y) {
        // One differing pixel is enough to mark the cell. Pixels in the gaps and margins are not
        // looked at.
        for (int x = x0; x < x0 + g.cellWidth; ++x) d = d || a[y * kPreviewSize + x] != b[y * kPreviewSize + x];
      }
      differ.push_back(d);
    }
  }
  return differ;
}

TEST_F(Sheets, ATextWatermarkShowsInTheCellsItAppliesTo) {
  UIDATA* r = PSUI_FillUiData(h_, nullptr);
  ASSERT_NE(r, nullptr);
  TyWM item;
  // The item is emptied first because the copies below write no terminating zero; the emptied
  // fields have to supply it.
  WM_SetEmptyItem(&item, WM_KIND_TEXT);
  std::u16string name = u"Draft", text = u"DRAFT";
  std::copy(name.begin(), name.end(), item.szName);
  std::copy(text.begin(), text.end(), item.szString);
  item.wFontSize = 200;
  item.wAngleDegree = 0;
  ASSERT_GT(WM_AddWM(r->wmIniFile, WM_KIND_TEXT, &item), 0);
  DriverDevmode& d = r->WorkDevmode;
  d.pdm.NUP = 4;
  d.dm.dmPaperSize = 5;
  d.pdm.NUPLayoutStyle = 4;  // down, then left: page 1 is the top right cell
  // The picture without a watermark is the base for the comparisons below, so it is drawn before
  // the record names the item but with the layout already set.
  const std::vector<std::uint32_t> plain = DrawPreview(r);
  DM_SetText(d.pdm.wmName, u"Draft");
  DM_SetText(d.pdm.wmString, u"DRAFT");
  d.pdm.WMBGEnable = 0;
  d.pdm.WMBGApply = 0;
  const NupGeometry& g = *FindNupGeometry(4, false);
  EXPECT_EQ(CellsThatDiffer(g, plain, DrawPreview(r)), (std::vector<bool>{true, true, true, true}));
  d.pdm.WMBGApply = 2;  // the first page only
  // With style 4 the cells show pages 3, 1, 4, 2 in table order. Page 1 is the second cell, so
  // that one alone may change.
  EXPECT_EQ(CellsThatDiffer(g, plain, DrawPreview(r)), (std::vector<bool>{false, true, false, false}));
  DM_SetText(d.pdm.wmString, u"Draft");  // no stored item has this text exactly
  // The name still matches the stored item, but "Draft" is not "DRAFT". The lookup needs name and
  // text to agree in case too, and nothing is drawn otherwise.
  EXPECT_EQ(CellsThatDiffer(g, plain, DrawPreview(r)), (std::vector<bool>{false, false, false, false}));
  UI_DestroyHeap(r);
}

TEST_F(Sheets, ThePreviewScalesThePageWithinTheSheet) {
  UIDATA* r = PSUI_FillUiData(h_, nullptr);
  ASSERT_NE(r, nullptr);
  DriverDevmode& d = r->WorkDevmode;
  d.pdm.NUP = 1;
  d.dm.dmPaperSize = 5;
  d.dm.dmScale = 100;
  const int sx = (kPreviewSize - SHEET_SHORT_SIDE) / 2, sy = (kPreviewSize - SHEET_LONG_SIDE) / 2;
  // Dark pixels (the sample page's text) inside a rectangle of the sheet.
  auto ink = [&](const std::vector<std::uint32_t>& px, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = sy + y0; y < sy + y1; ++y) {
      for (int x = sx + x0; x < sx + x1; ++x) n += (px[y * kPreviewSize + x] & 0xFF) < 0xC0;
    }
    return n;
  };
  const int w = SHEET_SHORT_SIDE, h = SHEET_LONG_SIDE;
  d.pdm.ScaleRatio = 100;
  auto full = DrawPreview(r);
  // At full size there is text in the lower right quarter. This gives the empty quarters at half
  // size their meaning.
  EXPECT_GT(ink(full, w / 2, h / 2, w - 2, h - 2), 0);
  // Half the size: the page in the sheet's top left quarter, white beside it.
  d.pdm.ScaleRatio = 50;
  auto half = DrawPreview(r);
  EXPECT_GT(ink(half, 1, 1, w / 2, h / 2), 0);
  // The one or two pixels left out at the borders keep the sheet's black outline from being
  // counted as text.
  EXPECT_EQ(ink(half, w / 2 + 1, 1, w - 2, h - 2), 0);
  EXPECT_EQ(ink(half, 1, h / 2 + 1, w - 2, h - 2), 0);
  // Centred: the same half-size page in the middle of the sheet.
  d.pdm.CenterImage = 1;
  auto centred = DrawPreview(r);
  EXPECT_GT(ink(centred, w / 4, h / 4, 3 * w / 4, 3 * h / 4), 0);
  EXPECT_EQ(ink(centred, 1, 1, w / 4 - 1, h / 4 - 1), 0);
  // Centring is switched off again, because the next case expects the page to start at the sheet's
  // top left corner.
  d.pdm.CenterImage = 0;
  // Twice the size: the page's top left quarter fills the sheet, whose right
  // and bottom edges are dashed (the page goes on past them).
  d.pdm.ScaleRatio = 200;
  auto twice = DrawPreview(r);
  int rightBlack = 0, leftBlack = 0;
  // Black pixels are counted down both side edges. A solid edge gives h of them, a dashed one more
  // than none but fewer than h.
  for (int y = 0; y < h; ++y) {
    rightBlack += twice[(sy + y) * kPreviewSize + sx + w - 1] == 0;
    leftBlack += twice[(sy + y) * kPreviewSize + sx] == 0;
  }
  EXPECT_EQ(leftBlack, h);
  EXPECT_GT(rightBlack, 0);
  EXPECT_LT(rightBlack, h);
  // N-up keeps the page at 100 % whatever the ratio.
  d.pdm.NUP = 4;
  const NupGeometry& g = *FindNupGeometry(4, false);
  d.pdm.ScaleRatio = 100;
  auto nup100 = DrawPreview(r);
  d.pdm.ScaleRatio = 50;
  // With four pages on the sheet, the ratios 100 and 50 must give the same cells, pixel for pixel.
  EXPECT_EQ(CellsThatDiffer(g, nup100, DrawPreview(r)), (std::vector<bool>{false, false, false, false}));
  UI_DestroyHeap(r);
}

TEST(PreviewNumbers, EachCellShowsThePageOfItsLayoutStyle) {
  struct Case {
    int nup;
    bool landscape;
    int style;
    std::vector<int> pages;  // rows from the top, columns from the left
  };
  const Case cases[] = {
      {2, false, 1, {1, 2}}, {2, false, 3, {2, 1}}, {2, false, 4, {2, 1}},  {2, true, 1, {1, 2}},
      {4, false, 1, {1, 2, 3, 4}}, {4, false, 2, {1, 3, 2, 4}}, {4, false, 3, {2, 1, 4, 3}}, {4, false, 4, {3, 1, 4, 2}},
  };
  for (const Case& c : cases) {
    const NupGeometry* g = FindNupGeometry(c.nup, c.landscape);
    ASSERT_NE(g, nullptr);
    std::vector<int> pages;
    // The cells are asked row by row, with the column before the row in the call. For 4-up in
    // style 2 the pages run down and then right: the top row shows 1 and 3, the bottom row 2 and
    // 4, which is listed as 1, 3, 2, 4.
    for (int j = 0; j < g->rows; ++j) {
      for (int i = 0; i < g->columns; ++i) pages.push_back(Util_CellPage(*g, c.style, i, j));
    }
    EXPECT_EQ(pages, c.pages) << c.nup << "-up, style " << c.style;
  }
}

TEST_F(Sheets, ThePaperTextIsTheSizeInCentimetres) {
  UIDATA* r = PSUI_FillUiData(h_, nullptr);
  ASSERT_NE(r, nullptr);
  WCHAR text[32];
  // The last argument is the room in characters, not bytes. The unchanged record stands at A4,
  // whose 210 by 297 mm give the text below.
  EXPECT_TRUE(Util_PaperText(r, text, 32));
  EXPECT_EQ(std::u16string(text), u"21.00 x 29.70 cm");
  r->WorkDevmode.dm.dmPaperSize = 9999;  // no entry: no text
  EXPECT_FALSE(Util_PaperText(r, text, 32));
  UI_DestroyHeap(r);
}

// ---- sheet runs ------------------------------------------------------------------------------

class SheetRuns : public Sheets {
 protected:
  // The script is queued before the call, because the call returns after the sheet has closed.
  // Actions left from an earlier run are dropped first, or they would be played in this sheet. The
  // result is 1 after OK and 2 after cancel.
  LONG Run(std::vector<ui::Action> script, DWORD mode, DriverDevmode* out, const DriverDevmode* in = nullptr) {
    ui::ForgetScript();
    ui::Script(std::move(script));
    return DrvDocumentProperties(nullptr, h_, name_.data(), &out->dm, in ? const_cast<DEVMODEW*>(&in->dm) : nullptr,
                                 mode);
  }
};

TEST_F(SheetRuns, OkWritesTheRecordCancelAndViewOnlyDoNot) {
  alignas(8) DriverDevmode out;
  // The output is filled with a pattern, so that a write of even one byte shows when it is
  // compared with the copy.
  std::memset(&out, 0x5A, sizeof out);
  const DriverDevmode untouched = out;
  EXPECT_EQ(Run({ui::Click(IDC_LANDSCAPE), ui::Cancel()}, DM_PROMPT | DM_COPY, &out), 2);
  EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);
  // Without permission OK still answers 1, so a caller cannot tell from the result alone that
  // nothing was written.
  EXPECT_EQ(Run({ui::Click(IDC_LANDSCAPE), ui::Ok()}, DM_PROMPT | DM_COPY | DM_NOPERMISSION, &out), 1);
  EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);
  // Page(1) brings up the second page before its list is used. The 1 given to Choose is a position
  // in that list; that Letter's paper code is also 1 is a coincidence.
  EXPECT_EQ(Run({ui::Click(IDC_LANDSCAPE), ui::Type(IDC_COPIES, u"4"), ui::Page(1),
                 ui::Choose(IDC_PAPER_LIST, 1), ui::Ok()},
                DM_PROMPT | DM_COPY, &out),
            1);
  EXPECT_TRUE(ui::Failures().empty()) << ui::Failures().front();
  EXPECT_EQ(out.dm.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(out.dm.dmCopies, 4);
  EXPECT_EQ(out.dm.dmPaperSize, 1);  // Letter, the second of the list
  EXPECT_EQ(out.pdm.dwPrivDATA, PRIVATE_SIGNATURE);
  // Apply, then cancel: what was applied counts.
  EXPECT_EQ(Run({ui::Click(IDC_REVERSE), ui::Apply(), ui::Cancel()}, DM_PROMPT | DM_COPY, &out), 1);
  EXPECT_EQ(out.pdm.ReverseOrder, 1u);
}

TEST_F(SheetRuns, TheInputRecordIsWhereTheSheetStarts) {
  alignas(8) DriverDevmode in, out;
  // The record is first filled as a complete default and then changed in two fields, so that the
  // values coming back can be told from the printer's defaults.
  SetDefaultDevMode(&in, name_.c_str(), TRUE);
  in.dm.dmCopies = 12;
  in.dm.dmOrientation = DMORIENT_LANDSCAPE;
  EXPECT_EQ(Run({ui::Ok()}, DM_PROMPT | DM_COPY | DM_MODIFY, &out, &in), 1);
  EXPECT_EQ(out.dm.dmCopies, 12);
  EXPECT_EQ(out.dm.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(in.dm.dmCopies, 12);  // the input stays as it was
}

TEST_F(Sheets, ThePageSetFollowsTheModelAndTheCapabilityWord) {
  UIDATA* r = PSUI_FillUiData(h_, nullptr);
  ASSERT_NE(r, nullptr);
  struct Case {
    DWORD feature;
    DWORD capability;
    std::vector<int> pages;
  };
  // The order of the pages is checked as well as their presence. Page 816 closes the list on the
  // ordinary models, and the optional pages stand between 108 and it. DF_LONG_PAPER overrides the
  // rest: even with job build and storage present, page 101 stays alone.
  const Case cases[] = {
      {0, 0, {100, 101, 102, 103, 108, 816}},
      {0, CAP_FEATURE_STORAGE, {100, 101, 102, 103, 108, 107, 816}},
      {0, CAP_FEATURE_AUTHENTICATION, {100, 101, 102, 103, 108, 113, 816}},
      {DF_JOB_BUILD, CAP_FEATURE_STORAGE | CAP_FEATURE_AUTHENTICATION, {100, 101, 102, 103, 108, 107, 113, 114, 816}},
      {DF_LONG_PAPER | DF_JOB_BUILD, CAP_FEATURE_STORAGE, {101}},
  };
  for (const Case& c : cases) {
    // The whole feature word is replaced, so bits of the installed model do not mix into the case.
    r->DriverFeature = c.feature;
    int pages[16];
    int n = UI_DocumentPageSet(r, c.capability, pages, 16);
    // Just the first n entries were filled in; the rest of the array holds no values and is left
    // out of the comparison.
    EXPECT_EQ(std::vector<int>(pages, pages + n), c.pages) << std::hex << c.feature << " " << c.capability;
  }
  UI_DestroyHeap(r);
}

TEST_F(Sheets, TheLongPaperModelsSheetHasThePaperPageOnlyWithItsOwnControls) {
  // The fixture's printer is closed before h_ takes the new one, as its handle would otherwise be
  // lost.
  ClosePrinter(h_);
  h_ = testprinter::Install(u"LP", "ql1900lp");
  // There is no Page action: collation and density, which other models have on the Basic page,
  // must be found on the page the sheet opens with.
  ui::Script({ui::Click(IDC_COLLATE), ui::Type(IDC_DENSITY, u"2"), ui::Ok()});
  alignas(8) DriverDevmode out;
  std::u16string name = u"LP";
  EXPECT_EQ(DrvDocumentProperties(nullptr, h_, name.data(), &out.dm, nullptr, DM_PROMPT | DM_COPY), 1);
  EXPECT_TRUE(ui::Failures().empty()) << ui::Failures().front();
  EXPECT_EQ(out.pdm.Density, 2);
  // The model starts collated (bit 19); the click turned it off.
  EXPECT_EQ(out.dm.dmCollate, 0);
}

TEST_F(Sheets, ThePrinterSheetShowsTheDevicePage) {
  ui::Script({ui::Ok()});
  EXPECT_TRUE(PrinterProperties(nullptr, h_));
  ui::ForgetScript();
  ui::Script({ui::Cancel()});
  EXPECT_FALSE(PrinterProperties(nullptr, h_));
  // A sheet that cannot be made is no OK.
  ui::ForgetScript();
  EXPECT_FALSE(PrinterProperties(nullptr, nullptr));
}

// The reasons are played in the order of a sheet's life. A header request before INIT has no
// record to answer from and gives -1; INIT makes the record and adds the page; DESTROY ends it.
TEST_F(Sheets, ThePrinterSheetAnswersItsReasons) {
  EXPECT_EQ(DrvDevicePropertySheets(nullptr, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  DEVICEPROPERTYHEADER header{sizeof header, DPS_NOPERMISSION, h_, name_.data()};
  PROPSHEETUI_INFO info{};
  info.lParamInit = reinterpret_cast<LPARAM>(&header);
  info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  EXPECT_EQ(DrvDevicePropertySheets(&info, 0), -1);  // no record yet
  std::vector<int> added;
  info.hComPropSheet = &added;
  // A plain function pointer is needed, so the function captures nothing and receives the list
  // through the sheet handle instead.
  info.pfnComPropSheet = [](HCOMPROPSHEET sheet, WORD function, LPARAM page, LPARAM) -> LONG_PTR {
    auto* description = reinterpret_cast<const PROPSHEETPAGEW*>(page);
    if (function == CPSFUNC_ADD_PROPSHEETPAGEW) {
      // The template pointer carries a resource number and not an address of text, so it is turned
      // back into a number and not read.
      static_cast<std::vector<int>*>(sheet)->push_back(static_cast<int>(reinterpret_cast<ULONG_PTR>(description->pszTemplate)));
    }
    return 1;
  };
  info.Reason = PROPSHEETUI_REASON_INIT;
  ASSERT_EQ(DrvDevicePropertySheets(&info, 0), 1);
  EXPECT_EQ(added, std::vector<int>{DLG_DEVICE});
  auto* r = reinterpret_cast<UIDATA*>(info.UserData);
  // DPS_NOPERMISSION in the header is what puts the sheet in its view mode.
  EXPECT_EQ(r->SheetMode, SHEET_PRINTER_VIEW);
  PROPSHEETUI_INFO_HEADER out{};
  info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  EXPECT_EQ(DrvDevicePropertySheets(&info, reinterpret_cast<LPARAM>(&out)), 1);
  EXPECT_EQ(out.Flags, 6);
  EXPECT_EQ(out.IconID, 64082u);
  EXPECT_EQ(std::u16string(out.pTitle), name_);
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  EXPECT_EQ(DrvDevicePropertySheets(&info, 0), 1);
  // UserData is cleared, so a later call does not find a pointer to the released record.
  EXPECT_EQ(info.UserData, 0u);
}

TEST_F(Sheets, TheDocumentSheetRefusesARecordWithoutItsMarkers) {
  DOCUMENTPROPERTYHEADER header{sizeof header, 0, h_, name_.data(), nullptr, nullptr, 0, DM_PROMPT};
  // The block is large enough for a UIDATA and aligned to 8 bytes, so its markers can be looked
  // for within it. It is all zeros, so they are not found. It belongs to the vector, and DESTROY
  // must not release it.
  std::vector<ULONGLONG> stranger(sizeof(UIDATA) / 8 + 1, 0);
  PROPSHEETUI_INFO info{};
  info.lParamInit = reinterpret_cast<LPARAM>(&header);
  info.UserData = reinterpret_cast<ULONG_PTR>(stranger.data());
  for (WORD reason : {PROPSHEETUI_REASON_DESTROY, PROPSHEETUI_REASON_SET_RESULT}) {
    info.Reason = reason;
    EXPECT_EQ(DrvDocumentPropertySheets(&info, 0), -1) << reason;
  }
}

TEST(DocumentEvents, StartDocumentAndStartPageHandTheDriverTheContext) {
  HDC dc = CreateCompatibleDC(nullptr);
  std::vector<std::pair<int, ULONGLONG>> escapes;
  // The route notes each escape that reaches the context. An input of 8 bytes is read as a handle;
  // with another size 0 is noted, which would not match the expected handle.
  plat::SetEscapeRoute(dc, [&](int escape, int cbIn, const void* in, int, void*) {
    ULONGLONG handle = 0;
    if (cbIn == 8) std::memcpy(&handle, in, 8);
    escapes.emplace_back(escape, cbIn == 8 ? handle : 0);
    return 1;
  });
  for (int event = DOCUMENTEVENT_CREATEDCPRE; event <= DOCUMENTEVENT_DELETEDC; ++event) {
    EXPECT_TRUE(DrvDocumentEvent(nullptr, dc, event, 0, nullptr, 0, nullptr)) << event;
  }
  // 11 and 0 lie just outside the range of events walked above, one past each end, and are
  // refused.
  EXPECT_FALSE(DrvDocumentEvent(nullptr, dc, 11, 0, nullptr, 0, nullptr));
  EXPECT_FALSE(DrvDocumentEvent(nullptr, dc, 0, 0, nullptr, 0, nullptr));
  const auto handle = static_cast<ULONGLONG>(reinterpret_cast<ULONG_PTR>(dc));
  // Ten events were sent but two escapes arrived, both carrying the context's own handle. The
  // other events succeed without calling the driver.
  EXPECT_EQ(escapes, (std::vector<std::pair<int, ULONGLONG>>{{6001, handle}, {6001, handle}}));
  // The route holds a reference to the local list, so it is taken off before that list goes out of
  // scope.
  plat::SetEscapeRoute(dc, nullptr);
  DeleteDC(dc);
}

}  // namespace
