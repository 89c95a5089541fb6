// Shared by the pipeline's image files only (band_proc.cpp, nup.cpp,
// page_image.cpp): the grey test, a record's image replaced, and the debug
// dump of a step.
#pragma once

#include <render/pipeline.h>

// Whether the record's image is grey (8 or 24 bits per pixel).
inline bool Band_IsGrey(const PAGEJOB* job) {
  DWORD bpp = PDEV_BitsPerPixel(job->epType);
  return bpp == 8 || bpp == 24;
}
// Replaces the record's image (the old one is freed unless it is the same
// buffer) and its size.
void Band_SetImage(PAGEJOB* job, BYTE* data, DWORD width, DWORD height, DWORD lineBytes);
// With SaveBmp at level or above: the trace line and the page as a BMP.
void Band_DumpIf(PAGEJOB* job, DWORD level, LPCWSTR name, LPCWSTR what);
