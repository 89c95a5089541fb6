// The settings records of the printer's PCL XL and PostScript personalities
// (feature bits 28 and 29): the spooler hands the sheets the personality
// driver's own record, and the pages work on a DriverDevmode converted from
// it and back.
#pragma once

#include "uidata.h"

// Offsets of the personality record's private fields that the conversion
// reads or writes, from the start of the record.
namespace oem {
inline constexpr size_t kWatermarkClear = 364;
inline constexpr size_t kRotate = 384;
inline constexpr size_t kCollate = 386;
inline constexpr size_t kScale = 388;
inline constexpr size_t kScaleTarget = 390;  // target paper (fit) or zoom (ratio)
inline constexpr size_t kTargetLength = 392;
inline constexpr size_t kTargetWidth = 394;
inline constexpr size_t kBooklet = 396;
inline constexpr size_t kNupBorder = 398;
inline constexpr size_t kNup = 400;
inline constexpr size_t kWMType = 412;
inline constexpr size_t kWMPositionX = 416;
inline constexpr size_t kWMPositionY = 420;
inline constexpr size_t kWMPages = 424;
inline constexpr size_t kWMResolution = 426;
inline constexpr size_t kWMFileName = 428;  // 64 characters, then the face (32)
inline constexpr size_t kWMFileNameEnd = 620;
inline constexpr size_t kWMWidth = 620;
inline constexpr size_t kWMLength = 624;
inline constexpr size_t kWMColor = 628;
inline constexpr size_t kWMBold = 632;
inline constexpr size_t kWMItalic = 634;
inline constexpr size_t kWMPlacement = 636;
inline constexpr size_t kMediaTypeIndex = 1724;
inline constexpr size_t kBlackText = 1802;
inline constexpr size_t kNumColors = 1804;
inline constexpr size_t kLayout = 1808;  // N-up or booklet layout
inline constexpr size_t kReverseOrder = 1810;
inline constexpr size_t kBrightness = 1816;
inline constexpr size_t kNupClear = 1946;
inline constexpr size_t kScalePaper = 1972;
inline constexpr size_t kPaperPelsX = 1974;
inline constexpr size_t kPaperPelsY = 1978;
inline constexpr size_t kPageCollate = 1988;
inline constexpr size_t kNupMark = 1998;
inline constexpr size_t kWMScaleX = 3407;
inline constexpr size_t kWMScaleY = 3411;
inline constexpr size_t kTonerSaving = 3881;
inline constexpr size_t kNegative = 3885;
inline constexpr size_t kDensity = 3889;
inline constexpr size_t kWmName = 3893;    // 64 characters
inline constexpr size_t kWmString = 4021;  // 260 characters
inline constexpr size_t kWMBGEnable = 4541;
inline constexpr size_t kWMDensity = 4545;
inline constexpr size_t kDuplex = 4549;
inline constexpr size_t kDuplexEnable = 4551;
inline constexpr size_t kDummyPaperScale = 4553;
inline constexpr size_t kSecuryEnable = 4555;
inline constexpr size_t kSecuryMode = 4557;
inline constexpr size_t kAccountingEnable = 4559;
inline constexpr size_t kActName = 4560;     // 29 characters
inline constexpr size_t kActPWD = 4618;      // 29 characters
inline constexpr size_t kStorageID = 4676;   // 34 characters
inline constexpr size_t kStoragePWD = 4744;  // 17 characters
inline constexpr size_t kDeleteAfterPrint = 4778;
inline constexpr size_t kPJLTimeOut = 4782;
inline constexpr size_t kVersion = 4784;  // 50 characters
}  // namespace oem

// The smallest personality record the conversion works on: every field it
// touches lies inside; a shorter record is refused.
inline constexpr size_t OEM_DEVMODE_SIZE = oem::kVersion + 2 * 50;

// Whether the record states (dmSize + dmDriverExtra) at least OEM_DEVMODE_SIZE.
BOOL OEM_IsComplete(const DEVMODEW* record);
// The personality record into the working settings (the public part merged
// before); a time-out of 0 in the record is set to 300 there. FALSE, and
// nothing changed, for a record too short or a sheet of neither personality.
BOOL MT2TVX(DEVMODEW* oemRecord, DriverDevmode* work, const UIDATA* record);
// The working settings into the personality record (whose public part has
// been merged from them). ScaleToPage may become 9 for a dummy paper. FALSE,
// and nothing changed, as above.
BOOL TVX2MT(DriverDevmode* work, DEVMODEW* oemRecord, const UIDATA* record);
