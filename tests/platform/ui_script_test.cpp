// Scripts of a person's actions as text: every action, comments and blanks,
// and the line that is none.
#include <gtest/gtest.h>

#include <string>

#include <plat/ui.h>

namespace {

namespace ui = plat::ui;

// The fifteen lines hold one comment and one blank, which yield nothing, so thirteen actions
// remain and the indexes below count actions, not lines. Click, for instance, stands on line three
// but is s[0].
TEST(UiScript, EachLineIsOneAction) {
  std::string error;
  auto script = ui::ParseScript(
      "# a person at the desk\n\nclick 502\nchoose 552 3  # Letter\ntype 560 21.5 cm  \nleave\nbar 609 150\n"
      "arrow 507 -2\npage 1\napply\nwait-timer\nanswer 6\nok\ncancel\nclose\n",
      &error);
  // Both asserts stop the test before the script is dereferenced or indexed, and a parse error is
  // printed with the failure.
  ASSERT_TRUE(script) << error;
  ASSERT_EQ(script->size(), 13u);
  const auto& s = *script;
  EXPECT_EQ(s[0].kind, ui::ActionKind::kClick);
  EXPECT_EQ(s[0].control, 502);
  EXPECT_EQ(s[1].kind, ui::ActionKind::kChoose);
  EXPECT_EQ(s[1].index, 3);
  EXPECT_EQ(s[2].kind, ui::ActionKind::kType);
  // The space inside the text is kept while the two after it are dropped.
  EXPECT_EQ(s[2].text, u"21.5 cm");
  EXPECT_EQ(s[3].kind, ui::ActionKind::kLeave);
  EXPECT_EQ(s[4].value, 150);
  EXPECT_EQ(s[5].kind, ui::ActionKind::kArrow);
  EXPECT_EQ(s[5].value, -2);
  EXPECT_EQ(s[6].kind, ui::ActionKind::kPage);
  EXPECT_EQ(s[6].index, 1);
  EXPECT_EQ(s[7].kind, ui::ActionKind::kApply);
  EXPECT_EQ(s[8].kind, ui::ActionKind::kWaitTimer);
  EXPECT_EQ(s[9].value, 6);
  EXPECT_EQ(s[10].kind, ui::ActionKind::kOk);
  EXPECT_EQ(s[11].kind, ui::ActionKind::kCancel);
  EXPECT_EQ(s[12].kind, ui::ActionKind::kClose);
}

TEST(UiScript, ALineThatIsNoActionIsRefusedByNumber) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"ok\npress 5\n", "line 2: no action \"press\""},
      {"click\n", "line 1: click needs a control number"},
      {"choose 552\n", "line 1: choose needs a control number and a number"},
      {"ok now\n", "line 1: \"now\" is too much"},
      {"page x\n", "line 1: page needs a number"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ui::ParseScript(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
