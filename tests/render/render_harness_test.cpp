// The driver inside a driver test program: this test executable is named
// "printdrvstress.exe", so the driver takes its device records from the
// pool of 32 and switches the job options off that the test programs must
// not reach.
#include <gtest/gtest.h>

#include <barrier>
#include <set>
#include <thread>
#include <vector>

#include <plat/engine.h>
#include <render/flow.h>

#include "driver_fixture.h"

namespace {

class Harness : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Drv_State().TestHarnessMode);
    DRVENABLEDATA ded{};
    ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof ded, &ded));
    printer_ = drvfix::InstallPrinter(u"Stress");
    dm_ = drvfix::DefaultRecord(u"Stress");
  }
  void TearDown() override {
    DrvDisableDriver();
    ClosePrinter(printer_);
  }

  PDEV* EnableOne() {
    DriverDevmode dm = dm_;
    return drvfix::Enable(printer_, &dm, u"Stress").pdev.release();
  }

  HANDLE printer_ = nullptr;
  DriverDevmode dm_{};
};

TEST_F(Harness, ThirtyThreeThreadsShareThirtyTwoRecords) {
  constexpr int kThreads = 33;
  std::vector<PDEV*> got(kThreads, nullptr);
  std::vector<PDEV*> again(kThreads, nullptr);
  // Every thread keeps its record until all have asked, then asks again.
  std::barrier sync(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      got[i] = EnableOne();
      sync.arrive_and_wait();
      if (got[i]) again[i] = EnableOne();
      sync.arrive_and_wait();
    });
  }
  for (auto& t : threads) t.join();
  std::set<PDEV*> distinct;
  int failed = 0;
  for (int i = 0; i < kThreads; ++i) {
    if (!got[i]) {
      ++failed;
      continue;
    }
    distinct.insert(got[i]);
    EXPECT_EQ(again[i], got[i]) << "a thread that enables twice gets its own record back";
    EXPECT_EQ(got[i]->BeginID, PDEV_BEGIN_ID);
  }
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(distinct.size(), 32u);
  // Enabling twice on one thread made the record anew without keeping the
  // first one's palette alive.
  EXPECT_EQ(plat::EngLivePalettes(), 32u);

  // Giving one back frees its slot for the next thread; the pool stays full
  // for everybody else.
  PDEV* some = *distinct.begin();
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(some));
  PDEV* next = nullptr;
  std::thread([&] { next = EnableOne(); }).join();
  EXPECT_EQ(next, some);
  PDEV* none = reinterpret_cast<PDEV*>(1);
  std::thread([&] { none = EnableOne(); }).join();
  EXPECT_EQ(none, nullptr);
}

TEST_F(Harness, JobOptionsTheTestProgramsMustNotReach) {
  drvfix::SetText(printer_, u"FEATURE", u"   2|");
  dm_.pdm.SecuryEnable = 1;
  dm_.pdm.SecuryMode = 2;
  dm_.pdm.AccountingEnable = 1;
  DM_SetText(dm_.pdm.ActName, u"bob");
  dm_.pdm.DuplexEnable = 1;
  dm_.pdm.Duplex = 171;
  dm_.dm.dmDuplex = 2;
  DM_SetText(dm_.pdm.wmName, u"Draft");
  PDEV* pdev = EnableOne();
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(pdev->SecLevel, 0u);
  EXPECT_EQ(pdev->ActName[0], 0);
  EXPECT_EQ(pdev->DuplexEnable, 0);
  EXPECT_EQ(pdev->flag & (PDEV_WMTEXT | PDEV_WMBG), 0u);
  EXPECT_EQ(pdev->WM.szName[0], 0);
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
}

TEST(HarnessPool, NoPoolNoRecord) {
  // Without DrvEnableDriver there is no pool, and the test programs get
  // nothing rather than a record of their own.
  ASSERT_TRUE(Drv_State().TestHarnessMode);
  EXPECT_EQ(Enable_GetCachedMem(), nullptr);
}

}  // namespace
