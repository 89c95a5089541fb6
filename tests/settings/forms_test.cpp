// Matching the settings record's paper to the printer's forms: the
// spooler's forms, the logical form array and the "PrintArea" limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <settings/config.h>
#include <settings/devmode.h>
#include <win/winspool.h>
#include <win/winspool_forms.h>

#include "printer_fixture.h"

namespace {

// Checks how forms pass from the spooler into the settings record. The tests work on one handle to
// the printer "Office", opened in SetUp and closed in TearDown. Forms added on it with AddFormW
// come back through EnumFormsW, GetDatabaseForms and ValidateDevModeForm, so they have to be added
// before those calls. Form sizes count thousandths of a millimetre and the record counts tenths: a
// form 215900 wide becomes dmPaperWidth 2159.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = testprinter::Add(u"Office");
    ASSERT_NE(printer_, nullptr);
  }
  void TearDown() override { ClosePrinter(printer_); }

  void SetText(const char16_t* name, const std::u16string& value) { testprinter::SetText(printer_, name, value); }

  // The first two numbers of the imageable area are no coordinates here: one holds
  // DRIVER_FORM_MARK, the other the paper code by which the form is found again. The name is
  // copied first because pName is not const.
  void AddDriverForm(const char16_t* name, LONG code, LONG cx, LONG cy) {
    std::u16string n = name;
    FORM_INFO_1W form{FORM_PRINTER, n.data(), {cx, cy}, {DRIVER_FORM_MARK, code, cx, cy}};
    ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<BYTE*>(&form)));
  }

  HANDLE printer_ = nullptr;
};

TEST_F(FormsTest, SpoolerFormsAreSeededAndKept) {
  DWORD needed = 0, returned = 0;
  // With no buffer the call fails but still stores the size in needed, which the second call
  // depends on.
  EXPECT_FALSE(EnumFormsW(printer_, 1, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(EnumFormsW(printer_, 1, buf.data(), needed, &needed, &returned));
  auto* forms = reinterpret_cast<FORM_INFO_1W*>(buf.data());
  bool a4 = false;
  for (DWORD i = 0; i < returned; ++i) {
    if (std::u16string(forms[i].pName) == u"A4") {
      a4 = forms[i].Size.cx == 210000 && forms[i].Size.cy == 297000 && forms[i].Flags == FORM_BUILTIN;
    }
  }
  EXPECT_TRUE(a4);
  EXPECT_FALSE(DeleteFormW(printer_, u"A4"));
  AddDriverForm(u"Banner", 270, 215900, 900000);
  // Names collide regardless of case, even though the kind and the size differ.
  std::u16string dup = u"banner";
  FORM_INFO_1W again{FORM_USER, dup.data(), {1000, 1000}, {0, 0, 1000, 1000}};
  EXPECT_FALSE(AddFormW(printer_, 1, reinterpret_cast<BYTE*>(&again)));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_TRUE(DeleteFormW(printer_, u"Banner"));
  EXPECT_FALSE(EnumFormsW(nullptr, 1, buf.data(), needed, &needed, &returned));
}

TEST_F(FormsTest, LogicalFormsArePapersThenDriverForms) {
  // Ten papers of the model, two forms of the driver, one of a user.
  PaperEntry papers[MAX_PAPER_LIST + 1];
  ASSERT_EQ(MISC_FillPaperFromINF(u"1|2|3|4|11|12|13|15|16|17|", papers, g_PaperList), 10);
  AddDriverForm(u"Banner", 270, 215900, 900000);
  std::u16string user = u"My user form";
  FORM_INFO_1W userForm{FORM_USER, user.data(), {100000, 100000}, {0, 0, 100000, 100000}};
  ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<BYTE*>(&userForm)));
  AddDriverForm(u"A name that is longer than thirty-one characters", 271, 100000, 200000);

  DWORD count = 0;
  LogicalForm* forms = GetDatabaseForms(nullptr, printer_, &count, papers);
  ASSERT_NE(forms, nullptr);
  // Ten papers plus two driver forms. The user form added between those two takes no row, so they
  // sit side by side at 10 and 11.
  ASSERT_EQ(count, 12u);
  EXPECT_EQ(forms[0].PaperCode, 8);
  EXPECT_EQ(forms[0].Size.cx, 297000);
  EXPECT_EQ(forms[0].Flags, 0u);
  EXPECT_EQ(std::u16string(forms[0].pName), u"A3 (297 x 420 mm)");
  // Compares addresses, not text: pName has to point into its own row.
  EXPECT_EQ(+forms[0].pName, forms[0].Name);
  EXPECT_EQ(forms[10].PaperCode, 270);
  EXPECT_EQ(std::u16string(forms[10].Name), u"Banner");
  EXPECT_EQ(forms[10].Flags, FORM_PRINTER);
  EXPECT_EQ(forms[11].PaperCode, 271);
  // The name is cut to its first 31 characters.
  EXPECT_EQ(std::u16string(forms[11].Name), u"A name that is longer than thir");
  EXPECT_EQ(+forms[11].pName, forms[11].Name);
  GlobalFreeForms(forms);

  // Without a printer, count must go back to 0 from the 12 of the call before.
  EXPECT_EQ(GetDatabaseForms(nullptr, nullptr, &count, papers), nullptr);
  EXPECT_EQ(count, 0u);
}

TEST_F(FormsTest, ValidateDevModeForm) {
  SetText(u"DriverPaperFormat", u"2|15|");
  AddDriverForm(u"Banner", 270, 215900, 900000);
  alignas(8) DriverDevmode r;

  // A listed paper takes the form's size and name.
  SetDefaultDevMode(&r, u"Office", TRUE);
  // A deliberately wrong width, so that 2100 afterwards proves the form's size was written.
  r.dm.dmPaperWidth = 1;
  EXPECT_EQ(ValidateDevModeForm(nullptr, printer_, &r), 0);
  EXPECT_EQ(+r.dm.dmPaperWidth, 2100);
  EXPECT_EQ(std::u16string(r.dm.dmFormName), u"A4 (210 x 297 mm)");

  // A driver form by its code.
  r.dm.dmPaperSize = 270;
  EXPECT_EQ(ValidateDevModeForm(nullptr, printer_, &r), 0);
  EXPECT_EQ(+r.dm.dmPaperWidth, 2159);
  EXPECT_EQ(+r.dm.dmPaperLength, 9000);
  EXPECT_EQ(std::u16string(r.dm.dmFormName), u"Banner");

  // By name when the paper is not marked.
  SetDefaultDevMode(&r, u"Office", TRUE);
  r.dm.dmFields &= ~DM_PAPERSIZE;
  // 14 bytes are six letters and the terminator, two bytes each.
  std::memcpy(r.dm.dmFormName, u"Banner", 14);
  EXPECT_EQ(ValidateDevModeForm(nullptr, printer_, &r), 0);
  EXPECT_EQ(+r.dm.dmPaperSize, 270);

  // A paper the printer does not list keeps its fields.
  SetDefaultDevMode(&r, u"Office", TRUE);
  r.dm.dmPaperSize = 8;
  // The mark is cleared so that finding it set again shows the call restored it, although no form
  // matched.
  r.dm.dmFields &= ~DM_PAPERSIZE;
  EXPECT_EQ(ValidateDevModeForm(nullptr, printer_, &r), 2);
  EXPECT_EQ(+r.dm.dmPaperSize, 8);
  EXPECT_TRUE(r.dm.dmFields & DM_PAPERSIZE);

  // A user-defined size is clamped to the printable area, lower bound first.
  r.dm.dmPaperSize = 256;
  r.dm.dmPaperWidth = 500;
  r.dm.dmPaperLength = 9999;
  EXPECT_EQ(ValidateDevModeForm(nullptr, printer_, &r), 1);
  EXPECT_EQ(+r.dm.dmPaperWidth, 500);  // no "PrintArea": left alone
  // The record still holds width 500 and length 9999. With these limits 500 rises to the first
  // number, 900, and 9999 falls to the last, 4318.
  SetText(u"PrintArea", u"900|2970|1400|4318|");
  EXPECT_EQ(ValidateDevModeForm(nullptr, printer_, &r), 1);
  EXPECT_EQ(+r.dm.dmPaperWidth, 900);
  EXPECT_EQ(+r.dm.dmPaperLength, 4318);
}

}  // namespace
