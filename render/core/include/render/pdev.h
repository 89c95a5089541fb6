// The rendering driver's device context record PDEV: one fixed-size block
// per device context that holds the validated settings, the printer's paper
// table, the page pipeline slots and every job state, bracketed by the
// markers that each entry point checks. Also the page job record and the
// pipeline state that live inside it.
//
// An in-memory record (never stored or sent), laid out with natural
// alignment; only the markers' places are fixed: BeginID first, EndID last.
#pragma once

#include <cstddef>

#include <render/pagejob.h>
#include <settings/devmode.h>
#include <settings/tables.h>
#include <support/feature.h>
#include <support/watermark.h>
#include <win/winddi.h>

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
