// Page capture: bands drawn into the band bitmap end in the page buffer bit
// for bit, a captured page printed without the image threads comes out of
// the printer's decoder as drawn, blank pages, and grey bands screened with
// the job's cell.
#include "pipeline_fixture.h"

#include <filesystem>

#include <plat/codepage.h>
#include <support/bitmap.h>

#include "test_root.h"

using namespace pipetest;

namespace {

// Gives each test its own handle to a freshly installed printer, closed after the test. The write
// retry wait is set to 0 in SetUp and is not put back in TearDown.
class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    Prnt_SetWriteRetryWait(0);
    printer = drvfix::InstallPrinter(u"Office");
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, so the handle may still be null here.
    if (printer) ClosePrinter(printer);
  }
  HANDLE printer = nullptr;
};

TEST_F(Capture, A4BandsFillThePageBufferBitForBit) {
  // Bands that divide the page (8 of them) and bands whose last one is short.
  for (DWORD band : {852u, 1000u}) {
    Pdev p = MakePdev(printer, 0, kA4, 0, 0, 1, band);
    // The band counts below rest on this height: 6816 / 852 is exactly 8 bands, while 1000 lines
    // give 6 full bands and a seventh of 816.
    ASSERT_EQ(p->pOutPaperFmt.outYPhys, 6816u);
    ASSERT_EQ(p->TotalBand, band == 852 ? 8u : 7u);
    CaptureMonoPage(p.get(), 5);
    EXPECT_EQ(p->PageLine, 6816u);
    std::vector<BYTE> want = DrawnPage(p.get(), 5);
    ASSERT_EQ(std::memcmp(p->pPageBuf, want.data(), want.size()), 0) << band;

    // The page job takes a copy of it with the job's settings.
    p->epPageCount = 1;
    PAGEJOB job{};
    ASSERT_EQ(Page_GetMemPage(p.get(), &job, 0), 1);
    EXPECT_EQ(job.fmWidth, p->pOutPaperFmt.outXPhys);
    EXPECT_EQ(job.fmHeight, 6816u);
    EXPECT_EQ(job.len, want.size());
    // Compared with the redrawn page and not with pPageBuf, because Page_GetMemPage can hand that
    // buffer to the record and leave another one in the context.
    EXPECT_EQ(std::memcmp(job.data, want.data(), want.size()), 0);
    EXPECT_EQ(job.epPageIndex, 1u);
    EXPECT_EQ(job.trayCode, 0u) << "the automatic tray without both feature bits";
    Band_FreePageResource(&job);
  }
}

TEST_F(Capture, PageChangesHandsAndLinesNoBandReachedAreWhite) {
  Pdev p = MakePdev(printer, 0, kCustom, 300, 200, 1, 100);
  // More than two bands, so that the short page further down really leaves lines no band has
  // reached.
  ASSERT_GT(p->TotalBand, 2u);
  CaptureMonoPage(p.get(), 3);
  std::vector<BYTE> want = DrawnPage(p.get(), 3);
  // Kept only to compare addresses, and taken before Page_GetMemPage replaces the pointer.
  const BYTE* captured = p->pPageBuf;
  p->epPageCount = 1;
  PAGEJOB first{};
  ASSERT_EQ(Page_GetMemPage(p.get(), &first, 0), 1);
  EXPECT_EQ(first.data, captured) << "the record takes the page without a copy";
  ASSERT_NE(p->pPageBuf, nullptr);
  EXPECT_NE(p->pPageBuf, captured);
  EXPECT_EQ(std::memcmp(first.data, want.data(), want.size()), 0);
  Band_FreePageResource(&first);

  // A page cut short after its first band: the rest is white, not the
  // earlier page nor whatever the new buffer held.
  std::memset(p->pPageBuf, 0x5A, want.size());
  // CaptureMonoPage would capture the whole page, so its steps for the first band are done by hand
  // here: position reset, band whitened, PG_Down lines drawn, one capture.
  p->PageLine = 0;
  p->BandCount = 1;
  std::memset(p->pBandBufMem, 0xFF, p->bandBufSz);
  for (DWORD i = 0; i < p->PG_Down; ++i) DrawLine(p->pBandBufMem + static_cast<size_t>(i) * p->stripeBytes, p->stripeBytes, i, 4);
  ASSERT_EQ(Page_1BitProcessAndSave(p.get()), 1);
  p->epPageCount = 2;
  PAGEJOB second{};
  ASSERT_EQ(Page_GetMemPage(p.get(), &second, 0), 1);
  std::vector<BYTE> page4 = DrawnPage(p.get(), 4);
  // Bytes of the single captured band. From this offset on the record must hold 0xFF; a 0x5A there
  // would be left over from the filled buffer.
  size_t drawn = static_cast<size_t>(p->PG_Down) * p->stripeBytes;
  ASSERT_EQ(second.len, want.size());
  EXPECT_EQ(std::memcmp(second.data, page4.data(), drawn), 0);
  for (size_t i = drawn; i < second.len; ++i) ASSERT_EQ(second.data[i], 0xFF) << i;
  Band_FreePageResource(&second);
}

TEST_F(Capture, PageBuffersSmallerThanThePageAreNotOverrun) {
  // Page buffers made for a smaller paper than the page now has: capture
  // stops at their end and the record gets what they hold, the rest white.
  Pdev p = MakePdev(printer, 0, kCustom, 300, 200, 1, 50);
  std::vector<BYTE> want = DrawnPage(p.get(), 6);
  // Half the page's lines, rounded down: a page of 401 lines would leave room for 200.
  size_t lineBytes = p->stripeBytes, room = want.size() / lineBytes / 2;
  std::free(p->pPageBuf);
  // Size and pointer have to change together, since PageBufBytes is the only record of how long
  // the buffer is.
  p->PageBufBytes = room * lineBytes;
  p->pPageBuf = static_cast<BYTE*>(std::malloc(p->PageBufBytes));
  // The helper still offers every band of the page and asserts that each capture returns 1, so a
  // band that no longer fits must be cut quietly and not reported as a failure.
  CaptureMonoPage(p.get(), 6);
  EXPECT_EQ(p->PageLine, room);
  p->epPageCount = 1;
  PAGEJOB job{};
  ASSERT_EQ(Page_GetMemPage(p.get(), &job, 0), 1);
  ASSERT_EQ(job.len, want.size());
  EXPECT_EQ(std::memcmp(job.data, want.data(), room * lineBytes), 0);
  for (size_t i = room * lineBytes; i < job.len; ++i) ASSERT_EQ(job.data[i], 0xFF) << i;
  // The short buffer cannot hold a full page, so here the record must have a buffer of its own.
  EXPECT_NE(job.data, p->pPageBuf);
  Band_FreePageResource(&job);
}

TEST_F(Capture, DebugDumpsGoToTheSaveFolder) {
  Pdev p = MakePdev(printer, 0, kCustom, 300, 200, 1, 0);
  CaptureMonoPage(p.get(), 2);
  std::string dir = testroot::Fresh();
  std::u16string wdir = plat::FromUtf8(dir + "/");
  // The size plus one copies the terminating null as well; the path already ends in a slash.
  std::memcpy(p->SavePath, wdir.c_str(), (wdir.size() + 1) * sizeof(WCHAR));
  p->SaveBmp = 1;
  // The page count shows up in the dump's name, hence the prefix p7- below.
  p->epPageCount = 7;
  PAGEJOB job{};
  ASSERT_EQ(Page_GetMemPage(p.get(), &job, 0), 1);
  Band_FreePageResource(&job);
  int dumps = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    // A search from position 0 backwards can only match at the start, so this tests the prefix.
    EXPECT_EQ(name.rfind("p7-", 0), 0u) << name;
    EXPECT_EQ(e.path().extension(), ".bmp");
    std::vector<BYTE> bmp = ReadFile(e.path().string());
    // 54 bytes are the BMP file header (14) and info header (40); checking them first keeps the
    // read of byte 28, the low byte of the bit count, in bounds.
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[28], 1) << "a 1-bit page dumps as 1 bit";
    ++dumps;
  }
  // Also fails when the folder is empty, where the loop would have checked nothing.
  EXPECT_EQ(dumps, 1);
}

TEST_F(Capture, BandsPastThePageEndAreCut) {
  Pdev p = MakePdev(printer, 0, kCustom, 300, 400, 1, 100);
  CaptureMonoPage(p.get(), 1);
  DWORD lines = p->PageLine;
  // A band too many (a bad band count) must not write past the buffer.
  p->BandCount = 1;
  // PageLine still stands at the page end, so the extra band has no room left; the call must
  // succeed all the same and leave the position alone.
  ASSERT_EQ(Page_1BitProcessAndSave(p.get()), 1);
  EXPECT_EQ(p->PageLine, lines);
}

TEST_F(Capture, PageWithoutImageThreadsPrintsAsDrawn) {
  // The job id ties both ends together: the context writes under it, and JobDataPath finds the
  // stream by it for the decoder.
  DWORD id = StartJob(printer);
  Pdev p = MakePdev(printer, id, kCustom, 400, 300, 1, 64);
  ASSERT_EQ(Prnt_OpenJob(p.get()), 1);
  for (unsigned page = 1; page <= 2; ++page) {
    CaptureMonoPage(p.get(), page);
    // Raised before the send, so the first page goes out as page 1.
    p->epPageCount += 1;
    ASSERT_EQ(Page_SendOnePage(p.get()), 1);
    EXPECT_EQ(p->PageLine, 0u) << "the next page starts at the top";
  }
  ASSERT_EQ(Page_SendBlankPage(p.get(), 0), 1);
  ASSERT_EQ(Prnt_CloseJob(p.get()), 1);
  ASSERT_TRUE(EndDocPrinter(printer));

  streampages::Pages printed = streampages::DecodeFile(plat::JobDataPath(id));
  EXPECT_TRUE(printed.findings.empty()) << printed.Report();
  ASSERT_EQ(printed.pages.size(), 3u);
  for (unsigned page = 1; page <= 2; ++page) {
    DWORD w = 0, h = 0;
    // PrintedPage also flips the polarity: captured pages have 1 = white, decoded ones 1 = black.
    std::vector<BYTE> want = PrintedPage(p.get(), DrawnPage(p.get(), page), &w, &h);
    const streamdecode::Page& got = printed.pages[page - 1];
    EXPECT_EQ(got.width, w);
    EXPECT_EQ(got.height, h);
    EXPECT_TRUE(got.image == want) << "page " << page;
  }
  const streamdecode::Page& blank = printed.pages[2];
  EXPECT_EQ(blank.countedDots, 0u) << "a blank page is all white";
  // No job slot may still hold page data once the job is closed.
  for (PAGEJOB& job : p->lpJob) EXPECT_EQ(job.data, nullptr);
}

TEST_F(Capture, GreyPageIsScreenedWithTheChosenCell) {
  // A grey ramp drawn into 8-bit bands, screened with the job's cell.
  for (DWORD type : {1u, 5u}) {
    Pdev p = MakePdev(printer, 0, kCustom, 300, 200, 8, 50);
    std::vector<BYTE> cell(HALFTONE_MAX_CELL_BYTES);
    DWORD cw = 0, ch = 0;
    ASSERT_EQ(MISC_GetHalftoneTable(type, &cw, &ch, cell.data(), static_cast<DWORD>(cell.size())), 1);
    // The context gets its own copy, so the local cell stays available for the reference screening
    // below.
    SetHalftoneCell(p.get(), cell, cw, ch);
    const PaperEntry& f = p->pOutPaperFmt;
    DWORD y = 0;
    for (p->BandCount = 1; p->BandCount <= p->TotalBand; ++p->BandCount) {
      DWORD lines = Page_BandLines(p.get());
      for (DWORD i = 0; i < lines; ++i) {
        for (DWORD x = 0; x < p->PG_Cross; ++x) {
          p->pBandBufMem[static_cast<size_t>(i) * p->stripeBytes + x] = static_cast<BYTE>((x + 2 * (y + i)) % 256);
        }
      }
      ASSERT_EQ(Page_24BitProcessAndSave(p.get(), 0), 1);
      for (size_t b = 0; b < p->bandBufSz; ++b) ASSERT_EQ(p->pBandBufMem[b], 0xFF) << "band left white, byte " << b;
      y += lines;
    }
    EXPECT_EQ(p->PageLine, f.YPhys);
    // Copied before Page_GetMemPage can take the buffer away. Page lines are read here as XPhys
    // bytes, while band lines are stripeBytes long.
    std::vector<BYTE> grey(p->pPageBuf, p->pPageBuf + static_cast<size_t>(f.XPhys) * f.YPhys);

    p->epPageCount = 1;
    PAGEJOB job{};
    ASSERT_EQ(Page_GetMemPage(p.get(), &job, 0), 1);
    ASSERT_EQ(Band_PrintOneBandProc(&job), 1);
    EXPECT_EQ(job.ContinueProc, 1u);
    // The same grey screened with this cell and with another one.
    std::vector<BYTE> mine = grey, other = grey;
    // Screening works in place: the grey copy goes in and 1-bit lines of (XPhys + 7) / 8 bytes
    // come out.
    ASSERT_EQ(iBitmap_GrayToHalftone(mine.data(), cell.data(), static_cast<LONG>(cw), static_cast<LONG>(ch), 0,
                                     static_cast<LONG>(f.XPhys), static_cast<LONG>(f.YPhys)),
              1);
    std::vector<BYTE> otherCell(HALFTONE_MAX_CELL_BYTES);
    DWORD ow = 0, oh = 0;
    ASSERT_EQ(MISC_GetHalftoneTable(type == 1 ? 5 : 1, &ow, &oh, otherCell.data(), static_cast<DWORD>(otherCell.size())), 1);
    ASSERT_EQ(iBitmap_GrayToHalftone(other.data(), otherCell.data(), static_cast<LONG>(ow), static_cast<LONG>(oh), 0,
                                     static_cast<LONG>(f.XPhys), static_cast<LONG>(f.YPhys)),
              1);
    DWORD bpl = (f.XPhys + 7) / 8;
    bool same = true, sameAsOther = true;
    for (DWORD row = 0; row < f.YPhys && row < job.fmHeight; ++row) {
      // The last byte of a line is left out because it may be only partly used: 650 pixels take 82
      // bytes, with 2 pixels in the last.
      for (DWORD b = 0; b + 1 < bpl; ++b) {
        BYTE got = job.data[static_cast<size_t>(row) * job.fmWidthBytes + b];
        same = same && got == mine[static_cast<size_t>(row) * bpl + b];
        sameAsOther = sameAsOther && got == other[static_cast<size_t>(row) * bpl + b];
      }
    }
    EXPECT_TRUE(same) << "cell type " << type;
    // Shows that the match above depends on the cell. With no bytes compared both flags would stay
    // true and this check would fail.
    EXPECT_FALSE(sameAsOther) << "cell type " << type;
    Band_FreePageResource(&job);
  }
}

}  // namespace
