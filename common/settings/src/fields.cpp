// Every field of the settings record by name, in record order, with its
// offset in the whole record, its size and its kind.
#include <settings/devmode.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <win/winnls.h>

namespace {

// Describes the whole settings record as a flat list of named byte ranges and sets one field from
// text. DM_FindField walks the table up to the entry with a null name, and DM_SetField uses the
// entry it finds to check the record's length, parse the value by kind and store it. Offsets must
// match the record's byte layout exactly, because the setter writes raw bytes and never goes
// through the structure. Private fields are packed, so some, such as PJLTimeOut at 1159, start at
// odd offsets.
constexpr DmField kFields[] = {
    {"dmDeviceName", 0, 64, DMF_TEXT},
    {"dmSpecVersion", 64, 2, DMF_U16},
    {"dmDriverVersion", 66, 2, DMF_U16},
    {"dmSize", 68, 2, DMF_U16},
    {"dmDriverExtra", 70, 2, DMF_U16},
    {"dmFields", 72, 4, DMF_U32},
    {"dmOrientation", 76, 2, DMF_I16},
    {"dmPaperSize", 78, 2, DMF_I16},
    {"dmPaperLength", 80, 2, DMF_I16},
    {"dmPaperWidth", 82, 2, DMF_I16},
    {"dmScale", 84, 2, DMF_I16},
    {"dmCopies", 86, 2, DMF_I16},
    {"dmDefaultSource", 88, 2, DMF_I16},
    {"dmPrintQuality", 90, 2, DMF_I16},
    {"dmColor", 92, 2, DMF_I16},
    {"dmDuplex", 94, 2, DMF_I16},
    {"dmYResolution", 96, 2, DMF_I16},
    {"dmTTOption", 98, 2, DMF_I16},
    {"dmCollate", 100, 2, DMF_I16},
    {"dmFormName", 102, 64, DMF_TEXT},
    {"dmLogPixels", 166, 2, DMF_U16},
    {"dmBitsPerPel", 168, 4, DMF_U32},
    {"dmPelsWidth", 172, 4, DMF_U32},
    {"dmPelsHeight", 176, 4, DMF_U32},
    {"dmNup", 180, 4, DMF_U32},
    {"dmDisplayFrequency", 184, 4, DMF_U32},
    {"dmICMMethod", 188, 4, DMF_U32},
    {"dmICMIntent", 192, 4, DMF_U32},
    {"dmMediaType", 196, 4, DMF_U32},
    {"dmDitherType", 200, 4, DMF_U32},
    {"dmReserved1", 204, 4, DMF_U32},
    {"dmReserved2", 208, 4, DMF_U32},
    {"dmPanningWidth", 212, 4, DMF_U32},
    {"dmPanningHeight", 216, 4, DMF_U32},
    {"dwPrivDATA", 220, 4, DMF_U32},
    {"ReverseOrder", 224, 4, DMF_U32},
    {"reserved1", 228, 12, DMF_BYTES},
    {"WMBGApply", 240, 4, DMF_U32},
    {"WMBGEnable", 244, 4, DMF_U32},
    {"wmName", 248, 128, DMF_TEXT},
    {"wmString", 376, 520, DMF_TEXT},
    {"NUP", 896, 4, DMF_U32},
    {"NUPLayoutStyle", 900, 4, DMF_I32},
    {"TonerSaving", 904, 4, DMF_U32},
    {"Negative", 908, 4, DMF_U32},
    {"NUPBorder", 912, 4, DMF_U32},
    {"Density", 916, 4, DMF_I32},
    {"ScaleRatio", 920, 2, DMF_I16},
    {"ScaleOption", 922, 2, DMF_I16},
    {"ScaleToPage", 924, 2, DMF_I16},
    {"DuplexEnable", 926, 2, DMF_I16},
    {"Duplex", 928, 2, DMF_I16},
    {"Feeding", 930, 2, DMF_I16},
    {"Collate", 932, 2, DMF_I16},
    {"Copies", 934, 2, DMF_I16},
    {"Orientation", 936, 2, DMF_I16},
    {"QualityMode", 938, 2, DMF_I16},
    {"Faxdpi", 940, 4, DMF_U32},
    {"enableCoverPage", 944, 4, DMF_U32},
    {"enableDelayTime", 948, 4, DMF_U32},
    {"DelayTime", 952, 4, DMF_I32},
    {"DelayTimeHour", 956, 4, DMF_I32},
    {"DelayTimeMin", 960, 4, DMF_I32},
    {"CenterImage", 964, 2, DMF_I16},
    {"SecuryEnable", 966, 2, DMF_I16},
    {"SecuryMode", 968, 2, DMF_I16},
    {"OemRotate", 970, 2, DMF_I16},
    {"ReservedText", 972, 64, DMF_TEXT},
    {"DummyPaperScale", 1036, 2, DMF_I16},
    {"BookletSheets", 1038, 2, DMF_I16},
    {"TextAsBlack", 1040, 1, DMF_U8},
    {"TwinColorEnable", 1041, 1, DMF_U8},
    {"AccountingEnable", 1042, 1, DMF_U8},
    {"ActName", 1043, 58, DMF_TEXT},
    {"ActPWD", 1101, 58, DMF_TEXT},
    {"PJLTimeOut", 1159, 2, DMF_U16},
    {"PDMVersion", 1161, 4, DMF_U32},
    {"FixedPaperSize", 1165, 1, DMF_U8},
    {"JobBuildEnable", 1166, 1, DMF_U8},
    {"StorageID", 1167, 68, DMF_TEXT},
    {"StoragePWD", 1235, 34, DMF_TEXT},
    {"DeleteAfterPrint", 1269, 4, DMF_I32},
    {"LastPaperSize", 1273, 2, DMF_I16},
    {"BookletLayout", 1275, 1, DMF_U8},
    {"BookletDivideMode", 1276, 1, DMF_U8},
    {"SortingMode", 1277, 2, DMF_I16},
    {"TwinColorDiff", 1279, 1, DMF_U8},
    {"InchPaperWidth", 1280, 2, DMF_I16},
    {"InchPaperLength", 1282, 2, DMF_I16},
    {"MonochromeType", 1284, 2, DMF_I16},
    {"fwDriverCompare", 1286, 4, DMF_U32},
    {"ComponentID", 1290, 1, DMF_U8},
    {"CustomFeature", 1291, 1, DMF_U8},
    {"reserved2", 1292, 9, DMF_BYTES},
    {nullptr, 0, 0, DMF_BYTES},
};

}  // namespace

const DmField* DM_FieldTable() { return kFields; }

// Case matters. The result points into the static table and stays valid; null means an unknown or
// null name.
const DmField* DM_FindField(const char* name) {
  if (!name) return nullptr;
  for (const DmField* f = kFields; f->name; ++f) {
    if (std::strcmp(f->name, name) == 0) return f;
  }
  return nullptr;
}

namespace {

// Lets a caller store the message and return FALSE in one statement. The message is cut to the
// buffer, and a null or zero-sized buffer is skipped.
BOOL Refuse(char* reason, size_t reasonSize, const char* format, const char* a, const char* b = "") {
  if (reason && reasonSize) std::snprintf(reason, reasonSize, format, a, b);
  return FALSE;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Each kind is parsed and checked in full before the first byte is stored, so a refusal leaves the
// record as it was.
BOOL DM_SetField(BYTE* record, size_t recordSize, const char* name, const char* value, char* reason,
                 size_t reasonSize) {
  const DmField* f = DM_FindField(name);
  if (!f) return Refuse(reason, reasonSize, "no settings field \"%s\"", name ? name : "");
  if (!record || !value) return Refuse(reason, reasonSize, "no record or value for \"%s\"", name);
  // Checks the field's end, not its start: reserved2 ends at 1292 + 9 = 1301, so a 1300-byte
  // record refuses it, while a 220-byte one still takes the public fields.
  if (static_cast<size_t>(f->offset) + f->size > recordSize) {
    return Refuse(reason, reasonSize, "field \"%s\" lies past the end of the record", name);
  }
  BYTE* p = record + f->offset;
  if (f->kind == DMF_TEXT) {
    const int cch = f->size / 2;
    WCHAR text[512] = {};  // the longest text field holds 260 characters
    static_assert(sizeof text >= 520);
    int n = 0;
    // A 0 from the conversion means failure, so empty text skips it and simply clears the field.
    if (*value) {
      // The length of -1 makes the terminator count towards cch. ActName has 58 / 2 = 29 units, so
      // 28 fit and 29 are refused, not cut.
      n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, value, -1, text, cch);
      if (n == 0) {
        return Refuse(reason, reasonSize, "\"%s\" is not UTF-8 text of at most %s characters", name,
                      std::to_string(cch - 1).c_str());
      }
    }
    std::memset(p, 0, f->size);
    for (int i = 0; i < n && text[i]; ++i) {
      // Low byte first and one byte at a time, since a field like ActName at 1043 is not aligned
      // for WCHAR.
      p[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
      p[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
    }
    return TRUE;
  }
  if (f->kind == DMF_BYTES) {
    if (std::strlen(value) != 2u * f->size) {
      return Refuse(reason, reasonSize, "\"%s\" takes %s hex digits", name, std::to_string(2 * f->size).c_str());
    }
    // Collects the digits first, so a bad one near the end can't leave the field half written. A
    // DMF_BYTES field may be 16 bytes at most; those in the table have 12 and 9.
    BYTE bytes[16] = {};
    for (size_t i = 0; i < f->size && i < sizeof bytes; ++i) {
      int hi = HexDigit(value[2 * i]), lo = HexDigit(value[2 * i + 1]);
      if (hi < 0 || lo < 0) return Refuse(reason, reasonSize, "\"%s\" is not hex", value);
      bytes[i] = static_cast<BYTE>(hi << 4 | lo);
    }
    std::memcpy(p, bytes, f->size);
    return TRUE;
  }
  // strtoll reports overflow only through errno and doesn't clear it on success.
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the prefix choose: 0x10 is 16 and 010 is 8.
  long long v = std::strtoll(value, &end, 0);
  if (!*value || *end || errno) return Refuse(reason, reasonSize, "\"%s\" is not a number", value);
  long long lo = 0, hi = 0xFFFFFFFFll;
  switch (f->kind) {
    case DMF_U8: hi = 0xFF; break;
    case DMF_I16: lo = -32768; hi = 32767; break;
    case DMF_U16: hi = 0xFFFF; break;
    case DMF_I32: lo = INT32_MIN; hi = INT32_MAX; break;
    default: break;
  }
  // Signed fields also take the unsigned spelling of the same bits: 65535 becomes -1, while 70000
  // stays and is refused below.
  if (f->kind == DMF_I16 && v > hi && v <= 0xFFFF) v -= 0x10000;
  if (f->kind == DMF_I32 && v > hi && v <= 0xFFFFFFFFll) v -= 0x100000000ll;
  if (v < lo || v > hi) return Refuse(reason, reasonSize, "\"%s\" is out of range for \"%s\"", value, name);
  // Stored low byte first: -2 in a two-byte field becomes FE FF.
  for (size_t i = 0; i < f->size; ++i) p[i] = static_cast<BYTE>(static_cast<unsigned long long>(v) >> (8 * i));
  return TRUE;
}
