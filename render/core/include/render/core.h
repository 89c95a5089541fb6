// The core of the rendering driver: the device context record PDEV (the
// validated settings, the printer's paper table, the page pipeline's slots
// and every job state, bracketed by the markers that each entry point
// checks) with the page job record it holds, the device set-up that derives
// the job description from the settings record and the printer's data, the
// drawing surface's handlers and the job's watermark image. Internal to
// rendrv: only DrvEnableDriver, DrvQueryDriverInfo and DrvDisableDriver
// leave the library; the other handlers reach the engine through the hook
// table of the flow.
//
// The records are in-memory (never stored or sent), laid out with natural
// alignment; only the PDEV markers' places are fixed: BeginID first, EndID
// last.
#pragma once

#include <cstddef>
#include <cstdint>

#include <settings/devmode.h>
#include <settings/tables.h>
#include <support/feature.h>
#include <support/watermark.h>
#include <win/winddi.h>

// ---- the page job record ------------------------------------------------------------

// lpJob: one page (or one plane of a twin-colour page) as it flows through
// the page pipeline, with a copy of every setting that image processing,
// encoding and output need. Page capture fills it; the encoder turns its
// image into the page record and the output writes and releases it. The
// PDEV holds PDEV_PAGE_SLOTS of them.

// Rows of a paper table copy (the list and its terminating entry).
inline constexpr int PDEV_PAPER_ROWS = MAX_PAPER_LIST + 1;
// Pay-print texts (8-bit, as the terminal program gives them).
inline constexpr int PDEV_ATM_TEXT = 512;

// State bits of a page job (PAGEJOB::flag), set in this order.
inline constexpr DWORD PAGEJOB_STARTED = 0x80;    // image processing started
inline constexpr DWORD PAGEJOB_PROCESSED = 0x01;  // image processing done
inline constexpr DWORD PAGEJOB_FINISHED = 0x02;   // encoded: written into the record or the spool
inline constexpr DWORD PAGEJOB_FAILED = 0x04;     // could not be processed or encoded: the job fails

// Page data compressed ahead of the writing (PAGEJOB::packedState).
inline constexpr DWORD PAGEJOB_PACK_NONE = 0;    // not yet
inline constexpr DWORD PAGEJOB_PACK_READY = 1;   // in packed
inline constexpr DWORD PAGEJOB_PACK_FAILED = 2;  // could not be: the page is not written

// One sheet of an N-up job (or one twin-colour page pair): 24 bytes.
struct NUPCELL {
  BYTE* buffer;
  LONG lineBytes;
  LONG height;
  BYTE filled;  // cells filled (N-up) or in use (twin colour)
};
static_assert(sizeof(NUPCELL) == 24);

struct PAGEJOB {
  HANDLE hImgProcThread;  // this slot's image thread
  HANDLE hPrinter;
  DWORD JobId;
  LONG paper;        // WorkPaperSize
  LONG paperWidth;   // 0.1 mm
  LONG paperLength;  // 0.1 mm
  DWORD flag;        // PAGEJOB_* bits, handed over between threads
  DWORD outputReady; // 1 when data holds a complete page record for direct output
  DWORD negative;
  SHORT feeding;
  SHORT rotate180;
  DWORD TonerSaving;
  SHORT CenterImage;
  SHORT PrintQuality;  // dmPrintQuality: the page resolution
  SHORT YResolution;
  SHORT DuplexMode;    // 1 when duplex is off
  SHORT TwinColor;
  BYTE TwinColorDiff;
  SHORT TwinPageIndex;  // 0 black plane, 1 red plane
  SHORT MonochromeType;
  DWORD FitToPage;
  BYTE* Halftone_tbl;
  DWORD ClusterWidth;
  DWORD ClusterHeight;
  DWORD HighResAs600;
  DWORD DriverFeature;
  DWORD DriverType;
  PaperEntry paperTable[PDEV_PAPER_ROWS];
  DWORD fMySpool;
  WCHAR SpoolFile[MAX_PATH];  // record file of a job build
  WCHAR SpoolBookletFile[MAX_PATH];
  SHORT CollateType;
  BYTE JobBuildEnable;
  DWORD NUP;
  NUPCELL* nupCell;
  DWORD NUPBorder;
  DWORD NUPLayoutStyle;
  DWORD NUPWidth;
  DWORD NUPHeight;
  DWORD ContinueProc;  // encode and write after image processing
  NUPCELL* twinCell;
  DWORD SaveBmp;
  BYTE* wmMemory;      // the job's watermark image (a BMP file image), not owned
  DWORD wmMemorySize;  // its bytes
  WORD wmPosition;     // placement of an image watermark, 0..8
  WORD wmKind;  // 0 none, 1 text, 2 image
  SHORT wmSizeMode;
  SHORT BookletMode;
  SHORT orientation;
  WORD PrinterFeature;
  DWORD resolutionID;
  DWORD epPageIndex;  // 1-based page number
  DWORD fmWidth;      // pixels
  DWORD fmHeight;     // lines
  DWORD fmWidthBytes;
  BYTE* data;  // the page image, then the encoded page record; owned by the record
  DWORD len;   // CurPageDataLen: bytes at data
  DWORD BlackDotCount;  // set by the encoder
  DWORD DataSize;       // page data bytes before encryption, set by the encoder
  DWORD sentBytes;      // bytes of the page record already written (a failed write resumes here)
  DWORD curPaper;       // firmware paper code
  DWORD mediaCode;
  DWORD trayCode;
  DWORD compressMode;
  SHORT JBig_order;
  SHORT JBig_options;
  SHORT imgScale;
  DWORD XPhys;
  DWORD YPhys;
  DWORD outXPhys;
  DWORD outYPhys;
  DWORD epType;
  DWORD density;
  SHORT dmOrientation;
  SHORT ScaleOption;
  DWORD PageMargin;
  DWORD DrvBlank;
  SHORT TextAsBlack;
  DWORD Faxdpi;
  DWORD enableCoverPage;
  BYTE ColorMode;
  WCHAR SavePath[MAX_PATH];  // folder of the page-file spool
  char payPrintPath[PDEV_ATM_TEXT];
  SHORT FirstPageOri;
  DWORD packedState;    // PAGEJOB_PACK_*: page data compressed ahead of the writing
  BYTE* packed;         // header room, then the page data; owned by the record
  size_t packedBytes;   // bytes at packed
  size_t packedRoom;    // bytes allocated at packed
  DWORD packedLength;   // page data bytes
  float encodeSeconds;  // compression time, added to the job's sum when written
  const char* failure;  // why the page could not be encoded (a static text), null while it could
  // While the record is in a slot: its job's pipeline and its page number
  // there (m_CurPage when it came in), the image thread's turn.
  struct JOBDATA* pipeline;
  DWORD pipelinePage;
};

// The record owns its page image (data, taken with malloc) and its page
// data compressed ahead (packed); both go here.
void Band_FreePageResource(PAGEJOB* job);
// Frees the page data compressed ahead and never written.
void Prnt_FreeCompressedData(PAGEJOB* job);

// ---- markers, surface types, flag bits ----------------------------------------

inline constexpr DWORD PDEV_BEGIN_ID = 0x73745044;  // "DPts"
inline constexpr DWORD PDEV_END_ID = 0x656e5044;    // "DPne"

// epType: bits per pixel in the high word, page orientation in the low bits.
inline constexpr DWORD DEV_1BPP = 0x01010000;
inline constexpr DWORD DEV_4BPP = 0x01040000;
inline constexpr DWORD DEV_8BPP_GRAY = 0x01080000;
inline constexpr DWORD DEV_16BPP = 0x01100000;
inline constexpr DWORD DEV_24BPP_RGB = 0x01180000;
inline constexpr DWORD DEV_TYPE_MASK = 0xFFFF0000;
inline constexpr DWORD DEV_PORTRAIT = 0x11;
inline constexpr DWORD DEV_LANDSCAPE = 0x22;

// ColorMode.
inline constexpr BYTE COLOR_MODE_MONO = 0;
inline constexpr BYTE COLOR_MODE_GRAY = 1;
inline constexpr BYTE COLOR_MODE_RGB = 2;

// flag.
inline constexpr DWORD PDEV_JOBHEADER = 0x00000100;
inline constexpr DWORD PDEV_PAGEOPEN = 0x00000200;
// A piece of the job stream could not be written whole: the job did not
// reach the printer as built, and its close reports failure.
inline constexpr DWORD PDEV_OUTPUT_FAILED = 0x00000800;
inline constexpr DWORD PDEV_JOBSTARTED = 0x01000000;
inline constexpr DWORD PDEV_WMTEXT = 0x02000000;
inline constexpr DWORD PDEV_WMBG = 0x10000000;
inline constexpr DWORD PDEV_QUICK2PAGE_ONECOPY = 0x20000000;
inline constexpr DWORD PDEV_QUICK2PAGE_DONE_ONE = 0x40000000;

// DriverType: device language classes.
inline constexpr DWORD DRIVER_TYPE_GDI = 0x101;
inline constexpr DWORD DRIVER_TYPE_FAX = 0x201;
inline constexpr DWORD DRIVER_TYPE_XL = 0x802;
inline constexpr DWORD DRIVER_TYPE_PS = 0x1002;

// DriverFeature bits: support/feature.h.

// PrinterFeature bits (from the printer's feature list).
inline constexpr WORD PF_SECURE_PRINT = 0x0002;
inline constexpr WORD PF_PRINTER_COPIES = 0x0004;
inline constexpr WORD PF_ALT_HALFTONE = 0x0008;
inline constexpr WORD PF_COMPRESS_4 = 0x0010;
inline constexpr WORD PF_FAMILY2 = 0x0020;
inline constexpr WORD PF_COMPRESS_NONE = 0x0040;
inline constexpr WORD PF_HIGHRES_AS_600_A = 0x0080;
inline constexpr WORD PF_HIGHRES_AS_600_B = 0x0400;
inline constexpr WORD PF_NETWORK_WAKEUP = 0x1000;
inline constexpr WORD PF_HIGHRES_AS_600_OFF = 0x2000;
// What the job stream makes of some of these bits.
inline constexpr WORD PF_TWO_BITS = PF_HIGHRES_AS_600_A;  // 2 bits per pixel at 1200 dpi
inline constexpr WORD PF_ENCRYPTION = 0x0100;             // page data AES-encrypted
inline constexpr WORD PF_DRIVER_TONER_SAVING = 0x0200;    // the driver thins the page itself
inline constexpr WORD PF_RET = PF_HIGHRES_AS_600_B;       // "RET" at 1200 dpi
inline constexpr WORD PF_PORT_INFO = PF_NETWORK_WAKEUP;   // port name and address known

// Sizes of the record's arrays.
inline constexpr int PDEV_PAGE_SLOTS = 30;          // page job records
inline constexpr DWORD PDEV_OUT_CMD_BYTES = 18000000;
inline constexpr int PDEV_SEC_ID_CHARS = 34;
inline constexpr int PDEV_SEC_PWD_CHARS = 17;
inline constexpr int PDEV_ACT_CHARS = 29;
inline constexpr DWORD PDEV_DEFAULT_PAGE_MARGIN = 43;

// ---- pieces of the record -----------------------------------------------------

// Pipeline state m_JobData; it follows the page job records directly.
struct JOBDATA {
  DWORD ExitAllThread;
  HANDLE hJBIGThread;
  HANDLE hSecondThread;
  DWORD m_CurPage;
  DWORD PageCount;
  SHORT payPrintFileCount;
  DWORD m_FinishCount;
  DWORD LastDuplexOut;
  DWORD depth;
  float jbigTime;
  float imageCreateTime;
  float imageProcessTime;
  DWORD pageStartTick;
  DWORD pageScaleTime;
  // Hand-over between the engine's thread and the long-lived thread (only
  // through std::atomic_ref): pages the long-lived thread has finished, its
  // stop request, and two auto-reset events: a page was queued or a stop
  // asked for (it wakes the long-lived thread), a page was finished (it
  // wakes the engine's thread waiting for a slot).
  DWORD handedPages;
  DWORD stopThread;
  HANDLE hQueueEvent;
  HANDLE hDoneEvent;
  // Image threads take turns in page order, at most imageThreads (the
  // processors) at work at once (only through std::atomic_ref): the pages
  // that have had their turn, those whose image thread has ended, and each
  // page's manual-reset event (by page number modulo the slots), set when
  // its turn may have come (pages in flight are fewer than the slots).
  DWORD imageThreads;
  DWORD imageAdmitted;
  DWORD imageEnded;
  HANDLE hImageTurn[PDEV_PAGE_SLOTS];
};

// ---- the record -----------------------------------------------------------------

struct PDEV {
  // Header and identity.
  DWORD BeginID;
  DWORD CurrentID;
  DWORD size;
  DWORD epType;
  DWORD flag;
  HANDLE hPrinter;
  // The spooler's last cancel answer for this record's job: the job id, the
  // tick it was asked at and the answer (Enable_SpoolerSaysCancelled); read
  // and written whole, by the driver's threads of the job only.
  std::uint64_t CancelAnswer;
  WCHAR pwDocName[261];
  BYTE ColorMode;
  char JobTag[260];
  SHORT cCopiesIndex;
  DWORD MirelWorkType;
  SHORT PortFlag;       // 1 for a printer on a network port
  SHORT PortNumber;     // raw port number ("NetPort")
  WCHAR pwPortName[MAX_PATH];
  WCHAR pwPrinterIP[MAX_PATH];
  char DocTitle[260];
  DWORD DriverFeature;
  DWORD DriverType;
  WCHAR wmINIFile[MAX_PATH];
  DWORD Language;

  // Surfaces and bands.
  BYTE* pBandBufMem;
  HANDLE hsurf;
  HANDLE hsurf1;
  SURFOBJ* psurf;
  HDEV hdev;
  BYTE* pTwinBufMem;
  HANDLE hsurfTwin;
  SURFOBJ* psurfTwin;
  BYTE* pBitBltBufMem;
  HANDLE hsurfBitBlt;
  SURFOBJ* psurfBitBlt;
  HPALETTE hpalDefault;
  DWORD HTCellWidth;
  DWORD HTCellHeight;
  DWORD HorzRes;
  DWORD VertRes;
  void* GraphSurf;
  void* GraphSurf_Twin;
  DWORD NoBanding;
  DWORD stripeBytes;
  DWORD bandBufSz;
  DWORD PG_Down;
  DWORD PG_Cross;
  DWORD BandSizeX;  // band size for the engine
  DWORD BandSizeY;
  DWORD BandOrgX;
  DWORD BandOrgY;
  DWORD TotalBand;
  DWORD BandCount;
  DWORD LastBandHeight;
  RECTL* patClipRects;  // clip list cache of the pattern fill (rectangles,
  ULONG patClipCount;   // their number and the region's unique number)
  ULONG patClipUniq;
  DWORD PageMargin;
  DWORD DrvBlank;
  DWORD SaveBmp;
  BYTE* outCmdBuf;
  LONG outCmdLen;
  LONG outCmdPos;
  LONG outCmdTotal;
  DWORD compressMode;
  SHORT JBig_order;
  SHORT JBig_options;

  // Job settings.
  DriverDevmode dm;
  SHORT Last_dmPaperSize;
  SHORT Last_orientation;
  PaperEntry Last_curPaper;
  SHORT LastFeeding;
  SHORT FirstPageOri;
  DWORD fMySpool;
  WCHAR SpoolFile[MAX_PATH];
  BYTE JobBuildEnable;
  BYTE FlushJobBuildData;
  SHORT CollateType;
  LONG JobSize;
  LONG JobChecksum;
  WCHAR SpoolBookletFile[MAX_PATH];
  SHORT BookletSheets;
  BYTE BookletLayout;
  SHORT BookletMode;
  BYTE* Halftone_tbl;
  LONG ClusterWidth;
  LONG ClusterHeight;
  PAGEJOB lpJob[PDEV_PAGE_SLOTS];
  JOBDATA m_JobData;
  DWORD NUP;
  LONG NUPBorder;
  LONG NUPLayoutStyle;
  NUPCELL NUPTable[PDEV_PAGE_SLOTS];
  NUPCELL TwinTable[PDEV_PAGE_SLOTS];
  DWORD NUPWidth;
  DWORD NUPHeight;
  LONG NUPIndex;
  LONG TwinBufIdx;
  SHORT MonochromeType;
  TyWM WM;
  HANDLE hOverlayDC;  // the application's device context from escape 6001
  WCHAR wmFileName[MAX_PATH];
  BYTE* lpWM;         // the job's watermark image (a BMP file image, rows top-down)
  DWORD lpWMSize;
  DWORD epPageCount;
  BYTE* pPageBuf;
  BYTE* pTwinPageBuf;
  size_t PageBufBytes;  // bytes of each page buffer; 0 when not recorded
  DWORD PageLine;
  DWORD TwinPageLine;
  SHORT DuplexMode;
  SHORT DuplexEnable;
  SHORT PlaneCount;
  SHORT WorkPaperSize;
  SHORT orientation;
  SHORT feeding;
  SHORT imgScale;
  SHORT TextAsBlack;
  SHORT TwinColor;
  BYTE TwinColorDiff;
  DWORD FixedPaperSize;
  PaperEntry pOutPaperFmt;
  PaperEntry paperTable[PDEV_PAPER_ROWS];
  DWORD cCopies;
  DWORD epPageCollate;
  DWORD epPageReverse;
  DWORD FitToPage;
  DWORD WMBGApply;
  DWORD density;
  DWORD TonerSaving;
  DWORD negative;
  DWORD resolutionID;
  WORD PrinterFeature;
  DWORD JobId;
  DWORD ScaleOption;
  DWORD ScaleToPage;
  DWORD HalftoneType;
  DWORD HighResAs600;
  DWORD Faxdpi;
  DWORD enableCoverPage;
  DWORD trayCode;
  DWORD mediaCode;
  WCHAR SecID[PDEV_SEC_ID_CHARS];
  WCHAR SecPassWord[PDEV_SEC_PWD_CHARS];
  DWORD DeleteAfterPrint;
  DWORD SecLevel;
  WORD Accessory;
  DWORD JobStartTick;
  DWORD TwinCopyTime;
  DWORD ColorProcessTime;
  BYTE AccountingEnable;
  WCHAR ActName[PDEV_ACT_CHARS];
  WCHAR ActPWD[PDEV_ACT_CHARS];
  char ATM_AUTHCODE[PDEV_ATM_TEXT];
  char ATM_ORDERNO[PDEV_ATM_TEXT];
  char ATM_APPIP[PDEV_ATM_TEXT];
  char ATM_APPPORT[PDEV_ATM_TEXT];
  char ATM_NOTIFYURL[PDEV_ATM_TEXT];
  char ATM_CHECKURL[PDEV_ATM_TEXT];
  char PRINTTYPE[PDEV_ATM_TEXT];
  char PATHNAME[PDEV_ATM_TEXT];
  DWORD ATM_COPIES;
  SHORT ATM_DUPLEXENABLE;
  SHORT ATM_DUPLEXMODE;
  DWORD ATM_STATUS;
  SHORT m_PaperID;
  SHORT m_PaperWidth;
  SHORT m_PaperLength;
  WCHAR SavePath[MAX_PATH];
  SHORT EnableThreadJBIG;
  DWORD ThreadJBIGMax;
  WCHAR wmAppName[MAX_PATH];
  WCHAR TraceFolder[MAX_PATH];
  DWORD EndID;
};
static_assert(offsetof(PDEV, BeginID) == 0);
static_assert(offsetof(PDEV, m_JobData) == offsetof(PDEV, lpJob) + sizeof(PAGEJOB) * PDEV_PAGE_SLOTS,
              "the pipeline state follows the page job records");
static_assert(sizeof(PDEV) - offsetof(PDEV, EndID) < 8, "EndID closes the record");

// Whether a duplex mode (DuplexMode, BookletMode) is one of the two booklet
// modes: with reduction, or without.
inline bool PDEV_IsBookletMode(SHORT mode) {
  return mode == DMDUP_DUPLEX_WITH_BOOKLET || mode == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION;
}

// Bits per pixel of an epType: 1, 4, 8, 16 or 24 (0 for anything else).
inline DWORD PDEV_BitsPerPixel(DWORD epType) {
  switch ((epType >> 16) & 0xFF) {
    case 0x01: return 1;
    case 0x04: return 4;
    case 0x08: return 8;
    case 0x10: return 16;
    case 0x18: return 24;
    default: return 0;
  }
}

// ---- process-wide state ----------------------------------------------------------

// Slots of the test-harness pool of PDEV records.
inline constexpr int PDEV_POOL_SLOTS = 32;

// Whether the host executable is one of the driver test programs: its file
// name (after the last '\' or '/') begins, without case, with
// "printdrvstress.exe", "PrDeviceCapabilities.exe" or "PGremlin2.exe".
BOOL MISC_IsDTMName(LPCWSTR path);
// The same for the running process (traced).
BOOL MISC_IsDTM();

// The driver's view of the process, set when the library is loaded.
struct DrvProcessState {
  BOOL TestHarnessMode;
  WORD OsVersionCode;  // low 16 bits of the system version code, at least 128
  DWORD OsCode;        // the whole system version code
};
DrvProcessState& Drv_State();

// ---- device context handlers (the flow's entry points stop the pipeline first) ----

DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                     ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                     LPWSTR pwszDeviceName, HANDLE hDriver);
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
void DrvDisablePDEV(DHPDEV dhpdev);
// The first half of DrvResetPDEV: whether the old record's job can move to
// the new one (distinct records, the old one's job started).
bool Enable_CanResetPDEV(const PDEV* o, const PDEV* n);
// The second half, once the old record's pipeline has stopped: the job, its
// page state, options, paper, watermark, pipeline counters and pay-print
// order move to the new record, and its output path is decided anew.
void Enable_CarryPDEV(PDEV* o, PDEV* n);

// Whether the record's markers are in place.
inline bool PDEV_MarkersHold(const PDEV* pdev) {
  return pdev && pdev->BeginID == PDEV_BEGIN_ID && pdev->EndID == PDEV_END_ID;
}

// The entry check of every hook that receives a surface: the surface's PDEV
// when its markers and size hold and the job goes on, else null with the
// last error set.
PDEV* ValidatePDEVFromSurfObj(SURFOBJ* pso);

// ---- the PDEV pool -----------------------------------------------------------------

// Allocates the pool (32 zero-filled records); traced failure leaves none.
void Enable_InitCachedMem();
// Frees the pool.
void Enable_FreeCachedPool();
// A zero-filled record: a new allocation, or in test-harness mode the
// calling thread's pool slot. Null when none can be had.
PDEV* Enable_GetCachedMem();
// Gives a record back (frees it, or releases its pool slot).
void Enable_FreeCachedMem(PDEV* pdev);

// ---- device description ---------------------------------------------------------

// Fills the job description of pdev from the engine's device mode (may be
// null) and the printer's data. Always 1 once started.
int Enable_FillDevData(HANDLE hPrinter, PDEV* pdev, const DEVMODEW* pdm, LPCWSTR printerName);
// The engine's capabilities record: min(cb, 320) bytes of caps.
void Enable_FillDevCaps(PDEV* pdev, ULONG cb, void* caps);
// The engine's device information: min(cb, 312) bytes. 0 when no palette.
int Enable_FillDevInfo(PDEV* pdev, ULONG cb, DEVINFO* info);
// Band geometry of the page.
void Enable_CalBandSzInfo(PDEV* pdev);
// Applies imgScale and orientation to pOutPaperFmt.
void Enable_ResetPaperFormat(PDEV* pdev);
// 1 when the job goes through the software spool file.
DWORD Enable_SaveToFileCheck(PDEV* pdev);
// The paper the pages are printed on.
SHORT Page_PaperSizeCheck(PDEV* pdev);
// The effective duplex switch (sets Accessory).
SHORT Page_DuplexEnableCheck(PDEV* pdev);
// Sets imgScale.
void Page_CalScaleRatio(PDEV* pdev);
// Whether the two-sided single-copy fast path applies.
BOOL Enable_QuickTwoPageOneCopy(const PDEV* pdev);
// The enabled row of the printer's paper table with the code, or null.
const PaperEntry* Enable_PaperRow(const PDEV* pdev, SHORT code);
// The paper a booklet page of the paper is printed on without reduction
// (0 when the table names none).
SHORT Enable_BookletPaperOf(const PDEV* pdev, SHORT code);

// PrinterFeature of the printer's feature numbers (count of them).
WORD Enable_PrinterFeatureFromList(const int* numbers, int count);
// DriverType of the DriverFeature bits.
DWORD Enable_DriverTypeOf(DWORD driverFeature);
// resolutionID for a requested dmPrintQuality (600 when no enabled row).
DWORD Enable_LocateResCode(SHORT printQuality);
// HalftoneType of the rules; resolutionID may drop from 1200 to 600.
DWORD Enable_ChooseHalftone(BOOL oldSystem, DWORD* resolutionID, BOOL highResAs600,
                            WORD printerFeature, DWORD driverFeature);
// Pipeline depth for availMB of free memory: ThreadJBIGMax, and whether the
// pipeline stays on (enable in/out).
DWORD Enable_CalThreadJBIGMax(DWORD epType, DWORD resolutionID, ULONGLONG availMB,
                              SHORT* enableThreadJBIG);
// The most pages in flight that processors can keep busy: one encoding on
// each, one being drawn and one being written (at most the slots).
inline DWORD Enable_PipelineDepthCap(DWORD processors) {
  return processors + 2 < static_cast<DWORD>(PDEV_PAGE_SLOTS) ? processors + 2 : static_cast<DWORD>(PDEV_PAGE_SLOTS);
}

// ---- the job description as text ----------------------------------------------------

// Private escape of this driver: the derived fields of the surface's PDEV
// as UTF-8 "name = value" lines, then the "Summary Job setting" block. With
// no output buffer the answer is the size needed; otherwise the bytes
// written (with the terminating zero), or 0 when the buffer is too small.
inline constexpr ULONG QUORLEN_ESC_DESCRIBE = 0x5144;  // "DQ"
// The description text into out (cch bytes with the zero); the length the
// whole text needs, without the zero.
size_t Enable_DescribeText(const PDEV* pdev, char* out, size_t cch);
// The lines of the "Summary Job setting" block, each without line end, to
// the sink.
void Enable_SummaryLines(const PDEV* pdev, void (*sink)(void* ctx, LPCWSTR line), void* ctx);

// ---- the drawing surface and its hook handlers ----------------------------------

HSURF DrvEnableSurface(DHPDEV dhpdev);
// The surface's part of DrvDisableSurface, once the pipeline has stopped:
// page buffers, band bitmaps and the device surface go; every handle is
// set to none, so a second call is harmless.
void Enable_FreeSurface(PDEV* pdev);
ULONG DrvDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);
ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo);
ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL* prclBounds, MIX mix);
BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                          BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                          POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions);
BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                 MIX mix, FLONG flOptions);
BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                     XLATEOBJ* pxlo, ULONG iHatch);
BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
               POINTL* pptlBrush, ROP4 rop4);
BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                   XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                   RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                 RECTL* prclDest, POINTL* pptlSrc);
BOOL DrvPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
               COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTL* pptfx, RECTL* prcl,
               POINTL* pptl, ULONG iMode);
BOOL DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   RECTL* prclDest, RECTL* prclSrc, BLENDOBJ* pBlendObj);
BOOL DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex,
                     ULONG nVertex, PVOID pMesh, ULONG nMesh, RECTL* prclExtents,
                     POINTL* pptlDitherOrg, ULONG ulMode);
BOOL DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       RECTL* prclDst, RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);
BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                MIX mix);
// Writes a pass-through escape's bytes straight to the printer; written
// gets the bytes taken. FALSE when they could not all be written.
BOOL Draw_PassThrough(PDEV* pdev, const BYTE* data, DWORD count, DWORD* written);

// ---- job cancel ---------------------------------------------------------------------------

// 1 when the job is being cancelled: the engine aborts it, the spooler is
// deleting it, or (fax) printer data "FaxCancel" is 1.
int Page_IsJobCancel(PDEV* pdev, DWORD jobId);
// Whether the spooler is deleting the job of the record's printer handle;
// unless fresh, the record's answer of the last 20 ms for the same job
// serves again.
bool Enable_SpoolerSaysCancelled(PDEV* pdev, DWORD jobId, bool fresh);

// ---- the job's watermark image -------------------------------------------------------

// Makes the watermark bitmap of width x height at bmpPath for the job of
// pdev (a text item when text is set, else its picture) and keeps it as
// pdev->lpWM, replacing the one it had. No image on failure.
void WM_CreateWMFile(LPCWSTR bmpPath, LONG width, LONG height, PDEV* pdev, BOOL text);
// Frees the job's watermark image.
void Page_FreeWatermark(PDEV* pdev);
// Width and height of the job's watermark image: the output paper when
// pages are scaled onto it (N-up, fit to page), else the page.
void Page_WatermarkSize(const PDEV* pdev, LONG* width, LONG* height);
