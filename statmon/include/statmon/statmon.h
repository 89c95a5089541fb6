// The status monitor's work: its start-up and verbs, and the text watermark
// bitmaps it draws for the rendering driver with the system's fonts.
#pragma once

#include <support/bitmap.h>
#include <support/watermark.h>
#include <win/wingdi_dc.h>

// ---- start-up and command line ---------------------------------------------------

inline constexpr int SM_MAX_ARGS = 50;
inline constexpr int SM_ARG_CHARS = 260;  // 259 characters and the zero

// Program-wide state, set up at start.
struct SM_STATE {
  WCHAR ProgramName[MAX_PATH];    // own file name without folder and extension
  WCHAR ModulePath[MAX_PATH];     // own full path
  WCHAR StatusFile[MAX_PATH];     // the exchange file of the language monitor
  WCHAR LanguageFile[MAX_PATH];   // "smen.ini"
  DWORD OsVersionCode;
  int ArgCount;                   // arguments kept in the table (verb included)
  WCHAR Args[SM_MAX_ARGS][SM_ARG_CHARS];
  DWORD SecurityType;
  WCHAR PrinterName[SM_ARG_CHARS];
  DWORD LanguageId;               // initially 1033
  int LanguageIndex;
};
extern SM_STATE g_SM;

// Runs the program on its arguments (argv[0] the program itself, UTF-8 as
// the system gives them); answers the exit code.
int SM_Main(int argc, char** argv);
// The module the monitor's dialogs and pictures are registered for.
HINSTANCE SM_Module();
// A line to the debugger output, the program's only diagnostics (printf
// format, wide texts as %s; a newline is added; cut at 597 characters).
void SM_DebugLine(LPCWSTR format, ...);
// The index of a Windows language id into the dialogs' texts (0 for any id
// not listed); sends "CountryVal = %d" and "index = %d" to the debugger
// output.
int SM_LanguageIndex(DWORD languageId);
// The decimal number at the start of text, as _wtoi reads it (blanks, a
// sign, digits; anything else 0; saturated at the int range).
int SM_wtoi(LPCWSTR text);
// The preheat job for a printer (document "PreHeat": the bytes of
// support/preheat.h) through the spooler; 1 sent or nothing to send (not a
// USB printer, offline, a preheat job already queued), 0 failed.
int SM_Preheat(LPCWSTR printer);

// ---- text watermark bitmaps ------------------------------------------------------

// Checks a parameter record in the order the driver's values are trusted.
// 1 when it passes; 0 with the failed check's message in msg (cch chars).
int SM_CheckTextWMParam(const TvxWM* vx, LPWSTR msg, DWORD cch);
// The verb's work: reads the record from the parameter file, checks it and
// makes the bitmap. 1 when the BMP was written (the program's exit code is
// 1 whatever this answers).
int SM_CreateTextBMPUsingIni_New(LPCWSTR paramFile);
// Draws the item's text over a white 1-bit bitmap of width x height, lightens
// it by the darkness dot pattern and writes the BMP at path. 1; -7 bad
// arguments, -9 no drawing context, -10 no bitmap, -6 the white fill
// failed, -1 memory, -8 the bitmap's rows cannot be read, or the BMP
// writer's code.
int iBitmap_BMPCreateTextWM(iBitmap* work, LPCWSTR path, const TyWM* rec, LONG width, LONG height,
                            LONG dstScale, LONG pageDensity, LONG maxDensity, double textScale,
                            const BYTE* cell, LONG cellWidth, LONG cellHeight, DWORD driverType);
// Draws the item's text into the rectangle, centred once or tiled.
void txDrawWatermarkText(HDC dc, const RECT* r, const TyWM* rec, LONG fontScale);
// The item's font at size g (tenths of a point), style bits and escapement
// (tenths of a degree); null when the size comes to 0 pixels.
HFONT txCreateFont(HDC dc, LPCWSTR face, LONG g, WORD style, LONG escapement);
// The darkness threshold of a text item's darkness (20..100).
int SM_DarknessThreshold(WORD density);
