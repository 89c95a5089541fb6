// Documents whose failures or second starts used to be taken for success:
// a start that fails, a secure job started again after a reset of the
// device context, a job build flushed by a document with a page of its own,
// and pages that cannot be encoded or whose spooled header cannot be built.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <render/core.h>
#include <support/feature.h>
#include <support/misc.h>
#include <win/winspool.h>

#include "flow_fixture.h"
#include "test_root.h"

namespace {

using flowtest::AreaOf;
using flowtest::BoxOf;
using flowtest::InkOf;
using streampages::Pages;

class FlowFaults : public flowtest::EngineJob {
 protected:
  bool DrawPage(int n) { return EngineJob::DrawPage({{BoxOf(n), 0}}); }
  std::vector<uint64_t> Areas(const Pages& printed) {
    std::vector<uint64_t> areas;
    for (const auto& page : printed.pages) areas.push_back(page.image.empty() ? 0 : InkOf(page).black);
    return areas;
  }
};

// A start that fails after it made the job's spool folder (here a
// pay-print job whose terminal program cannot run): the
// document end, plain or aborted as the print host ends it, removes the
// folder and its buffers and does not report the job printed.
TEST_F(FlowFaults, FailedStartLeavesNoSpoolFolderAndTheEndFails) {
  Install(u"Pay", "ql2200dn");
  drvfix::SetDword(printer_, u"DriverFeature", MISC_GetPrinterDataDWORD(printer_, u"DriverFeature", 0) | DF_PAY_PRINT);
  drvfix::SetDword(printer_, u"AtmMode", 1);
  WCHAR system[MAX_PATH];
  ASSERT_GT(GetSystemWow64DirectoryW(system, MAX_PATH), 0u);
  std::ofstream(plat::ToUtf8(system) + "/ATM.exe").put('x');
  for (FLONG how : {FLONG{0}, FLONG{ED_ABORTDOC}}) {
    SCOPED_TRACE(how ? "aborted" : "plain");
    DriverDevmode dm = drvfix::DefaultRecord(u"Pay");
    ASSERT_TRUE(Open(&dm));
    DOC_INFO_1W info{const_cast<LPWSTR>(u"Pay.pdf"), nullptr, nullptr};
    DWORD id = StartDocPrinterW(printer_, 1, reinterpret_cast<BYTE*>(&info));
    ASSERT_NE(id, 0u);
    std::u16string doc = u"Pay.pdf";
    EXPECT_FALSE(DrvStartDoc(surf_, doc.data(), id));
    std::u16string spool = pdev_->SavePath;
    ASSERT_FALSE(spool.empty());
    EXPECT_FALSE(DrvEndDoc(surf_, how));
    EXPECT_EQ(GetFileAttributesW(spool.c_str()), INVALID_FILE_ATTRIBUTES) << "the spool folder is removed";
    EXPECT_EQ(pdev_->outCmdBuf, nullptr);
    if (!how) {
      EXPECT_TRUE(DrvEndDoc(surf_, 0)) << "a document end without a start has nothing to fail";
    }
    Close();
    EndDocPrinter(printer_);
  }
}

// A secure job prints one-sided; the second start of the job on the record
// the engine's reset made keeps it so.
TEST_F(FlowFaults, SecureJobStaysOneSidedAfterAResetAndASecondStart) {
  Install(u"Flow", "ql2200dn");
  DriverDevmode dm = drvfix::DefaultRecord(u"Flow");
  dm.pdm.SecuryEnable = 1;
  dm.pdm.DuplexEnable = 1;
  dm.pdm.Duplex = DMDUP_DUPLEX_BOOKLET;
  dm.dm.dmDuplex = DMDUP_VERTICAL;
  ASSERT_TRUE(Open(&dm));
  DWORD id = StartJob(u"Secure.pdf");
  ASSERT_TRUE(DrawPage(0));
  ASSERT_TRUE(DrawPage(1));
  ASSERT_TRUE(Reset(&dm));
  ASSERT_TRUE(DrvStartDoc(surf_, nullptr, id));
  ASSERT_TRUE(DrawPage(2));
  EXPECT_EQ(pdev_->DuplexEnable, 0);
  Pages printed = EndJob(id);
  EXPECT_EQ(Areas(printed), (std::vector<uint64_t>{AreaOf(0), AreaOf(1), AreaOf(2)})) << "one-sided, in order";
}

// A job build fed by one document and flushed by the document named "Job
// Build", which draws a page of its own: the build prints whole, that page
// last, and the flush is not taken for a cancel.
TEST_F(FlowFaults, JobBuildFlushedByADocumentWithAPagePrintsTheBuildAndThePage) {
  Install(u"Flow", "ql2200dn");
  std::u16string build = plat::FromUtf8(testroot::Fresh() + "/build.spl");
  ASSERT_EQ(SetPrinterDataW(printer_, u"Job Build", REG_SZ, reinterpret_cast<const BYTE*>(build.c_str()),
                            static_cast<DWORD>((build.size() + 1) * 2)),
            static_cast<DWORD>(ERROR_SUCCESS));
  DriverDevmode dm = drvfix::DefaultRecord(u"Flow");
  dm.pdm.JobBuildEnable = 1;
  ASSERT_TRUE(Open(&dm));
  DWORD feed = StartJob(u"Boxes.pdf");
  ASSERT_TRUE(DrawPage(0));
  ASSERT_TRUE(DrawPage(1));
  Pages fed = EndJob(feed);
  EXPECT_TRUE(fed.pages.empty()) << "the pages wait in the build";
  ASSERT_TRUE(Open(&dm));
  DWORD flush = StartJob(u"Job Build");
  ASSERT_TRUE(DrawPage(2));
  Pages printed = EndJob(flush);
  EXPECT_EQ(Areas(printed), (std::vector<uint64_t>{AreaOf(0), AreaOf(1), AreaOf(2)}));
}

// A booklet whose kept pages cannot be read back at the document end (its
// booklet file is gone): nothing can be imposed, and the job fails instead
// of ending well without a page.
TEST_F(FlowFaults, BookletThatCannotBeImposedFailsTheJob) {
  Install(u"Flow", "ql2200dn");
  DriverDevmode dm = drvfix::DefaultRecord(u"Flow");
  dm.pdm.DuplexEnable = 1;
  dm.pdm.Duplex = DMDUP_DUPLEX_WITH_BOOKLET;
  dm.dm.dmDuplex = DMDUP_VERTICAL;
  ASSERT_TRUE(Open(&dm));
  StartJob(u"Booklet.pdf");
  for (int n = 0; n < 4; ++n) ASSERT_TRUE(DrawPage(n));
  ASSERT_TRUE(pdev_->SpoolBookletFile[0]);
  Page_TerminateThread(pdev_);  // every page is kept before the file goes
  ASSERT_TRUE(DeleteFileW(pdev_->SpoolBookletFile));
  EXPECT_FALSE(DrvEndDoc(surf_, 0));
  Close();
  EndDocPrinter(printer_);
}

}  // namespace
