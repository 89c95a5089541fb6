// The job description of a device context: surface type, resolution and
// halftone cell, paper and scaling, N-up and booklet, duplex, copies and
// order, security, watermark, compression and pipeline depth, all derived
// from the validated settings record and the printer's data.
#include <render/core.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <settings/config.h>
#include <support/bitmap.h>
#include <support/misc.h>
#include <support/net.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winspool.h>

namespace {

// Trace name shared by the derivation steps, so their lines appear under the one entry point.
constexpr LPCWSTR kFill = u"Enable_FillDevData";

// Most feature numbers of the printer's list that are read.
constexpr int kMaxFeatureCodes = 260;
// Largest feature list text: a USB printer's answer is stored in a value
// of this size.
constexpr DWORD kFeatureTextBytes = 4096;
// Bytes of the printer's paper list text that are read.
constexpr DWORD kPaperFormatBytes = 520;
// Memory kept free for the rest of the system before pages are held, in MB.
constexpr ULONGLONG kReservedMB = 200;
// Upper limit of the memory counted for held pages, however much is free; Enable_CalThreadJBIGMax
// divides it by the page size.
constexpr ULONGLONG kMaxPipelineMB = 500;

// The printer's reported feature numbers ("FEATURE"), read as the
// capability query reads its answers; a list longer than max is not read.
int ReadFeatureList(HANDLE printer, int* numbers, int max) {
  std::vector<LONGLONG> values(static_cast<size_t>(max));
  int count = MISC_GetPrinterDataNumbers(printer, u"FEATURE", kFeatureTextBytes, values.data(), max,
                                         NUMLIST_SIGNED);
  for (int i = 0; i < count; ++i) numbers[i] = static_cast<int>(values[i]);
  // A negative count from the query is returned as an empty list.
  return std::max(count, 0);
}

// Only a usable row with feeding 2 gives 2; an unknown paper gives 1.
SHORT FeedingOf(const PDEV* pdev, SHORT code) {
  const PaperEntry* row = Enable_PaperRow(pdev, code);
  return row && row->feeding == 2 ? 2 : 1;
}

// The printer's paper table; the built-in papers when it lists none.
void FillPaperTable(HANDLE printer, PDEV* pdev) {
  WCHAR text[kPaperFormatBytes / 2] = {};
  MISC_GetPrinterDataString(printer, u"DriverPaperFormat", text, sizeof text);
  // One row more than the list can fill stays zero, and its code of 0 ends every walk over the
  // table.
  PaperEntry list[MAX_PAPER_LIST + 1] = {};
  int count = MISC_FillPaperFromINF(text, list, g_PaperList);
  if (count > 0) {
    std::memcpy(pdev->paperTable, list, sizeof list);
    return;
  }
  Dbg_Trace(kFill, u"no DriverPaperFormat, built-in papers");
  int i = 0;
  for (; i < MAX_PAPER_LIST && g_PaperList[i].PaperCode != 0; ++i) {
    pdev->paperTable[i] = g_PaperList[i];
    // Enable_PaperRow accepts only rows with status bit 0 set, so built-in papers must be marked
    // to be found.
    pdev->paperTable[i].status = 1;
  }
  pdev->paperTable[i] = PaperEntry{};
}

// The spooler's port name of the printer into port (cch characters).
void PortNameOf(HANDLE printer, LPWSTR port, DWORD cch) {
  // Set first, so each early return leaves an empty name, which StartsWithUsb turns down.
  port[0] = 0;
  DWORD needed = 0;
  // The first call only asks for the size. The name lies inside buf and is copied out before buf
  // is freed.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return;
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  if (info->pPortName) StringCchCopyW(port, cch, info->pPortName);
}

bool StartsWithUsb(LPCWSTR text) {
  // Compares without regard to ASCII case, so USB001 matches. A shorter text stops at its
  // terminator, which equals none of the three letters, and is never read past its end.
  static const char16_t kUsb[] = u"usb";
  for (int i = 0; i < 3; ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kUsb[i]) return false;
  }
  return true;
}

// The printer's network port and, for printers woken over the network, the
// wake-up before the job.
void WakeNetworkPrinter(HANDLE printer, PDEV* pdev) {
  DWORD port = MISC_GetPrinterDataDWORD(printer, u"NetPort", 9101);
  pdev->PortNumber = static_cast<SHORT>(port);
  // Port 0 skips the address check. PortNumber is stored even for printers that need no wake-up,
  // because the feature test comes after it.
  if (port != 0) MISC_ChkAndModifyByHandle(printer, port);
  if (!(pdev->PrinterFeature & PF_NETWORK_WAKEUP)) return;
  MISC_GetPrinterInfo(printer, &pdev->PortFlag, pdev->pwPortName, MAX_PATH, pdev->pwPrinterIP,
                      MAX_PATH);
  // On the same segment a failed address check is repeated after a broadcast, and the printer is
  // then woken by its hardware address. Elsewhere the wake-up goes to its IP address.
  if (MISC_IsSameSegment(printer)) {
    if (!MISC_ChkAndModifyIP(printer)) {
      NET_LISTENER listener{};
      Broadcast(&listener);
      MISC_ChkAndModifyIP(printer);
    }
    BYTE mac[NET_MAC_BYTES] = {};
    DWORD type = 0, needed = 0;
    // Anything but exactly NET_MAC_BYTES bytes is refused, as a partial address would go out
    // padded with zeros.
    if (GetPrinterDataW(printer, u"MacAddr", &type, mac, sizeof mac, &needed) != ERROR_SUCCESS ||
        needed != sizeof mac) {
      Dbg_TraceError(kFill, u"GetPrinterData fail!");
      return;
    }
    SendWOL(mac);
  } else {
    SendWeakup(pdev->pwPrinterIP);
  }
}

// The halftone cell of the type (or the printer's custom cell) into a
// buffer the record owns.
void LoadHalftoneCell(HANDLE printer, PDEV* pdev) {
  // The record owns this buffer, so a cell from an earlier derivation is released here. The
  // pointer must be null or come from malloc. Size and pointer are cleared together: a failure
  // below leaves no cell and a size of 0 by 0.
  std::free(pdev->Halftone_tbl);
  pdev->Halftone_tbl = nullptr;
  pdev->ClusterWidth = pdev->ClusterHeight = 0;
  DWORD w = 0, h = 0;
  BYTE* custom = MISC_ReadHalftoneFile(printer, &w, &h);
  // A custom cell counts only with both sides above 0. If it is unusable, or its copy cannot be
  // allocated, the built-in cell of HalftoneType is loaded instead.
  if (custom && w && h) {
    pdev->Halftone_tbl = static_cast<BYTE*>(std::malloc(static_cast<size_t>(w) * h));
    if (pdev->Halftone_tbl) {
      std::memcpy(pdev->Halftone_tbl, custom, static_cast<size_t>(w) * h);
      pdev->ClusterWidth = static_cast<LONG>(w);
      pdev->ClusterHeight = static_cast<LONG>(h);
      Dbg_Trace(kFill, u"using custom halftone");
    }
  }
  if (custom) MISC_FreeHalftoneFile(custom);
  if (pdev->Halftone_tbl) return;
  // The cell's size is known only after the call below, so the largest size is allocated.
  pdev->Halftone_tbl = static_cast<BYTE*>(std::malloc(HALFTONE_MAX_CELL_BYTES));
  if (!pdev->Halftone_tbl) return;
  if (!MISC_GetHalftoneTable(pdev->HalftoneType, &w, &h, pdev->Halftone_tbl,
                             HALFTONE_MAX_CELL_BYTES)) {
    std::free(pdev->Halftone_tbl);
    pdev->Halftone_tbl = nullptr;
    return;
  }
  pdev->ClusterWidth = static_cast<LONG>(w);
  pdev->ClusterHeight = static_cast<LONG>(h);
}

// Replaces the whole surface type, orientation bits included; Enable_CalBandSzInfo sets those
// later.
void SetColorSurface(PDEV* pdev, DWORD type, BYTE mode) {
  pdev->epType = type;
  pdev->ColorMode = mode;
}

}  // namespace

// ---- rules --------------------------------------------------------------------------

WORD Enable_PrinterFeatureFromList(const int* numbers, int count) {
  // Numbers 1 to 5 become bits 0 to 4 and 7 to 16 become bits 5 to 14: 5 gives 0x10, 7 gives 0x20
  // and 16 gives 0x4000. Number 6 and those outside the ranges are ignored, duplicates change
  // nothing and a null list gives 0.
  WORD word = 0;
  for (int i = 0; numbers && i < count; ++i) {
    int n = numbers[i];
    if (n >= 1 && n <= 5) word = static_cast<WORD>(word | (1u << (n - 1)));
    else if (n >= 7 && n <= 16) word = static_cast<WORD>(word | (1u << (n - 2)));
  }
  return word;
}

// The order of the tests is the priority: a printer with both the XL and PS bits counts as XL.
DWORD Enable_DriverTypeOf(DWORD driverFeature) {
  if (driverFeature & DF_XL) return DRIVER_TYPE_XL;
  if (driverFeature & DF_PS) return DRIVER_TYPE_PS;
  if (driverFeature & DF_FAX) return DRIVER_TYPE_FAX;
  return DRIVER_TYPE_GDI;
}

// Takes the first enabled row whose horizontal dpi equals the quality; with no match the code is
// 600.
DWORD Enable_LocateResCode(SHORT printQuality) {
  DWORD code = 600;
  for (int i = 0; g_ResTable[i].ResId != 0; ++i) {
    if (g_ResTable[i].enabled && g_ResTable[i].XDpi == printQuality) {
      code = static_cast<DWORD>(g_ResTable[i].ResId);
      break;
    }
  }
  Dbg_Trace(u"LocateResCode", u"retCode = %d", code);
  return code;
}

// Chooses the cell number and may lower the resolution as well: 1200 with highResAs600 set is
// changed to 600 in the caller's variable, so the later steps treat the job as 600. An old system
// returns before that and keeps its resolution. At 1200 without the reduction the result is 6 for
// family 2, otherwise 7.
DWORD Enable_ChooseHalftone(BOOL oldSystem, DWORD* resolutionID, BOOL highResAs600,
                            WORD printerFeature, DWORD driverFeature) {
  if (oldSystem) return 0;
  bool family2 = (driverFeature & DF_HALFTONE_FAMILY2) != 0;
  bool alt = (printerFeature & PF_ALT_HALFTONE) != 0;
  if (*resolutionID == 600) {
    if (!alt) return 1;
    return family2 ? 5 : 2;
  }
  if (*resolutionID == 1200) {
    if (highResAs600) {
      *resolutionID = 600;
      if (family2) return 4;
      return alt ? 8 : 3;
    }
    return family2 ? 6 : 7;
  }
  return 0;
}

// Number of pages the image threads may hold. With threads off the full slot count is returned and
// memory is not looked at.
DWORD Enable_CalThreadJBIGMax(DWORD epType, DWORD resolutionID, ULONGLONG availMB,
                              SHORT* enableThreadJBIG) {
  DWORD depth = PDEV_PAGE_SLOTS;
  if (!enableThreadJBIG || !*enableThreadJBIG) return depth;
  // Megabytes reckoned per page, four times as many at 1200 because both directions double: 64 for
  // a 1-bit page, 240 for the others.
  ULONGLONG pageMB = PDEV_BitsPerPixel(epType) == 1 ? 16 : 60;
  if (resolutionID == 1200) pageMB *= 4;
  // Comes before the subtraction below, which is unsigned and would wrap to a huge value. With too
  // little memory the threads are switched off through the pointer.
  if (availMB <= kReservedMB) {
    *enableThreadJBIG = 0;
    Dbg_Trace(kFill, u"Disable JBIG thread!");
    return depth;
  }
  // With 300 MB free, a 1-bit page at 600 gives 100 / 16 = 6 pages. A colour page with 250 MB free
  // gives 50 / 60 = 0, which the clamp raises to 1.
  ULONGLONG pages = std::min(availMB - kReservedMB, kMaxPipelineMB) / pageMB;
  return static_cast<DWORD>(std::clamp<ULONGLONG>(pages, 1, PDEV_PAGE_SLOTS));
}

// ---- the derivation --------------------------------------------------------------------
//
// Enable_FillDevData runs these steps in order; each reads what the steps
// before it settled (the surface type is set by several: the last one that
// needs colour wins).

namespace {

// The printer's features, lists and class. TRUE when the printer is reached
// directly (USB or a direct driver type), so no network wake-up is needed.
BOOL ReadPrinterClass(HANDLE hPrinter, PDEV* pdev) {
  pdev->DriverFeature = MISC_GetPrinterDataDWORD(hPrinter, u"DriverFeature", 0);
  MISC_DisplayDriverFeature(pdev->DriverFeature);
  int numbers[kMaxFeatureCodes] = {};
  int count = ReadFeatureList(hPrinter, numbers, kMaxFeatureCodes);
  pdev->PrinterFeature = Enable_PrinterFeatureFromList(numbers, count);
  pdev->DriverType = Enable_DriverTypeOf(pdev->DriverFeature);
  // The port name is queried only when the driver type does not already mark a direct printer.
  BOOL direct = (pdev->DriverType & 0x2) != 0;
  if (!direct) {
    WCHAR port[MAX_PATH];
    PortNameOf(hPrinter, port, MAX_PATH);
    direct = StartsWithUsb(port);
  }
  MISC_GetPrinterDataString(hPrinter, u"wmINIFile", pdev->wmINIFile, sizeof pdev->wmINIFile);
  MISC_GetPrinterDataString(hPrinter, u"wmAppName", pdev->wmAppName, sizeof pdev->wmAppName);
  // Only the low 16 bits are kept.
  pdev->Language = MISC_GetPrinterDataDWORD(hPrinter, u"Language", 0) & 0xFFFF;
  FillPaperTable(hPrinter, pdev);
  // Must follow the assignment from the feature list, which replaces the whole word. The OFF
  // feature is tested last, so it wins over both features that switch HighResAs600 on.
  if (pdev->DriverFeature & DF_HALFTONE_FAMILY2) pdev->PrinterFeature |= PF_FAMILY2;
  pdev->HighResAs600 = (pdev->PrinterFeature & (PF_HIGHRES_AS_600_A | PF_HIGHRES_AS_600_B)) ? 1 : 0;
  if (pdev->PrinterFeature & PF_HIGHRES_AS_600_OFF) pdev->HighResAs600 = 0;
  Dbg_Trace(kFill, u"DriverType = %x, PrinterFeature = %x", pdev->DriverType, pdev->PrinterFeature);
  return direct;
}

void SetMarkers(PDEV* pdev) {
  pdev->BeginID = PDEV_BEGIN_ID;
  pdev->EndID = PDEV_END_ID;
  pdev->size = sizeof(PDEV);
  // Cleared before the watermark and fast duplex steps set their bits, so none remain from an
  // earlier derivation.
  pdev->flag = 0;
}

void ChooseResolutionAndCell(HANDLE hPrinter, PDEV* pdev, const DEVMODEW* pdm, BOOL oldSystem) {
  // Runs before the settings are merged and so reads the caller's record; a null record counts as
  // quality 0. The feature words must already be set, as they steer the choice of cell.
  pdev->resolutionID = Enable_LocateResCode(pdm ? pdm->dmPrintQuality : 0);
  pdev->HalftoneType = Enable_ChooseHalftone(oldSystem, &pdev->resolutionID, pdev->HighResAs600,
                                             pdev->PrinterFeature, pdev->DriverFeature);
  LoadHalftoneCell(hPrinter, pdev);
  Dbg_Trace(kFill, u"resolutionID = %d, HalftoneType = %d", pdev->resolutionID, pdev->HalftoneType);
}

// The caller's record merged onto the printer's defaults.
void MergeSettings(PDEV* pdev, const DEVMODEW* pdm, LPCWSTR printerName) {
  // Defaults come first, so that fields the caller's record does not supply have values. A failed
  // validation is only traced and the job goes on.
  SetDefaultDevMode(&pdev->dm, printerName, IsMetricCountry());
  if (!ValidateSetDevMode(&pdev->dm, pdm)) Dbg_TraceError(kFill, u"ValidateSetDevMode fail");
}

void SetEncoderAndWakeNetwork(HANDLE hPrinter, PDEV* pdev, BOOL direct) {
  pdev->JBig_order = 0;
  pdev->JBig_options = (pdev->DriverFeature & DF_JBIG_OPTIONS) ? 64 : 8;
  // A directly reached printer skips this, and PortNumber then stays as it was.
  if (!direct) WakeNetworkPrinter(hPrinter, pdev);
}

// Monochrome unless quality mode or the engine's fit-to-page needs colour.
void ChooseSurface(PDEV* pdev, const PrivateDevmode& pd) {
  SetColorSurface(pdev, DEV_1BPP, COLOR_MODE_MONO);
  pdev->ScaleOption = static_cast<DWORD>(pd.ScaleOption);
  // Quality mode takes the colour surface only when the page is not enlarged and ScaleOption is 2.
  if (pd.QualityMode != 0 && pd.ScaleRatio <= 100 && pd.ScaleOption == 2) {
    Dbg_Trace(kFill, u"QualityMode on");
    SetColorSurface(pdev, DEV_24BPP_RGB, COLOR_MODE_RGB);
  }
  if (pd.ScaleOption == 1) {
    Dbg_Trace(kFill, u"GDI Fit page on");
    SetColorSurface(pdev, DEV_24BPP_RGB, COLOR_MODE_RGB);
    pdev->FitToPage = 1;
    pdev->ScaleToPage = static_cast<DWORD>(pd.ScaleToPage);
  }
}

void SetDuplexAndImageThreads(HANDLE hPrinter, PDEV* pdev, const PrivateDevmode& pd, DWORD osCode) {
  // Only the requested value; SetNup replaces it with what Page_DuplexEnableCheck allows for the
  // paper.
  pdev->DuplexEnable = pd.DuplexEnable;
  pdev->DuplexMode = pd.Duplex;
  Dbg_Trace(kFill, u"lpDevice->DuplexMode = %x", pdev->DuplexMode);
  pdev->EnableThreadJBIG = static_cast<SHORT>(MISC_GetPrinterDataDWORD(hPrinter, u"ThreadJBIG", 1));
  // Comes after the printer's own ThreadJBIG setting, so an old system overrules it, and before
  // SizePipeline, which reads the result.
  if ((osCode & 0xFFFFFF) <= 0x100) {
    Dbg_Trace(kFill, u"old windows system");
    pdev->EnableThreadJBIG = 0;
  }
}

// Twin colour and fax pages; TRUE for a fax job.
BOOL SetTwinColourAndFax(PDEV* pdev, const PrivateDevmode& pd) {
  // Twin colour needs quality mode for the colour surface; PlaneCount becomes 2 below even without
  // it.
  if (pd.TwinColorEnable && pd.QualityMode) {
    Dbg_Trace(kFill, u"GDI Mode/DEV_24BPP_RGB/FOR Twin-color!!");
    SetColorSurface(pdev, DEV_24BPP_RGB, COLOR_MODE_RGB);
    pdev->MonochromeType = 0;
  } else {
    pdev->MonochromeType = pd.MonochromeType;
  }
  pdev->TextAsBlack = pd.TextAsBlack;
  pdev->TwinColor = pd.TwinColorEnable;
  pdev->TwinColorDiff = pd.TwinColorDiff;
  pdev->PlaneCount = pd.TwinColorEnable ? 2 : 1;
  BOOL fax = (pdev->DriverFeature & DF_FAX) != 0;
  // A fax page replaces the surface chosen so far, twin colour included.
  if (fax) {
    Dbg_Trace(kFill, u"fax/DEV_24BPP_RGB on!!");
    SetColorSurface(pdev, DEV_8BPP_GRAY, COLOR_MODE_GRAY);
    pdev->Faxdpi = pd.Faxdpi;
    pdev->enableCoverPage = pd.enableCoverPage;
  }
  return fax;
}

// How many pages the image threads may hold, from the memory free now.
void SizePipeline(PDEV* pdev) {
  MEMORYSTATUSEX mem{};
  mem.dwLength = sizeof mem;
  // When the query fails the free memory counts as 0, which switches the image threads off.
  ULONGLONG availMB = GlobalMemoryStatusEx(&mem) ? mem.ullAvailPhys / (1024 * 1024) : 0;
  pdev->ThreadJBIGMax = Enable_CalThreadJBIGMax(pdev->epType, pdev->resolutionID, availMB,
                                                &pdev->EnableThreadJBIG);
  // Free memory is the upper bound; pages beyond what the processors can
  // encode (one each, and one being drawn and one being written) only wait.
  pdev->ThreadJBIGMax = std::min(pdev->ThreadJBIGMax, Enable_PipelineDepthCap(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS)));
  // One hand-over takes a slot per plane, and on a long-paper printer the
  // first page brings its blank page along: never fewer slots than that.
  DWORD handOver = static_cast<DWORD>(pdev->PlaneCount > 1 ? pdev->PlaneCount : 1) +
                   ((pdev->DriverFeature & DF_LONG_PAPER) ? 1 : 0);
  // Placed after both upper bounds, so the minimum wins over them. A twin colour job on a
  // long-paper printer needs 2 + 1 = 3 slots even if memory or processors allowed one.
  if (pdev->EnableThreadJBIG && pdev->ThreadJBIGMax < handOver) pdev->ThreadJBIGMax = handOver;
  Dbg_Trace(kFill, u"ThreadJBIGMax = %d, EnableThreadJBIG = %d", pdev->ThreadJBIGMax,
            pdev->EnableThreadJBIG);
}

// Debug switches of the printer data (only with tracing on), and the
// compression the printer takes.
void SetDebugAndCompression(HANDLE hPrinter, PDEV* pdev) {
  DWORD debug = GetDebugLevel();
  if (debug && MISC_GetPrinterDataDWORD(hPrinter, u"ApplyHalftone", 1) == 0) {
    Dbg_Trace(kFill, u"ApplyHalftone/DEV_24BPP_RGB on!!");
    SetColorSurface(pdev, DEV_24BPP_RGB, COLOR_MODE_GRAY);
  }
  pdev->SaveBmp = debug > 0 ? MISC_GetPrinterDataDWORD(hPrinter, u"SaveBmp", 0) : 0;
  pdev->outCmdLen = pdev->outCmdPos = pdev->outCmdTotal = 0;
  // The later test wins: 2 by default, 4 with the feature, 0 when either word rules compression
  // out. With tracing on, the printer's compressMode value overrides all of these, and the derived
  // mode is its default.
  pdev->compressMode = 2;
  if (pdev->PrinterFeature & PF_COMPRESS_4) pdev->compressMode = 4;
  if ((pdev->PrinterFeature & PF_COMPRESS_NONE) || (pdev->DriverFeature & DF_NO_COMPRESSION)) {
    pdev->compressMode = 0;
  }
  if (debug) {
    pdev->compressMode = MISC_GetPrinterDataDWORD(hPrinter, u"compressMode", pdev->compressMode);
    Dbg_Trace(kFill, u"Using lpDevice->compressMode = %d", pdev->compressMode);
  }
}

// The fields are filled before Page_PaperSizeCheck, which reads m_PaperID and FixedPaperSize here,
// and FitToPage, ScaleToPage and DuplexMode from the earlier steps.
void SetPaper(PDEV* pdev, const DEVMODEW& dm, const PrivateDevmode& pd) {
  pdev->Last_dmPaperSize = dm.dmPaperSize;
  pdev->m_PaperID = dm.dmPaperSize;
  pdev->m_PaperWidth = dm.dmPaperWidth;
  pdev->m_PaperLength = dm.dmPaperLength;
  pdev->WorkPaperSize = dm.dmPaperSize;
  pdev->FixedPaperSize = pd.FixedPaperSize;
  pdev->JobBuildEnable = pd.JobBuildEnable;
  pdev->WorkPaperSize = Page_PaperSizeCheck(pdev);
  pdev->feeding = FeedingOf(pdev, pdev->WorkPaperSize);
  if (pdev->WorkPaperSize == DMPAPER_USER || pdev->WorkPaperSize == 0) {
    Dbg_Trace(kFill, u"CUSTOM_PAPER!");
    // A custom paper wider than it is long gets feeding 2: 297 wide by 210 long gives 2, the
    // reverse gives 1. Long-paper printers keep the value found above.
    if (!(pdev->DriverFeature & DF_LONG_PAPER)) {
      pdev->feeding = dm.dmPaperLength < dm.dmPaperWidth ? 2 : 1;
    }
  }
  Dbg_Trace(kFill, u"WorkPaperSize = %d, feeding = %d", pdev->WorkPaperSize, pdev->feeding);
}

// N-up sheets are composed by the engine's fit-to-page on a colour surface.
void SetNup(PDEV* pdev, const PrivateDevmode& pd) {
  pdev->NUP = pd.NUP;
  pdev->NUPBorder = static_cast<LONG>(pd.NUPBorder);
  // A layout style below 1 becomes 1.
  pdev->NUPLayoutStyle = std::max<LONG>(pd.NUPLayoutStyle, 1);
  // Needs the work paper from SetPaper and must come before SetBooklet, which tests the resulting
  // DuplexEnable.
  pdev->DuplexEnable = Page_DuplexEnableCheck(pdev);
  if (pdev->NUP > 1) {
    Dbg_Trace(kFill, u"GDI Fit page on, for NUP");
    SetColorSurface(pdev, DEV_24BPP_RGB, COLOR_MODE_RGB);
    pdev->FitToPage = 1;
    pdev->ScaleOption = 1;
    // A fit-to-page target chosen in the settings is kept; otherwise the sheet is composed on the
    // job's work paper.
    if (pd.ScaleOption != 1) pdev->ScaleToPage = static_cast<DWORD>(pdev->WorkPaperSize);
  }
}

// A booklet is a 2-up duplex job without borders.
void SetBooklet(PDEV* pdev, const DEVMODEW& dm, const PrivateDevmode& pd) {
  // Uses the checked DuplexEnable, so a paper that does not allow duplex gives no booklet.
  if (pdev->DuplexEnable && (pdev->DuplexMode == DMDUP_DUPLEX_WITH_BOOKLET ||
                             pdev->DuplexMode == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION)) {
    pdev->BookletMode = pdev->DuplexMode;
    pdev->BookletSheets = pd.BookletSheets;
    pdev->BookletLayout = pd.BookletLayout;
  }
  if (!pdev->BookletMode) return;
  Dbg_Trace(kFill, u"BookletMode on");
  SetColorSurface(pdev, DEV_24BPP_RGB, COLOR_MODE_RGB);
  pdev->FitToPage = 1;
  pdev->ScaleOption = 1;
  pdev->ScaleToPage = static_cast<DWORD>(dm.dmPaperSize);
  // Replaces whatever N-up the settings asked for, so this step has to follow SetNup.
  pdev->NUP = 2;
  pdev->NUPBorder = 0;
  pdev->NUPLayoutStyle = 1;
  if (pdev->BookletMode == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION) {
    // Without reduction the target is the larger sheet listed as the paper's BookletPaper, and no
    // longer the job's own paper.
    pdev->ScaleOption = 2;
    pdev->ScaleToPage = static_cast<DWORD>(Enable_BookletPaperOf(pdev, dm.dmPaperSize));
  }
}

// The watermark named in the settings, when the store holds it; never under
// the test harness.
void LoadWatermark(PDEV* pdev, const PrivateDevmode& pd, LPCWSTR printerName, BOOL testHarness) {
  WCHAR wmName[WM_NAME_CHARS], wmText[WM_STRING_CHARS];
  DM_GetText(pd.wmName, wmName, WM_NAME_CHARS);
  DM_GetText(pd.wmString, wmText, WM_STRING_CHARS);
  bool image = pd.WMBGEnable != 0;
  WM_ReadWMFromName(wmName, wmText, image ? WM_KIND_IMAGE : WM_KIND_TEXT, &pdev->WM, printerName,
                    static_cast<LONG>(pdev->resolutionID), pdev->DriverFeature, nullptr,
                    pdev->wmINIFile);
  // An empty name means that nothing was found, and no watermark flag is set.
  if (pdev->WM.szName[0]) {
    if (image) {
      pdev->flag |= PDEV_WMBG;
      pdev->WM.wDensity = 100;
    } else {
      pdev->flag |= PDEV_WMTEXT;
    }
    Dbg_Trace(kFill, u"enable watermark");
  }
  // Both the flags and the name are cleared, because the description prints the name without
  // looking at the flags.
  if (testHarness) {
    pdev->flag &= ~(PDEV_WMBG | PDEV_WMTEXT);
    pdev->WM.szName[0] = 0;
  }
}

// Secure (stored) printing and accounting; neither under the test harness.
void SetSecurityAndAccounting(PDEV* pdev, const PrivateDevmode& pd, BOOL testHarness) {
  pdev->SecLevel = 0;
  if ((pdev->PrinterFeature & PF_SECURE_PRINT) && pd.SecuryEnable && !testHarness) {
    // Modes other than 1 and 2 give level 0, which later steps treat as no secure job.
    pdev->SecLevel = (pd.SecuryMode == 1 || pd.SecuryMode == 2) ? static_cast<DWORD>(pd.SecuryMode) : 0;
    DM_GetText(pd.StorageID, pdev->SecID, PDEV_SEC_ID_CHARS);
    DM_GetText(pd.StoragePWD, pdev->SecPassWord, PDEV_SEC_PWD_CHARS);
    pdev->DeleteAfterPrint = static_cast<DWORD>(pd.DeleteAfterPrint);
  }
  Dbg_Trace(kFill, u"SecLevel = %d", pdev->SecLevel);
  pdev->AccountingEnable = pd.AccountingEnable;
  // Under the test harness AccountingEnable keeps its setting, but name and password are not read.
  if (pdev->AccountingEnable && !testHarness) {
    DM_GetText(pd.ActName, pdev->ActName, PDEV_ACT_CHARS);
    DM_GetText(pd.ActPWD, pdev->ActPWD, PDEV_ACT_CHARS);
    Dbg_Trace(kFill, u"Accounting Name = %s", pdev->ActName);
    Dbg_Trace(kFill, u"Accounting password %s", pdev->ActPWD[0] ? u"set" : u"empty");
  }
}

// The copies the driver makes itself (the rest the printer makes), the
// collation and the page order.
void SetCopiesAndOrder(PDEV* pdev, const DEVMODEW& dm, const PrivateDevmode& pd, BOOL fax) {
  // The larger of the two copy counts and at least 1: Copies 3 with dmCopies 1 gives 3, and zeros
  // in both give 1.
  pdev->cCopies = static_cast<DWORD>(std::max<int>({pd.Copies, dm.dmCopies, 1}));
  Dbg_Trace(kFill, u"cCopies = %d, work with collate", pdev->cCopies);
  if (pdev->SecLevel) {
    pdev->cCopies = 1;
    Dbg_Trace(kFill, u"cCopies = %d, work with security", pdev->cCopies);
  }
  if (fax) {
    pdev->cCopies = 1;
    Dbg_Trace(kFill, u"cCopies = %d, work with FAX", pdev->cCopies);
  }
  pdev->epPageCollate = (dm.dmCollate == 1 || pd.Collate == 1) ? 1 : 0;
  if (pdev->DriverFeature & DF_LONG_PAPER) pdev->epPageCollate = 1;
  pdev->epPageReverse = pd.ReverseOrder ? 1 : 0;
  // Placed after the general settings so that a booklet overrules reverse order and uncollated
  // output.
  if (pdev->BookletMode) {
    pdev->epPageReverse = 0;
    pdev->epPageCollate = 1;
  }
  pdev->CollateType = pd.SortingMode;
  pdev->FlushJobBuildData = 0;
  // Has to run before the copies are cut below, since it tests for more than one collated copy.
  // Three collated copies on a printer that makes its own still set fMySpool, while cCopies ends
  // as 1.
  pdev->fMySpool = Enable_SaveToFileCheck(pdev);
  // Uncollated copies are left to the printer, so the driver makes one.
  if (pdev->epPageCollate == 0) {
    pdev->cCopies = 1;
    Dbg_Trace(kFill, u"cCopies = %d, work with collate", pdev->cCopies);
  } else if (pdev->PrinterFeature & PF_PRINTER_COPIES) {
    pdev->cCopies = 1;
    Dbg_Trace(kFill, u"cCopies = %d, work with QTY", pdev->cCopies);
  }
}

// Image options, and the tray and media codes the printer's firmware takes.
void SetImageOptionsAndCodes(PDEV* pdev, const DEVMODEW& dm, const PrivateDevmode& pd) {
  pdev->WMBGApply = pd.WMBGApply;
  pdev->density = static_cast<DWORD>(pd.Density);
  pdev->TonerSaving = pd.TonerSaving;
  pdev->negative = pd.Negative;
  // The settings hold Windows codes; the locate call turns them into a table index and the row
  // holds the printer's own code.
  pdev->trayCode = static_cast<DWORD>(g_TrayTable[LocatePaperTray(dm.dmDefaultSource)].PrinterCode);
  pdev->mediaCode = static_cast<DWORD>(g_MediaTable[LocateMediaType(dm.dmMediaType)].PrinterCode);
}

void SetPaperGeometry(PDEV* pdev, const DEVMODEW& dm) {
  // The format is computed at scale 1000, that is unscaled, and Enable_ResetPaperFormat then
  // applies imgScale once. Orientation, resolution, N-up and scale must be settled by now.
  Lres_CalPaperFormat(pdev->paperTable, dm.dmPaperSize, dm.dmPaperWidth, dm.dmPaperLength,
                      pdev->orientation, static_cast<SHORT>(pdev->resolutionID), 1000, pdev->NUP,
                      pdev->PageMargin, &pdev->pOutPaperFmt);
  Enable_ResetPaperFormat(pdev);
}

void SetPayPrintAndFastDuplex(HANDLE hPrinter, PDEV* pdev) {
  if (pdev->DriverFeature & DF_PAY_PRINT) {
    pdev->MirelWorkType = MISC_GetPrinterDataDWORD(hPrinter, u"AtmMode", 0);
  }
  // Tests duplex, booklet, order, security and job build, so it comes after the steps that settle
  // them.
  if (Enable_QuickTwoPageOneCopy(pdev)) pdev->flag |= PDEV_QUICK2PAGE_ONECOPY;
  Dbg_Trace(kFill, u"PDEV_QUICK2PAGE_ONECOPY = %s",
            (pdev->flag & PDEV_QUICK2PAGE_ONECOPY) ? u"TRUE" : u"FALSE");
}

void TraceSummary(const PDEV* pdev, ULONGLONG start) {
  // Each line is passed as an argument, so a percent sign in a watermark or paper name is not
  // taken for a format.
  Enable_SummaryLines(pdev, [](void*, LPCWSTR line) { Dbg_Trace(kFill, u"%s", line); }, nullptr);
  WCHAR timing[96];
  StringCchPrintfW(timing, 96, u"FillDevData using %f seconds\n",
                   static_cast<double>(GetTickCount64() - start) / 1000.0);
  OutputDebugStringW(timing);
}

}  // namespace

// Fills the record for one job and returns 1 in every case: steps that fail trace it or fall back
// to simpler values. Halftone_tbl is freed, and FitToPage and BookletMode are set but not cleared
// on the way, so a new record has to start zeroed.
int Enable_FillDevData(HANDLE hPrinter, PDEV* pdev, const DEVMODEW* pdm, LPCWSTR printerName) {
  ULONGLONG start = GetTickCount64();
  const DrvProcessState& proc = Drv_State();
  Dbg_Trace(kFill, u"In");

  BOOL direct = ReadPrinterClass(hPrinter, pdev);
  SetMarkers(pdev);
  ChooseResolutionAndCell(hPrinter, pdev, pdm, proc.OsCode == 0x10000100);
  MergeSettings(pdev, pdm, printerName);
  // References into the record itself, taken after the merge, so the steps below work from
  // validated settings and not from the caller's pdm.
  const DEVMODEW& dm = pdev->dm.dm;
  const PrivateDevmode& pd = pdev->dm.pdm;

  SetEncoderAndWakeNetwork(hPrinter, pdev, direct);
  ChooseSurface(pdev, pd);
  SetDuplexAndImageThreads(hPrinter, pdev, pd, proc.OsCode);
  BOOL fax = SetTwinColourAndFax(pdev, pd);
  SizePipeline(pdev);
  SetDebugAndCompression(hPrinter, pdev);
  SetPaper(pdev, dm, pd);
  SetNup(pdev, pd);
  SetBooklet(pdev, dm, pd);
  LoadWatermark(pdev, pd, printerName, proc.TestHarnessMode);
  // Set before the scale and geometry steps; Enable_ResetPaperFormat swaps the page sides by it.
  pdev->orientation = dm.dmOrientation;
  Page_CalScaleRatio(pdev);
  SetSecurityAndAccounting(pdev, pd, proc.TestHarnessMode);
  SetCopiesAndOrder(pdev, dm, pd, fax);
  SetImageOptionsAndCodes(pdev, dm, pd);
  SetPaperGeometry(pdev, dm);
  SetPayPrintAndFastDuplex(hPrinter, pdev);

  TraceSummary(pdev, start);
  Dbg_Trace(kFill, u"Out, rc = %d", 1);
  return 1;
}

// ---- the routines the page flow calls again ------------------------------------------------

const PaperEntry* Enable_PaperRow(const PDEV* pdev, SHORT code) {
  // Rows without status bit 0 are skipped, so a listed but unusable paper gives null, as does code
  // 0. The pointer leads into the record's table and is good only until that table is filled
  // again.
  for (int i = 0; i < PDEV_PAPER_ROWS && pdev->paperTable[i].PaperCode != 0; ++i) {
    if (pdev->paperTable[i].PaperCode == code && (pdev->paperTable[i].status & 1)) {
      return &pdev->paperTable[i];
    }
  }
  return nullptr;
}

SHORT Enable_BookletPaperOf(const PDEV* pdev, SHORT code) {
  const PaperEntry* row = Enable_PaperRow(pdev, code);
  // 0 stands both for an unknown paper and for a paper without a booklet sheet.
  return row ? row->BookletPaper : 0;
}

// Accessory is set by Page_DuplexEnableCheck, so that check has to run first.
BOOL Enable_QuickTwoPageOneCopy(const PDEV* pdev) {
  return !(pdev->DriverFeature & DF_FAX) && pdev->DuplexEnable &&
         pdev->DuplexMode != DMDUP_MANUAL && pdev->BookletMode == 0 && pdev->Accessory &&
         pdev->epPageReverse == 0 && pdev->SecLevel == 0 && pdev->JobBuildEnable == 0;
}

SHORT Page_PaperSizeCheck(PDEV* pdev) {
  const DEVMODEW& dm = pdev->dm.dm;
  // Each later rule replaces the result of the one before: the settings' paper, the fixed paper,
  // the fit-to-page target and last the booklet sheet. A paper without a booklet sheet keeps the
  // earlier result.
  SHORT paper = dm.dmPaperSize;
  if (pdev->FixedPaperSize) paper = pdev->m_PaperID > 0 ? pdev->m_PaperID : dm.dmPaperSize;
  if (pdev->FitToPage) paper = static_cast<SHORT>(pdev->ScaleToPage);
  if (pdev->dm.pdm.DuplexEnable && pdev->DuplexMode == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION) {
    SHORT booklet = Enable_BookletPaperOf(pdev, pdev->m_PaperID < 1 ? dm.dmPaperSize : pdev->m_PaperID);
    if (booklet > 0) {
      paper = booklet;
      Dbg_Trace(u"Page_PaperSizeCheck", u"booklet, WorkPaperSize = %d", paper);
    }
  }
  return paper;
}

SHORT Page_DuplexEnableCheck(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_DuplexEnableCheck";
  // Returns before Accessory is touched, so that field is set to 1 only when the settings ask for
  // duplex.
  if (pdev->dm.pdm.DuplexEnable == 0) return 0;
  // When pages are scaled to a target, the sheet that runs through the printer decides, not the
  // job's own paper.
  SHORT paper = (pdev->FitToPage || pdev->m_PaperID == 0) ? pdev->WorkPaperSize : pdev->m_PaperID;
  const PaperEntry* row = Enable_PaperRow(pdev, paper);
  DWORD f = row ? row->attrib : 0;
  const PaperEntry* bookletRow = row && row->BookletPaper ? Enable_PaperRow(pdev, row->BookletPaper) : nullptr;
  DWORD g = bookletRow ? bookletRow->attrib : 0;
  SHORT duplex = pdev->dm.pdm.Duplex;
  // Manual duplex and the printer's own duplex have separate attribute bits. A paper with only the
  // manual bit refuses the other modes, and a paper without a row refuses both.
  bool enabled = (f & ATTRIB_PAPER_DUPLEX_MANUAL) && duplex == DMDUP_MANUAL;
  if ((f & ATTRIB_PAPER_DUPLEX_TRAY_N) && duplex != DMDUP_MANUAL) enabled = true;
  if (duplex == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION) {
    // The booklet sheet of the job's own paper: the work paper of such a
    // job is that sheet already, which has no booklet paper of its own.
    SHORT own = pdev->m_PaperID > 0 ? pdev->m_PaperID : pdev->dm.dm.dmPaperSize;
    const PaperEntry* ownRow = Enable_PaperRow(pdev, own);
    const PaperEntry* sheet = ownRow && ownRow->BookletPaper ? Enable_PaperRow(pdev, ownRow->BookletPaper) : nullptr;
    if (sheet) g = sheet->attrib;
    enabled = (g & (ATTRIB_PAPER_DUPLEX_TRAY_N | ATTRIB_PAPER_DUPLEX_MANUAL)) != 0;
  }
  pdev->Accessory = 1;
  if (Drv_State().TestHarnessMode) enabled = false;
  Dbg_Trace(kName, u"paper = %d, DuplexEnable = %d", paper, enabled ? 1 : 0);
  return enabled ? 1 : 0;
}

void Page_CalScaleRatio(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_CalScaleRatio";
  const DEVMODEW& dm = pdev->dm.dm;
  const PrivateDevmode& pd = pdev->dm.pdm;
  LONG value = 100;
  // Percent. N-up jobs and a dmScale outside 25 to 400 stay at 100. The two ratios multiply: 50
  // with 200 gives 100, and 71 with 100 gives 71. A ScaleRatio outside the range gives 100 and
  // drops dmScale too.
  if (pdev->NUP <= 1 && dm.dmScale >= 25 && dm.dmScale <= 400) {
    value = (pd.ScaleRatio >= 25 && pd.ScaleRatio <= 400) ? pd.ScaleRatio * dm.dmScale / 100 : 100;
  }
  // Percent to thousandths, the unit of imgScale: 71 becomes 710.
  LONG scale = value * 10;
  Dbg_Trace(kName, u"SCALE_CUSTOM imgScale %d", scale);
  bool custom = dm.dmPaperSize == DMPAPER_USER || dm.dmPaperSize == 0;
  // A custom paper takes its size from the record's own fields, the others from the settings.
  LONG width = custom ? pdev->m_PaperWidth : dm.dmPaperWidth;
  LONG length = custom ? pdev->m_PaperLength : dm.dmPaperLength;
  // Stays -1 when no fit is needed; the ratio computed above then stands.
  LONG fit = -1;
  if (pdev->FitToPage) {
    fit = Lib_CalculatePaperResizeScale(pdev->paperTable, static_cast<SHORT>(pdev->ScaleOption),
                                        static_cast<LONG>(pdev->NUP), dm.dmPaperSize, width, length,
                                        static_cast<SHORT>(pdev->ScaleToPage), pdev->hPrinter);
  } else if (pdev->NUP != 1) {
    fit = Lib_CalculatePaperResizeScale(pdev->paperTable, 2, static_cast<LONG>(pdev->NUP),
                                        dm.dmPaperSize, width, length, pdev->WorkPaperSize,
                                        pdev->hPrinter);
  }
  if (fit == 0) {
    // A paper without printable area gives no scale; the page keeps its size
    // rather than shrinking to nothing.
    Dbg_TraceError(kName, u"no fit scale, imgScale %d kept", scale);
  } else if (fit > 0) {
    scale = fit;
  }
  // The lower bound keeps the page from vanishing, and the upper one keeps the value within a
  // SHORT. The largest ratio, 400 of 400 percent, gives 16000 and is not cut.
  pdev->imgScale = static_cast<SHORT>(std::clamp<LONG>(scale, 1, 0x7FFF));
  Dbg_Trace(kName, u"imgScale = %d", pdev->imgScale);
}

DWORD Enable_SaveToFileCheck(PDEV* pdev) {
  // These jobs need pages again or in another order: a reversed job starts with its last page, and
  // collated copies repeat the whole document. One collated copy alone does not need the spool
  // file.
  DWORD spool = (pdev->JobBuildEnable || pdev->epPageReverse ||
                 (pdev->epPageCollate == 1 && pdev->cCopies > 1) ||
                 (pdev->DuplexEnable && pdev->Accessory))
                    ? 1
                    : 0;
  Dbg_Trace(u"Enable_SaveToFileCheck", u"collate %s", spool ? u"TRUE" : u"FALSE");
  return spool;
}
