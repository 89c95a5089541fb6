// The Watermarks page headless: the store's items as its lists, text items
// added, edited and removed through the item dialog and seen by quorlen
// watermark (and the reverse, with both at work at once), the job's item
// from the chosen kind, and the item dialog's checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <support/watermark.h>
#include <win/strsafe.h>

#include "command_runner.h"
#include "sheet_fixture.h"

namespace {

using namespace sheettest;

class Watermarks : public Sheets {
 protected:
  void SetUp() override {
    Sheets::SetUp();
    // The last argument replaces a value already in the environment, so the commands do not depend
    // on how the tests were started.
    setenv("QUORLEN_LIB_DIR", QUORLEN_LIB_DIR, 1);
  }
  // The names of the printer's items of a kind, as quorlen watermark lists them.
  std::string Listed() {
    // The command's whole output is returned. The result is checked with EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    auto r = testcmd::Quorlen({"watermark", "list", "--printer", "QL"});
    EXPECT_EQ(r.rc, 0) << r.err;
    return r.out;
  }
  void AddByCommand(const std::string& name, const std::string& text) {
    auto r = testcmd::Quorlen({"watermark", "add", "--printer", "QL", "--name", name, "--text", text});
    // ASSERT ends this helper but not the test that called it; the test goes on with the failure
    // recorded.
    ASSERT_EQ(r.rc, 0) << r.err;
  }
  static std::vector<std::u16string> Names(const PageRun& run, int list) {
    std::vector<std::u16string> names;
    // The names are read from the list box itself, so they are what the page shows and not what
    // the store holds. "(none)" is counted as the first entry.
    LRESULT n = SendDlgItemMessageW(run.page(), list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      // LB_GETTEXT is given no length, so the buffer has to hold the longest name an item can
      // have.
      WCHAR text[WM_NAME_CHARS] = {};
      SendDlgItemMessageW(run.page(), list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      names.emplace_back(text);
    }
    return names;
  }
  static LRESULT Selection(const PageRun& run, int list) {
    return SendDlgItemMessageW(run.page(), list, LB_GETCURSEL, 0, 0);
  }
  static std::u16string JobName(const PageRun& run) {
    WCHAR name[WM_NAME_CHARS] = {};
    DM_GetText(run.record()->WorkDevmode.pdm.wmName, name, WM_NAME_CHARS);
    return name;
  }
  // Opens the text item dialog with the button and plays the script in it.
  static void InDialog(int button, std::vector<ui::Action> script) {
    // The click returns after the dialog has closed, so the actions meant for the dialog must be
    // queued before it.
    ui::Script(std::move(script));
    EXPECT_TRUE(ui::Perform(ui::Click(button))) << ui::Failures().back();
  }
};

// The part may stand anywhere in the output, even inside a longer word. Names used in one test
// should therefore not contain one another.
bool HasLine(const std::string& out, const std::string& part) { return out.find(part) != std::string::npos; }

TEST_F(Watermarks, ItemsAddedEditedAndRemovedInTheSheetAreTheStores) {
  PageRun run(h_, DLG_WATERMARK, WaterMarkDlgProc);
  ASSERT_NE(run.page(), nullptr);
  EXPECT_EQ(Names(run, IDC_WM_TEXT_LIST), std::vector<std::u16string>{u"(none)"});
  EXPECT_FALSE(run.Enabled(IDC_WM_TEXT_EDIT));  // "(none)" chosen
  InDialog(IDC_WM_TEXT_ADD, {ui::Type(IDC_WMD_NAME, u"Secret"), ui::Type(IDC_WMD_TEXT, u"TOP SECRET"),
                             ui::Type(IDC_WMD_SIZE, u"120"), ui::Ok()});
  EXPECT_EQ(Names(run, IDC_WM_TEXT_LIST), (std::vector<std::u16string>{u"(none)", u"Secret"}));
  // The added item is selected at once and becomes the job's watermark, without a further click.
  EXPECT_EQ(Selection(run, IDC_WM_TEXT_LIST), 1);
  EXPECT_EQ(JobName(run), u"Secret");
  EXPECT_TRUE(run.Enabled(IDC_WM_TEXT_EDIT));
  EXPECT_TRUE(HasLine(Listed(), "Secret")) << Listed();
  TyWM stored{};
  // An item is found by name and text together. Reading it back from the store shows that the size
  // typed in the dialog was saved too.
  ASSERT_EQ(WM_ReadWMFromName(u"Secret", u"TOP SECRET", WM_KIND_TEXT, &stored, u"QL", 600, 0, nullptr,
                              run.record()->wmIniFile),
            1);
  EXPECT_EQ(stored.wFontSize, 120);

  // Just the name is typed, and the edit must replace the item: the old name has to be gone from
  // both the page and the command's list.
  InDialog(IDC_WM_TEXT_EDIT, {ui::Type(IDC_WMD_NAME, u"Hidden"), ui::Ok()});
  EXPECT_EQ(Names(run, IDC_WM_TEXT_LIST), (std::vector<std::u16string>{u"(none)", u"Hidden"}));
  EXPECT_EQ(JobName(run), u"Hidden");
  const std::string afterEdit = Listed();
  EXPECT_TRUE(HasLine(afterEdit, "Hidden")) << afterEdit;
  EXPECT_FALSE(HasLine(afterEdit, "Secret")) << afterEdit;

  EXPECT_TRUE(ui::Perform(ui::Click(IDC_WM_TEXT_REMOVE)));
  EXPECT_EQ(Names(run, IDC_WM_TEXT_LIST), std::vector<std::u16string>{u"(none)"});
  // Removing the chosen item puts the list back to "(none)", and the job's name has to be emptied
  // with it, or the job would name an item that is gone.
  EXPECT_EQ(JobName(run), u"");
  EXPECT_FALSE(HasLine(Listed(), "Hidden"));
}

TEST_F(Watermarks, TheCommandAndAnOpenSheetKeepEachOthersItems) {
  AddByCommand("Draft", "DRAFT");
  PageRun run(h_, DLG_WATERMARK, WaterMarkDlgProc);
  ASSERT_NE(run.page(), nullptr);
  EXPECT_EQ(Names(run, IDC_WM_TEXT_LIST), (std::vector<std::u16string>{u"(none)", u"Draft"}));
  // While the sheet is open the command adds one; the sheet adds its own.
  AddByCommand("Copy", "COPY");
  InDialog(IDC_WM_TEXT_ADD, {ui::Type(IDC_WMD_NAME, u"Urgent"), ui::Type(IDC_WMD_TEXT, u"URGENT"), ui::Ok()});
  // Copy was stored after the page had filled its list. That it appears here shows that adding an
  // item reads the store again and does not write back the older list.
  EXPECT_EQ(Names(run, IDC_WM_TEXT_LIST), (std::vector<std::u16string>{u"(none)", u"Draft", u"Copy", u"Urgent"}));
  // The command removes one the sheet shows; the sheet removes another.
  auto removed = testcmd::Quorlen({"watermark", "remove", "--printer", "QL", "Draft", "--string", "DRAFT"});
  ASSERT_EQ(removed.rc, 0) << removed.err;
  // The page still shows the removed Draft at position 1, so Urgent is at position 3. Removing
  // Urgent also brings the list up to date, which leaves Copy alone.
  ASSERT_TRUE(ui::Perform(ui::Choose(IDC_WM_TEXT_LIST, 3)));  // Urgent
  EXPECT_TRUE(ui::Perform(ui::Click(IDC_WM_TEXT_REMOVE)));
  EXPECT_EQ(Names(run, IDC_WM_TEXT_LIST), (std::vector<std::u16string>{u"(none)", u"Copy"}));
  const std::string listed = Listed();
  EXPECT_TRUE(HasLine(listed, "Copy")) << listed;
  EXPECT_FALSE(HasLine(listed, "Urgent")) << listed;
  EXPECT_FALSE(HasLine(listed, "Draft")) << listed;
}

TEST_F(Watermarks, TheItemDialogRefusesBlankNamesAndTheSameItemWithoutCase) {
  AddByCommand("Draft", "DRAFT");
  PageRun run(h_, DLG_WATERMARK, WaterMarkDlgProc);
  ASSERT_NE(run.page(), nullptr);
  // Blank name, then the same text in other letters: both refused, then cancelled.
  InDialog(IDC_WM_TEXT_ADD, {ui::Type(IDC_WMD_NAME, u"  "), ui::Type(IDC_WMD_TEXT, u"x"), ui::Ok(),
                             ui::Type(IDC_WMD_NAME, u"draft"), ui::Type(IDC_WMD_TEXT, u"Draft"), ui::Ok(),
                             ui::Answer(IDOK), ui::Cancel()});
  // There is one message for two refusals. The blank name keeps the dialog open without a message;
  // the second OK brings up the box, which Answer closes. "draft" with "Draft" counts as the
  // stored "Draft" with "DRAFT", since case is ignored.
  EXPECT_EQ(ui::MessageBoxes(), std::vector<std::u16string>{u"Watermarks: Same name or contents already exists."});
  // The same name with another text is another item; "|" is refused while typing.
  InDialog(IDC_WM_TEXT_ADD, {ui::Type(IDC_WMD_NAME, u"Draft"), ui::Type(IDC_WMD_TEXT, u"DRAFT 2"),
                             ui::Type(IDC_WMD_TEXT, u"DRAFT|2"), ui::Ok()});
  EXPECT_EQ(Names(run, IDC_WM_TEXT_LIST), (std::vector<std::u16string>{u"(none)", u"Draft", u"Draft"}));
  TyWM stored{};
  // The refused typing left the earlier text "DRAFT 2" in the field, and that is what was stored.
  // As two items share the name, the text decides which one is read.
  EXPECT_EQ(WM_ReadWMFromName(u"Draft", u"DRAFT 2", WM_KIND_TEXT, &stored, u"QL", 600, 0, nullptr,
                              run.record()->wmIniFile),
            1);
}

TEST_F(Watermarks, TheJobTakesTheItemOfTheChosenKind) {
  AddByCommand("Draft", "DRAFT");
  auto image = testcmd::Quorlen({"watermark", "add", "--printer", "QL", "--name", "Logo", "--image",
                                 std::string(QUORLEN_SOURCE_DIR) + "/Fax.bmp"});
  ASSERT_EQ(image.rc, 0) << image.err;
  PageRun run(h_, DLG_WATERMARK, WaterMarkDlgProc);
  ASSERT_NE(run.page(), nullptr);
  EXPECT_EQ(Names(run, IDC_WM_IMAGE_LIST), (std::vector<std::u16string>{u"(none)", u"Logo"}));
  ASSERT_TRUE(ui::Perform(ui::Choose(IDC_WM_TEXT_LIST, 1)));
  EXPECT_EQ(JobName(run), u"Draft");
  EXPECT_FALSE(run.Enabled(IDC_WM_IMAGE_LIST));  // while text is chosen
  // Changing the kind switches the job to the selection of the other list. That list is still at
  // "(none)", so the job's name becomes empty until an image is chosen.
  EXPECT_TRUE(ui::Perform(ui::Click(IDC_WM_IMAGE)));
  EXPECT_EQ(run.record()->WorkDevmode.pdm.WMBGEnable, 1u);
  EXPECT_EQ(JobName(run), u"");  // the image list is at "(none)"
  ASSERT_TRUE(ui::Perform(ui::Choose(IDC_WM_IMAGE_LIST, 1)));
  EXPECT_EQ(JobName(run), u"Logo");
  // Back to text: its selection was kept.
  EXPECT_TRUE(ui::Perform(ui::Click(IDC_WM_TEXT)));
  EXPECT_EQ(JobName(run), u"Draft");
  EXPECT_TRUE(ui::Perform(ui::Click(IDC_WM_FIRST_PAGE)));
  EXPECT_EQ(run.record()->WorkDevmode.pdm.WMBGApply, 2u);
}

TEST_F(Watermarks, NineteenTextItemsFillTheList) {
  UIDATA* r = PSUI_FillUiData(h_, nullptr);
  ASSERT_NE(r, nullptr);
  // Counting from 1 adds one item fewer than WM_TEXT_SLOTS, because "(none)" takes an entry of the
  // list. With 19 items the list shows 20 entries and is full.
  for (int i = 1; i < static_cast<int>(WM_TEXT_SLOTS); ++i) {
    TyWM item{};
    WM_SetEmptyItem(&item, WM_KIND_TEXT);
    std::u16string n = u"Item " + std::u16string(1, static_cast<char16_t>(u'A' + i));
    lstrcpynW(item.szName, n.c_str(), WM_NAME_CHARS);
    lstrcpynW(item.szString, n.c_str(), WM_STRING_CHARS);
    ASSERT_GT(WM_AddWM(r->wmIniFile, WM_KIND_TEXT, &item), 0) << i;
  }
  // This record served to reach the store file. It is released before the page opens with a record
  // of its own.
  UI_DestroyHeap(r);
  PageRun run(h_, DLG_WATERMARK, WaterMarkDlgProc);
  ASSERT_NE(run.page(), nullptr);
  EXPECT_EQ(Names(run, IDC_WM_TEXT_LIST).size(), WM_TEXT_SLOTS);
  EXPECT_FALSE(run.Enabled(IDC_WM_TEXT_ADD));
  // The full list is also kept as a conflict bit, next to the Add button being disabled.
  EXPECT_TRUE(run.record()->ConflictFlag & CF_TEXT_WATERMARKS_FULL);
}

}  // namespace
