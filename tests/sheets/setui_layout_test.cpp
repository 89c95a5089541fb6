// The Layout and Duplex pages headless: each control changes its setting
// and nothing else, the scale field and its bar, fitting to another paper,
// the choices the model and the paper allow, and booklets forcing
// collation in a whole sheet.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <plat/bitmap_resource.h>
#include <support/feature.h>

#include "sheet_fixture.h"

namespace {

using namespace sheettest;

// Puts the record into duplex as if it had arrived that way. The private mode and the public
// dmDuplex have to agree: DMDUP_DUPLEX_CALENDER goes with DMDUP_HORIZONTAL, and every other mode
// passed here with DMDUP_VERTICAL.
void Duplexed(UIDATA* r, SHORT mode) {
  r->WorkDevmode.pdm.DuplexEnable = 1;
  r->WorkDevmode.pdm.Duplex = mode;
  r->WorkDevmode.dm.dmDuplex = mode == DMDUP_DUPLEX_CALENDER ? DMDUP_HORIZONTAL : DMDUP_VERTICAL;
  // The settings were changed behind the page's back, so the flags are worked out again; otherwise
  // the page would open with flags that belong to the old settings.
  r->ConflictFlag = PSUI_InitConflictFlag(r->WorkDevmode);
}

bool Checked(const PageRun& run, int control) { return IsDlgButtonChecked(run.page(), control) == BST_CHECKED; }
bool Shown(const PageRun& run, int control) { return IsWindowVisible(GetDlgItem(run.page(), control)) != FALSE; }

// ---- Layout ----------------------------------------------------------------------------

TEST_F(Sheets, EachLayoutControlChangesItsSettingAndNothingElse) {
  struct Case {
    const char* what;
    // A plain function pointer, which the capture-free lambdas below convert to. Null leaves the
    // settings as the fixture provides them.
    void (*prepare)(UIDATA*);
    std::vector<ui::Action> actions;
    std::set<std::string> fields;
    ULONGLONG conflictBits;  // changed by the actions
  };
  // Option 1 is fitting to a paper and option 2 a free ratio. The rows need the one in which their
  // control is enabled, or from which their click leads away.
  auto fitting = [](UIDATA* r) {
    r->WorkDevmode.pdm.ScaleOption = 1;
    r->ConflictFlag = PSUI_InitConflictFlag(r->WorkDevmode);
  };
  auto ratio = [](UIDATA* r) {
    r->WorkDevmode.pdm.ScaleOption = 2;
    r->ConflictFlag = PSUI_InitConflictFlag(r->WorkDevmode);
  };
  // Items: N-up off, 2, 4, 9, 16; borders none, line, dashed; styles 1..4.
  const Case cases[] = {
      {"4-up", nullptr, {ui::Choose(IDC_NUP_LIST, 2)}, {"NUP"}, CF_NUP},
      {"border", nullptr, {ui::Choose(IDC_BORDER_LIST, 2)}, {"NUPBorder"}, 0},
      {"style", nullptr, {ui::Choose(IDC_STYLE_LIST, 3)}, {"NUPLayoutStyle"}, 0},
      {"ratio", ratio, {ui::Type(IDC_SCALE_VALUE, u"150")}, {"ScaleRatio"}, 0},
      {"bar", ratio, {ui::Bar(IDC_SCALE_BAR, 80)}, {"ScaleRatio"}, 0},
      {"fit to paper", ratio, {ui::Click(IDC_FIT_TO_PAPER)}, {"ScaleOption"}, CF_SCALE_RATIO | CF_FIT_TO_PAPER},
      {"user scale", fitting, {ui::Click(IDC_SCALE_RATIO)}, {"ScaleOption"}, CF_SCALE_RATIO | CF_FIT_TO_PAPER},
      {"target paper", fitting, {ui::Choose(IDC_FIT_PAPER_LIST, 1)}, {"ScaleToPage"}, 0},
      {"center", nullptr, {ui::Click(IDC_CENTER)}, {"CenterImage"}, CF_CENTER_IMAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageRun run(h_, DLG_LAYOUT, LayoutDlgProc, c.prepare);
    ASSERT_NE(run.page(), nullptr);
    const DriverDevmode before = run.record()->WorkDevmode;
    const ULONGLONG conflicts = run.record()->ConflictFlag;
    // Failed actions are reported but do not end the row, so the comparison below still shows what
    // did change.
    for (const ui::Action& a : c.actions) EXPECT_TRUE(ui::Perform(a)) << ui::Failures().back();
    EXPECT_EQ(ChangedFields(before, run.record()->WorkDevmode), c.fields);
    EXPECT_EQ(run.record()->ConflictFlag ^ conflicts, c.conflictBits);
  }
}

TEST_F(Sheets, TheScaleFieldAndTheBarShowTheSameRatioWithin25To400) {
  // The ratio arrives out of range on purpose. Opening the page has to correct the record itself,
  // not only the display, as the first expectation on the stored value shows.
  PageRun run(h_, DLG_LAYOUT, LayoutDlgProc, [](UIDATA* r) {
    r->WorkDevmode.pdm.ScaleOption = 2;
    r->WorkDevmode.pdm.ScaleRatio = 1000;  // out of range: shown as 100
    r->ConflictFlag = PSUI_InitConflictFlag(r->WorkDevmode);
  });
  ASSERT_NE(run.page(), nullptr);
  // A reference into the live record, so that each expectation below reads the current value.
  const SHORT& ratio = run.record()->WorkDevmode.pdm.ScaleRatio;
  auto bar = [&] { return SendDlgItemMessageW(run.page(), IDC_SCALE_BAR, TBM_GETPOS, 0, 0); };
  EXPECT_EQ(ratio, 100);
  EXPECT_EQ(run.Text(IDC_SCALE_VALUE), u"100");
  EXPECT_EQ(bar(), 100);
  // The stored ratio and the shown text are kept apart because they differ while a number is still
  // being typed: after "10" the field says 10, but the record and the bar still hold 400.
  struct Step {
    ui::Action action;
    SHORT stored;
    const char16_t* shown;
  };
  const Step steps[] = {
      {ui::Type(IDC_SCALE_VALUE, u"150"), 150, u"150"},
      {ui::Type(IDC_SCALE_VALUE, u"999"), 400, u"400"},  // limited while typing
      {ui::Type(IDC_SCALE_VALUE, u"10"), 400, u"10"},    // not yet a ratio
      {ui::Leave(), 25, u"25"},                          // limited on leaving
      {ui::Bar(IDC_SCALE_BAR, 300), 300, u"300"},
      {ui::Bar(IDC_SCALE_BAR, 0), 25, u"25"},  // dragged to the left end
      {ui::Bar(IDC_SCALE_BAR, 9999), 400, u"400"},
  };
  // The steps build on each other on one page and cannot be reordered: the 25 stored on leaving
  // comes from the 10 typed in the step before.
  for (const Step& s : steps) {
    EXPECT_TRUE(ui::Perform(s.action)) << ui::Failures().back();
    EXPECT_EQ(ratio, s.stored);
    EXPECT_EQ(run.Text(IDC_SCALE_VALUE), s.shown);
    EXPECT_EQ(bar(), s.stored);
  }
}

TEST_F(Sheets, FittingToAnotherPaperShowsTheResultingScale) {
  PageRun run(h_, DLG_LAYOUT, LayoutDlgProc);
  ASSERT_NE(run.page(), nullptr);
  // The expected scales below hold only when the starting paper is A4, so another default ends the
  // test here.
  ASSERT_EQ(run.record()->WorkDevmode.dm.dmPaperSize, 9);  // A4
  EXPECT_TRUE(ui::Perform(ui::Click(IDC_FIT_TO_PAPER)));
  EXPECT_TRUE(run.Enabled(IDC_FIT_PAPER_LIST));
  EXPECT_FALSE(run.Enabled(IDC_SCALE_BAR));
  // The list position is looked up from the paper code, so the test does not depend on the order
  // of the list.
  ASSERT_TRUE(ui::Perform(ui::Choose(IDC_FIT_PAPER_LIST, run.Item(IDC_FIT_PAPER_LIST, 11))));  // A5
  EXPECT_EQ(run.record()->WorkDevmode.pdm.ScaleToPage, 11);
  // A5 is A4 at 1/sqrt(2), a little less for the margins.
  const std::u16string shown = run.Text(IDC_FIT_SCALE);
  const int a5 = std::stoi(std::string(shown.begin(), shown.end()));
  // 1/sqrt(2) is about 70.7 %, hence at most 71; the lower bound leaves about six points for the
  // margins.
  EXPECT_GE(a5, 65);
  EXPECT_LE(a5, 71);
  // Fitting A4 to A4 is the identity and must give exactly 100, with no loss for margins.
  ASSERT_TRUE(ui::Perform(ui::Choose(IDC_FIT_PAPER_LIST, run.Item(IDC_FIT_PAPER_LIST, 9))));
  EXPECT_EQ(run.Text(IDC_FIT_SCALE), u"100");
  // Back to a ratio: the bar again, the paper list no more.
  EXPECT_TRUE(ui::Perform(ui::Click(IDC_SCALE_RATIO)));
  EXPECT_TRUE(run.Enabled(IDC_SCALE_BAR));
  EXPECT_FALSE(run.Enabled(IDC_FIT_PAPER_LIST));
}

TEST_F(Sheets, ATrayChangeOnThePaperPageRebuildsThePapersToFitTo) {
  PageRun run(h_, DLG_LAYOUT, LayoutDlgProc);
  ASSERT_NE(run.page(), nullptr);
  const std::vector<LONG> mainTray = run.Codes(IDC_FIT_PAPER_LIST);
  // The tray is changed in the shared record, as another page of the sheet would do it. The Layout
  // page does not look at it again until the sibling message on the next line reaches it.
  run.record()->WorkDevmode.dm.dmDefaultSource = 257;  // tray 2: duplex-unit papers only
  SendMessageW(run.page(), PSM_QUERYSIBLINGS, 0, 0);
  const std::vector<LONG> tray2 = run.Codes(IDC_FIT_PAPER_LIST);
  // Strictly fewer papers: an unchanged list would mean that the message had not rebuilt it.
  EXPECT_LT(tray2.size(), mainTray.size());
  for (LONG code : tray2) {
    // Each paper left in the list must be one that the record has enabled and that carries the
    // duplex-tray attribute; a smaller list alone could still hold the wrong ones.
    const PaperEntry* p = UI_EnabledPaper(run.record(), static_cast<SHORT>(code));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->attrib & ATTRIB_PAPER_DUPLEX_TRAY_N) << code;
  }
}

// The colour of the preview at (x, y) of a 120 x 120 control.
std::uint32_t PreviewPixel(UIDATA* r, int x, int y) {
  // The geometry arithmetic of the test below uses the same 120, so the two must be changed
  // together.
  constexpr int kSize = 120;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, kSize, kSize);
  SelectObject(dc, bitmap);
  RECT all{0, 0, kSize, kSize};
  // The structure an owner-drawn control would receive is filled in by hand, so the drawing can be
  // tested on a bitmap without a window.
  DRAWITEMSTRUCT item{ODT_STATIC, IDC_PREVIEW, 0, ODA_DRAWENTIRE, 0, nullptr, dc, all, 0};
  Util_DrawNupParer(r, &item);
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;
  bool ok = plat::BitmapPixels(bitmap, &w, &h, &px);
  // The DC goes first, because a bitmap that is still selected into a DC cannot be deleted. The
  // pixels have already been copied out by then.
  DeleteDC(dc);
  DeleteObject(bitmap);
  // The pixels lie row by row, so (x, y) is at y * w + x, and the mask drops the top byte. If the
  // bitmap could not be read, the result is a value other than 0, so that it is not taken for a
  // black line.
  return ok ? px[static_cast<size_t>(y) * w + x] & 0xFFFFFF : 0xDEADu;
}

TEST_F(Sheets, NupLayoutAndBorderChoicesEndInTheRecordAndThePreview) {
  // The position in the list and the number of pages it stands for: item 4 is 16-up. Item 3, 9-up,
  // is not tried here.
  struct Nup {
    int item;
    DWORD nup;
  };
  for (Nup n : {Nup{1, 2}, Nup{2, 4}, Nup{4, 16}}) {
    for (int style = 1; style <= 4; ++style) {
      for (int border = 0; border <= 1; ++border) {
        SCOPED_TRACE(std::to_string(n.nup) + "-up, style " + std::to_string(style) + ", border " +
                     std::to_string(border));
        PageRun run(h_, DLG_LAYOUT, LayoutDlgProc);
        ASSERT_NE(run.page(), nullptr);
        EXPECT_TRUE(ui::Perform(ui::Choose(IDC_NUP_LIST, n.item)));
        // Styles count from 1, list items from 0.
        EXPECT_TRUE(ui::Perform(ui::Choose(IDC_STYLE_LIST, style - 1)));
        EXPECT_TRUE(ui::Perform(ui::Choose(IDC_BORDER_LIST, border)));
        const PrivateDevmode& p = run.record()->WorkDevmode.pdm;
        EXPECT_EQ(p.NUP, n.nup);
        EXPECT_EQ(p.NUPLayoutStyle, style);
        EXPECT_EQ(p.NUPBorder, static_cast<DWORD>(border));
        EXPECT_FALSE(run.Enabled(IDC_CENTER));  // no centring with N-up
        // The first cell's bottom edge in the middle: a line only with a border.
        const NupGeometry* g = FindNupGeometry(static_cast<long>(n.nup), false);
        ASSERT_NE(g, nullptr);
        // A wide arrangement lies on its side, so the long side becomes the width.
        const int sw = g->wide ? SHEET_LONG_SIDE : SHEET_SHORT_SIDE, sh = g->wide ? SHEET_SHORT_SIDE : SHEET_LONG_SIDE;
        // The sheet is centred in the control, the cell is offset within the sheet, and the point
        // is halfway along the cell's last row. If the sheet were 80 wide and a 40-wide cell
        // started at 0, x would be 20 + 0 + 20 = 40. Halfway keeps clear of the corners, where
        // other edges meet.
        const int x = (120 - sw) / 2 + g->startX + g->cellWidth / 2, y = (120 - sh) / 2 + g->startY + g->cellHeight - 1;
        run.record()->WorkDevmode.dm.dmPaperSize = 5;  // Legal: drawn at 100 %, as the geometry table
        // Both directions in one comparison: with a border the pixel must be black, and without
        // one it must not be.
        EXPECT_EQ(PreviewPixel(run.record(), x, y) == 0, border == 1);
      }
    }
  }
}

// ---- Duplex ----------------------------------------------------------------------------

TEST_F(Sheets, EachDuplexControlChangesItsSettingAndNothingElse) {
  struct Case {
    const char* what;
    SHORT mode;  // duplex on with it; 0: off
    std::vector<ui::Action> actions;
    std::set<std::string> fields;
    // The XOR of the flags before and after. Moving between the two flips gives 0, while moving
    // from a flip to a booklet toggles the bit of each.
    ULONGLONG conflictBits;
  };
  const Case cases[] = {
      {"duplex on", 0, {ui::Click(IDC_DUPLEX)}, {"DuplexEnable", "dmDuplex"},
       CF_DUPLEX_ON | CF_DUPLEX_OFF},
      {"duplex off", DMDUP_DUPLEX_BOOKLET, {ui::Click(IDC_DUPLEX)}, {"DuplexEnable", "dmDuplex"},
       CF_DUPLEX_ON | CF_DUPLEX_OFF},
      {"flip vertical", DMDUP_DUPLEX_BOOKLET, {ui::Click(IDC_FLIP_VERTICAL)}, {"Duplex", "dmDuplex"}, 0},
      {"booklet", DMDUP_DUPLEX_BOOKLET, {ui::Click(IDC_BOOKLET)}, {"Duplex"}, CF_DUPLEX_FLIP | CF_BOOKLET},
      {"booklet without reduction", DMDUP_DUPLEX_WITH_BOOKLET, {ui::Click(IDC_BOOKLET_NO_REDUCTION)}, {"Duplex"},
       CF_BOOKLET | CF_BOOKLET_NO_REDUCTION},
      {"booklet off", DMDUP_DUPLEX_WITH_BOOKLET, {ui::Click(IDC_FLIP_HORIZONTAL)}, {"Duplex"},
       CF_DUPLEX_FLIP | CF_BOOKLET},
      {"binding", DMDUP_DUPLEX_WITH_BOOKLET, {ui::Choose(IDC_BOOKLET_LAYOUT, 1)}, {"BookletLayout"}, 0},
      {"sheets", DMDUP_DUPLEX_WITH_BOOKLET, {ui::Type(IDC_BOOKLET_SHEETS, u"5")}, {"BookletSheets"}, 0},
      {"sheets arrows", DMDUP_DUPLEX_WITH_BOOKLET, {ui::Arrow(IDC_BOOKLET_SHEETS_ARROWS, 2)}, {"BookletSheets"}, 0},
      {"sheets to divide", DMDUP_DUPLEX_WITH_BOOKLET, {ui::Click(IDC_BOOKLET_DIVIDE)}, {"BookletDivideMode"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The preparation is a lambda without captures, so it cannot take the loop variable along; a
    // static needs no capture. It is assigned on a line of its own because a static's initialiser
    // would run only in the first round.
    static SHORT mode;
    mode = c.mode;
    PageRun run(h_, DLG_DUPLEX, DuplexDlgProc, [](UIDATA* r) {
      // Mode 0 touches nothing, so the page opens with duplex off, as the first row needs.
      if (mode) Duplexed(r, mode);
    });
    ASSERT_NE(run.page(), nullptr);
    const DriverDevmode before = run.record()->WorkDevmode;
    const ULONGLONG conflicts = run.record()->ConflictFlag;
    for (const ui::Action& a : c.actions) EXPECT_TRUE(ui::Perform(a)) << ui::Failures().back();
    // A booklet row lists only "Duplex": choosing a booklet leaves the public dmDuplex alone,
    // whereas changing the flip direction moves both.
    EXPECT_EQ(ChangedFields(before, run.record()->WorkDevmode), c.fields);
    EXPECT_EQ(run.record()->ConflictFlag ^ conflicts, c.conflictBits);
  }
}

TEST_F(Sheets, DuplexFollowsTheChosenFlipAndGoesOffWithTheBox) {
  PageRun run(h_, DLG_DUPLEX, DuplexDlgProc);
  ASSERT_NE(run.page(), nullptr);
  // A reference, so the expectations after each click see the record as it is then.
  const DriverDevmode& d = run.record()->WorkDevmode;
  ASSERT_FALSE(Checked(run, IDC_DUPLEX));
  EXPECT_FALSE(run.Enabled(IDC_FLIP_VERTICAL));  // while duplex is off
  EXPECT_FALSE(run.Enabled(IDC_BOOKLET_LAYOUT));
  EXPECT_TRUE(ui::Perform(ui::Click(IDC_DUPLEX)));
  EXPECT_TRUE(ui::Perform(ui::Click(IDC_FLIP_VERTICAL)));
  // The flip is stored twice: DMDUP_HORIZONTAL in the public part and DMDUP_DUPLEX_CALENDER in the
  // private part.
  EXPECT_EQ(d.dm.dmDuplex, DMDUP_HORIZONTAL);
  EXPECT_EQ(d.pdm.Duplex, DMDUP_DUPLEX_CALENDER);
  // Clearing the box resets dmDuplex and DuplexEnable but not the chosen flip, which is how the
  // next tick can bring the same mode back.
  EXPECT_TRUE(ui::Perform(ui::Click(IDC_DUPLEX)));
  EXPECT_EQ(d.dm.dmDuplex, DMDUP_SIMPLEX);
  EXPECT_EQ(d.pdm.DuplexEnable, 0);
  // Ticked again with "Flip Vertical" still chosen.
  EXPECT_TRUE(ui::Perform(ui::Click(IDC_DUPLEX)));
  EXPECT_EQ(d.dm.dmDuplex, DMDUP_HORIZONTAL);
  EXPECT_EQ(d.pdm.Duplex, DMDUP_DUPLEX_CALENDER);
}

TEST_F(Sheets, ABookletChosenBeforeDuplexGoesOnIsABookletOnceItDoes) {
  // Only the mode is set here, not DuplexEnable, so the page opens with the booklet button ticked
  // while duplex itself is off.
  PageRun run(h_, DLG_DUPLEX, DuplexDlgProc, [](UIDATA* r) {
    r->WorkDevmode.pdm.Duplex = DMDUP_DUPLEX_WITH_BOOKLET;
    r->ConflictFlag = PSUI_InitConflictFlag(r->WorkDevmode);
  });
  ASSERT_NE(run.page(), nullptr);
  EXPECT_TRUE(Checked(run, IDC_BOOKLET));
  EXPECT_TRUE(ui::Perform(ui::Click(IDC_DUPLEX)));
  // The mask looks at the two bits together: the booklet bit must be set and the flip bit clear
  // once duplex goes on.
  EXPECT_EQ(run.record()->ConflictFlag & (CF_BOOKLET | CF_DUPLEX_FLIP), CF_BOOKLET);
  EXPECT_TRUE(run.Enabled(IDC_BOOKLET_LAYOUT));
  EXPECT_EQ(run.record()->WorkDevmode.dm.dmDuplex, DMDUP_SIMPLEX);  // booklets leave it
}

TEST_F(Sheets, TheDuplexChoicesAreWhatTheModelAndThePaperAllow) {
  struct Case {
    const char* what;
    // Feature bits taken away from the model before the page opens; 0 leaves it complete.
    DWORD withoutFeatures;
    SHORT paper;
    SHORT mode;  // arriving, with duplex on
    // The mode in the record once the page is open. It differs from the arriving one where that is
    // not on offer: a booklet falls back to the booklet without reduction, and if that is missing
    // too, to the horizontal flip.
    SHORT shownMode;
    int checked;  // the mode button shown ticked, if any
    bool duplexTicked;
  };
  const Case cases[] = {
      {"plain", 0, 9, DMDUP_DUPLEX_WITH_BOOKLET, DMDUP_DUPLEX_WITH_BOOKLET, IDC_BOOKLET, true},
      {"booklet model lacks it", DF_BOOKLET, 9, DMDUP_DUPLEX_WITH_BOOKLET, DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION,
       IDC_BOOKLET_NO_REDUCTION, true},
      {"neither booklet", DF_BOOKLET | DF_BOOKLET_NO_REDUCTION, 9, DMDUP_DUPLEX_WITH_BOOKLET, DMDUP_DUPLEX_BOOKLET,
       IDC_FLIP_HORIZONTAL, true},
      {"manual duplex is never offered", 0, 9, DMDUP_MANUAL, DMDUP_DUPLEX_BOOKLET, IDC_FLIP_HORIZONTAL, true},
      {"one-sided paper, no booklets", DF_BOOKLET | DF_BOOKLET_NO_REDUCTION, 70, DMDUP_DUPLEX_BOOKLET, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Static for the same reason as the mode in the control test above: the capture-free lambda
    // can reach it, and it is set again in each round.
    static const Case* current;
    current = &c;
    PageRun run(h_, DLG_DUPLEX, DuplexDlgProc, [](UIDATA* r) {
      r->DriverFeature &= ~current->withoutFeatures;
      r->WorkDevmode.dm.dmPaperSize = current->paper;
      // Runs after the features and the paper are in place and brings the conflict flags into line
      // with the changed settings.
      Duplexed(r, current->mode);
    });
    ASSERT_NE(run.page(), nullptr);
    const DriverDevmode& d = run.record()->WorkDevmode;
    EXPECT_EQ(d.pdm.Duplex, c.shownMode);
    // All four buttons are compared, so a second ticked button fails as well; with 0 as the
    // expected control, none may be ticked.
    for (int control : {IDC_FLIP_HORIZONTAL, IDC_FLIP_VERTICAL, IDC_BOOKLET, IDC_BOOKLET_NO_REDUCTION}) {
      EXPECT_EQ(Checked(run, control), control == c.checked) << control;
    }
    EXPECT_EQ(Checked(run, IDC_DUPLEX), c.duplexTicked);
    // When the paper rules out duplex, clearing the box on the page is not enough: the public and
    // the private setting must both be off too.
    if (!c.duplexTicked) {
      EXPECT_EQ(d.dm.dmDuplex, DMDUP_SIMPLEX);
      EXPECT_EQ(d.pdm.DuplexEnable, 0);
    }
  }
}

TEST_F(Sheets, AModelWithoutBookletsShowsTheShrunkenGroup) {
  // Three pages stay open side by side, so that the positions on the reduced ones can be measured
  // against the full one instead of against fixed coordinates.
  PageRun full(h_, DLG_DUPLEX, DuplexDlgProc);
  PageRun noBooklet(h_, DLG_DUPLEX, DuplexDlgProc, [](UIDATA* r) { r->DriverFeature &= ~DF_BOOKLET; });
  PageRun neither(h_, DLG_DUPLEX, DuplexDlgProc,
                  [](UIDATA* r) { r->DriverFeature &= ~(DF_BOOKLET | DF_BOOKLET_NO_REDUCTION); });
  ASSERT_TRUE(full.page() && noBooklet.page() && neither.page());
  auto height = [](const PageRun& run) {
    RECT g = UI_ControlRect(run.page(), IDC_DUPLEX_GROUP);
    return g.bottom - g.top;
  };
  for (int c : {IDC_BOOKLET, IDC_BOOKLET_NO_REDUCTION, IDC_BOOKLET_LAYOUT, IDC_BOOKLET_LAYOUT_PICTURE}) {
    EXPECT_TRUE(Shown(full, c)) << c;
  }
  // One kind missing: its row is gone and the rows below move up into it.
  EXPECT_FALSE(Shown(noBooklet, IDC_BOOKLET));
  EXPECT_TRUE(Shown(noBooklet, IDC_BOOKLET_NO_REDUCTION));
  // The remaining kind has to stand exactly where the missing one stood.
  EXPECT_EQ(UI_ControlRect(noBooklet.page(), IDC_BOOKLET_NO_REDUCTION).top,
            UI_ControlRect(full.page(), IDC_BOOKLET).top);
  // The height of one row, measured on the full page as the distance between the two booklet
  // buttons. Both the controls below and the group's lower edge must move by this amount.
  const int row =
      UI_ControlRect(full.page(), IDC_BOOKLET_NO_REDUCTION).top - UI_ControlRect(full.page(), IDC_BOOKLET).top;
  EXPECT_EQ(UI_ControlRect(full.page(), IDC_BOOKLET_DIVIDE).top - UI_ControlRect(noBooklet.page(), IDC_BOOKLET_DIVIDE).top,
            row);
  EXPECT_EQ(height(full) - height(noBooklet), row);
  // Neither: no booklet control, the group ends below the flips.
  for (int c : {IDC_BOOKLET, IDC_BOOKLET_NO_REDUCTION, IDC_BOOKLET_LAYOUT_LABEL, IDC_BOOKLET_LAYOUT,
                IDC_BOOKLET_SHEETS, IDC_BOOKLET_SHEETS_ARROWS, IDC_BOOKLET_DIVIDE, IDC_BOOKLET_ALL_AT_ONCE,
                IDC_BOOKLET_LAYOUT_PICTURE, IDC_BOOKLET_DIVIDE_PICTURE}) {
    EXPECT_FALSE(Shown(neither, c)) << c;
  }
  EXPECT_TRUE(Shown(neither, IDC_FLIP_VERTICAL));
  // The group has to end no lower than the place where the first booklet row would begin, so no
  // gap is left in the frame.
  EXPECT_LE(UI_ControlRect(neither.page(), IDC_DUPLEX_GROUP).bottom,
            UI_ControlRect(full.page(), IDC_BOOKLET).top);
}

class SheetRuns : public Sheets {
 protected:
  // Runs the whole property sheet from a script. The old script is dropped first, so that no
  // action left from an earlier run is played. DM_PROMPT opens the sheet and DM_COPY asks for the
  // result in out; the driver's return value is passed on.
  LONG Run(std::vector<ui::Action> script, DriverDevmode* out) {
    ui::ForgetScript();
    ui::Script(std::move(script));
    return DrvDocumentProperties(nullptr, h_, name_.data(), &out->dm, nullptr, DM_PROMPT | DM_COPY);
  }
};

// Pages of the sheet: Basic, Paper, Layout, Watermarks, Duplex.
constexpr int kBasicPage = 0, kDuplexPage = 4;

TEST_F(SheetRuns, ABookletChosenInTheSheetForcesCollation) {
  alignas(8) DriverDevmode out;
  // The booklet is chosen on one page and its effect on collation tested on another, which is why
  // this needs the sheet and not a single page. 1 is IDOK, the result of the closing Ok.
  EXPECT_EQ(Run({ui::Page(kDuplexPage), ui::Click(IDC_DUPLEX), ui::Click(IDC_BOOKLET), ui::Choose(IDC_BOOKLET_LAYOUT, 1),
                 ui::Page(kBasicPage), ui::Click(IDC_COLLATE), ui::Ok()},
                &out),
            1);
  const std::vector<std::string> failures = ui::Failures();
  // The one expected failure is the click on Collate, which is disabled while a booklet is chosen.
  // Comparing the full list also shows that the other actions of the script went through.
  EXPECT_EQ(failures, (std::vector<std::string>{"control 508 is disabled"}));
  EXPECT_EQ(out.pdm.DuplexEnable, 1);
  EXPECT_EQ(out.pdm.Duplex, DMDUP_DUPLEX_WITH_BOOKLET);
  EXPECT_EQ(out.pdm.BookletLayout, 1);
  // Collation is on although the click on its box was refused, so it comes from the booklet; the
  // public and the private field must agree.
  EXPECT_EQ(out.dm.dmCollate, 1);
  EXPECT_EQ(out.pdm.Collate, 1);
}

}  // namespace
