// The common property sheet host without a display: pages added by the
// caller's function, their notifications in order, Apply enabled by a
// page's change, and the result the caller reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <plat/dialog_resource.h>
#include <plat/ui.h>
#include <win/compstui.h>

namespace {

using plat::ControlKind;
namespace ui = plat::ui;

// Whatever display the tests run beside, these dialogs run headless.
const int headless = setenv("QUORLEN_UI", "headless", 1);

// Only the address matters: it serves as the module handle under which the dialogs are registered
// and looked up. The value is never read.
int module_anchor;
HINSTANCE Module() { return &module_anchor; }

constexpr int kTick = 10, kField = 11, kAsk = 12, kLook = 13;
// One log shared by the pages and the caller's function, so their relative order can be compared.
// SetUp empties it before each test.
std::vector<std::string> events;
// Holds the description taken by the latest click on kLook; an earlier look is overwritten.
std::string looked;
// A global that SetUp does not touch, so the test that sets it must clear it again or page 102
// would go on refusing in later tests.
bool refuse_apply_of_102 = false;

// Names a page by the number kept in DWLP_USER, for example "P102". It gives the right name only
// after WM_INITDIALOG has stored that number.
std::string Page(HWND page) { return "P" + std::to_string(GetWindowLongPtrW(page, DWLP_USER)); }

// Logs what a page hears and answers as a dialog procedure must: the return value says whether the
// message was handled, while the real answer to a notification or query goes into DWLP_MSGRESULT.
INT_PTR PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* description = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
      // The page number travels in the lParam of the page description. It has to be stored before
      // the next line, which already calls Page().
      SetWindowLongPtrW(page, DWLP_USER, description->lParam);
      events.push_back(Page(page) + " init");
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(static_cast<DWORD>(wParam))) {
        // The tick itself enables nothing; the page has to tell the sheet that it changed, and
        // that turns Apply on.
        case kTick: SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0); break;
        case kAsk:
          // The sheet passes the query to the pages made so far, the asking page included, and the
          // send returns their answer. Their "queried" entries therefore come before this "asks"
          // entry, which is pushed only once the send is back.
          events.push_back(Page(page) + " asks: " + std::to_string(SendMessageW(GetParent(page), PSM_QUERYSIBLINGS, 5, 0)));
          break;
        case kLook: {
          char16_t title[64];
          GetWindowTextW(GetParent(page), title, 64);
          looked = ui::Describe(GetParent(page)) + "title = " + plat::ToUtf8(std::u16string(title)) + "\n";
          break;
        }
      }
      return TRUE;
    case PSM_QUERYSIBLINGS:
      events.push_back(Page(page) + " queried " + std::to_string(wParam));
      // Zero lets the query go on to the next page; a nonzero answer is what the asker receives.
      // Before page 102 is made the asker gets 0, afterwards 42.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, Page(page) == "P102" ? 42 : 0);
      return TRUE;
    case WM_NOTIFY: {
      auto* n = reinterpret_cast<PSHNOTIFY*>(lParam);
      LONG_PTR answer = PSNRET_NOERROR;
      switch (n->hdr.code) {
        case PSN_SETACTIVE: events.push_back(Page(page) + " setactive"); break;
        case PSN_KILLACTIVE: {
          // A page with an empty field keeps the focus.
          bool empty = GetWindowTextLengthW(GetDlgItem(page, kField)) == 0;
          events.push_back(Page(page) + " killactive" + (empty ? " refused" : ""));
          // For PSN_KILLACTIVE, TRUE means the page refuses to lose the focus, which also holds
          // back Apply and OK.
          answer = empty ? TRUE : FALSE;
          break;
        }
        case PSN_APPLY:
          events.push_back(Page(page) + " apply " + std::to_string(n->lParam));
          if (refuse_apply_of_102 && Page(page) == "P102") answer = PSNRET_INVALID;
          break;
        case PSN_RESET: events.push_back(Page(page) + " reset"); break;
        default: return FALSE;
      }
      SetWindowLongPtrW(page, DWLP_MSGRESULT, answer);
      return TRUE;
    }
    case WM_DESTROY: events.push_back(Page(page) + " destroy"); return TRUE;
  }
  return FALSE;
}

// What a test varies about the sheet's caller: the page numbers to add, in order, and the answer
// to the init call, where a negative one refuses the sheet.
struct Caller {
  std::vector<int> pages = {100, 101, 102};
  LONG initAnswer = 1;
};

// The caller's side of the sheet, called once per reason: it adds the pages, gives the title, then
// hears the result and the end. The Caller arrives through lParamInit.
LONG SheetFunction(PROPSHEETUI_INFO* info, LPARAM lParam) {
  auto* caller = reinterpret_cast<Caller*>(info->lParamInit);
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      events.push_back("init");
      for (int number : caller->pages) {
        PROPSHEETPAGEW page{sizeof(PROPSHEETPAGEW), PSP_USETITLE, Module(), MAKEINTRESOURCEW(static_cast<WORD>(number)),
                            nullptr, u"Title", PageProc, number, nullptr, nullptr};
        // A zero handle means the page was not added, as for a number with no registered dialog.
        // The refusal is only logged and the loop goes on.
        LONG_PTR added = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&page), 0);
        events.push_back("add " + std::to_string(number) + (added ? "" : " refused"));
      }
      return caller->initAnswer;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
      reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam)->pTitle = u"Printing Preferences";
      events.push_back("header");
      return 1;
    case PROPSHEETUI_REASON_SET_RESULT:
      events.push_back("result " + std::to_string(reinterpret_cast<SETRESULT_INFO*>(lParam)->Result));
      return 1;
    case PROPSHEETUI_REASON_DESTROY:
      events.push_back("destroy " + std::to_string(lParam));
      // This value reaches the DWORD that the test passed in: 1 after a confirmed sheet, 2 after a
      // cancelled one, so it can be told apart from the untouched 0.
      info->Result = static_cast<ULONG_PTR>(lParam == CPSUI_OK ? 1 : 2);
      return 1;
  }
  return -1;
}

class UiSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ForgetScript();
    events.clear();
    std::vector<plat::DialogResource> dialogs;
    for (int number : {100, 101, 102}) {
      dialogs.push_back({number, u"Page", 200, 120, u"Sans", 8,
                         {{kTick, ControlKind::kCheckBox, u"Tick", 5, 5, 60, 10},
                          {kField, ControlKind::kEdit, u"text", 5, 20, 60, 12},
                          {kAsk, ControlKind::kButton, u"Ask", 5, 40, 40, 14},
                          {kLook, ControlKind::kButton, u"Look", 50, 40, 40, 14}}});
    }
    plat::RegisterDialogs(Module(), dialogs);
  }
  // The caller is passed by address and used until the sheet has ended, so it must outlive this
  // call. The result may be null when a test does not need it.
  LONG Run(Caller& caller, DWORD* result) {
    return CommonPropertySheetUIW(nullptr, SheetFunction, reinterpret_cast<LPARAM>(&caller), result);
  }
};

// The newline is part of the search, so a value must match to its end: "x = 1" is not found in "x
// = 10".
bool Has(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

TEST_F(UiSheetTest, ThreePagesHearActivationApplyAndOkInOrder) {
  ui::Script({ui::Click(kLook), ui::Click(kTick), ui::Click(kLook), ui::Page(1), ui::Click(kAsk), ui::Page(2),
              ui::Click(kAsk), ui::Apply(), ui::Click(kLook), ui::Page(0), ui::Ok()});
  Caller caller;
  DWORD result = 0;
  EXPECT_EQ(Run(caller, &result), CPSUI_OK);
  EXPECT_EQ(result, 1u);
  // A page is made on its first visit, so P102 appears only after Page(2). Apply and OK first ask
  // the active page through killactive, then send apply to every page, with 0 for Apply and 1 for
  // OK. Looking leaves no entry.
  const std::vector<std::string> expected = {
      "init", "add 100", "add 101", "add 102", "header",
      "P100 init", "P100 setactive",
      "P100 killactive", "P101 init", "P101 setactive",
      "P100 queried 5", "P101 queried 5", "P101 asks: 0",
      "P101 killactive", "P102 init", "P102 setactive",
      "P100 queried 5", "P101 queried 5", "P102 queried 5", "P102 asks: 42",
      "P102 killactive", "P100 apply 0", "P101 apply 0", "P102 apply 0",  // Apply
      "P102 killactive", "P100 setactive",
      "P100 killactive", "P100 apply 1", "P101 apply 1", "P102 apply 1",  // OK
      "P100 destroy", "P101 destroy", "P102 destroy",
      "result 1", "destroy 1",
  };
  EXPECT_EQ(events, expected);
  // The last look, after Apply: Apply is disabled again; page 102 is shown.
  EXPECT_TRUE(Has(looked, "sheet.caption = Printing Preferences")) << looked;
  EXPECT_TRUE(Has(looked, "title = Printing Preferences")) << looked;
  EXPECT_TRUE(Has(looked, "sheet.12321.enabled = 0")) << looked;
  EXPECT_TRUE(Has(looked, "102.visible = 1")) << looked;
  EXPECT_TRUE(Has(looked, "100.visible = 0")) << looked;
  EXPECT_TRUE(ui::Failures().empty());
}

TEST_F(UiSheetTest, AChangeEnablesApply) {
  ui::Script({ui::Apply(), ui::Click(kLook), ui::Click(kTick), ui::Click(kLook), ui::Cancel()});
  Caller caller;
  EXPECT_EQ(Run(caller, nullptr), CPSUI_CANCEL);
  // The first Apply comes before any change, so it is recorded as a failure and the script carries
  // on with the next action.
  EXPECT_EQ(ui::Failures(), std::vector<std::string>{"Apply is disabled"});
  EXPECT_TRUE(Has(looked, "sheet.12321.enabled = 1")) << looked;
  EXPECT_TRUE(Has(looked, "100.10.checked = 1")) << looked;
}

TEST_F(UiSheetTest, CancelResetsOnlyThePagesThatWereMade) {
  ui::Script({ui::Page(2), ui::Cancel()});
  Caller caller;
  DWORD result = 0;
  EXPECT_EQ(Run(caller, &result), CPSUI_CANCEL);
  EXPECT_EQ(result, 2u);
  // The last eight entries begin where page 102 is made. Page 101 was added but never visited, so
  // it gets neither reset nor destroy.
  const std::vector<std::string> tail(events.end() - 8, events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"P102 init", "P102 setactive", "P100 reset", "P102 reset", "P100 destroy",
                                            "P102 destroy", "result 0", "destroy 0"}));
}

// The earlier Apply already confirmed the settings, so Cancel closes the sheet with CPSUI_OK and
// the caller's function is told to store 1, not 2.
TEST_F(UiSheetTest, ApplyThenCancelStillCountsAsConfirmed) {
  ui::Script({ui::Click(kTick), ui::Apply(), ui::Cancel()});
  Caller caller;
  DWORD result = 0;
  EXPECT_EQ(Run(caller, &result), CPSUI_OK);
  EXPECT_EQ(result, 1u);
}

TEST_F(UiSheetTest, APageThatRefusesKeepsTheSheetOnIt) {
  refuse_apply_of_102 = true;
  // Page 0 with an empty field cannot be left; page 102 refuses the apply
  // and is brought forward; once it accepts, OK closes.
  ui::Script({ui::Type(kField, u""), ui::Page(2), ui::Ok(), ui::Type(kField, u"x"), ui::Page(2), ui::Page(0), ui::Ok(),
              ui::Click(kLook), ui::Cancel()});
  Caller caller;
  EXPECT_EQ(Run(caller, nullptr), CPSUI_CANCEL);
  refuse_apply_of_102 = false;
  // Skips the opening calls, so the expected list starts at the first activation of page 100.
  auto at = std::find(events.begin(), events.end(), "P100 setactive");
  ASSERT_NE(at, events.end());
  const std::vector<std::string> expected = {
      "P100 setactive",   "P100 killactive refused",  // Page(2)
      "P100 killactive refused",                      // OK
      "P100 killactive",  "P102 init", "P102 setactive",
      "P102 killactive",  "P100 setactive",
      "P100 killactive",  "P100 apply 1", "P102 apply 1", "P100 killactive", "P102 setactive",  // OK refused by 102
      "P100 reset",       "P102 reset",  "P100 destroy", "P102 destroy", "result 0", "destroy 0",
  };
  EXPECT_EQ(std::vector<std::string>(at, events.end()), expected);
  // The look was clicked after the refused OK, which shows that the sheet stayed open with the
  // refusing page in front.
  EXPECT_TRUE(Has(looked, "102.visible = 1")) << looked;
}

TEST_F(UiSheetTest, AFunctionThatRefusesOrAddsNothingMakesNoSheet) {
  Caller refusing;
  // The pages are added before the function returns -1, so the log ends with the last add.
  refusing.initAnswer = -1;
  EXPECT_EQ(Run(refusing, nullptr), -1);
  EXPECT_EQ(events.back(), "add 102");  // no destroy after a refused start
  events.clear();
  Caller unknown;
  unknown.pages = {999};
  DWORD result = 0;
  EXPECT_EQ(Run(unknown, &result), -1);
  // Here the function itself accepts but no page was added, so no sheet opens. Unlike after a
  // refused start, it still hears the result and the destroy call.
  EXPECT_EQ(events, (std::vector<std::string>{"init", "add 999 refused", "result 0", "destroy 0"}));
}

}  // namespace
