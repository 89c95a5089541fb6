// Pay-print terminal jobs inside the driver: the terminal's answer taken
// into a device context (and refused as a whole when it breaks a limit),
// the job information and the shared blocks, and the terminal's script
// with its answer file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <render/pay_print.h>
#include <support/misc.h>
#include <win/memoryapi.h>
#include <win/strsafe.h>

#include "driver_fixture.h"

namespace {

class PayPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = drvfix::InstallPrinter(u"Pay", "ql4200");
    ASSERT_NE(printer_, nullptr);
    pdev_ = drvfix::EnableDefault(printer_, u"Pay");
    ASSERT_NE(pdev_, nullptr);
    WCHAR docs[MAX_PATH];
    ASSERT_TRUE(MISC_GetPathName(docs, MAX_PATH, PATH_SHARED_DOCS | PATH_DIRECTORY));
    docs_ = plat::ToUtf8(docs);
  }
  void TearDown() override {
    pdev_.reset();
    ClosePrinter(printer_);
  }
  HANDLE printer_ = nullptr;
  drvfix::Device pdev_;
  std::string docs_;
};

// The answers of the terminal and what each leaves in the device context.
TEST_F(PayPrint, AnswerOverridesCopiesAndDuplex) {
  struct Case {
    const char* answer;
    DWORD copies;  // the job's copies; none: the answer leaves them
    SHORT duplex;  // the job's duplex; negative: the answer leaves it
    SHORT mode;    // the two-sided mode; none: the answer leaves it
    const char* order;
  } cases[] = {
      {R"({"COPIES":"3","DUPLEX":"ON","DUPLEXTYPE":"CALENDAR"})", 3, 1, 172, ""},
      {R"({"copies":"3","duplex":"on","duplextype":"calendar"})", 3, 1, 172, ""},
      // The bare number is skipped: COPIES takes "DUPLEX" (0, ignored).
      {R"({"COPIES":3,"DUPLEX":"ON"})", 0, 1, 0, ""},
      {R"({"COPIES":"0","DUPLEX":"OFF","DUPLEXTYPE":"BOOKLET"})", 0, 0, 171, ""},
      {R"({"COPIES":"1000"})", 0, -1, 0, ""},
      {R"({"COPIES":"999"})", 999, -1, 0, ""},
      {R"({"printOrderNo":"first","ACCTPASS":"second"})", 0, -1, 0, "second"},
      {R"({"ACCTPASS":"second","printOrderNo":"first"})", 0, -1, 0, "first"},
      // The first closing brace ends the answer.
      {R"({"a":{"COPIES":"2"},"COPIES":"5","printOrderNo":"late"})", 2, -1, 0, ""},
      // Quotes before the object and backslashes are no escapes.
      {R"("COPIES" {"printOrderNo":"a\","COPIES":"4"})", 4, -1, 0, "a\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    pdev_ = drvfix::EnableDefault(printer_, u"Pay");
    PDEV* p = pdev_.get();
    const DWORD copies = p->cCopies, collate = p->epPageCollate;
    const SHORT duplex = p->DuplexEnable, mode = p->DuplexMode;
    ASSERT_EQ(Page_ParseJason(p, c.answer), 1);
    EXPECT_EQ(p->cCopies, c.copies ? c.copies : copies);
    EXPECT_EQ(p->epPageCollate, c.copies ? 1u : collate);
    EXPECT_EQ(p->ATM_COPIES, c.copies);
    EXPECT_EQ(p->DuplexEnable, c.duplex >= 0 ? c.duplex : duplex);
    EXPECT_EQ(p->dm.pdm.DuplexEnable, c.duplex >= 0 ? c.duplex : duplex);
    EXPECT_EQ(p->DuplexMode, c.mode ? c.mode : mode);
    EXPECT_STREQ(p->ATM_ORDERNO, c.order);
    if (c.copies > 1) {
      EXPECT_EQ(p->fMySpool, 1u) << "collated copies are spooled";
    }
  }
}

TEST_F(PayPrint, AnswerFillsTheOrderFields) {
  PDEV* p = pdev_.get();
  ASSERT_EQ(Page_ParseJason(p, R"({"Status":"7","authCode":"A1","printOrderNo":"O2","appIp":"10.1.2.3",)"
                               R"("appPort":"81","notifyUrl":"http://n/","checkAuthCodeUrl":"http://c/",)"
                               R"("printType":"3","PATHNAME":"jobs-7"})"),
            1);
  EXPECT_EQ(p->ATM_STATUS, 7u);
  EXPECT_STREQ(p->ATM_AUTHCODE, "A1");
  EXPECT_STREQ(p->ATM_ORDERNO, "O2");
  EXPECT_STREQ(p->ATM_APPIP, "10.1.2.3");
  EXPECT_STREQ(p->ATM_APPPORT, "81");
  EXPECT_STREQ(p->ATM_NOTIFYURL, "http://n/");
  EXPECT_STREQ(p->ATM_CHECKURL, "http://c/");
  EXPECT_STREQ(p->PRINTTYPE, "3");
  EXPECT_EQ(p->PATHNAME, docs_ + "jobs-7") << "a bare name lies in the shared documents folder";
}

// Every limit refuses the whole answer, and a refused answer changes
// nothing in the device context.
TEST_F(PayPrint, AnswerBeyondALimitIsRefusedWhole) {
  std::string fifty = "{", fiftyOne;
  for (int i = 0; i < 25; ++i) fifty += R"("COPIES":"2",)";
  fiftyOne = fifty + R"("x"})";
  fifty += "}";
  const std::string longest = R"({"COPIES":"2","authCode":")" + std::string(259, 'a') + R"("})";
  const std::string tooLong = R"({"COPIES":"2","authCode":")" + std::string(260, 'a') + R"("})";
  struct Case {
    std::string answer;
    int rc;
    const char* why;
  } cases[] = {
      {fifty, 1, ""},
      {fiftyOne, 0, "more than 50 strings"},
      {longest, 1, ""},
      {tooLong, 0, "longer than 259 bytes"},
      {"", 0, "empty"},
      {"Dummy", 0, "not an object"},
      {R"({"COPIES":"2")", 0, "not an object"},
      {R"(}"COPIES":"2"{)", 0, "not an object"},
      {R"({"COPIES":"2","authCode":"open)", 0, "not an object"},
      {"{\"COPIES\":\"2\",\"authCode\":\"A\r\n@PJL SET X\"}", 0, "control character"},
      {"{\"COPIES\":\"2\",\"note\":\"two\nlines\"}", 1, ""},
      {R"({"COPIES":"2","PATHNAME":"../escape"})", 0, "\"..\""},
      {R"({"COPIES":"2","PATHNAME":"sub/../../escape"})", 0, "\"..\""},
      {R"({"COPIES":"2","PATHNAME":"sub//x"})", 0, "empty"},
      {R"({"COPIES":"2","PATHNAME":"/tmp/escape"})", 0, "outside the shared documents folder"},
      {R"({"COPIES":"2","PATHNAME":"sub/"})", 0, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 80));
    pdev_ = drvfix::EnableDefault(printer_, u"Pay");
    std::vector<char> before(reinterpret_cast<const char*>(pdev_.get()),
                             reinterpret_cast<const char*>(pdev_.get()) + sizeof(PDEV));
    const char* why = "";
    EXPECT_EQ(Page_ParseJason(pdev_.get(), c.answer.c_str(), &why), c.rc);
    EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
    if (c.rc == 0) {
      EXPECT_EQ(std::memcmp(before.data(), pdev_.get(), sizeof(PDEV)), 0) << "a refused answer changed the record";
    } else {
      EXPECT_EQ(pdev_->cCopies, 2u);
    }
  }
}

TEST_F(PayPrint, CopyPathInsideTheSharedDocumentsFolder) {
  struct Case {
    std::string value;
    std::string path;
  } cases[] = {
      {"job", docs_ + "job"},
      {"sub/job", docs_ + "sub/job"},
      {docs_ + "abs", docs_ + "abs"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string answer = R"({"PATHNAME":")" + c.value + R"("})";
    ASSERT_EQ(Page_ParseJason(pdev_.get(), answer.c_str()), 1);
    EXPECT_EQ(pdev_->PATHNAME, c.path);
  }
  // A path whose copy file names would pass the longest path is refused.
  std::string deep = R"({"PATHNAME":")" + std::string(255 - docs_.size(), 'p') + R"("})";
  EXPECT_EQ(Page_ParseJason(pdev_.get(), deep.c_str()), 0);
}

TEST_F(PayPrint, JobInformationKeepsTheNameInsideItsQuotes) {
  struct Case {
    std::u16string name;
    std::string text;
  } cases[] = {
      {u"report.pdf", R"({"duplexType":"1","copyCount":"1","printFileName":"report.pdf"})"},
      {u"a \"b\"\\c\td\u00e9",
       "{\"duplexType\":\"1\",\"copyCount\":\"1\",\"printFileName\":\"a \\\"b\\\"\\\\c d\xe9\"}"},
      {std::u16string(300, u'x'),
       R"({"duplexType":"1","copyCount":"1","printFileName":")" + std::string(259, 'x') + R"("})"},
  };
  for (const Case& c : cases) {
    StringCchCopyW(pdev_->pwDocName, 261, c.name.c_str());
    char out[PAY_BLOCK_BYTES] = {};
    ASSERT_EQ(Page_CreateJsonInfo2Mirel(pdev_.get(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), c.text);
  }
  pdev_->dm.pdm.DuplexEnable = 1;
  pdev_->dm.dm.dmCopies = 4;
  StringCchCopyW(pdev_->pwDocName, 261, u"n");
  char out[PAY_BLOCK_BYTES] = "{";
  ASSERT_EQ(Page_CreateJsonInfo2Mirel(pdev_.get(), out, sizeof out), 1) << "appends";
  EXPECT_STREQ(out, R"({{"duplexType":"2","copyCount":"4","printFileName":"n"})");
  char small[20] = {};
  EXPECT_EQ(Page_CreateJsonInfo2Mirel(pdev_.get(), small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

// A shorter text written over a longer one leaves nothing of the older.
TEST_F(PayPrint, BlockWriteClearsTheRest) {
  char out[PAY_BLOCK_BYTES];
  EXPECT_EQ(Page_ReadMsgFromMemFile(out), 0) << "no block yet";
  const std::string longer(5000, 'L');
  ASSERT_EQ(Page_WriteMsgToMemFile("orderInfo", longer.c_str(), static_cast<DWORD>(longer.size())), 1);
  ASSERT_EQ(Page_ReadMsgFromMemFile(out), 1);
  EXPECT_EQ(std::string(out, sizeof out), std::string(PAY_BLOCK_BYTES, 'L')) << "cut at the block's size";
  ASSERT_EQ(Page_WriteMsgToMemFile("orderInfo", "Dummy", 5), 1);
  ASSERT_EQ(Page_ReadMsgFromMemFile(out), 1);
  EXPECT_EQ(std::string(out, sizeof out), "Dummy" + std::string(PAY_BLOCK_BYTES - 5, '\0'));
  // What another process maps sees the same bytes.
  HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, "orderInfo");
  ASSERT_NE(h, nullptr);
  const char* view = static_cast<const char*>(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(view, "Dummy");
  UnmapViewOfFile(view);
  CloseHandle(h);
  EXPECT_EQ(Page_WriteMsgToMemFile("../escape", "x", 1), 0) << "a block name is no path";
}

// The terminal's script gets the answer file and the document's name as
// two arguments whatever the name holds, and its answer sets the work type.
TEST_F(PayPrint, ScriptAnswersThroughItsFile) {
  WCHAR system[MAX_PATH];
  ASSERT_TRUE(MISC_GetPathName(system, MAX_PATH, PATH_SYSTEM | PATH_DIRECTORY));
  std::string script = plat::ToUtf8(system) + "ATM.bat";
  ASSERT_EQ(symlink(QUORLEN_BIN_DIR "/payterm", script.c_str()), 0);
  std::string record = docs_ + "record.txt";
  std::string setup = docs_ + "payterm.script";
  std::ofstream(setup) << "printType = 2\nprintOrderNo = O-1\nrecord " << record << "\n";

  const std::u16string name = u"say \"hi\" \\\" -f \\\\";
  StringCchCopyW(pdev_->pwDocName, 261, name.c_str());
  pdev_->MirelWorkType = 1;
  ASSERT_EQ(Page_ExecuteATM_BAT(pdev_.get()), 1);
  EXPECT_EQ(pdev_->MirelWorkType, 2u);
  EXPECT_STREQ(pdev_->ATM_ORDERNO, "O-1");
  std::ifstream in(record);
  std::string line;
  while (std::getline(in, line) && line.rfind("args = ", 0) != 0) {
  }
  ASSERT_EQ(line.rfind("args = ", 0), 0u) << "the script was started";
  std::string answerFile = line.substr(std::strlen("args = -f "), line.find(" -n ") - std::strlen("args = -f "));
  EXPECT_EQ(line.substr(line.find(" -n ") + 4), plat::ToUtf8(name));
  EXPECT_EQ(answerFile.rfind(docs_, 0), 0u) << answerFile;
  EXPECT_EQ(access(answerFile.c_str(), F_OK), -1) << "the answer file is removed";

  // An answer the script does not leave fails the step, and changes nothing.
  std::ofstream(setup) << "cancel\n";
  pdev_->MirelWorkType = 1;
  EXPECT_EQ(Page_ExecuteATM_BAT(pdev_.get()), 0);
  EXPECT_EQ(pdev_->MirelWorkType, 1u);
}

// The terminal program's exchange on one device context: each document's
// answer stands alone, so a later refusal is not taken for the earlier
// order; without the program the document is an ordinary one.
TEST_F(PayPrint, EachDocumentNeedsItsOwnOrder) {
  WCHAR folder[MAX_PATH];
  ASSERT_GT(GetSystemWow64DirectoryW(folder, MAX_PATH), 0u);
  std::string program = plat::ToUtf8(folder) + "/ATM.exe";
  ASSERT_EQ(symlink(QUORLEN_BIN_DIR "/payterm", program.c_str()), 0);
  std::string setup = docs_ + "payterm.script";
  pdev_->MirelWorkType = 1;

  std::ofstream(setup) << "authCode = A1\nprintOrderNo = O1\nCOPIES = 2\n";
  ASSERT_EQ(Page_ExecuteATM_EXE(pdev_.get()), 1);
  EXPECT_STREQ(pdev_->ATM_ORDERNO, "O1");
  EXPECT_EQ(pdev_->cCopies, 2u);

  std::ofstream(setup) << "refuse 2\n";
  EXPECT_EQ(Page_ExecuteATM_EXE(pdev_.get()), 0);
  EXPECT_STREQ(pdev_->ATM_ORDERNO, "");
  EXPECT_EQ(pdev_->ATM_STATUS, 2u);

  // An answer that fills the whole block has no end to read to.
  std::ofstream(setup) << "answer {\"authCode\":\"A1\",\"printOrderNo\":\"" << std::string(PAY_BLOCK_BYTES, 'o')
                       << "\"}\n";
  EXPECT_EQ(Page_ExecuteATM_EXE(pdev_.get()), 0);
  EXPECT_STREQ(pdev_->ATM_AUTHCODE, "");

  ASSERT_EQ(unlink(program.c_str()), 0);
  EXPECT_EQ(Page_ExecuteATM_EXE(pdev_.get()), 1);
  EXPECT_STREQ(pdev_->ATM_AUTHCODE, "");
}

}  // namespace
