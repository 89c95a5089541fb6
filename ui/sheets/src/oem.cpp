// Conversion between the personality drivers' records and the working
// settings. The personality record is reached by byte offset only: its
// private layout beyond these fields is not ours.
#include <sheets/oem.h>

#include <cstring>
#include <initializer_list>

#include <support/feature.h>
#include <support/trace.h>
#include <support/watermark.h>

namespace {

using namespace oem;

// Carries settings in both directions between a personality driver's device mode and the driver's
// own working one: MT2TVX reads the record into the working settings and TVX2MT writes them back.
// Both refuse a record too short for the offsets used, and both choose between XL and PS codes by
// the driver's feature flags. Small tables translate trays, papers, borders and layouts, and a
// code without a translation mostly leaves the former value in place. Order matters within both
// functions, since booklet settings come last and replace earlier ones. The fields are copied with
// memcpy because an offset need not be aligned.
SHORT Get16(const BYTE* p, size_t at) {
  SHORT v;
  std::memcpy(&v, p + at, 2);
  return v;
}
LONG Get32(const BYTE* p, size_t at) {
  LONG v;
  std::memcpy(&v, p + at, 4);
  return v;
}
// Keeps the low 16 bits of the value.
void Put16(BYTE* p, size_t at, LONG v) {
  auto s = static_cast<SHORT>(v);
  std::memcpy(p + at, &s, 2);
}
void Put32(BYTE* p, size_t at, LONG v) { std::memcpy(p + at, &v, 4); }

// A text field of the personality record (chars, NUL included) into a
// private text and back; both sides are cut to what the smaller holds.
template <size_t N>
void TextIn(const BYTE* p, size_t at, size_t chars, DmText<N>& out) {
  WCHAR text[N] = {};
  for (size_t i = 0; i + 1 < N && i + 1 < chars; ++i) {
    std::memcpy(&text[i], p + at + 2 * i, 2);
    if (!text[i]) break;
  }
  DM_SetText(out, text);
}
template <size_t N>
void TextOut(const DmText<N>& in, BYTE* p, size_t at, size_t chars) {
  // The whole field is cleared first, so nothing of a longer former text remains and the closing
  // NUL is already there.
  std::memset(p + at, 0, 2 * chars);
  size_t n = DM_TextLength(in);
  if (n > chars - 1) n = chars - 1;
  std::memcpy(p + at, in.bytes, 2 * n);
}
void WideOut(LPCWSTR text, BYTE* p, size_t at, size_t chars) {
  std::memset(p + at, 0, 2 * chars);
  for (size_t i = 0; text && text[i] && i + 1 < chars; ++i) std::memcpy(p + at + 2 * i, &text[i], 2);
}

bool IsPS(const UIDATA* r) { return (r->DriverFeature & DF_PS) != 0; }

// One paper source under its code in the working settings and in the two kinds of personality
// record.
struct Tray {
  SHORT driver, xl, ps;
};
// Source 7 is 257 for XL and 265 for PS. The number 257 is also a driver code here, so a
// translation must compare the untranslated value and store the result elsewhere.
constexpr Tray kTrays[] = {{7, 257, 265}, {4, 258, 259}, {14, 260, 256}, {257, 261, 257}, {258, 263, 260},
                           {259, 264, 261}};
struct Paper {
  SHORT driver, xl, ps;
};
constexpr Paper kPapers[] = {{518, 541, 630}, {520, 542, 631}};

constexpr SHORT kManualTray = 4;
constexpr DWORD kDummyPaper = 0x10000;
constexpr SHORT kDummyScaleTarget = 9;
constexpr SHORT kLandscape = 2;

// A missing or disabled paper has no attributes, so it does not count as a dummy paper.
DWORD PaperAttributes(const UIDATA* r, SHORT code) {
  for (int i = 0; i < MAX_PAPER_LIST && r->PaperList[i].PaperCode != 0; ++i) {
    if (r->PaperList[i].PaperCode == code && r->PaperList[i].status == 1) return r->PaperList[i].attrib;
  }
  return 0;
}
// The paper-list entry that fit-to finds for a code (entry 1 without one).
const PaperEntry& TargetPaper(const UIDATA* r, SHORT code) {
  return r->PaperList[Lib_LocatePaperFormatIdx(r->PaperList, code)];
}

bool OneOf(LONG v, std::initializer_list<LONG> set) {
  for (LONG s : set) {
    if (v == s) return true;
  }
  return false;
}
// A value out of range leaves the field as it was.
template <typename T>
void SetIfIn(T& field, LONG v, LONG low, LONG high) {
  if (v >= low && v <= high) field = static_cast<T>(v);
}

void WatermarkOut(const DriverDevmode& w, BYTE* o, const UIDATA* r) {
  // Everything is cleared before the lookup, so the early returns below leave a record without a
  // watermark and not one with remains of the last.
  for (size_t at : {kWatermarkClear, kWMType, kWMColor, kWMWidth, kWMLength, kWMPositionX, kWMPositionY}) {
    Put32(o, at, 0);
  }
  for (size_t at : {kWMPages, kWMBold, kWMItalic, kWMPlacement}) Put16(o, at, 0);
  std::memset(o + kWMFileName, 0, kWMFileNameEnd - kWMFileName);
  WCHAR name[WM_NAME_CHARS], text[WM_STRING_CHARS];
  DM_GetText(w.pdm.wmName, name, WM_NAME_CHARS);
  DM_GetText(w.pdm.wmString, text, WM_STRING_CHARS);
  if (!name[0] || !text[0]) return;
  bool image = w.pdm.WMBGEnable == 1;
  TyWM wm;
  if (!WM_ReadWMFromName(name, text, image ? WM_KIND_IMAGE : WM_KIND_TEXT, &wm, r->szDevName,
                         w.dm.dmYResolution, r->DriverFeature, r->Programs.wmAppName, r->wmIniFile)) {
    Dbg_Trace(u"TVX2MT", u"watermark not in the store");
    return;
  }
  // 2 stands for the first page alone, as in the preview; MT2TVX turns it back.
  if (w.pdm.WMBGApply == 2) Put16(o, kWMPages, 1);
  constexpr size_t kFileChars = 64;  // the face follows 128 bytes on
  if (image) {
    // Indexed by wPosition: position 0 becomes code 6, and position 4 becomes 0. A position beyond
    // the table also gives 0.
    static constexpr WORD kPositionCodes[9] = {6, 2, 7, 5, 0, 3, 8, 4, 9};
    Put32(o, kWMType, 6);
    WideOut(wm.szString, o, kWMFileName, kFileChars);
    LONG scale = 100;
    if (wm.wResize == 1) {
      Put16(o, kWMPlacement, 1);  // GS_WMPLACEMENT_TILED
    } else if (wm.wResize == 2) {
      Put16(o, kWMPlacement, 10);  // GS_WMPLACEMENT_SCALETOPAGE
      scale = 0;
    } else {
      Put16(o, kWMPlacement, wm.wPosition < 9 ? kPositionCodes[wm.wPosition] : 0);
    }
    Put32(o, kWMScaleX, scale);
    Put32(o, kWMScaleY, scale);
  } else {
    Put32(o, kWMType, 36);
    // Makes a grey with three equal bytes, darker as the density grows: density 30 leaves 70, or
    // 0x46, and gives 0x464646.
    Put32(o, kWMColor, static_cast<LONG>(static_cast<BYTE>(100 - wm.wDensity) * 0x010101u));
    Put16(o, kWMBold, (wm.wStyle & 1) ? 1 : 0);
    Put16(o, kWMItalic, (wm.wStyle & 2) ? 1 : 0);
    Put16(o, kWMPlacement, wm.wPlacement == 1 ? 1 : 0);  // tiled, else GS_WMPLACEMENT_CENTER
    WideOut(wm.tcFileName, o, kWMFileName, kFileChars);
  }
  Put32(o, kWMDensity, wm.wDensity);
  Put32(o, kWMWidth, static_cast<LONG>(wm.ulWMWidth));
  Put32(o, kWMLength, static_cast<LONG>(wm.ulWMLength));
}

}  // namespace

// Must hold before a field is reached by offset: the public part and the private bytes behind it
// have to cover OEM_DEVMODE_SIZE together.
BOOL OEM_IsComplete(const DEVMODEW* record) {
  return record && static_cast<size_t>(record->dmSize) + record->dmDriverExtra >= OEM_DEVMODE_SIZE;
}

// Fields whose codes are not recognised keep what the working settings held before the call. The
// record is mostly read, but a timeout of 0 in it is replaced.
BOOL MT2TVX(DEVMODEW* oemRecord, DriverDevmode* work, const UIDATA* r) {
  if (!OEM_IsComplete(oemRecord) || !work || !r || !(r->DriverFeature & (DF_XL | DF_PS))) return FALSE;
  auto* o = reinterpret_cast<BYTE*>(oemRecord);
  DriverDevmode& w = *work;
  const bool ps = IsPS(r);
  w.pdm.QualityMode = 0;
  // Sets the flag but does not clear it when the record has no rotation.
  if (Get16(o, kRotate)) w.pdm.OemRotate = 1;

  for (const Tray& t : kTrays) {
    // Compares the record's code, which the loop does not change, so a translated source cannot
    // match a later row.
    if (oemRecord->dmDefaultSource == (ps ? t.ps : t.xl)) w.dm.dmDefaultSource = t.driver;
  }
  SHORT reverse = Get16(o, kReverseOrder);
  if (w.dm.dmDefaultSource == kManualTray) {
    w.pdm.Duplex = DMDUP_MANUAL;
    // The counterparts of the four codes that TVX2MT writes for manual duplex; with this tray
    // another value leaves the order unchanged.
    if (reverse == 48 || reverse == 56) w.pdm.ReverseOrder = 1;
    if (reverse == 272 || reverse == 304) w.pdm.ReverseOrder = 0;
  } else {
    w.pdm.ReverseOrder = reverse != 0;
  }
  for (const Paper& p : kPapers) {
    if (oemRecord->dmPaperSize == (ps ? p.ps : p.xl)) w.dm.dmPaperSize = p.driver;
  }

  SHORT scale = Get16(o, kScale), target = Get16(o, kScaleTarget);
  bool centre;
  // These scale codes mean fitting to a page, with the target field holding a paper code; 1 is
  // also centred. A dummy paper is written with the same codes, so its flag is checked to keep it
  // out of this branch.
  if (OneOf(scale, {1, 33, 129}) && Get16(o, kDummyPaperScale) == 0) {
    w.pdm.ScaleOption = 1;
    w.pdm.ScaleToPage = TargetPaper(r, target).PaperCode;
    centre = scale == 1;
  } else {
    w.pdm.ScaleOption = 2;
    w.pdm.ScaleToPage = (PaperAttributes(r, w.dm.dmPaperSize) & kDummyPaper) ? kDummyScaleTarget
                                                                              : TargetPaper(r, target).PaperCode;
    // Here the target field holds a percentage, and 0 counts as 100.
    w.pdm.ScaleRatio = target ? target : 100;
    centre = scale == 66;
  }
  w.pdm.CenterImage = centre;

  LONG nup = Get32(o, kNup);
  if (OneOf(nup, {1, 2, 4, 6, 9, 16})) w.pdm.NUP = static_cast<DWORD>(nup);
  SHORT layout = Get16(o, kLayout);
  if (nup > 1) {
    // The record's 0, 1 and 4 become 0, 1 and 2: none, solid and dotted in the preview.
    switch (Get16(o, kNupBorder)) {
      case 0: w.pdm.NUPBorder = 0; break;
      case 1: w.pdm.NUPBorder = 1; break;
      case 4: w.pdm.NUPBorder = 2; break;
    }
    if (nup == 2) {
      // Two pages have one direction to tell, so a portrait sheet with layout 1 becomes style 3,
      // and the rest style 1.
      w.pdm.NUPLayoutStyle = (oemRecord->dmOrientation != kLandscape && layout == 1) ? 3 : 1;
    } else {
      switch (layout) {
        case 0: w.pdm.NUPLayoutStyle = 1; break;
        case 2: w.pdm.NUPLayoutStyle = 3; break;
        case 16: w.pdm.NUPLayoutStyle = 2; break;
        case 18: w.pdm.NUPLayoutStyle = 4; break;
      }
    }
  }

  w.pdm.WMBGApply = Get16(o, kWMPages) == 1 ? 2 : 1;
  w.pdm.TextAsBlack = static_cast<BYTE>(Get16(o, kBlackText));
  if (oemRecord->dmCollate == 0 || oemRecord->dmCollate == 1) {
    w.dm.dmCollate = oemRecord->dmCollate;
    w.pdm.Collate = oemRecord->dmCollate;
  }
  SetIfIn(w.pdm.TonerSaving, Get32(o, kTonerSaving), 0, 1);
  SetIfIn(w.pdm.Negative, Get32(o, kNegative), 0, 1);
  SetIfIn(w.pdm.Density, Get32(o, kDensity), 1, 7);
  TextIn(o, kWmName, 64, w.pdm.wmName);
  TextIn(o, kWmString, 260, w.pdm.wmString);
  SetIfIn(w.pdm.WMBGEnable, Get32(o, kWMBGEnable), 0, 1);

  w.pdm.Duplex = oemRecord->dmDuplex == DMDUP_HORIZONTAL ? DMDUP_DUPLEX_CALENDER : DMDUP_DUPLEX_BOOKLET;
  SetIfIn(w.pdm.DuplexEnable, Get16(o, kDuplexEnable), 0, 1);
  // A two-sided value in the public field switches duplex on even if the private flag says off.
  if (oemRecord->dmDuplex == DMDUP_VERTICAL || oemRecord->dmDuplex == DMDUP_HORIZONTAL) w.pdm.DuplexEnable = 1;
  SetIfIn(w.pdm.DummyPaperScale, Get16(o, kDummyPaperScale), 0, 1);
  SetIfIn(w.pdm.SecuryEnable, Get16(o, kSecuryEnable), 0, 1);
  SetIfIn(w.pdm.SecuryMode, Get16(o, kSecuryMode), 1, 2);

  TextIn(o, kStorageID, 34, w.pdm.StorageID);
  TextIn(o, kStoragePWD, 17, w.pdm.StoragePWD);
  w.pdm.DeleteAfterPrint = Get32(o, kDeleteAfterPrint);
  w.pdm.AccountingEnable = o[kAccountingEnable];
  TextIn(o, kActName, 29, w.pdm.ActName);
  TextIn(o, kActPWD, 29, w.pdm.ActPWD);

  WORD timeout;
  std::memcpy(&timeout, o + kPJLTimeOut, 2);
  // Zero means not set: the record receives 300 and the working value stays. Other values are
  // brought into 60 to 1800, so 30 becomes 60.
  if (timeout == 0) {
    Put16(o, kPJLTimeOut, 300);
  } else {
    w.pdm.PJLTimeOut = timeout < 60 ? 60 : timeout > 1800 ? 1800 : timeout;
  }

  SHORT booklet = Get16(o, kBooklet);
  // Comes after the duplex fields, because a booklet replaces the kind just derived from dmDuplex.
  if (booklet) {
    w.pdm.DuplexEnable = 1;
    w.pdm.Duplex = DMDUP_DUPLEX_WITH_BOOKLET;
    w.pdm.BookletDivideMode = booklet == 100;
    w.pdm.BookletLayout = layout != 0;
  }
  w.pdm.PDMVersion = PDM_VERSION_OEM;
  return TRUE;
}

// Writes the record from the working settings. The working settings are touched as well: a dummy
// paper at custom scale has its ScaleToPage replaced.
BOOL TVX2MT(DriverDevmode* work, DEVMODEW* oemRecord, const UIDATA* r) {
  if (!OEM_IsComplete(oemRecord) || !work || !r || !(r->DriverFeature & (DF_XL | DF_PS))) return FALSE;
  auto* o = reinterpret_cast<BYTE*>(oemRecord);
  DriverDevmode& w = *work;
  const bool ps = IsPS(r);
  const SHORT paper = w.dm.dmPaperSize;

  Put16(o, kWMResolution, w.dm.dmYResolution);
  // Cleared first and then set when it applies; fit below reads the flag back from the record.
  Put16(o, kDummyPaperScale, 0);
  if ((PaperAttributes(r, paper) & kDummyPaper) && w.pdm.ScaleOption == 2) {
    Put16(o, kDummyPaperScale, 1);
    w.pdm.ScaleToPage = kDummyScaleTarget;
    Dbg_Trace(u"TVX2MT", u"Dummy paper!");
  }
  const bool fit = w.pdm.ScaleOption == 1 || Get16(o, kDummyPaperScale) == 1;

  Put16(o, kPageCollate, w.dm.dmCollate ? 4 : 0);
  // With the storage function on, the public collate field is switched off; kPageCollate above
  // still tells whether collation was chosen.
  if (w.pdm.SecuryEnable) oemRecord->dmCollate = 0;
  Put16(o, kNumColors, 0);
  for (const Paper& p : kPapers) {
    if (oemRecord->dmPaperSize == p.driver) oemRecord->dmPaperSize = ps ? p.ps : p.xl;
  }
  bool landscape = w.dm.dmOrientation == kLandscape;
  // Two pages on a sheet are turned when the sheet is portrait. Otherwise landscape is turned,
  // except on papers 9 and 1.
  LONG rotate = w.pdm.NUP == 2 ? !landscape : (paper != 9 && paper != 1 && landscape);
  Put16(o, kRotate, rotate);

  WatermarkOut(w, o, r);

  // Must follow the translation loop, as it takes the paper code already translated.
  Put16(o, kScalePaper, oemRecord->dmPaperSize);
  Put16(o, kScaleTarget, 100);
  LONG mediaIndex = 0;
  for (int i = 0; i < MAX_MEDIA_LIST && r->MediaList[i].Code != 0; ++i) {
    if (static_cast<DWORD>(r->MediaList[i].Code) == w.dm.dmMediaType) {
      // Counted from 1, so 0 says that the media type is not in the list.
      mediaIndex = i + 1;
      break;
    }
  }
  Put16(o, kMediaTypeIndex, mediaIndex);

  if (fit) {
    Put16(o, kScale, w.pdm.CenterImage ? 1 : 33);  // SCALE_FIT_TO_PAGE
    Put16(o, kScaleTarget, w.pdm.ScaleToPage);
    Put16(o, kScalePaper, 0);
    Put32(o, kPaperPelsX, 0);
    Put32(o, kPaperPelsY, 0);
    const PaperEntry& target = TargetPaper(r, w.pdm.ScaleToPage);
    // From 0.01 mm to 0.1 mm: 21000 becomes 2100.
    Put16(o, kTargetWidth, target.PaperWidth / 10);
    Put16(o, kTargetLength, target.PaperLength / 10);
  } else {  // SCALE_CUSTOM
    Put16(o, kScaleTarget, w.pdm.ScaleRatio);
    // Centring is written for ratios up to 100; an enlarged page gets the plain code 2.
    Put16(o, kScale, (w.pdm.CenterImage && w.pdm.ScaleRatio <= 100) ? 66 : 2);
    const PaperEntry& sheet = TargetPaper(r, paper);
    // Converts 0.01 mm to dots, with 2540 units to the inch: 21000 at 600 dots per inch gives
    // 4960.
    Put32(o, kPaperPelsX, static_cast<SHORT>(sheet.PaperWidth * w.dm.dmYResolution / 2540));
    Put32(o, kPaperPelsY, static_cast<SHORT>(sheet.PaperLength * w.dm.dmYResolution / 2540));
    Put16(o, kTargetWidth, 0);
    Put16(o, kTargetLength, 0);
  }

  Put16(o, kNupBorder, 0);
  Put32(o, kNup, static_cast<LONG>(w.pdm.NUP));
  // For a single page the other fields of this group are left as they are, apart from the border
  // cleared above.
  if (w.pdm.NUP > 1) {
    Put16(o, kNupClear, 0);
    Put16(o, kBooklet, 0);
    Put16(o, kNupMark, 72);
    static constexpr SHORT kBorders[3] = {0, 1, 4};
    if (w.pdm.NUPBorder < 3) Put16(o, kNupBorder, kBorders[w.pdm.NUPBorder]);
    LONG style = w.pdm.NUPLayoutStyle;
    if (w.pdm.NUP == 2) {
      Put16(o, kLayout, (!landscape && (style == 3 || style == 4)) ? 1 : 0);
    } else {
      // The reverse of the switch in MT2TVX: style 3 is written as 2 and read back as 3.
      static constexpr SHORT kLayouts[4] = {0, 16, 2, 18};
      if (style >= 1 && style <= 4) Put16(o, kLayout, kLayouts[style - 1]);
    }
  }

  static constexpr SHORT kPsBrightness[7] = {5, 3, 0, -3, -6, -9, -12};
  if (w.pdm.Density >= 1 && w.pdm.Density <= 7) {
    // Density 3 gives 0 for PS and 10 for XL, density 5 gives -6 and -10.
    Put16(o, kBrightness, ps ? kPsBrightness[w.pdm.Density - 1] : (4 - w.pdm.Density) * 10);
  }

  Put16(o, kBlackText, w.pdm.TextAsBlack);
  Put32(o, kTonerSaving, static_cast<LONG>(w.pdm.TonerSaving));
  Put32(o, kNegative, static_cast<LONG>(w.pdm.Negative));
  Put32(o, kDensity, w.pdm.Density);
  TextOut(w.pdm.wmName, o, kWmName, 64);
  TextOut(w.pdm.wmString, o, kWmString, 260);
  Put32(o, kWMBGEnable, static_cast<LONG>(w.pdm.WMBGEnable));
  Put16(o, kDuplex, w.pdm.Duplex);
  Put16(o, kDuplexEnable, w.pdm.DuplexEnable);

  // A booklet matches none of the three branches, so dmDuplex then keeps the value the record came
  // with.
  if (!w.pdm.DuplexEnable) {
    oemRecord->dmDuplex = DMDUP_SIMPLEX;
  } else if (w.pdm.Duplex == DMDUP_MANUAL || w.pdm.Duplex == DMDUP_DUPLEX_CALENDER) {
    oemRecord->dmDuplex = DMDUP_HORIZONTAL;
  } else if (w.pdm.Duplex == DMDUP_DUPLEX_BOOKLET) {
    oemRecord->dmDuplex = DMDUP_VERTICAL;
  }
  for (const Tray& t : kTrays) {
    if (w.dm.dmDefaultSource == t.driver) oemRecord->dmDefaultSource = ps ? t.ps : t.xl;
  }
  const bool manualTray = w.dm.dmDefaultSource == kManualTray;
  if (w.pdm.Duplex == DMDUP_MANUAL) {
    // Manual duplex has its own codes, which also tell the tray: reversed is 48 from the manual
    // tray and 56 from another, not reversed 304 and 272.
    Put16(o, kReverseOrder, w.pdm.ReverseOrder == 1 ? (manualTray ? 48 : 56) : (manualTray ? 304 : 272));
  } else {
    Put16(o, kReverseOrder, w.pdm.ReverseOrder ? 1 : 0);
  }

  Put16(o, kSecuryEnable, w.pdm.SecuryEnable);
  Put16(o, kSecuryMode, w.pdm.SecuryMode);
  TextOut(w.pdm.StorageID, o, kStorageID, 34);
  TextOut(w.pdm.StoragePWD, o, kStoragePWD, 17);
  Put32(o, kDeleteAfterPrint, w.pdm.DeleteAfterPrint);
  o[kAccountingEnable] = w.pdm.AccountingEnable;
  TextOut(w.pdm.ActName, o, kActName, 29);
  TextOut(w.pdm.ActPWD, o, kActPWD, 29);
  // A timeout out of range leaves the record's value standing.
  if (w.pdm.PJLTimeOut >= 60 && w.pdm.PJLTimeOut <= 1800) Put16(o, kPJLTimeOut, w.pdm.PJLTimeOut);

  // Has to stay behind the part for several pages per sheet, which clears kBooklet and writes
  // kLayout too.
  if (w.pdm.DuplexEnable && w.pdm.Duplex == DMDUP_DUPLEX_WITH_BOOKLET) {
    Put16(o, kCollate, 1);
    // Without the divide mode the value is four pages for each sheet: 5 sheets give 20.
    Put16(o, kBooklet, w.pdm.BookletDivideMode == 1 ? 100 : w.pdm.BookletSheets * 4);
    Put16(o, kLayout, w.pdm.BookletLayout ? 1 : 0);
  } else {
    Put16(o, kCollate, 0);
    Put16(o, kBooklet, 0);
  }
  WideOut(r->szUIVersion, o, kVersion, 50);
  return TRUE;
}
