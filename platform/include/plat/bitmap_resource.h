// A module's pictures by number: PNG files made at build time, loaded by
// LoadBitmapW; and colour bitmaps written back as PNG (owner-drawn controls
// shown without a display).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <win/wingdi_draw.h>

namespace plat {

// Makes each (number, PNG file) a picture of the module, replacing earlier
// ones of the number; the files are read when loaded.
void RegisterBitmaps(HINSTANCE module, const std::vector<std::pair<int, std::string>>& pictures);

// The bitmap's pixels as 0x00RRGGBB words, rows from the top; false for
// what is no bitmap.
bool BitmapPixels(HBITMAP bitmap, int* width, int* height, std::vector<std::uint32_t>* pixels);

// Writes the bitmap as a PNG file (replaced whole); false on failure.
bool SaveBitmapPng(HBITMAP bitmap, const std::string& path);

}  // namespace plat
