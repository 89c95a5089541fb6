// The personality records (PCL XL, PostScript): every converted field both
// ways, on a sheet record of an installed printer of each personality, and a
// sheet that saves back only what its user changed.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <sheets/oem.h>
#include <sheets/uidata.h>
#include <support/watermark.h>

#include "printer_fixture.h"
#include "test_root.h"

namespace {

using namespace oem;

// A personality record as the spooler hands it over: public part, then the
// personality driver's private data, zero where nothing was set.
struct OemRecord {
  // The zero fill matters to the helpers below: SetText writes no terminator, and the read cases
  // count on unset fields being 0.
  std::vector<BYTE> bytes = std::vector<BYTE>(OEM_DEVMODE_SIZE, 0);
  OemRecord() {
    // The two sizes must add up to OEM_DEVMODE_SIZE. The conversion refuses a record whose driver
    // part is even one byte short.
    dm().dmSize = DM_PUBLIC_SIZE;
    dm().dmDriverExtra = static_cast<WORD>(OEM_DEVMODE_SIZE - DM_PUBLIC_SIZE);
    dm().dmSpecVersion = 0x0401;
  }
  // The reference points into the vector's buffer and is worked out on each call, so a copied
  // OemRecord refers to its own bytes. Pointers kept from it last only as long as that record.
  DEVMODEW& dm() { return *reinterpret_cast<DEVMODEW*>(bytes.data()); }
  // The value is narrowed to 16 bits first, so -1 becomes 0xFFFF and the neighbouring field stays
  // untouched. memcpy is used since an offset need not be aligned.
  void Set16(size_t at, LONG v) {
    auto s = static_cast<SHORT>(v);
    std::memcpy(&bytes[at], &s, 2);
  }
  void Set32(size_t at, LONG v) { std::memcpy(&bytes[at], &v, 4); }
  // Copies two bytes per character without a terminator or a length check. The caller must keep
  // the text inside its field and rely on zeros after it.
  void SetText(size_t at, const std::u16string& t) { std::memcpy(&bytes[at], t.c_str(), 2 * t.size()); }
  SHORT Get16(size_t at) const {
    SHORT v;
    std::memcpy(&v, &bytes[at], 2);
    return v;
  }
  LONG Get32(size_t at) const {
    LONG v;
    std::memcpy(&v, &bytes[at], 4);
    return v;
  }
  // Reads little-endian UTF-16 and stops at a zero or after chars characters, so a field filled to
  // its end without a terminator is still read within bounds.
  std::u16string Text(size_t at, size_t chars) const {
    std::u16string t;
    for (size_t i = 0; i < chars; ++i) {
      char16_t c = static_cast<char16_t>(bytes[at + 2 * i] | bytes[at + 2 * i + 1] << 8);
      if (!c) break;
      t += c;
    }
    return t;
  }
};

// The size comes from the field's type, so the buffer always has the field's own length. This
// overload reads working settings, while OemRecord::Text reads raw offsets.
template <size_t N>
std::u16string Text(const DmText<N>& t) {
  WCHAR out[N];
  DM_GetText(t, out, N);
  return out;
}

// The values are also the indexes into printers_ and records_, so they must stay 0 and 1.
enum Personality { XL, PS };

// Installs one printer for each personality and keeps a filled sheet for both. Tests take copies
// of a sheet's WorkDevmode as their starting settings and pass the sheet itself to the
// conversions, which depend on its personality.
class Oem : public ::testing::Test {
 protected:
  void SetUp() override {
    printers_[XL] = testprinter::Install(u"XL", "ql4200xl");
    printers_[PS] = testprinter::Install(u"PS", "ql4200ps");
    for (int p : {XL, PS}) {
      // A null record means the sheet starts from the printer's own settings rather than from a
      // caller's.
      records_[p] = PSUI_FillUiData(printers_[p], nullptr);
      ASSERT_NE(records_[p], nullptr);
    }
  }
  // gtest calls this even when SetUp stopped at a failed ASSERT. The sheets go first, then the
  // printer handles they were filled from.
  void TearDown() override {
    for (int p : {XL, PS}) {
      UI_DestroyHeap(records_[p]);
      if (printers_[p]) ClosePrinter(printers_[p]);
    }
  }
  UIDATA* Sheet(Personality p) { return records_[p]; }
  // Zeroed so that TearDown can tell an opened printer from one that SetUp never reached.
  HANDLE printers_[2] = {};
  UIDATA* records_[2] = {};
};

// ---- personality record into working settings ------------------------------------------
const struct ReadCase {
  const char* what;
  Personality personality;
  // Edits a blank record before the conversion. Whatever it leaves alone stays zero, apart from
  // the time-out, which the test sets to 300 beforehand.
  std::function<void(OemRecord&)> given;
  // Checks the working settings after the conversion. Fields the record does not decide still hold
  // the sheet's own values.
  std::function<void(const DriverDevmode&)> expect;
} kReadCases[] = {
    {"PS automatic tray", PS, [](OemRecord& o) { o.dm().dmDefaultSource = 265; },
     [](const DriverDevmode& w) { EXPECT_EQ(w.dm.dmDefaultSource, 7); }},
    {"XL automatic tray", XL, [](OemRecord& o) { o.dm().dmDefaultSource = 257; },
     [](const DriverDevmode& w) { EXPECT_EQ(w.dm.dmDefaultSource, 7); }},
    {"PS main tray", PS, [](OemRecord& o) { o.dm().dmDefaultSource = 256; },
     [](const DriverDevmode& w) { EXPECT_EQ(w.dm.dmDefaultSource, 14); }},
    {"XL tray 4", XL, [](OemRecord& o) { o.dm().dmDefaultSource = 264; },
     [](const DriverDevmode& w) { EXPECT_EQ(w.dm.dmDefaultSource, 259); }},
    {"manual tray, reverse 48", XL,
     [](OemRecord& o) {
       // The manual tray has code 258 in an XL record and 259 in a PS record, and both become 4.
       // With that tray the reverse field is not a plain flag: 48 reads as reversed.
       o.dm().dmDefaultSource = 258;
       o.Set16(kReverseOrder, 48);
     },
     [](const DriverDevmode& w) {
       EXPECT_EQ(w.dm.dmDefaultSource, 4);
       EXPECT_EQ(w.pdm.ReverseOrder, 1u);
     }},
    {"manual tray, reverse 304", PS,
     [](OemRecord& o) {
       // With the manual tray 304 reads as in order. The next case gives the same 304 with no
       // manual tray chosen, and there it counts as reversed because it is not zero.
       o.dm().dmDefaultSource = 259;
       o.Set16(kReverseOrder, 304);
     },
     [](const DriverDevmode& w) { EXPECT_EQ(w.pdm.ReverseOrder, 0u); }},
    {"other tray, any reverse", PS, [](OemRecord& o) { o.Set16(kReverseOrder, 304); },
     [](const DriverDevmode& w) { EXPECT_EQ(w.pdm.ReverseOrder, 1u); }},
    {"XL 16K", XL, [](OemRecord& o) { o.dm().dmPaperSize = 541; },
     [](const DriverDevmode& w) { EXPECT_EQ(w.dm.dmPaperSize, 518); }},
    {"PS 8K", PS, [](OemRecord& o) { o.dm().dmPaperSize = 631; },
     [](const DriverDevmode& w) { EXPECT_EQ(w.dm.dmPaperSize, 520); }},
    {"PS code in an XL record", XL, [](OemRecord& o) { o.dm().dmPaperSize = 630; },
     [](const DriverDevmode& w) { EXPECT_NE(w.dm.dmPaperSize, 518); }},
    {"zoom 80, centred", XL,
     [](OemRecord& o) {
       // 66 is 2 for a ratio plus 64 for centring. The plain 2 in the next case gives CenterImage
       // 0.
       o.Set16(kScale, 66);
       o.Set16(kScaleTarget, 80);
     },
     [](const DriverDevmode& w) {
       EXPECT_EQ(w.pdm.ScaleOption, 2);
       EXPECT_EQ(w.pdm.ScaleRatio, 80);
       EXPECT_EQ(w.pdm.CenterImage, 1);
     }},
    {"no zoom is 100", PS, [](OemRecord& o) { o.Set16(kScale, 2); },
     [](const DriverDevmode& w) {
       // The target was left at zero, which is taken as 100 percent and not as a ratio of 0.
       EXPECT_EQ(w.pdm.ScaleOption, 2);
       EXPECT_EQ(w.pdm.ScaleRatio, 100);
       EXPECT_EQ(w.pdm.CenterImage, 0);
     }},
    {"fit to A5, centred", PS,
     [](OemRecord& o) {
       // For fitting, the target is a paper code (11 is A5) and not a percentage. Centring is the
       // reverse of the ratio case: plain 1 is centred, and an added 32 turns it off, as 33 shows
       // in the next case.
       o.Set16(kScale, 1);
       o.Set16(kScaleTarget, 11);
     },
     [](const DriverDevmode& w) {
       EXPECT_EQ(w.pdm.ScaleOption, 1);
       EXPECT_EQ(w.pdm.ScaleToPage, 11);
       EXPECT_EQ(w.pdm.CenterImage, 1);
     }},
    {"fit to the corner", XL,
     [](OemRecord& o) {
       o.Set16(kScale, 33);
       o.Set16(kScaleTarget, 9);
     },
     [](const DriverDevmode& w) {
       EXPECT_EQ(w.pdm.ScaleOption, 1);
       EXPECT_EQ(w.pdm.CenterImage, 0);
     }},
    {"fit with a dummy paper is a ratio", XL,
     [](OemRecord& o) {
       // 129 is 1 plus 128. The 1 alone would mean fit to page, but with the dummy paper flag set
       // the result must be a ratio, ScaleOption 2.
       o.Set16(kScale, 129);
       o.Set16(kDummyPaperScale, 1);
     },
     [](const DriverDevmode& w) {
       EXPECT_EQ(w.pdm.ScaleOption, 2);
       EXPECT_EQ(w.pdm.DummyPaperScale, 1);
     }},
    {"4-up, dashed, layout 16", PS,
     [](OemRecord& o) {
       // Codes differ on the two sides: border 4 becomes 2, and layout 16 becomes style 2. The
       // 9-up case below keeps border 1 as it is and turns layout 18 into style 4.
       o.Set32(kNup, 4);
       o.Set16(kNupBorder, 4);
       o.Set16(kLayout, 16);
     },
     [](const DriverDevmode& w) {
       EXPECT_EQ(w.pdm.NUP, 4u);
       EXPECT_EQ(w.pdm.NUPBorder, 2u);
       EXPECT_EQ(w.pdm.NUPLayoutStyle, 2);
     }},
    {"9-up layout 18", XL,
     [](OemRecord& o) {
       o.Set32(kNup, 9);
       o.Set16(kNupBorder, 1);
       o.Set16(kLayout, 18);
     },
     [](const DriverDevmode& w) {
       EXPECT_EQ(w.pdm.NUPBorder, 1u);
       EXPECT_EQ(w.pdm.NUPLayoutStyle, 4);
     }},
    {"2-up portrait layout 1", PS,
     [](OemRecord& o) {
       // For 2-up the layout number is read together with the orientation: 1 means style 3 in
       // portrait and style 1 in landscape. A change to the order in which the two are read could
       // break this.
       o.Set32(kNup, 2);
       o.dm().dmOrientation = 1;
       o.Set16(kLayout, 1);
     },
     [](const DriverDevmode& w) { EXPECT_EQ(w.pdm.NUPLayoutStyle, 3); }},
    {"2-up landscape layout 1", PS,
     [](OemRecord& o) {
       o.Set32(kNup, 2);
       o.dm().dmOrientation = 2;
       o.Set16(kLayout, 1);
     },
     [](const DriverDevmode& w) { EXPECT_EQ(w.pdm.NUPLayoutStyle, 1); }},
    {"an N-up of 5 is no N-up", XL, [](OemRecord& o) { o.Set32(kNup, 5); },
     [](const DriverDevmode& w) { EXPECT_EQ(w.pdm.NUP, 1u); }},
    {"job options", XL,
     [](OemRecord& o) {
       // The page choice is shifted by one on the way in: 1 in the record becomes 2 in WMBGApply.
       o.Set16(kWMPages, 1);
       // Both bytes are set, so copying the raw number would give 257. The working field must come
       // out as 1.
       o.Set16(kBlackText, 0x0101);
       o.dm().dmCollate = 1;
       o.Set32(kTonerSaving, 1);
       o.Set32(kNegative, 1);
       o.Set32(kDensity, 6);
       o.SetText(kWmName, u"Draft");
       o.SetText(kWmString, u"DRAFT COPY");
       o.Set32(kWMBGEnable, 1);
       o.Set16(kRotate, 1);
     },
     [](const DriverDevmode& w) {
       EXPECT_EQ(w.pdm.WMBGApply, 2u);
       EXPECT_EQ(w.pdm.TextAsBlack, 1);
       // Collation is held twice in the working settings, in the public part and in the driver
       // part, and the two must agree.
       EXPECT_EQ(w.dm.dmCollate, 1);
       EXPECT_EQ(w.pdm.Collate, 1);
       EXPECT_EQ(w.pdm.TonerSaving, 1u);
       EXPECT_EQ(w.pdm.Negative, 1u);
       EXPECT_EQ(w.pdm.Density, 6);
       EXPECT_EQ(Text(w.pdm.wmName), u"Draft");
       EXPECT_EQ(Text(w.pdm.wmString), u"DRAFT COPY");
       EXPECT_EQ(w.pdm.WMBGEnable, 1u);
       EXPECT_EQ(w.pdm.OemRotate, 1);
       EXPECT_EQ(w.pdm.QualityMode, 0);
       EXPECT_EQ(w.pdm.PDMVersion, PDM_VERSION_OEM);
     }},
    {"values outside their sets", PS,
     [](OemRecord& o) {
       // Bad values are not copied, but the fallback differs by field: density 9 gives the model's
       // 3, toner saving 2 gives 0, and secure mode 5 gives 1.
       o.Set32(kDensity, 9);
       o.Set32(kTonerSaving, 2);
       o.Set16(kSecuryMode, 5);
       o.dm().dmCollate = 3;
     },
     [](const DriverDevmode& w) {
       EXPECT_EQ(w.pdm.Density, 3);  // the model's default
       EXPECT_EQ(w.pdm.TonerSaving, 0u);
       EXPECT_EQ(w.pdm.SecuryMode, 1);
       EXPECT_NE(w.dm.dmCollate, 3);
     }},
    {"duplex short edge", XL, [](OemRecord& o) { o.dm().dmDuplex = 3; },
     [](const DriverDevmode& w) {
       // Two fields carry duplex: Duplex holds the binding edge (172 short, 171 long) and
       // DuplexEnable says whether it is in use. Public code 3 sets both.
       EXPECT_EQ(w.pdm.Duplex, 172);
       EXPECT_EQ(w.pdm.DuplexEnable, 1);
     }},
    {"duplex long edge", PS, [](OemRecord& o) { o.dm().dmDuplex = 2; },
     [](const DriverDevmode& w) {
       EXPECT_EQ(w.pdm.Duplex, 171);
       EXPECT_EQ(w.pdm.DuplexEnable, 1);
     }},
    {"one-sided", PS, [](OemRecord& o) { o.dm().dmDuplex = 1; },
     [](const DriverDevmode& w) {
       // One-sided still leaves 171 in Duplex, so DuplexEnable must be looked at before the edge
       // is trusted to mean anything.
       EXPECT_EQ(w.pdm.Duplex, 171);
       EXPECT_EQ(w.pdm.DuplexEnable, 0);
     }},
    {"stored and secure jobs, authentication", XL,
     [](OemRecord& o) {
       o.Set16(kSecuryEnable, 1);
       o.Set16(kSecuryMode, 2);
       o.SetText(kStorageID, u"REPORT7");
       o.SetText(kStoragePWD, u"4711");
       o.Set32(kDeleteAfterPrint, 1);
       // This field is a single byte. Set16 would also overwrite the byte after it.
       o.bytes[kAccountingEnable] = 1;
       o.SetText(kActName, u"amelie");
       o.SetText(kActPWD, u"s3cret");
     },
     [](const DriverDevmode& w) {
       EXPECT_EQ(w.pdm.SecuryEnable, 1);
       EXPECT_EQ(w.pdm.SecuryMode, 2);
       EXPECT_EQ(Text(w.pdm.StorageID), u"REPORT7");
       EXPECT_EQ(Text(w.pdm.StoragePWD), u"4711");
       EXPECT_EQ(w.pdm.DeleteAfterPrint, 1);
       EXPECT_EQ(w.pdm.AccountingEnable, 1);
       EXPECT_EQ(Text(w.pdm.ActName), u"amelie");
       EXPECT_EQ(Text(w.pdm.ActPWD), u"s3cret");
     }},
    {"a full-length identifier is cut to its field", PS,
     [](OemRecord& o) { o.SetText(kStorageID, std::u16string(34, u'A')); },
     [](const DriverDevmode& w) { EXPECT_EQ(Text(w.pdm.StorageID), std::u16string(33, u'A')); }},
    {"time-out 30", XL, [](OemRecord& o) { o.Set16(kPJLTimeOut, 30); },
     [](const DriverDevmode& w) { EXPECT_EQ(w.pdm.PJLTimeOut, 60); }},
    {"time-out 5000", XL, [](OemRecord& o) { o.Set16(kPJLTimeOut, 5000); },
     [](const DriverDevmode& w) { EXPECT_EQ(w.pdm.PJLTimeOut, 1800); }},
    {"time-out 900", PS, [](OemRecord& o) { o.Set16(kPJLTimeOut, 900); },
     [](const DriverDevmode& w) { EXPECT_EQ(w.pdm.PJLTimeOut, 900); }},
    {"booklet all at once, right to left", PS,
     [](OemRecord& o) {
       // 100 is the code for a booklet folded all at once. Other booklet numbers mean sections, as
       // with the 8 in the next case, which gives BookletDivideMode 0. Duplex 173 marks a booklet
       // in both.
       o.Set16(kBooklet, 100);
       // The same layout field that holds the N-up order gives the reading direction when the job
       // is a booklet.
       o.Set16(kLayout, 1);
     },
     [](const DriverDevmode& w) {
       EXPECT_EQ(w.pdm.DuplexEnable, 1);
       EXPECT_EQ(w.pdm.Duplex, 173);
       EXPECT_EQ(w.pdm.BookletDivideMode, 1);
       EXPECT_EQ(w.pdm.BookletLayout, 1);
     }},
    {"booklet in sections", XL, [](OemRecord& o) { o.Set16(kBooklet, 8); },
     [](const DriverDevmode& w) {
       EXPECT_EQ(w.pdm.Duplex, 173);
       EXPECT_EQ(w.pdm.BookletDivideMode, 0);
       EXPECT_EQ(w.pdm.BookletLayout, 0);
     }},
};

TEST_F(Oem, ReadingEveryField) {
  for (const auto& c : kReadCases) {
    SCOPED_TRACE(c.what);
    OemRecord o;
    // Set before the case's own edit, which may replace it. A time-out of zero would take the
    // separate path that keeps the working value and writes to the record.
    o.Set16(kPJLTimeOut, 300);
    c.given(o);
    // Starting from a new copy of the sheet's settings in each round keeps one case from showing
    // through in the next.
    alignas(8) DriverDevmode w = Sheet(c.personality)->WorkDevmode;
    ASSERT_TRUE(MT2TVX(&o.dm(), &w, Sheet(c.personality)));
    c.expect(w);
  }
}

// The blank record has time-out 0. The conversion leaves the working 420 alone but writes 300 into
// the input record, so MT2TVX must be given a record it may modify.
TEST_F(Oem, ANoTimeOutKeepsTheWorkingOneAndMendsTheRecord) {
  OemRecord o;
  alignas(8) DriverDevmode w = Sheet(XL)->WorkDevmode;
  w.pdm.PJLTimeOut = 420;
  ASSERT_TRUE(MT2TVX(&o.dm(), &w, Sheet(XL)));
  EXPECT_EQ(w.pdm.PJLTimeOut, 420);
  EXPECT_EQ(o.Get16(kPJLTimeOut), 300);
}

TEST_F(Oem, AShortRecordOrAHostBasedSheetIsRefused) {
  OemRecord o;
  // One byte less than the full driver part is enough for a refusal in both directions.
  o.dm().dmDriverExtra -= 1;
  alignas(8) DriverDevmode w = Sheet(XL)->WorkDevmode;
  EXPECT_FALSE(MT2TVX(&o.dm(), &w, Sheet(XL)));
  EXPECT_FALSE(TVX2MT(&w, &o.dm(), Sheet(XL)));
  // A refusal must come before the first write: the working settings are still equal, byte for
  // byte, to the sheet's.
  EXPECT_EQ(std::memcmp(&w, &Sheet(XL)->WorkDevmode, sizeof w), 0);
  OemRecord full;
  DWORD feature = Sheet(PS)->DriverFeature;
  // The conversion looks at bit 29 of DriverFeature. With the bit cleared even a complete record
  // is refused. The old value is put back since the sheet belongs to the fixture.
  Sheet(PS)->DriverFeature &= ~(1u << 29);
  EXPECT_FALSE(MT2TVX(&full.dm(), &w, Sheet(PS)));
  Sheet(PS)->DriverFeature = feature;
}

// ---- working settings into the personality record ------------------------------------------
const struct WriteCase {
  const char* what;
  Personality personality;
  // Edits a copy of the sheet's working settings, so a case names just the fields it depends on
  // and takes the rest from the printer's defaults.
  std::function<void(DriverDevmode&)> given;
  // The record comes in as const and dm() is not a const method, so public fields are read by
  // offset: 78 is dmPaperSize, 88 dmDefaultSource, 94 dmDuplex and 100 dmCollate.
  std::function<void(const OemRecord&)> expect;
} kWriteCases[] = {
    {"PS automatic tray", PS, [](DriverDevmode& w) { w.dm.dmDefaultSource = 7; },
     [](const OemRecord& o) { EXPECT_EQ(o.Get16(88), 265); }},
    {"XL tray 3", XL, [](DriverDevmode& w) { w.dm.dmDefaultSource = 258; },
     [](const OemRecord& o) { EXPECT_EQ(o.Get16(88), 263); }},
    {"XL 16K", XL, [](DriverDevmode& w) { w.dm.dmPaperSize = 518; },
     [](const OemRecord& o) { EXPECT_EQ(o.Get16(78), 541); }},
    {"PS 8K", PS, [](DriverDevmode& w) { w.dm.dmPaperSize = 520; },
     [](const OemRecord& o) { EXPECT_EQ(o.Get16(78), 631); }},
    {"landscape A4 is not turned", XL,
     [](DriverDevmode& w) {
       // Rotation depends on the paper as well as the orientation: landscape A4 (9) gives 0, while
       // landscape A5 (11) in the next case gives 1.
       w.dm.dmPaperSize = 9;
       w.dm.dmOrientation = 2;
     },
     [](const OemRecord& o) { EXPECT_EQ(o.Get16(kRotate), 0); }},
    {"landscape A5 is turned", XL,
     [](DriverDevmode& w) {
       w.dm.dmPaperSize = 11;
       w.dm.dmOrientation = 2;
     },
     [](const OemRecord& o) { EXPECT_EQ(o.Get16(kRotate), 1); }},
    {"2-up portrait is turned", PS,
     [](DriverDevmode& w) {
       // 2-up reverses the A4 rule above: portrait is turned, and landscape in the next case is
       // not. Style 3 in portrait goes out as layout 1, the inverse of the portrait read case.
       w.pdm.NUP = 2;
       w.dm.dmOrientation = 1;
       w.pdm.NUPLayoutStyle = 3;
     },
     [](const OemRecord& o) {
       EXPECT_EQ(o.Get16(kRotate), 1);
       EXPECT_EQ(o.Get16(kLayout), 1);
       EXPECT_EQ(o.Get16(kNupMark), 72);
     }},
    {"2-up landscape", PS,
     [](DriverDevmode& w) {
       // In landscape, style 4 is layout 0. The style must be translated with the orientation in
       // hand, because the record's 2-up numbers are shared between the two.
       w.pdm.NUP = 2;
       w.dm.dmOrientation = 2;
       w.pdm.NUPLayoutStyle = 4;
     },
     [](const OemRecord& o) {
       EXPECT_EQ(o.Get16(kRotate), 0);
       EXPECT_EQ(o.Get16(kLayout), 0);
     }},
    {"4-up dashed", XL,
     [](DriverDevmode& w) {
       // The inverse of the 4-up read case: border 2 goes out as 4 and style 2 as layout 16. The
       // booklet field must stay 0, since a nonzero number there would read back as a booklet.
       w.pdm.NUP = 4;
       w.pdm.NUPBorder = 2;
       w.pdm.NUPLayoutStyle = 2;
     },
     [](const OemRecord& o) {
       EXPECT_EQ(o.Get32(kNup), 4);
       EXPECT_EQ(o.Get16(kNupBorder), 4);
       EXPECT_EQ(o.Get16(kLayout), 16);
       EXPECT_EQ(o.Get16(kBooklet), 0);
     }},
    {"collated", XL, [](DriverDevmode& w) { w.dm.dmCollate = 1; },
     [](const OemRecord& o) {
       // Collation goes to two places, the driver field as 4 and the public dmCollate as 1.
       EXPECT_EQ(o.Get16(kPageCollate), 4);
       EXPECT_EQ(o.Get16(100), 1);
     }},
    {"a secure job is never collated", XL,
     [](DriverDevmode& w) {
       // The secure job wins over the user's collation, so the public field is written as 0
       // although the working settings say 1.
       w.dm.dmCollate = 1;
       w.pdm.SecuryEnable = 1;
     },
     [](const OemRecord& o) { EXPECT_EQ(o.Get16(100), 0); }},
    {"fit to A4, centred", PS,
     [](DriverDevmode& w) {
       // Fitting writes the target paper's code and its size in tenths of a millimetre, 2100 by
       // 2970 for A4. The fields that belong to a ratio, kScalePaper and the pixel sizes, stay
       // zero.
       w.pdm.ScaleOption = 1;
       w.pdm.ScaleToPage = 9;
       w.pdm.CenterImage = 1;
     },
     [](const OemRecord& o) {
       EXPECT_EQ(o.Get16(kScale), 1);
       EXPECT_EQ(o.Get16(kScaleTarget), 9);
       EXPECT_EQ(o.Get16(kTargetWidth), 2100);
       EXPECT_EQ(o.Get16(kTargetLength), 2970);
       EXPECT_EQ(o.Get16(kScalePaper), 0);
       EXPECT_EQ(o.Get32(kPaperPelsX), 0);
     }},
    {"fit to the corner", XL,
     [](DriverDevmode& w) {
       // Without centring the code is 1 + 32 = 33, which the read cases turn back into CenterImage
       // 0.
       w.pdm.ScaleOption = 1;
       w.pdm.ScaleToPage = 9;
       w.pdm.CenterImage = 0;
     },
     [](const OemRecord& o) { EXPECT_EQ(o.Get16(kScale), 33); }},
    {"ratio 80 centred on A4 at 600 dpi", XL,
     [](DriverDevmode& w) {
       w.dm.dmPaperSize = 9;
       w.dm.dmYResolution = 600;
       w.pdm.ScaleOption = 2;
       w.pdm.ScaleRatio = 80;
       w.pdm.CenterImage = 1;
     },
     [](const OemRecord& o) {
       EXPECT_EQ(o.Get16(kScale), 66);
       EXPECT_EQ(o.Get16(kScaleTarget), 80);
       // A4 in hundredths of a millimetre times the resolution, divided by the 2540 hundredths in
       // an inch. Integer division drops the fraction: 12600000 / 2540 gives 4960, and the length
       // gives 7015.
       EXPECT_EQ(o.Get32(kPaperPelsX), 21000 * 600 / 2540);
       EXPECT_EQ(o.Get32(kPaperPelsY), 29700 * 600 / 2540);
       EXPECT_EQ(o.Get16(kScalePaper), 9);
       // The target size belongs to fitting, so a ratio leaves it at zero.
       EXPECT_EQ(o.Get16(kTargetWidth), 0);
       EXPECT_EQ(o.Get16(kWMResolution), 600);
     }},
    {"ratio 150 is never centred", PS,
     [](DriverDevmode& w) {
       // An enlargement drops the centring request: the result is 2 and not 2 + 64 = 66, even
       // though CenterImage is 1.
       w.pdm.ScaleOption = 2;
       w.pdm.ScaleRatio = 150;
       w.pdm.CenterImage = 1;
     },
     [](const OemRecord& o) { EXPECT_EQ(o.Get16(kScale), 2); }},
    {"PS brightness, density 1", PS, [](DriverDevmode& w) { w.pdm.Density = 1; },
     [](const OemRecord& o) {
       // Brightness is derived from density on a scale that differs by personality and falls as
       // density rises: PS goes from 5 at 1 to -12 at 7, XL from 30 at 1 to -20 at 6. The density
       // itself is written unchanged beside it.
       EXPECT_EQ(o.Get16(kBrightness), 5);
       EXPECT_EQ(o.Get32(kDensity), 1);
     }},
    {"PS brightness, density 7", PS, [](DriverDevmode& w) { w.pdm.Density = 7; },
     [](const OemRecord& o) { EXPECT_EQ(o.Get16(kBrightness), -12); }},
    {"XL brightness, density 1", XL, [](DriverDevmode& w) { w.pdm.Density = 1; },
     [](const OemRecord& o) { EXPECT_EQ(o.Get16(kBrightness), 30); }},
    {"XL brightness, density 6", XL, [](DriverDevmode& w) { w.pdm.Density = 6; },
     [](const OemRecord& o) { EXPECT_EQ(o.Get16(kBrightness), -20); }},
    {"copies of the job options", PS,
     [](DriverDevmode& w) {
       w.pdm.TextAsBlack = 1;
       w.pdm.TonerSaving = 1;
       w.pdm.Negative = 1;
       w.pdm.WMBGEnable = 1;
       // Name and string are copied even when no stored watermark has that name. The details that
       // come from the store then stay at zero.
       DM_SetText(w.pdm.wmName, u"Draft");
       DM_SetText(w.pdm.wmString, u"DRAFT COPY");
     },
     [](const OemRecord& o) {
       EXPECT_EQ(o.Get16(kBlackText), 1);
       EXPECT_EQ(o.Get32(kTonerSaving), 1);
       EXPECT_EQ(o.Get32(kNegative), 1);
       EXPECT_EQ(o.Get32(kWMBGEnable), 1);
       EXPECT_EQ(o.Text(kWmName, 64), u"Draft");
       EXPECT_EQ(o.Text(kWmString, 260), u"DRAFT COPY");
       EXPECT_EQ(o.Get32(kWMType), 0);  // not in the store
     }},
    {"duplex short edge", XL,
     [](DriverDevmode& w) {
       w.pdm.DuplexEnable = 1;
       w.pdm.Duplex = 172;
     },
     [](const OemRecord& o) {
       // The edge is written twice, as the public code 3 and as the driver's 172, with the enable
       // flag beside them.
       EXPECT_EQ(o.Get16(94), 3);
       EXPECT_EQ(o.Get16(kDuplex), 172);
       EXPECT_EQ(o.Get16(kDuplexEnable), 1);
     }},
    {"duplex long edge", PS,
     [](DriverDevmode& w) {
       w.pdm.DuplexEnable = 1;
       w.pdm.Duplex = 171;
     },
     [](const OemRecord& o) { EXPECT_EQ(o.Get16(94), 2); }},
    {"duplex off", PS,
     [](DriverDevmode& w) {
       // DuplexEnable decides: the short edge is still chosen in Duplex, yet the public field says
       // one-sided.
       w.pdm.DuplexEnable = 0;
       w.pdm.Duplex = 172;
     },
     [](const OemRecord& o) { EXPECT_EQ(o.Get16(94), 1); }},
    {"manual duplex from the manual tray, reversed", XL,
     [](DriverDevmode& w) {
       // Duplex 170 is the manual kind. With it the reverse field holds a code instead of a flag,
       // here 48, and the tray goes out as 258. Reading that pair back gives tray 4 with
       // ReverseOrder 1.
       w.pdm.DuplexEnable = 1;
       w.pdm.Duplex = 170;
       w.dm.dmDefaultSource = 4;
       w.pdm.ReverseOrder = 1;
     },
     [](const OemRecord& o) {
       EXPECT_EQ(o.Get16(kReverseOrder), 48);
       EXPECT_EQ(o.Get16(88), 258);
       EXPECT_EQ(o.Get16(94), 3);
     }},
    {"manual duplex from tray 2, in order", PS,
     [](DriverDevmode& w) {
       // Another tray with the order not reversed gives 272, so the field is nonzero even though
       // ReverseOrder is 0.
       w.pdm.Duplex = 170;
       w.dm.dmDefaultSource = 257;
       w.pdm.ReverseOrder = 0;
     },
     [](const OemRecord& o) { EXPECT_EQ(o.Get16(kReverseOrder), 272); }},
    {"reverse order otherwise", PS,
     [](DriverDevmode& w) {
       // Outside manual duplex the field is the plain flag, 1 for reversed.
       w.pdm.Duplex = 171;
       w.pdm.ReverseOrder = 1;
     },
     [](const OemRecord& o) { EXPECT_EQ(o.Get16(kReverseOrder), 1); }},
    {"booklet all at once", PS,
     [](DriverDevmode& w) {
       // All at once is written as 100, which the read case recognises. kCollate is set along with
       // it, and BookletLayout travels in the layout field.
       w.pdm.DuplexEnable = 1;
       w.pdm.Duplex = 173;
       w.pdm.BookletDivideMode = 1;
       w.pdm.BookletLayout = 1;
     },
     [](const OemRecord& o) {
       EXPECT_EQ(o.Get16(kBooklet), 100);
       EXPECT_EQ(o.Get16(kCollate), 1);
       EXPECT_EQ(o.Get16(kLayout), 1);
     }},
    {"booklet in sections of 3 sheets", XL,
     [](DriverDevmode& w) {
       w.pdm.DuplexEnable = 1;
       w.pdm.Duplex = 173;
       w.pdm.BookletDivideMode = 0;
       // A folded sheet carries four pages, so 3 sheets are written as 3 * 4 = 12.
       w.pdm.BookletSheets = 3;
     },
     [](const OemRecord& o) {
       EXPECT_EQ(o.Get16(kBooklet), 12);
       EXPECT_EQ(o.Get16(kLayout), 0);
     }},
    {"stored and secure jobs, authentication, time-out", XL,
     [](DriverDevmode& w) {
       w.pdm.SecuryEnable = 1;
       w.pdm.SecuryMode = 2;
       DM_SetText(w.pdm.StorageID, u"REPORT7");
       DM_SetText(w.pdm.StoragePWD, u"4711");
       w.pdm.DeleteAfterPrint = 1;
       w.pdm.AccountingEnable = 1;
       DM_SetText(w.pdm.ActName, u"amelie");
       DM_SetText(w.pdm.ActPWD, u"s3cret");
       w.pdm.PJLTimeOut = 900;
     },
     [](const OemRecord& o) {
       EXPECT_EQ(o.Get16(kSecuryEnable), 1);
       EXPECT_EQ(o.Get16(kSecuryMode), 2);
       EXPECT_EQ(o.Text(kStorageID, 34), u"REPORT7");
       EXPECT_EQ(o.Text(kStoragePWD, 17), u"4711");
       EXPECT_EQ(o.Get32(kDeleteAfterPrint), 1);
       // Compared as a single byte, since the field is no wider than that.
       EXPECT_EQ(o.bytes[kAccountingEnable], 1);
       EXPECT_EQ(o.Text(kActName, 29), u"amelie");
       EXPECT_EQ(o.Text(kActPWD, 29), u"s3cret");
       EXPECT_EQ(o.Get16(kPJLTimeOut), 900);
     }},
    {"a time-out of 30 is not written", XL, [](DriverDevmode& w) { w.pdm.PJLTimeOut = 30; },
     [](const OemRecord& o) { EXPECT_EQ(o.Get16(kPJLTimeOut), 555); }},
};

TEST_F(Oem, WritingEveryField) {
  for (const auto& c : kWriteCases) {
    SCOPED_TRACE(c.what);
    UIDATA* r = Sheet(c.personality);
    alignas(8) DriverDevmode w = r->WorkDevmode;
    c.given(w);
    OemRecord o;
    // A marker that differs from the 300 used as default, so a skipped write can be seen. The case
    // with a working time-out of 30 expects to find 555 still here.
    o.Set16(kPJLTimeOut, 555);
    // Runs on the two public parts before the conversion, because many cases check public fields
    // as well. The watermark tests below look at driver fields alone and leave this call out.
    ValidateSetDM(&o.dm(), &w.dm);
    ASSERT_TRUE(TVX2MT(&w, &o.dm(), r));
    c.expect(o);
    // Checked after every case: the record is stamped with the sheet's version text whatever else
    // was changed.
    EXPECT_EQ(o.Text(kVersion, 50), std::u16string(r->szUIVersion));
  }
}

TEST_F(Oem, OldWatermarkFieldsAreCleared) {
  OemRecord o;
  // These fields are 32 bits wide and the next list 16. Filling them with all one bits shows that
  // the conversion clears them actively, which a zeroed record could not.
  for (size_t at : {kWatermarkClear, kWMType, kWMColor, kWMWidth, kWMLength, kWMPositionX, kWMPositionY}) {
    o.Set32(at, -1);
  }
  for (size_t at : {kWMPages, kWMBold, kWMItalic, kWMPlacement}) o.Set16(at, -1);
  // 95 characters leave the last of the field's 96 at zero, so the text stays terminated.
  o.SetText(kWMFileName, std::u16string(95, u'x'));
  alignas(8) DriverDevmode w = Sheet(PS)->WorkDevmode;
  ASSERT_TRUE(TVX2MT(&w, &o.dm(), Sheet(PS)));
  for (size_t at : {kWatermarkClear, kWMType, kWMColor, kWMWidth, kWMLength, kWMPositionX, kWMPositionY}) {
    EXPECT_EQ(o.Get32(at), 0) << at;
  }
  for (size_t at : {kWMPages, kWMBold, kWMItalic, kWMPlacement}) EXPECT_EQ(o.Get16(at), 0) << at;
  EXPECT_EQ(o.Text(kWMFileName, 96), u"");
}

// A stored watermark the settings name, written as the personality's.
TEST_F(Oem, AStoredWatermarkIsWrittenAsThePersonalitysOwn) {
  UIDATA* r = Sheet(PS);
  const std::string bitmap = testroot::Root() + "/draft.bmp";
  std::ofstream(bitmap) << "BM";
  TyWM text;
  WM_SetEmptyItem(&text, WM_KIND_TEXT);
  // Widening byte by byte is right for ASCII paths only.
  std::u16string wide(bitmap.begin(), bitmap.end());
  // The byte counts include the terminator: (5 + 1) * 2 = 12 here and (10 + 1) * 2 = 22 for the
  // string.
  std::memcpy(text.szName, u"Draft", 12);
  std::memcpy(text.szString, u"DRAFT COPY", 22);
  std::memcpy(text.tcFileName, wide.c_str(), 2 * wide.size() + 2);
  // The colour is a grey worked out from density: 100 - 70 = 30, repeated in the three colour
  // bytes by the factor 0x010101. The density is also written as it is.
  text.wDensity = 70;
  // The style holds two bits in one number. 3 sets both, so bold and italic each come out as 1.
  text.wStyle = 3;
  text.wPlacement = 1;
  text.ulWMWidth = 640;
  text.ulWMLength = 200;
  // The item must be in the sheet's own watermark file before the conversion, which finds it there
  // by the name and text in the settings.
  ASSERT_GT(WM_AddWM(r->wmIniFile, WM_KIND_TEXT, &text), 0);

  alignas(8) DriverDevmode w = r->WorkDevmode;
  DM_SetText(w.pdm.wmName, u"Draft");
  DM_SetText(w.pdm.wmString, u"DRAFT COPY");
  w.pdm.WMBGEnable = 0;
  // Written one lower, as kWMPages 1, which is the inverse of the read case where 1 becomes 2.
  w.pdm.WMBGApply = 2;
  OemRecord o;
  ASSERT_TRUE(TVX2MT(&w, &o.dm(), r));
  EXPECT_EQ(o.Get32(kWMType), 36);
  EXPECT_EQ(o.Get32(kWMColor), 30 * 0x010101);
  EXPECT_EQ(o.Get16(kWMBold), 1);
  EXPECT_EQ(o.Get16(kWMItalic), 1);
  EXPECT_EQ(o.Get16(kWMPlacement), 1);
  EXPECT_EQ(o.Get16(kWMPages), 1);
  EXPECT_EQ(o.Get32(kWMDensity), 70);
  EXPECT_EQ(o.Get32(kWMWidth), 640);
  EXPECT_EQ(o.Get32(kWMLength), 200);
  // The path is cut to 63 characters so that the field keeps room for its terminator.
  EXPECT_EQ(o.Text(kWMFileName, 64), wide.substr(0, 63));
}

TEST_F(Oem, AStoredImageWatermarkKeepsItsPlacement) {
  UIDATA* r = Sheet(XL);
  const std::string picture = testroot::Root() + "/logo.bmp";
  std::ofstream(picture) << "BM";
  const std::u16string wide(picture.begin(), picture.end());
  const struct {
    const char16_t* name;
    // Resize and position together choose the placement. Resize 0 with position 1 gives 2, resize
    // 1 gives 1, and both have scale 100. Resize 2 gives placement 10 and scale 0.
    WORD resize, position;
    SHORT placement;
    LONG scale;
  } cases[] = {{u"Corner", 0, 1, 2, 100}, {u"Tiles", 1, 0, 1, 100}, {u"Page", 2, 0, 10, 0}};
  for (const auto& c : cases) {
    TyWM image;
    WM_SetEmptyItem(&image, WM_KIND_IMAGE);
    // Neither copy includes a terminator, so the rest of both fields must already be zero from
    // WM_SetEmptyItem.
    std::memcpy(image.szName, c.name, 2 * std::char_traits<char16_t>::length(c.name));
    std::memcpy(image.szString, wide.c_str(), 2 * wide.size());
    image.wResize = c.resize;
    image.wPosition = c.position;
    // The items pile up in one file over the loop, so the names must differ for each round to find
    // its own.
    ASSERT_GT(WM_AddWM(r->wmIniFile, WM_KIND_IMAGE, &image), 0);
    alignas(8) DriverDevmode w = r->WorkDevmode;
    DM_SetText(w.pdm.wmName, c.name);
    DM_SetText(w.pdm.wmString, wide.c_str());
    w.pdm.WMBGEnable = 1;
    OemRecord o;
    ASSERT_TRUE(TVX2MT(&w, &o.dm(), r));
    EXPECT_EQ(o.Get32(kWMType), 6);
    EXPECT_EQ(o.Get16(kWMPlacement), c.placement);
    EXPECT_EQ(o.Get32(kWMScaleX), c.scale);
    EXPECT_EQ(o.Get32(kWMScaleY), c.scale);
    // For an image the file path comes from the string field. It is expected back whole, so the
    // test directory's path must be short enough to fit the field.
    EXPECT_EQ(o.Text(kWMFileName, 64), wide);
  }
}

TEST_F(Oem, ABookletSurvivesTheWayThereAndBack) {
  alignas(8) DriverDevmode w = Sheet(PS)->WorkDevmode;
  w.pdm.DuplexEnable = 1;
  w.pdm.Duplex = 173;
  w.pdm.BookletDivideMode = 1;
  OemRecord o;
  ValidateSetDM(&o.dm(), &w.dm);
  ASSERT_TRUE(TVX2MT(&w, &o.dm(), Sheet(PS)));
  // Starts from the sheet's untouched settings and not from w, so the booklet values can only have
  // come through the record.
  alignas(8) DriverDevmode back = Sheet(PS)->WorkDevmode;
  ASSERT_TRUE(MT2TVX(&o.dm(), &back, Sheet(PS)));
  EXPECT_EQ(back.pdm.Duplex, 173);
  EXPECT_EQ(back.pdm.DuplexEnable, 1);
  EXPECT_EQ(back.pdm.BookletDivideMode, 1);
}

// ---- the sheet on a personality record -------------------------------------------------------
// Fills a sheet from the record, lets change() edit the working settings and
// saves into a copy of the record.
OemRecord SavedSheet(HANDLE printer, OemRecord in, const std::function<void(DriverDevmode&)>& change) {
  UIDATA* r = PSUI_FillUiData(printer, &in.dm());
  EXPECT_NE(r, nullptr);
  // The function returns a value, so ASSERT cannot be used. A failed fill is recorded above and
  // the input handed back.
  if (!r) return in;
  // Starting from a copy of the input means that bytes the save does not write compare equal
  // later.
  OemRecord out = in;
  r->SheetMode = SHEET_DOCUMENT_EDIT;
  // The sheet keeps bare pointers into in and out. Both records must outlive the save, and neither
  // vector may be resized before the sheet is destroyed.
  r->pdmInput = &in.dm();
  r->pdmWriteBack = &out.dm();
  // The edit goes straight into the working settings, after the fill has converted the record and
  // before the save converts them back.
  change(r->WorkDevmode);
  PSUI_SaveUISetting(r);
  UI_DestroyHeap(r);
  return out;
}

TEST_F(Oem, ASavedSheetDiffersOnlyWhereItsUserChangedSomething) {
  for (int p : {XL, PS}) {
    SCOPED_TRACE(p == XL ? "XL" : "PS");
    OemRecord given;
    given.dm().dmFields = DM_DEFAULT_FIELDS;
    given.dm().dmPaperSize = 9;
    given.dm().dmOrientation = 1;
    // The same kind of tray has another code in each personality. The code must survive the
    // translation to the working settings and back.
    given.dm().dmDefaultSource = p == XL ? 261 : 257;
    given.dm().dmDuplex = 2;
    given.Set16(kPJLTimeOut, 600);
    given.Set32(kNup, 4);
    given.SetText(kStorageID, u"JOB1");
    // A record the sheet saved once is the sheet's own: saved again
    // unchanged, it stays as it is.
    OemRecord settled = SavedSheet(printers_[p], given, [](DriverDevmode&) {});
    EXPECT_EQ(settled.Get16(kPJLTimeOut), 600);
    EXPECT_EQ(settled.Text(kStorageID, 34), u"JOB1");
    EXPECT_EQ(settled.Get16(88), p == XL ? 261 : 257);
    // The first save may fill in fields that the hand-made record left empty, so the byte
    // comparison starts from the settled record and not from the given one.
    OemRecord again = SavedSheet(printers_[p], settled, [](DriverDevmode&) {});
    EXPECT_TRUE(again.bytes == settled.bytes);

    OemRecord changed = SavedSheet(printers_[p], settled, [](DriverDevmode& w) {
      w.pdm.SecuryEnable = 1;
      DM_SetText(w.pdm.StoragePWD, u"99");
    });
    std::vector<size_t> differ;
    for (size_t i = 0; i < OEM_DEVMODE_SIZE; ++i) {
      if (changed.bytes[i] != settled.bytes[i]) differ.push_back(i);
    }
    // The scan runs upwards, so the offsets are listed in ascending order. The flag goes from 0 to
    // 1 and changes its low byte alone. "99" is two UTF-16 characters whose high bytes are zero as
    // before, so the bytes at 0 and 2 differ.
    EXPECT_EQ(differ, (std::vector<size_t>{kSecuryEnable, kStoragePWD, kStoragePWD + 2}));
  }
}

}  // namespace
