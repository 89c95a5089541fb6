// The DriverFeature word: the model's feature bits in the printer data
// "DriverFeature", read by all four deliverables. Each bit is defined here
// once, with the label the feature dump traces for it.
#pragma once

#include <win/windef.h>

inline constexpr DWORD DF_NO_COMPRESSION = 1u << 0;          // pages go out uncompressed
inline constexpr DWORD DF_BORDER_FILTER = 1u << 3;
inline constexpr DWORD DF_PAY_PRINT = 1u << 4;               // pay-print terminal jobs
inline constexpr DWORD DF_TWIN_COLOR = 1u << 9;
inline constexpr DWORD DF_BOOKLET = 1u << 10;
inline constexpr DWORD DF_BOOKLET_NO_REDUCTION = 1u << 11;
inline constexpr DWORD DF_JOB_BUILD = 1u << 12;
inline constexpr DWORD DF_CUSTOM_UNIT_INCH = 1u << 13;
inline constexpr DWORD DF_DEFAULT_WM_ITEMS = 1u << 14;       // default watermark items are made
inline constexpr DWORD DF_CHANGE_PAPER_SIZE = 1u << 15;
inline constexpr DWORD DF_SORTING = 1u << 16;
inline constexpr DWORD DF_PJL_COPY_INDEX = 1u << 17;
inline constexpr DWORD DF_UNKNOWN_SIGNATURE = 1u << 18;
inline constexpr DWORD DF_LONG_PAPER = 1u << 19;
inline constexpr DWORD DF_JBIG_OPTIONS = 1u << 24;           // "QN5 Chip": JBIG options, compression
inline constexpr DWORD DF_HALFTONE_FAMILY2 = 1u << 25;       // "QN5 A3": second halftone family
inline constexpr DWORD DF_GDI = 1u << 27;
inline constexpr DWORD DF_XL = 1u << 28;                     // page-description personalities:
inline constexpr DWORD DF_PS = 1u << 29;                     //   OEM records, prepared watermarks
inline constexpr DWORD DF_FAX = 1u << 30;

// The labelled bits in the order the dump shows them (bit 0 has no label).
struct DriverFeatureBit {
  DWORD bit;
  const char16_t* label;
};
inline constexpr DriverFeatureBit DRIVER_FEATURE_BITS[] = {
    {DF_BORDER_FILTER, u"Border filter"},
    {DF_PAY_PRINT, u"Support Mirel ATM"},
    {DF_TWIN_COLOR, u"Twin color support"},
    {DF_BOOKLET, u"Booklet mode"},
    {DF_BOOKLET_NO_REDUCTION, u"Booklet no reduction"},
    {DF_JOB_BUILD, u"Support job build"},
    {DF_CUSTOM_UNIT_INCH, u"Custom paper unit Inch"},
    {DF_DEFAULT_WM_ITEMS, u"create monotype wm item"},
    {DF_CHANGE_PAPER_SIZE, u"Change paper size (A3)"},
    {DF_SORTING, u"Suport sorting"},
    {DF_PJL_COPY_INDEX, u"PJL add copy index"},
    {DF_UNKNOWN_SIGNATURE, u"give unknow signature"},
    {DF_LONG_PAPER, u"Lorvak long paper"},
    {DF_JBIG_OPTIONS, u"QN5 Chip"},
    {DF_HALFTONE_FAMILY2, u"QN5 A3"},
    {DF_GDI, u"GDI"},
    {DF_XL, u"XL"},
    {DF_PS, u"PS"},
    {DF_FAX, u"FAX"},
};
