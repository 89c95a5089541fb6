// The settings record DriverDevmode: the public DEVMODEW followed by the
// driver's private part, 1,301 bytes that every deliverable and every stored
// copy share byte for byte. Its defaults, the merge of an outside record
// into defaults, and the conversions between record sizes and versions.
#pragma once

#include <bit>
#include <cstring>

#include <win/winbase.h>
#include <win/wingdi.h>

static_assert(std::endian::native == std::endian::little, "the record is little-endian");

// A UTF-16LE text of N characters (its NUL included) that may start at any
// byte offset. Read and write it only through DM_GetText / DM_SetText.
template <size_t N>
struct DmText {
  BYTE bytes[2 * N];
};

#pragma pack(push, 1)

// PrivateDevmode: 1,081 bytes, packed (several fields start at odd
// offsets), little-endian. Offsets from the start of the private part; add
// 220 for the whole record.
//
//   off  type      field               off  type      field
//   0    u32       dwPrivDATA "PRIV"   750  i16       OemRotate
//   4    u32       ReverseOrder        752  UTF-16[32] ReservedText
//   8    12 bytes  reserved            816  i16       DummyPaperScale
//   20   u32       WMBGApply           818  i16       BookletSheets
//   24   u32       WMBGEnable          820  u8        TextAsBlack
//   28   UTF-16[64] wmName             821  u8        TwinColorEnable
//   156  UTF-16[260] wmString          822  u8        AccountingEnable
//   676  u32       NUP                 823  UTF-16[29] ActName
//   680  i32       NUPLayoutStyle      881  UTF-16[29] ActPWD
//   684  u32       TonerSaving         939  u16       PJLTimeOut
//   688  u32       Negative            941  u32       PDMVersion
//   692  u32       NUPBorder           945  u8        FixedPaperSize
//   696  i32       Density             946  u8        JobBuildEnable
//   700  i16       ScaleRatio          947  UTF-16[34] StorageID
//   702  i16       ScaleOption         1015 UTF-16[17] StoragePWD
//   704  i16       ScaleToPage         1049 i32       DeleteAfterPrint
//   706  i16       DuplexEnable        1053 i16       LastPaperSize
//   708  i16       Duplex              1055 u8        BookletLayout
//   710  i16       Feeding             1056 u8        BookletDivideMode
//   712  i16       Collate             1057 i16       SortingMode
//   714  i16       Copies              1059 u8        TwinColorDiff
//   716  i16       Orientation         1060 i16       InchPaperWidth
//   718  i16       QualityMode         1062 i16       InchPaperLength
//   720  u32       Faxdpi              1064 i16       MonochromeType
//   724  u32       enableCoverPage     1066 u32       fwDriverCompare
//   728  u32       enableDelayTime     1070 u8        ComponentID
//   732  i32       DelayTime           1071 u8        CustomFeature
//   736  i32       DelayTimeHour       1072 9 bytes   reserved
//   740  i32       DelayTimeMin
//   744  i16       CenterImage
//   746  i16       SecuryEnable
//   748  i16       SecuryMode
struct PrivateDevmode {
  DWORD dwPrivDATA;
  DWORD ReverseOrder;
  BYTE reserved1[12];
  DWORD WMBGApply;
  DWORD WMBGEnable;
  DmText<64> wmName;
  DmText<260> wmString;
  DWORD NUP;
  LONG NUPLayoutStyle;
  DWORD TonerSaving;
  DWORD Negative;
  DWORD NUPBorder;
  LONG Density;
  SHORT ScaleRatio;
  SHORT ScaleOption;
  SHORT ScaleToPage;
  SHORT DuplexEnable;
  SHORT Duplex;
  SHORT Feeding;
  SHORT Collate;
  SHORT Copies;
  SHORT Orientation;
  SHORT QualityMode;
  DWORD Faxdpi;
  DWORD enableCoverPage;
  DWORD enableDelayTime;
  LONG DelayTime;
  LONG DelayTimeHour;
  LONG DelayTimeMin;
  SHORT CenterImage;
  SHORT SecuryEnable;
  SHORT SecuryMode;
  SHORT OemRotate;
  DmText<32> ReservedText;
  SHORT DummyPaperScale;
  SHORT BookletSheets;
  BYTE TextAsBlack;
  BYTE TwinColorEnable;
  BYTE AccountingEnable;
  DmText<29> ActName;
  DmText<29> ActPWD;
  WORD PJLTimeOut;
  DWORD PDMVersion;
  BYTE FixedPaperSize;
  BYTE JobBuildEnable;
  DmText<34> StorageID;
  DmText<17> StoragePWD;
  LONG DeleteAfterPrint;
  SHORT LastPaperSize;
  BYTE BookletLayout;
  BYTE BookletDivideMode;
  SHORT SortingMode;
  BYTE TwinColorDiff;
  SHORT InchPaperWidth;
  SHORT InchPaperLength;
  SHORT MonochromeType;
  DWORD fwDriverCompare;
  BYTE ComponentID;
  BYTE CustomFeature;
  BYTE reserved2[9];
};

// The whole record: public part at 0, private part at 220. The type has no
// alignment of its own (1,301 bytes); keep a record where a DEVMODEW may be
// (heap blocks are; alignas(8) for locals and members), since the routines
// reach its public part as a DEVMODEW. Records from outside go through
// ValidateSetDevModeN, which takes them at any address.
struct DriverDevmode {
  DEVMODEW dm;
  PrivateDevmode pdm;
};

#pragma pack(pop)

static_assert(sizeof(PrivateDevmode) == 1081);
static_assert(sizeof(DriverDevmode) == 1301);
static_assert(offsetof(DriverDevmode, pdm) == 220);
static_assert(offsetof(PrivateDevmode, ReverseOrder) == 4);
static_assert(offsetof(PrivateDevmode, WMBGApply) == 20);
static_assert(offsetof(PrivateDevmode, WMBGEnable) == 24);
static_assert(offsetof(PrivateDevmode, wmName) == 28);
static_assert(offsetof(PrivateDevmode, wmString) == 156);
static_assert(offsetof(PrivateDevmode, NUP) == 676);
static_assert(offsetof(PrivateDevmode, NUPLayoutStyle) == 680);
static_assert(offsetof(PrivateDevmode, TonerSaving) == 684);
static_assert(offsetof(PrivateDevmode, Negative) == 688);
static_assert(offsetof(PrivateDevmode, NUPBorder) == 692);
static_assert(offsetof(PrivateDevmode, Density) == 696);
static_assert(offsetof(PrivateDevmode, ScaleRatio) == 700);
static_assert(offsetof(PrivateDevmode, ScaleOption) == 702);
static_assert(offsetof(PrivateDevmode, ScaleToPage) == 704);
static_assert(offsetof(PrivateDevmode, DuplexEnable) == 706);
static_assert(offsetof(PrivateDevmode, Duplex) == 708);
static_assert(offsetof(PrivateDevmode, Feeding) == 710);
static_assert(offsetof(PrivateDevmode, Collate) == 712);
static_assert(offsetof(PrivateDevmode, Copies) == 714);
static_assert(offsetof(PrivateDevmode, Orientation) == 716);
static_assert(offsetof(PrivateDevmode, QualityMode) == 718);
static_assert(offsetof(PrivateDevmode, Faxdpi) == 720);
static_assert(offsetof(PrivateDevmode, enableCoverPage) == 724);
static_assert(offsetof(PrivateDevmode, enableDelayTime) == 728);
static_assert(offsetof(PrivateDevmode, DelayTime) == 732);
static_assert(offsetof(PrivateDevmode, DelayTimeHour) == 736);
static_assert(offsetof(PrivateDevmode, DelayTimeMin) == 740);
static_assert(offsetof(PrivateDevmode, CenterImage) == 744);
static_assert(offsetof(PrivateDevmode, SecuryEnable) == 746);
static_assert(offsetof(PrivateDevmode, SecuryMode) == 748);
static_assert(offsetof(PrivateDevmode, OemRotate) == 750);
static_assert(offsetof(PrivateDevmode, ReservedText) == 752);
static_assert(offsetof(PrivateDevmode, DummyPaperScale) == 816);
static_assert(offsetof(PrivateDevmode, BookletSheets) == 818);
static_assert(offsetof(PrivateDevmode, TextAsBlack) == 820);
static_assert(offsetof(PrivateDevmode, TwinColorEnable) == 821);
static_assert(offsetof(PrivateDevmode, AccountingEnable) == 822);
static_assert(offsetof(PrivateDevmode, ActName) == 823);
static_assert(offsetof(PrivateDevmode, ActPWD) == 881);
static_assert(offsetof(PrivateDevmode, PJLTimeOut) == 939);
static_assert(offsetof(PrivateDevmode, PDMVersion) == 941);
static_assert(offsetof(PrivateDevmode, FixedPaperSize) == 945);
static_assert(offsetof(PrivateDevmode, JobBuildEnable) == 946);
static_assert(offsetof(PrivateDevmode, StorageID) == 947);
static_assert(offsetof(PrivateDevmode, StoragePWD) == 1015);
static_assert(offsetof(PrivateDevmode, DeleteAfterPrint) == 1049);
static_assert(offsetof(PrivateDevmode, LastPaperSize) == 1053);
static_assert(offsetof(PrivateDevmode, BookletLayout) == 1055);
static_assert(offsetof(PrivateDevmode, BookletDivideMode) == 1056);
static_assert(offsetof(PrivateDevmode, SortingMode) == 1057);
static_assert(offsetof(PrivateDevmode, TwinColorDiff) == 1059);
static_assert(offsetof(PrivateDevmode, InchPaperWidth) == 1060);
static_assert(offsetof(PrivateDevmode, InchPaperLength) == 1062);
static_assert(offsetof(PrivateDevmode, MonochromeType) == 1064);
static_assert(offsetof(PrivateDevmode, fwDriverCompare) == 1066);
static_assert(offsetof(PrivateDevmode, ComponentID) == 1070);
static_assert(offsetof(PrivateDevmode, CustomFeature) == 1071);
static_assert(offsetof(PrivateDevmode, reserved2) == 1072);

inline constexpr WORD DM_PUBLIC_SIZE = 220;
inline constexpr WORD DM_PRIVATE_SIZE = 1081;
inline constexpr DWORD DRIVER_DEVMODE_SIZE = 1301;
inline constexpr WORD DM_DRIVER_VERSION = 0x0500;
inline constexpr DWORD DM_DEFAULT_FIELDS = 0x0201F70F;
inline constexpr DWORD PRIVATE_SIGNATURE = 0x56495250;  // "PRIV"
inline constexpr DWORD UNKNOWN_SIGNATURE = 0x56495251;  // "QRIV"
inline constexpr DWORD PDM_VERSION_OEM = 43521;         // 0xAA01

// Private duplex modes.
inline constexpr SHORT DMDUP_MANUAL = 170;
inline constexpr SHORT DMDUP_DUPLEX_BOOKLET = 171;
inline constexpr SHORT DMDUP_DUPLEX_CALENDER = 172;
inline constexpr SHORT DMDUP_DUPLEX_WITH_BOOKLET = 173;
inline constexpr SHORT DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION = 174;

// Modes of DrvConvertDevMode.
inline constexpr DWORD CDM_CONVERT = 1;
inline constexpr DWORD CDM_CONVERT351 = 2;
inline constexpr DWORD CDM_DRIVER_DEFAULT = 4;

// ---- texts of the private part --------------------------------------------
// The number of characters before the NUL; N when the field holds none.
template <size_t N>
size_t DM_TextLength(const DmText<N>& t) {
  for (size_t i = 0; i < N; ++i) {
    if (t.bytes[2 * i] == 0 && t.bytes[2 * i + 1] == 0) return i;
  }
  return N;
}

// Copies the text into out (cch characters, cch > 0), cut and terminated.
template <size_t N>
void DM_GetText(const DmText<N>& t, LPWSTR out, size_t cch) {
  if (!out || cch == 0) return;
  size_t n = DM_TextLength(t);
  if (n > cch - 1) n = cch - 1;
  std::memcpy(out, t.bytes, n * sizeof(WCHAR));
  out[n] = 0;
}

// Stores at most N - 1 characters of text and zero-fills the rest.
template <size_t N>
void DM_SetText(DmText<N>& t, LPCWSTR text) {
  std::memset(t.bytes, 0, sizeof t.bytes);
  if (!text) return;
  size_t n = 0;
  while (n < N - 1 && text[n]) ++n;
  std::memcpy(t.bytes, text, n * sizeof(WCHAR));
}

// ---- defaults ----------------------------------------------------------------
// Fills the record with the defaults (printer name cut to 31 characters, or
// none); A4 when metric, else Letter. Returns 1.
int SetDefaultDevMode(DriverDevmode* record, LPCWSTR printerName, BOOL metric);
// Whether the user's locale uses metric paper; asked once per process.
BOOL IsMetricCountry();
// Forgets the cached answer (library load, tests).
void ResetMetricCountry();
// The index of the built-in paper table entry with the code, or -1.
int ValidPaperFormat(SHORT code);

// ---- conversion and merge ------------------------------------------------------
// The version a record stands for (by its dmSize for the known sizes); 0
// fails the check.
WORD MyCheckDevmodeVersion(const DEVMODEW* record);
// Copies what fits of in into out (both as large as their dmSize +
// dmDriverExtra say); the number of bytes copied, or -1.
int ConvertDevmode(const DEVMODEW* in, DEVMODEW* out);
// The same with the real sizes of both buffers: nothing is read or written
// outside them, whatever the records' size fields say.
int ConvertDevmodeN(const DEVMODEW* in, size_t cbIn, DEVMODEW* out, size_t cbOut);
// Merges the public part of in into out.
void ValidateSetDM(DEVMODEW* out, const DEVMODEW* in);
// Merges the private part of in into out.
void ValidateSetPDM(PrivateDevmode* out, const PrivateDevmode* in);
// The whole merge of an outside record into out, which holds a complete
// record. 0 when in cannot be converted; 1 otherwise, also when in or out is
// missing (nothing changes then).
int ValidateSetDevMode(DriverDevmode* out, const DEVMODEW* in);
// The same for a record of cbIn bytes from outside: a record shorter than
// its header or than its own sizes is refused (0).
int ValidateSetDevModeN(DriverDevmode* out, const DEVMODEW* in, size_t cbIn);

// ---- forms and the interface's conversions --------------------------------------
#pragma pack(push, 4)
// Logical form: 108 bytes.
//
//   offset size field
//   0      4    Flags          the spooler form's flags; 0 for a printer paper
//   4      4    reserved
//   8      8    pName          points at Name in the same record
//   16     8    Size           cx, cy in 0.001 mm
//   24     16   ImageableArea  as the spooler reports it; zero for a paper
//   40     4    PaperCode
//   44     64   Name           UTF-16[32]
struct LogicalForm {
  DWORD Flags;
  DWORD reserved;
  LPWSTR pName;
  SIZEL Size;
  RECTL ImageableArea;
  LONG PaperCode;
  WCHAR Name[32];
};
#pragma pack(pop)
static_assert(sizeof(LogicalForm) == 108);
static_assert(offsetof(LogicalForm, pName) == 8);
static_assert(offsetof(LogicalForm, Size) == 16);
static_assert(offsetof(LogicalForm, ImageableArea) == 24);
static_assert(offsetof(LogicalForm, PaperCode) == 40);
static_assert(offsetof(LogicalForm, Name) == 44);

// The spooler marks the forms this driver created with imageable-area left 3
// and their code as imageable-area top.
inline constexpr LONG DRIVER_FORM_MARK = 3;

struct PaperEntry;

// The enabled papers of paperList (at most 18) followed by the spooler forms
// the driver created; null when the forms cannot be listed or the array
// cannot be made. Free the array with GlobalFreeForms.
LogicalForm* GetDatabaseForms(HANDLE module, HANDLE printer, DWORD* count,
                              const PaperEntry* paperList);
void GlobalFreeForms(LogicalForm* forms);
// Matches the record's paper to a printer form: 0 form applied, 1
// user-defined size clamped to "PrintArea", 2 no forms or no match.
int ValidateDevModeForm(HANDLE module, HANDLE printer, DriverDevmode* record);
// Writes the internal record back in the size of the caller's record (or
// whole when there is none); 1 on success.
int ConvertDevmodeOut(const DEVMODEW* internal, const DEVMODEW* caller, DEVMODEW* out);
// The platform's device mode conversion; size is in/out in bytes.
BOOL DrvConvertDevMode(LPCWSTR printerName, const DEVMODEW* in, DEVMODEW* out, LONG* size,
                       DWORD mode);

// ---- fields by name (tools and tests) ----------------------------------------
enum DmFieldKind : int {
  DMF_U8,
  DMF_I16,
  DMF_U16,
  DMF_I32,
  DMF_U32,
  DMF_TEXT,   // UTF-16LE, size / 2 characters with the NUL
  DMF_BYTES,  // reserved bytes
};

struct DmField {
  const char* name;
  WORD offset;  // in the whole record
  WORD size;    // bytes
  DmFieldKind kind;
};

// Every field of the record in record order, ended by a null name.
const DmField* DM_FieldTable();
const DmField* DM_FindField(const char* name);

// Sets the field `name` of a record of recordSize bytes from its text form:
// a number (decimal, or hex after "0x"; a signed field also takes its
// unsigned bit pattern, 0xFFFF for -1), a UTF-8 text that must fit with its
// terminator, or the reserved bytes as exactly 2 * size hex digits.
// TRUE when set; FALSE with the reason in `reason` (always terminated, cut to
// reasonSize) when the field is unknown, lies past the record's end or the
// value does not fit; the record is then left as it was.
BOOL DM_SetField(BYTE* record, size_t recordSize, const char* name, const char* value, char* reason,
                 size_t reasonSize);
