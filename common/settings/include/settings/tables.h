// The built-in paper, tray, media and resolution tables shared by every
// deliverable, the per-printer lists built from them, and the paper
// geometry: pixel sizes, margins, offsets, turns and N-up scales.
#pragma once

#include <win/winbase.h>
#include <win/wingdi.h>

#pragma pack(push, 1)

// Paper entry and paper format record: 62 bytes, packed, little-endian.
//
//   offset size field
//   0      2    PaperCode      dmPaperSize value; 0 ends a table
//   2      2    BookletPaper   code of the sheet holding two such pages, 0 none
//   4      4    NameId         name string identifier
//   8      4    NameId2        name string identifier (second use)
//   12     32   geometry       zero in tables; in a paper format record the
//                              pixels outXPhys, outYPhys, XPhys, YPhys,
//                              XPrintingOffset, YPrintingOffset, XPaperSize,
//                              YPaperSize (u32 each)
//   44     4    PaperWidth     0.01 mm
//   48     4    PaperLength    0.01 mm
//   52     2    paper_type     the printer's paper code (bit 7: long edge first)
//   54     4    attrib         ATTRIB_* from "DriverPaperFormat"
//   58     2    status         enabled (bit 0)
//   60     2    feeding        2 long edge first, else 1
struct PaperEntry {
  SHORT PaperCode;
  SHORT BookletPaper;
  LONG NameId;
  LONG NameId2;
  DWORD outXPhys;
  DWORD outYPhys;
  DWORD XPhys;
  DWORD YPhys;
  DWORD XPrintingOffset;
  DWORD YPrintingOffset;
  DWORD XPaperSize;
  DWORD YPaperSize;
  LONG PaperWidth;
  LONG PaperLength;
  SHORT paper_type;
  DWORD attrib;
  SHORT status;
  SHORT feeding;
};

// Tray and media entries: 14 bytes, packed, little-endian.
//
//   offset size field
//   0      2    Code          dmDefaultSource / dmMediaType; 0 ends a table
//   2      4    NameId        name string identifier
//   6      2    PrinterCode   the printer's tray number or media code
//   8      4    attrib        ATTRIB_* from the model's list
//   12     2    status        1 in a printer's list while the printer has it
struct ItemEntry {
  SHORT Code;
  LONG NameId;
  SHORT PrinterCode;
  DWORD attrib;
  SHORT status;
};

// Resolution entry: 8 bytes (identifier, X dpi, Y dpi, enabled); 0 ends.
struct ResEntry {
  SHORT ResId;
  SHORT XDpi;
  SHORT YDpi;
  SHORT enabled;
};

#pragma pack(pop)

static_assert(sizeof(PaperEntry) == 62);
static_assert(offsetof(PaperEntry, NameId) == 4);
static_assert(offsetof(PaperEntry, outXPhys) == 12);
static_assert(offsetof(PaperEntry, YPaperSize) == 40);
static_assert(offsetof(PaperEntry, PaperWidth) == 44);
static_assert(offsetof(PaperEntry, PaperLength) == 48);
static_assert(offsetof(PaperEntry, paper_type) == 52);
static_assert(offsetof(PaperEntry, attrib) == 54);
static_assert(offsetof(PaperEntry, status) == 58);
static_assert(offsetof(PaperEntry, feeding) == 60);
static_assert(sizeof(ItemEntry) == 14);
static_assert(offsetof(ItemEntry, PrinterCode) == 6);
static_assert(offsetof(ItemEntry, attrib) == 8);
static_assert(offsetof(ItemEntry, status) == 12);
static_assert(sizeof(ResEntry) == 8);

// Attributes of a list number (bits from 8 up).
inline constexpr DWORD ATTRIB_PAPER_DUPLEX_TRAY_N = 0x100;
inline constexpr DWORD ATTRIB_PAPER_DUPLEX_MANUAL = 0x200;
inline constexpr DWORD ATTRIB_PAPER_DUMMY = 0x10000;

// A printer's paper list holds at most 18 entries and its end; its media
// and tray lists at most as many entries as the built-in tables.
inline constexpr int MAX_PAPER_LIST = 18;
inline constexpr int MAX_MEDIA_LIST = 10;
inline constexpr int MAX_TRAY_LIST = 6;

inline constexpr SHORT PAPER_CUSTOM_TYPE = 96;  // paper_type of a user-defined size
inline constexpr LONG DEFAULT_PAGE_MARGIN = 43;  // 0.1 mm

// The built-in tables, each ended by an entry of code 0.
extern const PaperEntry g_PaperList[];
extern const ItemEntry g_TrayTable[];
extern const ItemEntry g_MediaTable[];
extern const ResEntry g_ResTable[];
inline constexpr int PAPER_LIST_COUNT = 17;
inline constexpr int TRAY_TABLE_COUNT = 6;
inline constexpr int MEDIA_TABLE_COUNT = 10;
inline constexpr int RES_TABLE_COUNT = 4;

// The English text of a name string identifier of the tables (papers,
// trays, media), or null for an unknown one.
LPCWSTR SET_GetTableString(LONG id);

// ---- lookups ------------------------------------------------------------
// The index of the first enabled row of table with the code; 1 when none
// (the caller's table always has a second row or its end there).
int Lib_LocatePaperFormatIdx(const PaperEntry* table, SHORT code);
// paper_type of the first row with the code; the code itself when none.
SHORT Lres_LocatePaperType(const PaperEntry* table, SHORT code);
// The code of the first row whose paper_type is the value; 0 when none.
SHORT Lres_LocatePaperCode(const PaperEntry* table, SHORT paperType);
// Rows of the built-in tray, media and resolution tables; 0 when none (for
// resolutions: the first enabled row with the identifier).
int LocatePaperTray(SHORT source);
int LocateMediaType(DWORD media);
int LocateResTblInx(SHORT resolution);

// ---- geometry --------------------------------------------------------------
// Pixels of a margin given in 0.1 mm at dpi: ceil(dpi * margin * 100 / 25400).
LONG Lres_GetPageMargin(LONG dpi, LONG margin);
// Fills out with the row of the code (or a user-defined size from width and
// length in 0.1 mm) and its pixel geometry at the resolution. Orientation,
// scale and N-up do not change the result. 1, or 0 when the resolution is
// not an enabled row or the size is not positive.
int Lres_CalPaperFormat(const PaperEntry* table, SHORT code, LONG width, LONG length,
                        SHORT orientation, SHORT resolution, LONG scale, LONG nup, LONG margin,
                        PaperEntry* out);
// The printable pixel size of Lres_CalPaperFormat into x and y; 1 or 0.
int Lres_CalPaperSize(const PaperEntry* table, SHORT code, LONG width, LONG length,
                      SHORT orientation, SHORT resolution, DWORD driverFeature, LONG scale,
                      LONG nup, LONG margin, LONG* x, LONG* y);
// Whether the page image is turned by 90 degrees for the feed direction,
// orientation and N-up.
BOOL Lib_IsNeedRotate(SHORT feeding, SHORT orientation, LONG nup);
// The N-up or fit-to scale in thousandths of the source paper (its code, or
// width and length in 0.1 mm) onto the target paper; 0 when a size leaves
// nothing after the margins. The printer supplies "PageMargin" while its
// trace is on; it may be null.
LONG Lib_CalculatePaperResizeScale(const PaperEntry* table, SHORT option, LONG nup,
                                   SHORT sourcePaper, LONG width, LONG length, SHORT targetPaper,
                                   HANDLE printer);
