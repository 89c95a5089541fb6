// Helpers of the engine tests: bitmaps made and freed by scope, pixel
// access by value, and comparison with golden PNG pictures.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <plat/engine.h>
#include <win/winddi.h>

namespace enginetest {

// An engine bitmap, locked for its lifetime.
class Bitmap {
 public:
  Bitmap(LONG cx, LONG cy, ULONG format, FLONG flags = BMF_TOPDOWN);
  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  SURFOBJ* so() const { return so_; }
  ULONG Get(LONG x, LONG y) const;
  void Set(LONG x, LONG y, ULONG v);
  void Fill(ULONG v);

 private:
  HBITMAP h_ = nullptr;
  SURFOBJ* so_ = nullptr;
};

// RGB bytes of a PNG file; empty when it cannot be read.
std::vector<unsigned char> ReadPng(const std::string& path, unsigned* width, unsigned* height);

// Compares the surface (pixels through palette; null: the format's
// default) with golden/NAME.png exactly; with QUORLEN_UPDATE_GOLDEN=1 it
// writes the golden file instead. A mismatch dumps the surface into
// QUORLEN_DUMP_DIR when set.
::testing::AssertionResult MatchesGolden(SURFOBJ* so, HPALETTE palette, const std::string& name);

}  // namespace enginetest
