// The settings record: defaults, the version check, the conversion between
// record sizes and the field-by-field merge of an outside record. Every
// record from outside is untrusted: only values in range are taken, and
// nothing is read or written outside the buffers, whatever sizes it claims.
#include <settings/devmode.h>

#include <algorithm>
#include <vector>

#include <plat/locale.h>
#include <settings/tables.h>
#include <support/trace.h>

namespace {

// The header up to dmFields must be there to read a record's sizes.
constexpr size_t kHeaderBytes = offsetof(DEVMODEW, dmFields);

int g_metric = -1;  // not yet known

// Tenths of a millimetre to hundredths of an inch, in single precision and
// truncated, as every stored record has it.
SHORT ToInch(SHORT tenthsMm) { return static_cast<SHORT>(static_cast<float>(tenthsMm) / 2.54f); }

// Copying byte-wise lets base sit at an odd address. The offset isn't checked, so the caller must
// know the two bytes exist.
WORD ReadWord(const void* base, size_t offset) {
  WORD v;
  std::memcpy(&v, static_cast<const BYTE*>(base) + offset, sizeof v);
  return v;
}

// Copies a text field: cut to N - 1 characters, NUL-terminated, zero-filled.
template <size_t N>
void CopyText(DmText<N>& dst, const DmText<N>& src) {
  // The cap leaves the last character to the memset, which terminates a text that fills the field:
  // with N = 64 at most 63 characters are copied.
  size_t n = std::min(DM_TextLength(src), N - 1);
  std::memset(dst.bytes, 0, sizeof dst.bytes);
  std::memcpy(dst.bytes, src.bytes, n * sizeof(WCHAR));
}

bool In(long v, long lo, long hi) { return v >= lo && v <= hi; }

bool IsTray(SHORT code) {
  for (int i = 0; g_TrayTable[i].Code != 0; ++i) {
    if (g_TrayTable[i].Code == code) return true;
  }
  return false;
}

bool IsEnabledResolution(SHORT res) {
  for (int i = 0; g_ResTable[i].ResId != 0; ++i) {
    if (g_ResTable[i].ResId == res && g_ResTable[i].enabled) return true;
  }
  return false;
}

}  // namespace

int SetDefaultDevMode(DriverDevmode* record, LPCWSTR printerName, BOOL metric) {
  constexpr LPCWSTR kName = u"SetDefaultDevMode";
  Dbg_Trace(kName, u"In, metric = %d", metric);
  if (!record) return 0;
  // Everything not set below relies on being zero, including the terminator of the device name and
  // DuplexEnable.
  std::memset(record, 0, sizeof *record);
  DEVMODEW& dm = record->dm;
  if (printerName) {
    int n = 0;
    while (n < CCHDEVICENAME - 1 && printerName[n]) {
      dm.dmDeviceName[n] = printerName[n];
      ++n;
    }
  }
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmDriverVersion = DM_DRIVER_VERSION;
  dm.dmSize = DM_PUBLIC_SIZE;
  dm.dmDriverExtra = DM_PRIVATE_SIZE;
  dm.dmFields = DM_DEFAULT_FIELDS;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = metric ? DMPAPER_A4 : DMPAPER_LETTER;
  // The index is used without a check, so g_PaperList has to contain both A4 and Letter.
  const PaperEntry& paper = g_PaperList[ValidPaperFormat(dm.dmPaperSize)];
  // The table holds hundredths of a millimetre and the record tenths: 21000 becomes 2100.
  dm.dmPaperWidth = static_cast<SHORT>(paper.PaperWidth / 10);
  dm.dmPaperLength = static_cast<SHORT>(paper.PaperLength / 10);
  dm.dmScale = 100;
  dm.dmCopies = 1;
  dm.dmDefaultSource = DMBIN_AUTO;
  dm.dmPrintQuality = 600;
  dm.dmYResolution = 600;
  dm.dmColor = DMCOLOR_MONOCHROME;
  dm.dmDuplex = DMDUP_SIMPLEX;
  dm.dmTTOption = DMTT_BITMAP;
  dm.dmCollate = DMCOLLATE_FALSE;
  dm.dmNup = 1;
  dm.dmMediaType = 257;
  dm.dmDitherType = 257;

  PrivateDevmode& pdm = record->pdm;
  pdm.dwPrivDATA = PRIVATE_SIGNATURE;
  pdm.WMBGApply = 1;
  pdm.NUP = 1;
  pdm.NUPLayoutStyle = 1;
  pdm.Density = 3;
  pdm.ScaleRatio = 100;
  pdm.ScaleOption = 2;
  pdm.ScaleToPage = dm.dmPaperSize;
  // Names the kind of duplex to use once it is switched on; DuplexEnable is still 0, in step with
  // DMDUP_SIMPLEX above.
  pdm.Duplex = DMDUP_DUPLEX_BOOKLET;
  pdm.Feeding = 1;
  pdm.Collate = dm.dmCollate;
  pdm.Copies = dm.dmCopies;
  pdm.Orientation = dm.dmOrientation;
  pdm.SecuryMode = 1;
  pdm.BookletSheets = 3;
  pdm.PJLTimeOut = 300;
  pdm.DeleteAfterPrint = 1;
  pdm.LastPaperSize = dm.dmPaperSize;
  pdm.BookletDivideMode = 1;
  pdm.TwinColorDiff = 30;
  // Needs the paper size set above. For a width of 2100 the result is 2100 / 2.54 = 826.77, stored
  // as 826.
  pdm.InchPaperWidth = ToInch(dm.dmPaperWidth);
  pdm.InchPaperLength = ToInch(dm.dmPaperLength);
  pdm.ComponentID = 5;
  Dbg_Trace(kName, u"Out");
  return 1;
}

// The platform is asked on the first call; later calls return the cached value until
// ResetMetricCountry clears it.
BOOL IsMetricCountry() {
  if (g_metric < 0) {
    // Letter-sized paper means the U.S. system; unknown reads as not metric.
    g_metric = plat::UserMeasureSystem() == plat::kMeasureMetric ? 1 : 0;
    Dbg_Trace(u"IsMetricCountry", u"metric = %d", g_metric);
  }
  return g_metric;
}

void ResetMetricCountry() { g_metric = -1; }

// Gives an index into g_PaperList: 0 is a hit on the first entry and -1 a miss, so callers compare
// with >= 0. Code 0 ends the table and is never found.
int ValidPaperFormat(SHORT code) {
  for (int i = 0; g_PaperList[i].PaperCode != 0; ++i) {
    if (g_PaperList[i].PaperCode == code) return i;
  }
  return -1;
}

// A known public size outweighs the stated version: 220 bytes give 0x0401 even if dmSpecVersion is
// 0. The result is 0, which ConvertDevmodeN refuses, only for a null record or an unknown size
// with dmSpecVersion 0.
WORD MyCheckDevmodeVersion(const DEVMODEW* record) {
  if (!record) return 0;
  switch (record->dmSize) {
    case 188: return 0x0320;
    case 212: return 0x0400;
    case 220: return 0x0401;
    default: return record->dmSpecVersion;
  }
}

// The out record is input too: its dmSize, dmDriverExtra and dmDriverVersion must be filled in
// beforehand, as they set the shape the data is fitted to. Returns the number of bytes copied, or
// -1 with out unchanged. Bytes that in can't supply keep what they held.
int ConvertDevmodeN(const DEVMODEW* in, size_t cbIn, DEVMODEW* out, size_t cbOut) {
  constexpr LPCWSTR kName = u"ConvertDevmode";
  if (!in || !out) {
    Dbg_TraceError(kName, u"pdmIn or pdmOut is NULL");
    return -1;
  }
  // Has to come before the version check, which already reads dmSize and dmSpecVersion.
  if (cbIn < kHeaderBytes || cbOut < kHeaderBytes) {
    Dbg_TraceError(kName, u"record shorter than its header, in = %d, out = %d",
                   static_cast<int>(cbIn), static_cast<int>(cbOut));
    return -1;
  }
  if (!MyCheckDevmodeVersion(in) || !MyCheckDevmodeVersion(out)) {
    Dbg_TraceError(kName, u"MyCheckDevmodeVersion fail");
    return -1;
  }
  // The header values are saved now because the copy below overwrites the header of out, and may
  // overwrite that of in if the buffers overlap.
  WORD outVersion = MyCheckDevmodeVersion(out);
  WORD outDriverVersion = out->dmDriverVersion;
  WORD outSize = out->dmSize;
  WORD outExtra = out->dmDriverExtra;
  WORD inSize = in->dmSize;
  WORD inExtra = in->dmDriverExtra;

  // The smallest of the four wins. From 188 public bytes into 220, 188 are copied and the last 32
  // of out stay.
  size_t pub = std::min({static_cast<size_t>(inSize), static_cast<size_t>(outSize), cbIn, cbOut});
  std::memmove(out, in, pub);
  out->dmDriverVersion = outDriverVersion;
  out->dmSize = outSize;
  out->dmDriverExtra = outExtra;
  out->dmSpecVersion = outVersion;

  size_t priv = std::min(inExtra, outExtra);
  // The test comes before the subtraction because size_t would wrap: a dmSize of 300 in a 220-byte
  // buffer has to leave 0 private bytes, not a huge number.
  priv = std::min(priv, inSize <= cbIn ? cbIn - inSize : 0);
  priv = std::min(priv, outSize <= cbOut ? cbOut - outSize : 0);
  // Each private part starts right after its own record's public part. From 220 + 1081 into 188 +
  // 32, 32 bytes move from offset 220 to offset 188, and the function returns 188 + 32 = 220.
  std::memmove(reinterpret_cast<BYTE*>(out) + outSize, reinterpret_cast<const BYTE*>(in) + inSize,
               priv);
  Dbg_Trace(kName, u"Out, public = %d, private = %d", static_cast<int>(pub), static_cast<int>(priv));
  return static_cast<int>(pub + priv);
}

// Takes the sizes from the records themselves, so both buffers must really be as long as their
// headers claim. Null is passed on before a header is read and ends in -1.
int ConvertDevmode(const DEVMODEW* in, DEVMODEW* out) {
  if (!in || !out) return ConvertDevmodeN(in, 0, out, 0);
  return ConvertDevmodeN(in, static_cast<size_t>(in->dmSize) + in->dmDriverExtra, out,
                         static_cast<size_t>(out->dmSize) + out->dmDriverExtra);
}

// A refused value mostly leaves the one out already had, and dmFields of out gains bits but loses
// none.
void ValidateSetDM(DEVMODEW* out, const DEVMODEW* in) {
  constexpr LPCWSTR kName = u"ValidateSetDM";
  if (!out || !in) return;
  const DWORD fields = in->dmFields;
  Dbg_Trace(kName, u"In, dmFields = %x", fields);

  if (fields & DM_DEFAULTSOURCE) {
    out->dmDefaultSource = IsTray(in->dmDefaultSource) ? in->dmDefaultSource : DMBIN_AUTO;
    out->dmFields |= DM_DEFAULTSOURCE;
  }
  if ((fields & DM_ORIENTATION) && In(in->dmOrientation, 1, 2)) {
    out->dmOrientation = in->dmOrientation;
    out->dmFields |= DM_ORIENTATION;
  }
  // The paper counts whether or not the caller marked it.
  if (in->dmPaperSize == DMPAPER_USER) {
    out->dmPaperSize = DMPAPER_USER;
    out->dmPaperLength = in->dmPaperLength;
    out->dmPaperWidth = in->dmPaperWidth;
    out->dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
    out->dmFormName[0] = 0;
  } else if (int i = ValidPaperFormat(in->dmPaperSize); i >= 0) {
    out->dmPaperSize = in->dmPaperSize;
    out->dmFields |= DM_PAPERSIZE;
    // The size follows from the code; width and length in the input are ignored for a listed
    // paper, so the two can't disagree.
    out->dmPaperWidth = static_cast<SHORT>(g_PaperList[i].PaperWidth / 10);
    out->dmPaperLength = static_cast<SHORT>(g_PaperList[i].PaperLength / 10);
  }
  if (In(in->dmScale, 25, 400)) out->dmScale = in->dmScale;
  if (fields & DM_COPIES) {
    if (In(in->dmCopies, 1, 999)) out->dmCopies = in->dmCopies;
    out->dmFields |= DM_COPIES;
  }
  if (fields & DM_PRINTQUALITY) {
    if (IsEnabledResolution(in->dmPrintQuality)) {
      out->dmPrintQuality = in->dmPrintQuality;
      out->dmYResolution = in->dmPrintQuality;
    }
    out->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
  }
  out->dmFields |= DM_COLOR;
  out->dmColor = DMCOLOR_MONOCHROME;
  if ((fields & DM_TTOPTION) && in->dmTTOption == DMTT_BITMAP) {
    out->dmTTOption = in->dmTTOption;
    out->dmFields |= DM_TTOPTION;
  }
  if ((fields & DM_COLLATE) && In(in->dmCollate, 0, 1)) {
    out->dmCollate = in->dmCollate;
    out->dmFields |= DM_COLLATE;
  }
  if (fields & DM_MEDIATYPE) {
    out->dmMediaType = in->dmMediaType;
    out->dmFields |= DM_MEDIATYPE;
  }
  // After this step 1 means off, 2 or 3 on, and 0 that a marked value was out of range, which
  // ValidateSetDevModeN then resolves from DuplexEnable.
  if (fields & DM_DUPLEX) {
    if (In(in->dmDuplex, 1, 3)) {
      out->dmDuplex = in->dmDuplex;
      out->dmFields |= DM_DUPLEX;
    } else {
      // Lets the private part decide; see the duplex reconciliation.
      out->dmDuplex = 0;
    }
  }
  Dbg_Trace(kName, u"Out, dmFields = %x", out->dmFields);
}

// The private part has no field flags, so acceptance rests on the values themselves. The caller
// must have checked size and signature first.
void ValidateSetPDM(PrivateDevmode* out, const PrivateDevmode* in) {
  constexpr LPCWSTR kName = u"ValidateSetPDM";
  if (!out || !in) return;
  Dbg_Trace(kName, u"In");
  PrivateDevmode& o = *out;
  const PrivateDevmode& i = *in;

  if (ValidPaperFormat(i.LastPaperSize) >= 0) o.LastPaperSize = i.LastPaperSize;

  if (In(i.Orientation, 1, 2)) o.Orientation = i.Orientation;
  if (In(i.Copies, 1, 999)) o.Copies = i.Copies;
  if (In(i.Collate, 0, 1)) o.Collate = i.Collate;
  if (i.ReverseOrder <= 1) o.ReverseOrder = i.ReverseOrder;
  if (In(i.ScaleRatio, 25, 400)) o.ScaleRatio = i.ScaleRatio;

  if (In(i.ScaleOption, 1, 2)) {
    o.ScaleOption = i.ScaleOption;
    if (ValidPaperFormat(i.ScaleToPage) >= 0) o.ScaleToPage = i.ScaleToPage;
  }

  switch (i.NUP) {
    case 1: case 2: case 4: case 6: case 9: case 16: o.NUP = i.NUP; break;
    default: break;
  }
  if (In(i.NUPLayoutStyle, 1, 4)) o.NUPLayoutStyle = i.NUPLayoutStyle;

  if (i.WMBGEnable <= 1) {
    o.WMBGEnable = i.WMBGEnable;
    // Both texts are taken or neither. The lengths must leave room for the terminator: 63
    // characters for the name, 259 for the string.
    if (DM_TextLength(i.wmName) < 64 && DM_TextLength(i.wmString) < 260) {
      CopyText(o.wmName, i.wmName);
      CopyText(o.wmString, i.wmString);
    }
  }
  if (In(i.WMBGApply, 1, 2)) o.WMBGApply = i.WMBGApply;
  if (i.NUPBorder <= 2) o.NUPBorder = i.NUPBorder;

  // Unlike its neighbours, a refused density doesn't keep the earlier value but becomes 4.
  o.Density = In(i.Density, 1, 7) ? i.Density : 4;

  if (i.TonerSaving <= 1) o.TonerSaving = i.TonerSaving;
  if (i.Negative <= 1) o.Negative = i.Negative;
  if (In(i.DuplexEnable, 0, 1)) o.DuplexEnable = i.DuplexEnable;
  if (In(i.Duplex, DMDUP_MANUAL, DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION)) o.Duplex = i.Duplex;
  if (In(i.BookletSheets, 1, 20)) o.BookletSheets = i.BookletSheets;
  if (i.BookletLayout <= 1) o.BookletLayout = i.BookletLayout;
  if (i.BookletDivideMode <= 1) o.BookletDivideMode = i.BookletDivideMode;
  if (In(i.Feeding, 1, 2)) o.Feeding = i.Feeding;
  if (In(i.QualityMode, 0, 2)) o.QualityMode = i.QualityMode;
  if (i.TextAsBlack <= 1) o.TextAsBlack = i.TextAsBlack;
  if (i.TwinColorEnable <= 1) o.TwinColorEnable = i.TwinColorEnable;
  if (In(i.MonochromeType, 0, 1)) o.MonochromeType = i.MonochromeType;
  if (In(i.CenterImage, 0, 1)) o.CenterImage = i.CenterImage;

  if (i.Faxdpi == 600) o.Faxdpi = i.Faxdpi;
  if (In(static_cast<long>(i.enableCoverPage), 1, 3)) o.enableCoverPage = i.enableCoverPage;
  if (i.enableDelayTime <= 1) o.enableDelayTime = i.enableDelayTime;
  if (i.DelayTime >= 0) o.DelayTime = i.DelayTime;
  if (In(i.DelayTimeHour, 0, 23)) o.DelayTimeHour = i.DelayTimeHour;
  if (In(i.DelayTimeMin, 0, 59)) o.DelayTimeMin = i.DelayTimeMin;

  if (In(i.SecuryEnable, 0, 1)) o.SecuryEnable = i.SecuryEnable;
  if (In(i.DeleteAfterPrint, 0, 1)) o.DeleteAfterPrint = i.DeleteAfterPrint;
  // Copied without a condition: too long a text is cut, and an empty one clears what out held.
  CopyText(o.StorageID, i.StorageID);
  CopyText(o.StoragePWD, i.StoragePWD);
  if (In(i.SecuryMode, 1, 2)) o.SecuryMode = i.SecuryMode;

  if (i.AccountingEnable <= 1) o.AccountingEnable = i.AccountingEnable;
  CopyText(o.ActName, i.ActName);
  CopyText(o.ActPWD, i.ActPWD);

  if (In(i.PJLTimeOut, 60, 1800)) o.PJLTimeOut = i.PJLTimeOut;
  if (i.FixedPaperSize <= 1) o.FixedPaperSize = i.FixedPaperSize;
  if (i.JobBuildEnable <= 1) o.JobBuildEnable = i.JobBuildEnable;

  if (DM_TextLength(i.ReservedText) < 32) CopyText(o.ReservedText, i.ReservedText);

  if (In(i.SortingMode, 0, 1)) o.SortingMode = i.SortingMode;

  o.TwinColorDiff = i.TwinColorDiff;
  o.InchPaperWidth = i.InchPaperWidth;
  o.InchPaperLength = i.InchPaperLength;

  o.ComponentID = 5;
  Dbg_Trace(kName, u"Out");
}

// Returns 0 for a refused record, with out untouched, and 1 otherwise, also for null pointers,
// where nothing is merged. The duplex fields are brought into line last because they depend on
// both the public and the private merge.
int ValidateSetDevModeN(DriverDevmode* out, const DEVMODEW* in, size_t cbIn) {
  constexpr LPCWSTR kName = u"ValidateSetDevMode";
  if (!in) {
    Dbg_Trace(kName, u"src buffer null");
    return 1;
  }
  if (!out) {
    Dbg_Trace(kName, u"dst buffer null");
    return 1;
  }
  if (cbIn < kHeaderBytes) {
    Dbg_TraceError(kName, u"record of %d bytes has no header", static_cast<int>(cbIn));
    return 0;
  }
  // The sizes are read byte-wise: an outside record may sit anywhere.
  WORD inSize = ReadWord(in, offsetof(DEVMODEW, dmSize));
  WORD inExtra = ReadWord(in, offsetof(DEVMODEW, dmDriverExtra));
  // Added as size_t, so two large WORDs can't wrap. A claim of 220 + 1081 needs 1301 bytes; with
  // 1300 the record is refused.
  if (static_cast<size_t>(inSize) + inExtra > cbIn) {
    Dbg_TraceError(kName, u"record of %d bytes claims %d + %d", static_cast<int>(cbIn), inSize, inExtra);
    return 0;
  }
  // A work copy with the input's fields in the receiving record's shape; the
  // input is first copied to an aligned buffer of its own size.
  alignas(8) DriverDevmode work = *out;
  std::vector<BYTE> copy(std::max(cbIn, sizeof(DEVMODEW)));
  auto* aligned = reinterpret_cast<DEVMODEW*>(copy.data());
  std::memcpy(aligned, in, cbIn);
  // Since work began as a copy of out, fields that a shorter input lacks hold out's own values,
  // and the merge sees those instead of zeros.
  if (ConvertDevmodeN(aligned, cbIn, &work.dm, sizeof work) < 0) {
    Dbg_TraceError(kName, u"ConvertDevmode Fail");
    return 0;
  }
  ValidateSetDM(&out->dm, &work.dm);

  DWORD signature = 0;
  if (inExtra == DM_PRIVATE_SIZE) {
    std::memcpy(&signature, reinterpret_cast<const BYTE*>(in) + inSize, sizeof signature);
  }
  if (inExtra == DM_PRIVATE_SIZE && signature == PRIVATE_SIGNATURE) {
    // Goes straight to pdm, as ConvertDevmodeN places private data by work.dm.dmSize, which need
    // not match where pdm lies.
    std::memcpy(&work.pdm, reinterpret_cast<const BYTE*>(in) + inSize, DM_PRIVATE_SIZE);
    ValidateSetPDM(&out->pdm, &work.pdm);
  } else {
    Dbg_Trace(kName, u"private part not taken, extra = %d, signature = %x", inExtra, signature);
  }

  // Duplex: the public value switches duplex on or off; the private mode
  // says which kind.
  DEVMODEW& dm = out->dm;
  PrivateDevmode& pdm = out->pdm;
  // With a dmDuplex of 0 neither branch runs and DuplexEnable stays as the private part left it.
  if (dm.dmDuplex >= 2) {
    pdm.DuplexEnable = 1;
  } else if (dm.dmDuplex == 1) {
    pdm.DuplexEnable = 0;
  }
  if (pdm.DuplexEnable == 1) {
    SHORT mode = pdm.Duplex;
    // Manual duplex and the two modes with booklet survive; any other mode follows the public
    // value. A dmDuplex of 3 turns DMDUP_DUPLEX_BOOKLET into DMDUP_DUPLEX_CALENDER.
    if (mode != DMDUP_MANUAL && mode != DMDUP_DUPLEX_WITH_BOOKLET &&
        mode != DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION) {
      if (dm.dmDuplex == DMDUP_HORIZONTAL) pdm.Duplex = DMDUP_DUPLEX_CALENDER;
      else if (dm.dmDuplex == DMDUP_VERTICAL) pdm.Duplex = DMDUP_DUPLEX_BOOKLET;
    }
    // A refused public value (0) leaves the mode to the private part; the
    // public value then follows the mode so the record stays in range.
    if (dm.dmDuplex != DMDUP_VERTICAL && dm.dmDuplex != DMDUP_HORIZONTAL) {
      // For example, a public 7 was refused to 0 and the private part has DuplexEnable 1 with
      // DMDUP_DUPLEX_CALENDER, so dmDuplex becomes DMDUP_HORIZONTAL.
      dm.dmDuplex = pdm.Duplex == DMDUP_DUPLEX_CALENDER ? DMDUP_HORIZONTAL : DMDUP_VERTICAL;
    }
  } else if (pdm.DuplexEnable == 0) {
    dm.dmDuplex = DMDUP_SIMPLEX;
  }
  Dbg_Trace(kName, u"Out, dmDuplex = %d, DuplexEnable = %d, Duplex = %d", dm.dmDuplex,
            pdm.DuplexEnable, pdm.Duplex);
  return 1;
}

// The record's own header supplies the length, so in must be readable for as many bytes as it
// claims.
int ValidateSetDevMode(DriverDevmode* out, const DEVMODEW* in) {
  if (!in || !out) return ValidateSetDevModeN(out, in, 0);
  return ValidateSetDevModeN(out, in, static_cast<size_t>(in->dmSize) + in->dmDriverExtra);
}
