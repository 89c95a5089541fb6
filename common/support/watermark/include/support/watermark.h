// The watermark store: the watermark record, the per-printer store file that
// the printer interface edits and the rendering driver reads, the text
// watermark parameter record handed to the status monitor, and the MAKEWM
// exchange with an outside watermark maker program.
#pragma once

#include <support/feature.h>
#include <win/windef.h>

// Kinds of watermark items.
inline constexpr int WM_KIND_TEXT = 1;
inline constexpr int WM_KIND_IMAGE = 2;

// List sizes: slot 0 is "no watermark", items from slot 1 up.
inline constexpr DWORD WM_TEXT_SLOTS = 20;   // 19 text items
inline constexpr DWORD WM_IMAGE_SLOTS = 10;  // 9 image items

inline constexpr DWORD WM_NAME_CHARS = 64;
inline constexpr DWORD WM_STRING_CHARS = 260;
inline constexpr DWORD WM_FACE_CHARS = 32;
inline constexpr DWORD WM_PATH_CHARS = 260;

// Results of MISC_ParseWMStr64.
inline constexpr int WM_CHECK_PASSED = 0;
inline constexpr int WM_CHECK_TEXT_FAILED = -11;
inline constexpr int WM_CHECK_IMAGE_FAILED = 1;


// Packed to 2 bytes: every field sits at an even offset, so this is the byte
// layout of the files, and the text fields stay usable as wide strings.
#pragma pack(push, 2)

// Watermark record TyWM, 1,784 bytes, little-endian; strings UTF-16 and
// zero-terminated in their fields. Some words mean one thing for a text item
// and another for an image item.
//
//   off  size  field               text item              image item
//     0     4  dwInUse             1 = slot holds an item
//     4   128  szName[64]          item name
//   132   520  szString[260]       the text               full path of the picture
//   652     2  wReserved           must be 0              -
//   654     2  wDensity            darkness 20..100 (%)   density level 0..4
//   656    64  szFaceName[32]      font face name         -
//   720     2  wFontSize/wResize   points 1..288          resize 0..2
//   722     2  wStyle/wPosition    bit 0 bold, 1 italic   position 0..8
//   724     2  wAngleDegree        0..360                 -
//   726     2  wPlacement          0 centred, 1 tiled     -
//   728   520  szFileName[260]     -                      preview file of the item
//  1248     2  wThumbnailDensity   -                      0..4
//  1250     2  wThumbnailResize    -                      0..2
//  1252   520  tcFileName[260]     prepared bitmap        converted bitmap
//  1772     4  ulWMWidth           bitmap width in pixels
//  1776     4  ulWMLength          bitmap height in pixels
//  1780     2  wXShift             % of drawing width     -
//  1782     2  wYShift             % of drawing height    -
struct TyWM {
  DWORD dwInUse;
  WCHAR szName[WM_NAME_CHARS];
  WCHAR szString[WM_STRING_CHARS];
  WORD wReserved;
  WORD wDensity;
  WCHAR szFaceName[WM_FACE_CHARS];
  union {
    WORD wFontSize;
    WORD wResize;
  };
  union {
    WORD wStyle;
    WORD wPosition;
  };
  WORD wAngleDegree;
  WORD wPlacement;
  WCHAR szFileName[WM_PATH_CHARS];
  WORD wThumbnailDensity;
  WORD wThumbnailResize;
  WCHAR tcFileName[WM_PATH_CHARS];
  DWORD ulWMWidth;
  DWORD ulWMLength;
  SHORT wXShift;
  SHORT wYShift;
};

// Text watermark parameter record TvxWM, 2,344 bytes: what the rendering
// driver hands to the status monitor to draw a text watermark bitmap.
//
//   off  size  field
//     0  1784  wm                the text item to draw
//  1784     4  nWidth            bitmap width in pixels, 1..19,200
//  1788     4  nHeight           bitmap height in pixels, 1..38,400
//  1792     4  nDstScale         output pixels per drawing pixel, 1..2
//  1796     4  nPageDensity      the job's print density, 1..7
//  1800     4  nMaxPageDensity   top of the density scale (7)
//  1804     4  nTextScale        text scale x 100, 5..200
//  1808     4  nTableW           halftone cell width, 16..256
//  1812     4  nTableH           halftone cell height, equal to nTableW
//  1816   520  wmFileName[260]   the BMP file to create
//  2336     4  HalftoneType      halftone table to use
//  2340     4  DriverType        driver type word of the job
struct TvxWM {
  TyWM wm;
  LONG nWidth;
  LONG nHeight;
  LONG nDstScale;
  LONG nPageDensity;
  LONG nMaxPageDensity;
  LONG nTextScale;
  LONG nTableW;
  LONG nTableH;
  WCHAR wmFileName[WM_PATH_CHARS];
  DWORD HalftoneType;
  DWORD DriverType;
};

#pragma pack(pop)

static_assert(sizeof(TyWM) == 1784);
static_assert(offsetof(TyWM, szName) == 4);
static_assert(offsetof(TyWM, szString) == 132);
static_assert(offsetof(TyWM, wReserved) == 652);
static_assert(offsetof(TyWM, wDensity) == 654);
static_assert(offsetof(TyWM, szFaceName) == 656);
static_assert(offsetof(TyWM, wFontSize) == 720);
static_assert(offsetof(TyWM, wResize) == 720);
static_assert(offsetof(TyWM, wStyle) == 722);
static_assert(offsetof(TyWM, wPosition) == 722);
static_assert(offsetof(TyWM, wAngleDegree) == 724);
static_assert(offsetof(TyWM, wPlacement) == 726);
static_assert(offsetof(TyWM, szFileName) == 728);
static_assert(offsetof(TyWM, wThumbnailDensity) == 1248);
static_assert(offsetof(TyWM, wThumbnailResize) == 1250);
static_assert(offsetof(TyWM, tcFileName) == 1252);
static_assert(offsetof(TyWM, ulWMWidth) == 1772);
static_assert(offsetof(TyWM, ulWMLength) == 1776);
static_assert(offsetof(TyWM, wXShift) == 1780);
static_assert(offsetof(TyWM, wYShift) == 1782);

static_assert(sizeof(TvxWM) == 2344);
static_assert(offsetof(TvxWM, nWidth) == 1784);
static_assert(offsetof(TvxWM, nHeight) == 1788);
static_assert(offsetof(TvxWM, nDstScale) == 1792);
static_assert(offsetof(TvxWM, nPageDensity) == 1796);
static_assert(offsetof(TvxWM, nMaxPageDensity) == 1800);
static_assert(offsetof(TvxWM, nTextScale) == 1804);
static_assert(offsetof(TvxWM, nTableW) == 1808);
static_assert(offsetof(TvxWM, nTableH) == 1812);
static_assert(offsetof(TvxWM, wmFileName) == 1816);
static_assert(offsetof(TvxWM, HalftoneType) == 2336);
static_assert(offsetof(TvxWM, DriverType) == 2340);

// What the MAKEWM exchange asks of the watermark maker, and what it answers
// (lWidth, lHeight, nFontChange). An in-memory record, never stored as such.
struct WM_MAKEWM {
  LONG nType;                      // 1 text, 2 image
  LONG nResolution;                // dpi
  LONG nAngle;                     // tenths of a degree
  WCHAR szImageFile[WM_PATH_CHARS];
  LONG nScaleX;                    // image scale
  LONG nScaleY;
  WCHAR szString[WM_STRING_CHARS];
  WCHAR szFaceName[WM_FACE_CHARS];
  LONG nCharSet;
  LONG nOutline;                   // 1 tiled over the page, 0 centred once
  LONG nPtSize;
  DWORD dwColor;                   // 0x00BBGGRR
  LONG nBold;
  LONG nItalic;
  LONG nRightToLeft;
  LONG lWidth;                     // answered: bitmap width
  LONG lHeight;                    // answered: bitmap height
  LONG nFontChange;                // answered for text
};

// ---- records -----------------------------------------------------------------

// Fills rec with the empty item of the kind (text: darkness 60, "Arial",
// 72 points, 45 degrees; image: density 1, placement 100).
void WM_SetEmptyItem(TyWM* rec, int kind);
// Zero-terminates every string field, so a record read from a file can be
// handled as text whatever its bytes were.
void WM_TerminateStrings(TyWM* rec);
// Checks a record of the kind (1 text, 2 image). Sets the in-use flag and
// answers 0 when it passes; a failing text record answers -11, a failing
// image record 1; no record or an unknown kind answers -1.
int MISC_ParseWMStr64(TyWM* rec, int kind);
// 1 when both names and both texts are equal ignoring case.
int WM_IsTheSameTextWM(const TyWM* a, const TyWM* b);
// 1 when the text has a character other than blanks (names and texts of
// items must have one).
int WM_HasNonBlank(LPCWSTR text);

// ---- the store ------------------------------------------------------------------

// Fills slots 1 up of list (capacity slots, slot 0 is the caller's) from
// the store and sets *count (slot 0 included: 1 means no item). Slots the
// store does not fill are cleared. Duplicates (name and text equal without
// case) are dropped; text items that fail the check are skipped. For the
// page-description variants (feature bit 28 or 29) a text item whose
// prepared bitmap is missing gets it made through maker. Answers *count, or
// 0 on bad arguments or a store that exists but cannot be read (the last
// error tells why).
int WM_ReadWaterMark_New(int kind, TyWM* list, DWORD capacity, DWORD* count, LPCWSTR device,
                         LONG resolution, DWORD driverFeature, LPCWSTR maker, LPCWSTR storePath);
// 1 with *out = the stored item of the kind whose name and text equal the
// given ones exactly (case counts); 0 with *out the empty item otherwise.
int WM_ReadWMFromName(LPCWSTR name, LPCWSTR text, int kind, TyWM* out, LPCWSTR device,
                      LONG resolution, DWORD driverFeature, LPCWSTR maker, LPCWSTR storePath);
// Fills list (20 slots for text, 10 for image; slot 0 is the caller's) and
// *count from the store; answers the slot whose name and text equal the
// job's exactly, or 0.
int WM_ReadWM(LPCWSTR name, LPCWSTR text, TyWM* list, DWORD* count, int kind, LPCWSTR device,
              LONG resolution, DWORD driverFeature, LPCWSTR maker, LPCWSTR storePath);
// The file a store path of the printer data stands for: its last name part
// in the shared documents folder, wherever the value points, so that whoever
// may set printer data cannot have another file rewritten. Every call below
// that takes a store path goes through it. 1, or 0 (out empty) when the
// value names no file ("", ".", "..", a trailing separator) or it does not
// fit cch characters.
int WM_StoreFilePath(LPCWSTR storePath, LPWSTR out, DWORD cch);
// Writes slots 1 up of list (20 or 10 slots by kind) to the store; slots not
// in use or without name or text are cleared in list and written empty. An
// empty path does nothing. 1 when every slot was written, else 0.
int WM_SaveWM(LPCWSTR storePath, int kind, TyWM* list);

// Adds item to the store as one step that no other process's add or delete
// can interleave with; only the item's own section is written. Answers the
// number of the store section it took (1..19 text, 1..9 image), or one of
// the failures below.
inline constexpr int WM_ADD_FULL = 0;        // every slot of the kind is taken
inline constexpr int WM_ADD_SAME = -1;       // same name and text (without case) stored
inline constexpr int WM_ADD_INVALID = -2;    // the item fails the check, or no name/text
inline constexpr int WM_ADD_FAILED = -3;     // the store could not be locked, read or written
int WM_AddWM(LPCWSTR storePath, int kind, const TyWM* item);
// Removes the stored item of the kind whose name and text equal the given
// ones exactly, in one step like WM_AddWM. 1 removed, 0 not found, -3 the
// store could not be locked or written.
int WM_DeleteWM(LPCWSTR storePath, int kind, LPCWSTR name, LPCWSTR text);

// Default text items: each text (at most 5) into the next free slot of list
// (20 slots) as a record with the text as name and string, "Arial",
// darkness 60, 90 points, 45 degrees; one equal to an existing item (without
// case) is dropped. For the page-description variants each gets its bitmap
// prepared (resolution 600). Answers the number of items added.
int CreateDefaultWMItem(TyWM* list, const LPCWSTR* texts, int textCount, LPCWSTR device,
                        DWORD driverFeature, LPCWSTR maker);

// ---- the status monitor's parameters ----------------------------------------------

// Writes "Text" (the record's text) and "Param" (the TvxWM record) in section
// "Job Information" of paramFile. The halftone cell itself is not part of
// the record (the status monitor picks it by halftoneType); it is accepted
// for the callers' sake. 1 when both were written.
int WM_CreateTextBMP_SaveIni_New(LPCWSTR paramFile, LPCWSTR bmpPath, const TyWM* rec,
                                 LONG width, LONG height, LONG dstScale, LONG pageDensity,
                                 LONG maxDensity, double textScale, const BYTE* cell, LONG tableW,
                                 LONG tableH, DWORD halftoneType, DWORD driverType);

// ---- the watermark maker ------------------------------------------------------------

// Prepares the item's bitmap for the page-description variants (feature bit
// 28 or 29) and fills tcFileName, ulWMWidth and ulWMLength; other variants
// need nothing (1). Text items go through MakeWM; image items are converted
// to BMP. 1 on success, 0 on failure.
int WM_CreateMtiWM(LPCWSTR device, TyWM* rec, LONG resolution, int kind, LPCWSTR outPath,
                   DWORD driverFeature, LPCWSTR maker);
// Runs the MAKEWM exchange with the maker program (10 s at most; without
// one, the program the printer's "wmAppName" names) and reads back its
// answers into mk. outPath (MAX_PATH characters) gets the bitmap's
// path; when it comes in empty a name in the shared folder is chosen.
// Answers the maker's "Result" (-1 when it gave none or the variant has no
// maker).
int MakeWM(LPCWSTR device, WM_MAKEWM* mk, LPWSTR outPath, DWORD driverFeature, LPCWSTR maker);
// The MAKEWM colour of a text darkness: grey g = (256 - ceil(2.56 x density))
// mod 256 in red, green and blue.
DWORD WM_MakeWMColor(WORD density);

// ---- the job watermark image ---------------------------------------------------------

// What a job's watermark image is made from, and the image itself. The
// rendering driver fills it from its device context; the image belongs to
// the record and is freed by WM_FreeWMImage or by the next WM_CreateWMFile.
struct WM_JOB {
  TyWM WM;                 // the job's item
  LPCWSTR statusMonitor;   // the program that draws text ("wmAppName")
  DWORD DriverType;
  DWORD resolutionID;      // 600 or 1200
  DWORD HighResAs600;
  DWORD density;           // print density 1..7
  DWORD TonerSaving;
  DWORD NUP;
  const BYTE* cell;        // the job's halftone cell
  LONG cellWidth;
  LONG cellHeight;
  DWORD HalftoneType;
  BYTE* image;             // a whole BMP file, rows top-down; null for none
  DWORD imageSize;
};

// Makes the watermark bitmap of width x height at bmpPath (text: through the
// status monitor, waited for 30 s at most; picture: the bitmap toolkit) and
// loads it as job->image. On any failure the job has no image. The BMP file
// is removed after loading unless the trace log is on; the status monitor's
// parameter file is the BMP path with ".ini".
void WM_CreateWMFile(LPCWSTR bmpPath, LONG width, LONG height, WM_JOB* job, BOOL text);
void WM_FreeWMImage(WM_JOB* job);
// ANDs the watermark image into a 1-bit page (a set bit is white) of W x H
// pixels and rowBytes bytes a row. kind: 0 none, 1 text (always top left),
// 2 picture placed by position 0..8 (column = position mod 3, row =
// position / 3). 1 when merged, 0 when there was nothing to merge.
int WM_ApplyImageWaterMark(const BYTE* image, DWORD imageSize, int kind, WORD position, BYTE* page,
                           LONG W, LONG H, LONG rowBytes);

// The character set of the first font family of the face (0 when the face
// is not installed).
BYTE WM_FaceCharSet(LPCWSTR face);
