// The page job record lpJob: one page (or one plane of a twin-colour page)
// as it flows through the page pipeline, with a copy of every setting that
// image processing, encoding and output need. Page capture fills it; the
// encoder turns its image into the page record and the output writes and
// releases it.
//
// An in-memory record (never stored or sent), laid out with natural
// alignment; the PDEV holds PDEV_PAGE_SLOTS of them.
#pragma once

#include <settings/tables.h>
#include <win/windef.h>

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
};
