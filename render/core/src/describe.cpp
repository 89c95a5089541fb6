// The job description of a PDEV as text: the "Summary Job setting" block
// the trace writes, and the name = value lines of every derived field that
// the driver's describe escape answers (tools and tests read them).
// Passwords are never written, only whether they are set.
#include <render/core.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winnls.h>

namespace {

// Text into a caller's buffer that counts what the whole text needs.
struct TextOut {
  // Caller's buffer, or null when only the length is wanted.
  char* out;
  size_t cch;
  // Length of the whole text so far, without the terminator. It keeps growing after the buffer is
  // full, so it can pass cch and needs a bounds check before it serves as an index.
  size_t len;

  // Copies what still fits, counts all n characters and ends the buffer with a zero again. With
  // cch 8 and len 0, a text of 10 leaves room for 7: seven characters are copied, len becomes 10
  // and the zero goes to out[7]. The next call finds no room, copies nothing and only counts.
  void Append(const char* text, size_t n) {
    if (out && len + 1 < cch) {
      size_t room = cch - 1 - len;
      std::memcpy(out + len, text, n < room ? n : room);
    }
    len += n;
    if (out && cch) out[len < cch - 1 ? len : cch - 1] = 0;
  }

  // The 2 and 3 of the attribute count the hidden this pointer as argument 1, so the compiler
  // checks the values against format.
  __attribute__((format(printf, 2, 3))) void Line(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length the full text wanted, which can exceed the buffer, so at most
    // the 1023 characters really written are passed on. The newline is appended separately, which
    // keeps a cut line from running into the next one.
    size_t size = static_cast<size_t>(n) < sizeof line - 1 ? static_cast<size_t>(n) : sizeof line - 1;
    Append(line, size);
    Append("\n", 1);
  }
};

// UTF-8 of a wide text, cut to the buffer.
const char* Utf8(LPCWSTR text, char* buf, int cb) {
  // A null text gives an empty string. Length -1 converts the terminator too, so a text that fits
  // is already ended; after a result of 0 the last byte is zeroed to keep the buffer a string. cb
  // must be at least 1.
  buf[0] = 0;
  if (text && WideCharToMultiByte(CP_UTF8, 0, text, -1, buf, cb, nullptr, nullptr) == 0) {
    buf[cb - 1] = 0;
  }
  return buf;
}

// Null for a mode that is not listed; the summary then leaves the duplex line out.
LPCWSTR DuplexName(SHORT mode) {
  switch (mode) {
    case DMDUP_MANUAL: return u"DMDUP_MANUAL";
    case DMDUP_DUPLEX_BOOKLET: return u"DMDUP_DUPLEX_BOOKLET";
    case DMDUP_DUPLEX_CALENDER: return u"DMDUP_DUPLEX_CALENDER";
    case DMDUP_DUPLEX_WITH_BOOKLET: return u"DMDUP_DUPLEX_WITH_BOOKLET";
    case DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION: return u"DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION";
    default: return nullptr;
  }
}

// The name of the paper of the code in the record's table (or the built-in
// list), "User Define" for a user-defined size.
LPCWSTR PaperName(const PDEV* pdev, SHORT code) {
  // A code of 0 ends the table early, so paper code 0 never matches here or in the built-in list.
  // A row whose name string is missing does not end the search: the built-in list may still name
  // the code.
  for (int i = 0; i < PDEV_PAPER_ROWS && pdev->paperTable[i].PaperCode != 0; ++i) {
    if (pdev->paperTable[i].PaperCode == code) {
      if (LPCWSTR name = SET_GetTableString(pdev->paperTable[i].NameId)) return name;
    }
  }
  for (int i = 0; g_PaperList[i].PaperCode != 0; ++i) {
    if (g_PaperList[i].PaperCode == code) return SET_GetTableString(g_PaperList[i].NameId);
  }
  return nullptr;
}

}  // namespace

// Formats each line into one local buffer and hands it to sink, so sink must use or copy the text
// before it returns. Lines longer than 319 characters are cut.
void Enable_SummaryLines(const PDEV* pdev, void (*sink)(void* ctx, LPCWSTR line), void* ctx) {
  WCHAR line[320];
  auto emit = [&](LPCWSTR format, auto... args) {
    StringCchPrintfW(line, 320, format, args...);
    sink(ctx, line);
  };
  const DEVMODEW& dm = pdev->dm.dm;
  emit(u"==================== Summary Job setting ====================");
  LPCWSTR paper = PaperName(pdev, dm.dmPaperSize);
  if (paper) {
    emit(u"paper = %s", paper);
  } else {
    // Without a name the raw code and the size from the settings record identify the paper.
    emit(u"paper = %d (%d x %d)", dm.dmPaperSize, dm.dmPaperWidth, dm.dmPaperLength);
  }
  emit(pdev->orientation == DMORIENT_LANDSCAPE ? u"Landscape" : u"Portrait");
  emit(u"copies = %d", pdev->cCopies);
  emit(u"scale = %d", pdev->imgScale);
  if (pdev->ColorMode != COLOR_MODE_MONO) emit(u"color mode 8bpp or 24bpp");
  if (pdev->epPageCollate) emit(u"collate on");
  if (pdev->epPageReverse) emit(u"ReverseOrder on");
  if (pdev->NUP > 1) emit(u"%d - NUP Job", pdev->NUP);
  if (pdev->fMySpool) emit(u"Job through spool.c");
  if (pdev->DuplexEnable) {
    // The name is passed as an argument of %s and not as the format itself.
    if (LPCWSTR name = DuplexName(pdev->DuplexMode)) emit(u"%s", name);
  }
  if (pdev->BookletMode) emit(u"%d of sheet to divide", pdev->BookletSheets);
  if (pdev->flag & PDEV_WMTEXT) emit(u"text watermark = %s", pdev->WM.szName);
  if (pdev->flag & PDEV_WMBG) emit(u"image watermark = %s", pdev->WM.szName);
  emit(u"ComponentID = %d", pdev->dm.pdm.ComponentID);
  emit(u"=============================================================");
}

// Returns the length of the whole text without its terminator, whatever the buffer holds. A caller
// can pass a null out to learn the length, then call again with one character more than that; a
// result of cch or above means the text was cut.
size_t Enable_DescribeText(const PDEV* pdev, char* out, size_t cch) {
  TextOut t{out, cch, 0};
  if (out && cch) out[0] = 0;
  // Shared by the Utf8 calls below. Line has formatted the text before the next call overwrites
  // it, so one Line may use this buffer only once.
  char a[600];
  const PaperEntry& p = pdev->pOutPaperFmt;
  t.Line("epType = 0x%08x", pdev->epType);
  t.Line("ColorMode = %d", pdev->ColorMode);
  t.Line("resolutionID = %u", pdev->resolutionID);
  t.Line("HighResAs600 = %u", pdev->HighResAs600);
  t.Line("HalftoneType = %u", pdev->HalftoneType);
  t.Line("ClusterWidth = %d", pdev->ClusterWidth);
  t.Line("ClusterHeight = %d", pdev->ClusterHeight);
  t.Line("cCopies = %u", pdev->cCopies);
  t.Line("epPageCollate = %u", pdev->epPageCollate);
  t.Line("epPageReverse = %u", pdev->epPageReverse);
  t.Line("CollateType = %d", pdev->CollateType);
  t.Line("fMySpool = %u", pdev->fMySpool);
  t.Line("JobBuildEnable = %u", pdev->JobBuildEnable);
  t.Line("NUP = %u", pdev->NUP);
  t.Line("NUPBorder = %d", pdev->NUPBorder);
  t.Line("NUPLayoutStyle = %d", pdev->NUPLayoutStyle);
  t.Line("imgScale = %d", pdev->imgScale);
  t.Line("FitToPage = %u", pdev->FitToPage);
  t.Line("ScaleOption = %u", pdev->ScaleOption);
  t.Line("ScaleToPage = %u", pdev->ScaleToPage);
  t.Line("WorkPaperSize = %d", pdev->WorkPaperSize);
  t.Line("m_PaperID = %d", pdev->m_PaperID);
  t.Line("m_PaperWidth = %d", pdev->m_PaperWidth);
  t.Line("m_PaperLength = %d", pdev->m_PaperLength);
  t.Line("FixedPaperSize = %u", pdev->FixedPaperSize);
  t.Line("orientation = %d", pdev->orientation);
  t.Line("feeding = %d", pdev->feeding);
  t.Line("DuplexEnable = %d", pdev->DuplexEnable);
  t.Line("DuplexMode = %d", pdev->DuplexMode);
  t.Line("Accessory = %u", pdev->Accessory);
  t.Line("BookletMode = %d", pdev->BookletMode);
  t.Line("BookletSheets = %d", pdev->BookletSheets);
  t.Line("BookletLayout = %u", pdev->BookletLayout);
  t.Line("SecLevel = %u", pdev->SecLevel);
  t.Line("SecID = %s", Utf8(pdev->SecID, a, sizeof a));
  // The first character alone decides between set and empty, so the password itself never enters
  // the text.
  t.Line("SecPassWord = %s", pdev->SecPassWord[0] ? "set" : "empty");
  t.Line("DeleteAfterPrint = %u", pdev->DeleteAfterPrint);
  t.Line("AccountingEnable = %u", pdev->AccountingEnable);
  t.Line("ActName = %s", Utf8(pdev->ActName, a, sizeof a));
  t.Line("ActPWD = %s", pdev->ActPWD[0] ? "set" : "empty");
  t.Line("compressMode = %u", pdev->compressMode);
  t.Line("JBig_order = %d", pdev->JBig_order);
  t.Line("JBig_options = %d", pdev->JBig_options);
  t.Line("EnableThreadJBIG = %d", pdev->EnableThreadJBIG);
  t.Line("ThreadJBIGMax = %u", pdev->ThreadJBIGMax);
  // Worked out afresh from the processors active now, not read from the record, so ThreadJBIGMax
  // can be compared with the processor bound.
  t.Line("PipelineDepthCap = %u", Enable_PipelineDepthCap(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS)));
  t.Line("PG_Cross = %u", pdev->PG_Cross);
  t.Line("PG_Down = %u", pdev->PG_Down);
  t.Line("stripeBytes = %u", pdev->stripeBytes);
  t.Line("bandBufSz = %u", pdev->bandBufSz);
  t.Line("NoBanding = %u", pdev->NoBanding);
  t.Line("HorzRes = %u", pdev->HorzRes);
  t.Line("VertRes = %u", pdev->VertRes);
  t.Line("outXPhys = %u", p.outXPhys);
  t.Line("outYPhys = %u", p.outYPhys);
  t.Line("XPhys = %u", p.XPhys);
  t.Line("YPhys = %u", p.YPhys);
  t.Line("XPrintingOffset = %u", p.XPrintingOffset);
  t.Line("YPrintingOffset = %u", p.YPrintingOffset);
  t.Line("XPaperSize = %u", p.XPaperSize);
  t.Line("YPaperSize = %u", p.YPaperSize);
  t.Line("PaperWidth = %d", p.PaperWidth);
  t.Line("PaperLength = %d", p.PaperLength);
  t.Line("paper_type = %d", p.paper_type);
  t.Line("PageMargin = %u", pdev->PageMargin);
  t.Line("trayCode = %u", pdev->trayCode);
  t.Line("mediaCode = %u", pdev->mediaCode);
  t.Line("density = %u", pdev->density);
  t.Line("TonerSaving = %u", pdev->TonerSaving);
  t.Line("negative = %u", pdev->negative);
  t.Line("WMBGApply = %u", pdev->WMBGApply);
  t.Line("watermark = %s", Utf8(pdev->WM.szName, a, sizeof a));
  t.Line("PlaneCount = %d", pdev->PlaneCount);
  t.Line("TwinColor = %d", pdev->TwinColor);
  t.Line("TextAsBlack = %d", pdev->TextAsBlack);
  t.Line("MonochromeType = %d", pdev->MonochromeType);
  t.Line("DriverFeature = 0x%08x", pdev->DriverFeature);
  t.Line("DriverType = 0x%x", pdev->DriverType);
  t.Line("PrinterFeature = 0x%04x", pdev->PrinterFeature);
  t.Line("MirelWorkType = %u", pdev->MirelWorkType);
  t.Line("Language = %u", pdev->Language);
  t.Line("flag = 0x%08x", pdev->flag);
  static const struct {
    DWORD bit;
    const char* name;
  } kFlags[] = {
      {PDEV_JOBHEADER, "PDEV_JOBHEADER"},
      {PDEV_PAGEOPEN, "PDEV_PAGEOPEN"},
      {PDEV_JOBSTARTED, "PDEV_JOBSTARTED"},
      {PDEV_WMTEXT, "PDEV_WMTEXT"},
      {PDEV_WMBG, "PDEV_WMBG"},
      {PDEV_QUICK2PAGE_ONECOPY, "PDEV_QUICK2PAGE_ONECOPY"},
      {PDEV_QUICK2PAGE_DONE_ONE, "PDEV_QUICK2PAGE_DONE_ONE"},
  };
  // Holds the seven names and six separators together, 115 characters. A longer list would be cut
  // by StringCchCatA, not overrun the buffer.
  char names[256] = {};
  for (const auto& f : kFlags) {
    if (!(pdev->flag & f.bit)) continue;
    // The separator goes in front of every name but the first, so two set bits read as
    // PDEV_PAGEOPEN|PDEV_WMTEXT.
    if (names[0]) StringCchCatA(names, sizeof names, "|");
    StringCchCatA(names, sizeof names, f.name);
  }
  t.Line("flags = %s", names);
  // The lambda captures nothing so that it can convert to the plain function pointer; the TextOut
  // travels through ctx. A summary line has at most 319 UTF-16 units of up to 3 bytes each in
  // UTF-8, 957 bytes, and so fits buf.
  Enable_SummaryLines(pdev, [](void* ctx, LPCWSTR line) {
    char buf[1024];
    static_cast<TextOut*>(ctx)->Line("%s", Utf8(line, buf, sizeof buf));
  }, &t);
  return t.len;
}
