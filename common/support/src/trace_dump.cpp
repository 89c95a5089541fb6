// Trace dump of the DriverFeature word, bit by bit.
#include <support/trace.h>

#include <support/feature.h>

// Turns the DriverFeature word into readable text from one table of bits and labels. The lookup
// answers null for a bit outside 0..31, which could not be shifted, or without a table entry.
LPCWSTR MISC_DriverFeatureLabel(int bit) {
  if (bit < 0 || bit > 31) return nullptr;
  for (const auto& l : DRIVER_FEATURE_BITS) {
    if (l.bit == 1u << bit) return l.label;
  }
  return nullptr;
}

void MISC_DisplayDriverFeature(DWORD value) {
  constexpr const char16_t* kRule = u"---------------------------------------------";
  Dbg_Trace(u"MISC_DisplayDriverFeature", kRule);
  Dbg_Trace(u"MISC_DisplayDriverFeature", u"DriverFeature = %x", value);
  for (const auto& b : DRIVER_FEATURE_BITS) {
    // A set bit prints as 1 whatever its place.
    Dbg_Trace(u"MISC_DisplayDriverFeature", u"%s = %d", b.label, (value & b.bit) ? 1 : 0);
  }
  Dbg_Trace(u"MISC_DisplayDriverFeature", kRule);
}
