// Halftone cells (the built-in ones and a custom cell from printer data)
// and the tone curves of print density and watermark density.
#include <support/bitmap.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include <support/misc.h>
#include <support/trace.h>

#include "halftone_cells.h"

namespace {

// The 16 x 16 clustered-dot cell, rows top to bottom.
const BYTE kGrainMatrix16[256] = {
    6,   82,  233, 254, 251, 226, 70,  5,   7,   85,  235, 254, 252, 228, 73,  5,
    55,  121, 165, 218, 211, 152, 114, 49,  57,  122, 167, 220, 213, 156, 115, 47,
    199, 134, 105, 41,  27,  95,  126, 192, 202, 136, 107, 45,  31,  97,  123, 190,
    243, 180, 18,  3,   1,   13,  172, 238, 244, 182, 19,  3,   1,   12,  170, 237,
    248, 222, 65,  4,   10,  79,  232, 253, 250, 224, 67,  4,   9,   76,  230, 252,
    208, 145, 109, 53,  62,  119, 162, 216, 210, 149, 112, 51,  59,  117, 159, 215,
    22,  88,  131, 197, 206, 142, 102, 38,  24,  91,  128, 195, 204, 139, 100, 34,
    2,   16,  177, 241, 247, 187, 21,  2,   1,   15,  175, 240, 245, 185, 20,  2,
    7,   85,  235, 254, 252, 228, 73,  5,   6,   82,  233, 254, 251, 226, 70,  5,
    57,  122, 167, 220, 213, 156, 115, 47,  55,  121, 165, 218, 211, 152, 114, 49,
    202, 136, 107, 45,  31,  97,  123, 190, 199, 134, 105, 41,  27,  95,  126, 192,
    244, 182, 19,  3,   1,   12,  170, 237, 243, 180, 18,  3,   1,   13,  172, 238,
    250, 224, 67,  4,   9,   76,  230, 252, 248, 222, 65,  4,   10,  79,  232, 253,
    210, 149, 112, 51,  59,  117, 159, 215, 208, 145, 109, 53,  62,  119, 162, 216,
    24,  91,  128, 195, 204, 139, 100, 34,  22,  88,  131, 197, 206, 142, 102, 38,
    1,   15,  175, 240, 245, 185, 20,  2,   2,   16,  177, 241, 247, 187, 21,  2,
};

const HalftoneCellDef kDefaultCell = {u"Grain_Matrix_16", 16, kGrainMatrix16};

// Types 1 to 8 pick kGeneratedCells[0] to [7]; 0 and values from 9 up fall back to the built-in 16
// x 16 cell. An unknown type is therefore not an error, and callers can use the result without a
// check.
const HalftoneCellDef& CellOf(DWORD type) {
  return type >= 1 && type <= 8 ? kGeneratedCells[type - 1] : kDefaultCell;
}

// Writes 256 entries of 255 * (v / 255) ^ gamma, rounded to nearest by the 0.5 and floor. 0 and
// 255 map to themselves for a positive gamma, so only the tones between them move: 128 becomes 194
// at gamma 0.4 and 64 at gamma 2.0.
void FillCurve(BYTE* table, double gamma) {
  for (int v = 0; v < 256; ++v) {
    table[v] = static_cast<BYTE>(std::floor(std::pow(v / 255.0, gamma) * 255.0 + 0.5));
  }
}

}  // namespace

LPCWSTR MISC_HalftoneName(DWORD type) { return CellOf(type).name; }

// Copies the cell into the caller's buffer and returns 1. On failure it returns 0 with the sizes
// that were passed set to 0 and the buffer untouched.
int MISC_GetHalftoneTable(DWORD type, DWORD* width, DWORD* height, BYTE* cell, DWORD cbCell) {
  constexpr LPCWSTR kName = u"MISC_GetHalftoneTable";
  Dbg_Trace(kName, u"In, type = %d", type);
  if (width) *width = 0;
  if (height) *height = 0;
  const HalftoneCellDef& c = CellOf(type);
  // Cells are square with one byte per position, so the 16 x 16 cell needs a cbCell of at least
  // 256.
  DWORD bytes = c.size * c.size;
  if (!width || !height || !cell || cbCell < bytes) {
    Dbg_TraceError(kName, u"bad arguments!");
    return 0;
  }
  Dbg_Trace(kName, u"using %s", c.name);
  std::memcpy(cell, c.cell, bytes);
  *width = c.size;
  *height = c.size;
  Dbg_Trace(kName, u"Out");
  return 1;
}

// Returns a buffer the caller must release with MISC_FreeHalftoneFile, or null with a size of 0 x
// 0. The file has no header: the first width * height bytes are the cell.
BYTE* MISC_ReadHalftoneFile(HANDLE printer, DWORD* width, DWORD* height) {
  constexpr LPCWSTR kName = u"MISC_ReadHalftoneFile";
  Dbg_Trace(kName, u"In");
  if (width) *width = 0;
  if (height) *height = 0;
  if (!width || !height) return nullptr;
  WCHAR path[MAX_PATH] = {};
  MISC_GetPrinterDataString(printer, u"HNAME", path, sizeof(path));
  DWORD w = MISC_GetPrinterDataDWORD(printer, u"HWIDTH", 0);
  DWORD h = MISC_GetPrinterDataDWORD(printer, u"HHEIGHT", 0);
  Dbg_Trace(kName, u"HNAME = %s, HWIDTH = %d, HHEIGHT = %d", path, w, h);
  // An incomplete setting counts as having no custom cell, so this path returns null without an
  // error trace.
  if (!path[0] || w == 0 || h == 0) return nullptr;
  // Both sides are bounded before they are multiplied, which also bounds the allocation below.
  if (w > HALFTONE_MAX_CUSTOM_SIDE || h > HALFTONE_MAX_CUSTOM_SIDE) {
    Dbg_TraceError(kName, u"halftone size %d x %d too large!", w, h);
    return nullptr;
  }
  FILE* f = _wfopen(path, u"rb");
  if (!f) {
    Dbg_TraceError(kName, u"open %s fail!", path);
    return nullptr;
  }
  size_t bytes = static_cast<size_t>(w) * h;
  BYTE* cell = new (std::nothrow) BYTE[bytes];
  // A file shorter than the cell fails; bytes after the cell are ignored. When the allocation
  // fails, the && keeps fread from running on null.
  bool ok = cell && std::fread(cell, 1, bytes, f) == bytes;
  std::fclose(f);
  if (!ok) {
    Dbg_TraceError(kName, u"read halftone file fail!");
    delete[] cell;
    return nullptr;
  }
  Dbg_Trace(kName, u"using custom halftone");
  *width = w;
  *height = h;
  return cell;
}

// Pairs with the new[] in MISC_ReadHalftoneFile; null does nothing.
void MISC_FreeHalftoneFile(BYTE* cell) { delete[] cell; }

// Densities 1 to 7 select the exponent, and 3 (gamma 1.0) leaves tones unchanged. Tone 128 becomes
// 194 at density 1 and 23 at density 7. Outside the range the table is not written and 0 is
// returned.
int MISC_CreateGammaTable(BYTE* table, int density) {
  constexpr LPCWSTR kName = u"MISC_CreateGammaTable";
  static const double kGamma[7] = {0.4, 0.6, 1.0, 1.35, 2.0, 2.35, 3.5};
  Dbg_Trace(kName, u"In, density = %d", density);
  if (!table || density < 1 || density > 7) {
    Dbg_TraceError(kName, u"density %d out of range!", density);
    return 0;
  }
  FillCurve(table, kGamma[density - 1]);
  Dbg_Trace(kName, u"Out");
  return 1;
}

// Unlike MISC_CreateGammaTable, this clamps the density: -3 acts as 0 and 9 as 4. Density 2 is the
// unchanged curve.
void iBitmap_CreateWatermarkCurve(BYTE* table, int itemDensity) {
  static const double kGamma[5] = {0.25, 0.75, 1.0, 1.3, 4.0};
  if (!table) return;
  if (itemDensity < 0) itemDensity = 0;
  if (itemDensity > 4) itemDensity = 4;
  FillCurve(table, kGamma[itemDensity]);
}
