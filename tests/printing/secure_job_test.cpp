// Secure and stored jobs through quorlen print: refused on a printer that
// cannot hold jobs, sent only with the PIN the user gave (never one an
// earlier dialog left in the printer's data, never none), and the PIN can
// come from standard input instead of the command line.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <win/winspool.h>

#include "print_fixture.h"

namespace {

class SecureJobs : public printtest::PrintCommandTest {
 protected:
  void SetUp() override {
    PrintCommandTest::SetUp();
    doc_ = dir_ + "/note.txt";
    std::ofstream(doc_) << "payroll\n";
  }
  // A printer of the model that holds jobs when its feature list says so,
  // with the answers an earlier job's dialog left in its data.
  void InstallHolding(const std::u16string& name, bool holds) {
    Install(name, "ql1900lp");
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &h, nullptr));
    testprinter::SetText(h, u"FEATURE", holds ? u"2|" : u"1|");
    testprinter::SetText(h, u"SecID", u"OldJob");
    testprinter::SetText(h, u"SecPassWord", u"9999");
    ClosePrinter(h);
  }
  testcmd::Result Print(const std::string& printer, const std::vector<std::string>& options,
                        const std::vector<std::string>& fields = {}) {
    std::vector<std::string> docs{doc_};
    docs.insert(docs.end(), fields.begin(), fields.end());
    return RunPrint(docs, printer, Output(), options);
  }
  std::string Stream() const {
    std::ifstream in(Output(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string Output() const { return dir_ + "/job.prn"; }
  std::string doc_;
};

TEST_F(SecureJobs, PrinterThatCannotHoldJobsRefusesThem) {
  InstallHolding(u"Plain", false);
  for (const char* option : {"job-password=1234", "job-hold-until=indefinite"}) {
    SCOPED_TRACE(option);
    testcmd::Result r = Print("Plain", {option});
    EXPECT_NE(r.rc, 0);
    EXPECT_NE(r.err.find("cannot hold jobs"), std::string::npos) << r.err;
    EXPECT_EQ(Stream(), "");
  }
}

// Without a stored-job name the job asks the status monitor; what an
// earlier answer left in the printer's data is not this job's answer, and
// with nobody to ask the job fails with the reason.
TEST_F(SecureJobs, SecureJobWithoutItsNameNeverTakesAnOldAnswer) {
  InstallHolding(u"Vault", true);
  testcmd::Result r = Print("Vault", {"job-password=1234"});
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_NE(r.err.find("nobody gave it"), std::string::npos) << r.err;
  std::string stream = Stream();
  EXPECT_EQ(stream.find("9999"), std::string::npos);
  EXPECT_EQ(stream.find("OldJob"), std::string::npos);
  r = Print("Vault", {"job-password=1234", "stored-job-name=Payroll"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(Stream().find("@PJL SET HOLDKEY=\"1234\"\r\n"), std::string::npos);
}

// A secure job whose settings carry no PIN, and whose dialog gave none,
// fails rather than go out with an empty or an old one.
TEST_F(SecureJobs, SecureJobWithoutAPinFails) {
  InstallHolding(u"Vault", true);
  testcmd::Result r = Print("Vault", {}, {"SecuryEnable=1", "SecuryMode=2", "StorageID=Payroll"});
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_EQ(Stream().find("HOLDKEY"), std::string::npos);
}

TEST_F(SecureJobs, PinFromStandardInputStaysOutOfTheCommandLine) {
  InstallHolding(u"Vault", true);
  std::vector<std::string> args{"print", doc_, "--printer", "Vault", "--output", Output(),
                                "-o", "job-password=-", "-o", "stored-job-name=Payroll"};
  testcmd::Result r = testcmd::Run("quorlen", args, std::string("4711\n"));
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(Stream().find("@PJL SET HOLDKEY=\"4711\"\r\n"), std::string::npos);
  r = testcmd::Run("quorlen", args, std::string());
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("no PIN on standard input"), std::string::npos) << r.err;
  r = testcmd::Run("quorlen", {"print", "--help"});
  EXPECT_NE(r.out.find("- reads it from standard input"), std::string::npos) << r.out;
}

}  // namespace
