// The library's own pictures by number and the geometry of the preview's
// sheet pictures: shared by the drawing program that makes the pictures at
// build time and by the pages that draw them.
#pragma once

// Sample document pages on a sheet.
inline constexpr int BMP_SHEET_LANDSCAPE_1 = 1004;  // 1004..1008: 1, 2, 4, 9, 16 pages
inline constexpr int BMP_SHEET_PORTRAIT_1 = 1009;   // 1009..1013
// Copies: uncollated 1014 (reverse 1015, mask 1016), collated 1017 (1018, 1019).
inline constexpr int BMP_COPIES_UNCOLLATED = 1014;
inline constexpr int BMP_COPIES_COLLATED = 1017;
inline constexpr int BMP_PAPER = 1020;  // mask 1021
inline constexpr int BMP_AUTHENTICATION = 1118;
inline constexpr int BMP_STORAGE = 1120;
inline constexpr int BMP_SECURITY = 1122;
inline constexpr int BMP_DUPLEX_FLIP_HORIZONTAL = 1124;
inline constexpr int BMP_DUPLEX_OTHER = 1126;
inline constexpr int BMP_BOOKLET_LEFT = 1132;       // inactive 1134, mask 1133
inline constexpr int BMP_BOOKLET_RIGHT = 1135;      // inactive 1137, mask 1136
inline constexpr int BMP_BOOKLET_ALL_AT_ONCE = 1138;  // inactive 1140, mask 1139
inline constexpr int BMP_BOOKLET_SECTIONS = 1141;   // inactive 1143, mask 1142
inline constexpr int BMP_BOOKLET_STACK = 1144;

// One row of the preview's geometry table, pixels of the sheet picture at
// 100 %.
struct NupGeometry {
  int nup;
  bool landscape;
  int sheet;  // the sheet picture's number
  bool wide;  // 102 x 72, else 72 x 102
  int columns, rows;
  int startX, startY;
  int cellWidth, cellHeight;
  int gapX, gapY;
};

inline constexpr int SHEET_LONG_SIDE = 102;
inline constexpr int SHEET_SHORT_SIDE = 72;

inline constexpr NupGeometry kNupGeometry[] = {
    {1, false, 1009, false, 1, 1, 3, 4, 66, 95, 0, 0},   {1, true, 1004, true, 1, 1, 4, 4, 95, 64, 0, 0},
    {2, false, 1010, true, 2, 1, 2, 3, 47, 65, 3, 0},    {2, true, 1005, false, 1, 2, 3, 2, 66, 48, 0, 2},
    {4, false, 1011, false, 2, 2, 2, 2, 33, 48, 2, 2},   {4, true, 1006, true, 2, 2, 2, 3, 48, 32, 2, 2},
    {9, false, 1012, false, 3, 3, 2, 2, 22, 32, 1, 1},   {9, true, 1007, true, 3, 3, 2, 4, 32, 21, 1, 1},
    {16, false, 1013, false, 4, 4, 3, 4, 16, 23, 1, 1},  {16, true, 1008, true, 4, 4, 3, 3, 23, 16, 1, 1},
};

// The row of an N-up and orientation, or null for an N-up the preview does
// not draw.
inline const NupGeometry* FindNupGeometry(long nup, bool landscape) {
  for (const NupGeometry& g : kNupGeometry) {
    if (g.nup == nup && g.landscape == landscape) return &g;
  }
  return nullptr;
}
