// Settings checked without a window: a record is refused where the sheet
// would disable the control that makes one of its settings, naming the
// control and the state that disables it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <settings/devmode.h>
#include <sheets/setui.h>
#include <sheets/uidata.h>

#include "printer_fixture.h"

namespace {

class ConflictCheck : public ::testing::Test {
 protected:
  void SetUp() override { h_ = testprinter::Install(u"QL"); }
  void TearDown() override {
    if (h_) ClosePrinter(h_);
  }
  // The refusal of the printer's defaults changed by `change` ("" when allowed).
  std::string Refusal(const std::function<void(DriverDevmode&)>& change) {
    DriverDevmode d;
    SetDefaultDevMode(&d, u"QL", TRUE);
    change(d);
    char reason[256] = "untouched";
    LONG rc = UI_CheckSettingConflicts(h_, &d.dm, reason, sizeof reason);
    EXPECT_EQ(rc, reason[0] ? UI_SETTINGS_CONFLICT : UI_SETTINGS_ALLOWED) << reason;
    return reason;
  }
  HANDLE h_ = nullptr;
};

void Duplex(DriverDevmode& d, SHORT mode) {
  d.dm.dmDuplex = DMDUP_VERTICAL;
  d.pdm.DuplexEnable = 1;
  d.pdm.Duplex = mode;
}

TEST_F(ConflictCheck, SettingsTheSheetWouldDisableAreRefused) {
  const struct {
    const char* what;
    std::function<void(DriverDevmode&)> change;
    std::string reason;
  } kCases[] = {
      {"defaults", [](DriverDevmode&) {}, ""},
      {"two-sided alone", [](DriverDevmode& d) { Duplex(d, DMDUP_DUPLEX_BOOKLET); }, ""},
      {"reverse two-sided",
       [](DriverDevmode& d) {
         d.pdm.ReverseOrder = 1;
         Duplex(d, DMDUP_DUPLEX_BOOKLET);
       },
       "\"N to 1\" cannot be used while two-sided printing is on"},
      {"collated booklet",
       [](DriverDevmode& d) {
         d.dm.dmCollate = 1;
         Duplex(d, DMDUP_DUPLEX_WITH_BOOKLET);
       },
       "\"Booklet\" cannot be used while collate is on"},
      {"storage with job build",
       [](DriverDevmode& d) {
         d.pdm.SecuryEnable = 1;
         d.pdm.JobBuildEnable = 1;
       },
       "\"Enable Job Build\" cannot be used while storage print is on"},
      {"fit to paper with text as black",
       [](DriverDevmode& d) {
         d.pdm.ScaleOption = 1;
         d.pdm.TextAsBlack = 1;
       },
       "\"Fit to Paper :\" cannot be used while text as black is on"},
      {"a ratio with N-up",
       [](DriverDevmode& d) {
         d.pdm.NUP = 2;
         d.pdm.ScaleRatio = 150;
       },
       "scale bar cannot be used while N-up is on"},
      // The default ratio is no setting of its own.
      {"N-up at 100 %", [](DriverDevmode& d) { d.pdm.NUP = 2; }, ""},
      {"N-up in twin colour",
       [](DriverDevmode& d) {
         d.pdm.NUP = 4;
         d.pdm.TwinColorEnable = 1;
       },
       "N-up list cannot be used while twin colour is on"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Refusal(c.change), c.reason) << c.what;
}

TEST_F(ConflictCheck, AnUnreadablePrinterIsNoAnswerOfYes) {
  DriverDevmode d;
  SetDefaultDevMode(&d, u"QL", TRUE);
  char reason[8];
  EXPECT_EQ(UI_CheckSettingConflicts(nullptr, &d.dm, reason, sizeof reason), UI_SETTINGS_NO_PRINTER);
  // Cut to the room given, and ended.
  EXPECT_EQ(std::string(reason), "the pri");
}

}  // namespace
