// The secure-print and user authentication dialogs run headless through the
// program's verbs: their texts in each language, the fields' limits and
// rules, OK and Cancel, and what they leave in the printer's data (the
// password only sealed with the key the program was started with).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <plat/ui.h>
#include <statmon/sm_security.h>
#include <statmon/statmon.h>
#include <support/answer.h>
#include <support/misc.h>
#include <win/winspool.h>

#include "test_root.h"

namespace {

namespace ui = plat::ui;

// This runs while the program's globals are initialised, before the first test body starts, so no
// dialog here is opened with another backend chosen. The variable exists only so that the call can
// stand at namespace scope.
const int headless = setenv("QUORLEN_UI", "headless", 1);

// Each test gets a printer named Office, a fresh key and an empty trace. Run calls the program's
// main function inside the test process; afterwards Traced and TraceText tell what the dialog
// showed, while Data and Opened tell what it left in the printer's data. The key that Run hands
// over must be the one Opened uses, so both take it from the fixture.
class SecurityDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ForgetScript();
    trace_ = testroot::Root() + "/ui-trace.txt";
    // A trace left at this path would let checks pass on old values, and the test that expects no
    // dialog needs the file to be absent or empty.
    std::remove(trace_.c_str());
    setenv("QUORLEN_UI_TRACE", trace_.c_str(), 1);
    PRINTER_INFO_2W info{};
    info.pPrinterName = const_cast<LPWSTR>(u"Office");
    info.pDriverName = const_cast<LPWSTR>(u"Quorlen QL-2200dn");
    info.pPortName = const_cast<LPWSTR>(u"USB001");
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    ASSERT_EQ(MISC_NewAnswerKey(&key_), 1);
  }
  // Run with withKey false sets no key but does not clear one either, so none may remain in the
  // environment from one test to the next.
  void TearDown() override {
    unsetenv("QUORLEN_UI_TRACE");
    unsetenv(MISC_ANSWER_KEY_ENV);
  }

  // Runs the program with a verb, the key in its environment (unless
  // withKey is false) and the script as the person at the desk.
  void Run(std::vector<std::string> args, std::vector<ui::Action> script, bool withKey = true) {
    if (withKey) {
      std::string hex;
      // Two digits for each byte, zero-padded: 0x0a becomes "0a". A bare "a" would shift every
      // digit after it.
      for (BYTE b : key_.bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
      }
      setenv(MISC_ANSWER_KEY_ENV, hex.c_str(), 1);
    }
    // An empty script is not installed at all, which is how a test says that nobody is at the
    // desk.
    if (!script.empty()) ui::Script(std::move(script));
    // The program name goes in before the pointers are taken, because inserting moves the strings
    // and could leave argv pointing at old storage.
    args.insert(args.begin(), "statmon");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // The verbs return 1 after OK, after Cancel and with nobody to ask, so the result tells
    // nothing about the answer; tests have to look at the data and the trace.
    EXPECT_EQ(SM_Main(static_cast<int>(argv.size()), argv.data()), 1);
    EXPECT_EQ(std::getenv(MISC_ANSWER_KEY_ENV), nullptr) << "the key leaves the environment";
  }

  // The last value the trace file gave each line's key.
  std::map<std::string, std::string> Traced() const {
    std::map<std::string, std::string> out;
    std::ifstream in(trace_);
    std::string line;
    while (std::getline(in, line)) {
      // Splits at the first separator, three characters long: "103.caption = Storage Print" gives
      // the key "103.caption" and the value "Storage Print". Lines without it are skipped, and a
      // later line replaces an earlier one of the same key.
      size_t eq = line.find(" = ");
      if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return out;
  }
  // The whole history, where Traced keeps only last values: a password shown in the clear for one
  // moment would still be found here.
  std::string TraceText() const {
    std::ifstream in(trace_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // A printer-data text, or "(missing)".
  static std::string Data(LPCWSTR name) {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(u"Office", &h, nullptr));
    WCHAR buf[300] = {};
    DWORD type = 0, needed = 0;
    // Offers 598 of the 600 bytes, so the last WCHAR stays zero and the text is terminated even if
    // the value fills the space.
    DWORD rc = GetPrinterDataW(h, name, &type, reinterpret_cast<BYTE*>(buf), sizeof buf - 2, &needed);
    ClosePrinter(h);
    if (rc != ERROR_SUCCESS) return "(missing)";
    // Numbers come back as decimal text, so a test compares either type of value with a string.
    if (type == REG_DWORD) {
      DWORD v = 0;
      std::memcpy(&v, buf, sizeof v);
      return std::to_string(v);
    }
    return plat::ToUtf8(buf);
  }
  // Keeps an empty password that was sealed, which gives "", apart from a value this key does not
  // open.
  std::string Opened(LPCWSTR name) const {
    std::u16string sealed = plat::FromUtf8(Data(name));
    WCHAR out[64];
    if (!MISC_OpenAnswer(&key_, sealed.c_str(), out, 64)) return "(not sealed with the key)";
    return plat::ToUtf8(out);
  }

  std::string trace_;
  MISC_AnswerKey key_{};
};

// The last argument is the Windows language identifier: 1033 English, 1041 Japanese, 1028
// Traditional and 2052 Simplified Chinese. Japanese is expected to show the English texts. For the
// security verb, 1 selects the stored job and 2 the secure job.
TEST_F(SecurityDialog, TextsByLanguageIndex) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> lines;
  };
  const Case cases[] = {
      {{"security", "1", "Office", "1033"},
       {{"103.caption", "Storage Print"}, {"103.1053.text", "ID:"}, {"103.1055.text", "Password:"},
        {"103.1015.text", "Delete this file after printing."}, {"103.1057.text", "OK"}, {"103.2.text", "Cancel"},
        {"103.1056.text", "Please enter English characters or digits. Up to 16 digits are allowed."}}},
      {{"security", "2", "Office", "1041"}, {{"103.caption", "Security Print"}, {"103.1053.text", "ID:"}}},
      {{"security", "1", "Office", "1028"},
       {{"103.caption", "儲存列印-保存"}, {"103.1053.text", "工作名稱:"}, {"103.1015.text", "列印後刪除"},
        {"103.1057.text", "確定"}}},
      {{"security", "2", "Office", "2052"},
       {{"103.caption", "储存列印-安全"}, {"103.1055.text", "密码:"}, {"103.1015.text", "打印后删除"},
        {"103.1056.text", "请输入英文字母或数字，最多输入16个字元。"}}},
      {{"accounting", "Office", "1033"},
       {{"108.caption", "User authentication"}, {"108.1033.text", "User Name:"}, {"108.1035.text", "Password:"},
        {"108.1038.text", "OK"},
        {"108.1036.text", "Please enter English characters or digits. Up to 28 digits are allowed."}}},
      {{"accounting", "Office", "1028"},
       {{"108.caption", "使用者認證"}, {"108.1034.text", "請輸入英文字母或數字，最多輸入28個字元。"},
        {"108.1036.text", "請輸入英文字母或數字，最多輸入28個字元。"}}},
      {{"accounting", "Office", "2052"}, {{"108.caption", "使用者认证"}, {"108.1038.text", "确定"}}},
  };
  for (const Case& c : cases) {
    Run(c.args, {ui::Cancel()});
    auto traced = Traced();
    // A key absent from the trace reads as an empty string here, so a missing line fails the
    // comparison too.
    for (const auto& [key, value] : c.lines) EXPECT_EQ(traced[key], value) << c.args[0] << " " << c.args.back() << " " << key;
    std::remove(trace_.c_str());
  }
  EXPECT_TRUE(ui::Failures().empty());
}

TEST_F(SecurityDialog, OpensWithEmptyLimitedFieldsAndTheDeleteBoxTicked) {
  // Seventeen letters are typed, A to Q; the field keeps sixteen and the Q is lost.
  Run({"security", "1", "Office", "1033"}, {ui::Type(SM_ID_SEC_ID, u"ABCDEFGHIJKLMNOPQ"), ui::Cancel()});
  auto t = Traced();
  EXPECT_EQ(t["103.1013.text"], "ABCDEFGHIJKLMNOP") << "16 characters";
  EXPECT_EQ(t["103.1015.checked"], "1");
  EXPECT_EQ(t["103.1014.enabled"], "0") << "a stored job has no password";
  // For a stored job the box is ticked but cannot be changed; the secure job's test below can
  // click it.
  EXPECT_EQ(t["103.1015.enabled"], "0");
  EXPECT_EQ(Data(u"SecID"), "(missing)") << "Cancel stores nothing";

  // This dialog's keys start with 108 instead of 103, so the trace need not be removed between the
  // two runs.
  Run({"accounting", "Office", "1033"},
      {ui::Type(SM_ID_ACT_NAME, std::u16string(30, u'n')), ui::Type(SM_ID_ACT_PASSWORD, std::u16string(30, u'p')),
       ui::Cancel()});
  t = Traced();
  EXPECT_EQ(t["108.1031.text"], std::string(28, 'n'));
  EXPECT_EQ(t["108.1032.text"], std::string(28, '*')) << "masked";
  EXPECT_EQ(t["108.1032.kind"], "edit");
  EXPECT_EQ(Data(u"ActName"), "(missing)");
}

TEST_F(SecurityDialog, FieldsFallBackWhenACharacterBreaksTheirRule) {
  // The comma is refused in the identifier and the é in the password, and each field returns to
  // its last accepted text. The space in "Job 1" and the # in "p#1" are allowed.
  Run({"security", "2", "Office", "1033"},
      {ui::Type(SM_ID_SEC_ID, u"Job 1"), ui::Type(SM_ID_SEC_ID, u"Job 1,"), ui::Type(SM_ID_SEC_PASSWORD, u"p#1"),
       ui::Type(SM_ID_SEC_PASSWORD, u"p#1\u00e9"), ui::Leave(), ui::Click(SM_ID_SEC_OK)});
  EXPECT_EQ(Data(u"SecID"), "Job 1");
  EXPECT_EQ(Opened(u"SecPassWord"), "p#1");
}

TEST_F(SecurityDialog, SecureJobStoresItsAnswersWithThePasswordSealed) {
  // The delete box starts ticked, so one click clears it and "0" is stored.
  Run({"security", "2", "Office", "1033"},
      {ui::Type(SM_ID_SEC_ID, u"Report-7"), ui::Type(SM_ID_SEC_PASSWORD, u"4711"), ui::Click(SM_ID_SEC_DELETE),
       ui::Click(SM_ID_SEC_OK)});
  EXPECT_EQ(Data(u"SecID"), "Report-7");
  EXPECT_EQ(Data(u"SecRemoveFile"), "0");
  EXPECT_EQ(Data(u"SecPassWord").rfind("sealed:", 0), 0u);
  EXPECT_EQ(Opened(u"SecPassWord"), "4711");
  EXPECT_EQ(TraceText().find("4711"), std::string::npos) << "the password shows as stars";
  EXPECT_TRUE(ui::Failures().empty());

  // Another key (another run) does not open it.
  MISC_AnswerKey other;
  ASSERT_EQ(MISC_NewAnswerKey(&other), 1);
  std::u16string sealed = plat::FromUtf8(Data(u"SecPassWord"));
  WCHAR out[64];
  EXPECT_EQ(MISC_OpenAnswer(&other, sealed.c_str(), out, 64), 0);
}

// Had OK or the close box accepted the answers, SecID would hold "Report". The final Cancel ends
// the dialog without storing.
TEST_F(SecurityDialog, SecureJobStaysOpenWithoutAPassword) {
  Run({"security", "2", "Office", "1033"},
      {ui::Type(SM_ID_SEC_ID, u"Report"), ui::Click(SM_ID_SEC_OK), ui::Close(), ui::Cancel()});
  EXPECT_EQ(Data(u"SecID"), "(missing)");
  EXPECT_EQ(Traced()["103.visible"], "1") << "OK and the close box left it open";
  EXPECT_TRUE(ui::Failures().empty());
}

TEST_F(SecurityDialog, StoredJobNeedsOnlyTheIdentifier) {
  // Closing the window with an identifier given stores the answers, whereas the secure job above,
  // lacking its password, stays open.
  Run({"security", "1", "Office", "1033"}, {ui::Type(SM_ID_SEC_ID, u"Memo"), ui::Close()});
  EXPECT_EQ(Data(u"SecID"), "Memo");
  EXPECT_EQ(Opened(u"SecPassWord"), "") << "an empty password, sealed: the answer of this run";
  EXPECT_EQ(Data(u"SecRemoveFile"), "1");
}

TEST_F(SecurityDialog, AuthenticationStoresNameAndSealedPassword) {
  Run({"accounting", "Office", "1033"},
      {ui::Type(SM_ID_ACT_NAME, u"alice@lab"), ui::Type(SM_ID_ACT_PASSWORD, u"s3cret pw"), ui::Ok()});
  EXPECT_EQ(Data(u"ActName"), "alice@lab");
  EXPECT_EQ(Opened(u"ActPWD"), "s3cret pw");
  EXPECT_EQ(Data(u"SecID"), "(missing)");
}

TEST_F(SecurityDialog, WithoutAKeyThePasswordIsNotStored) {
  Run({"accounting", "Office", "1033"},
      {ui::Type(SM_ID_ACT_NAME, u"bob"), ui::Type(SM_ID_ACT_PASSWORD, u"hunter2"), ui::Ok()}, false);
  // The name is stored all the same, and the password's value exists but is empty: Data would
  // return "(missing)" if it had not been written.
  EXPECT_EQ(Data(u"ActName"), "bob");
  EXPECT_EQ(Data(u"ActPWD"), "");
}

TEST_F(SecurityDialog, NobodyToAskAnswersAsCancelled) {
  // No script and no display: the program does not wait.
  ASSERT_FALSE(ui::Attended());
  Run({"security", "2", "Office", "1033"}, {});
  Run({"accounting", "Office", "1033"}, {});
  EXPECT_EQ(Data(u"SecID"), "(missing)");
  EXPECT_EQ(Data(u"ActName"), "(missing)");
  EXPECT_EQ(TraceText(), "") << "no dialog was shown";
}

}  // namespace
