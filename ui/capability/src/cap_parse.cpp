// The two answer parsers: the item table of a USB printer's answer and the
// bit fields of the network answer, each stored as capability texts.
#include <cstring>

#include <capability/capability.h>
#include <support/trace.h>
#include <win/winspool.h>

#include "cap_internal.h"

namespace {

// Paper codes of the network answer, bytes 0 to 6, bit 0 first; -1 carries
// nothing.
constexpr int kNetPaper[7][8] = {
    {1, 2, 3, 4, 5, 6, 7, 8},
    {9, 10, 15, 16, 17, 12, 21, 23},
    {24, 0, 20, 142, 18, 25, 22, 32},
    {28, 29, 26, 27, 33, 34, 130, 134},
    {131, 30, 143, 156, 160, 31, 96, 142},
    {132, 133, 135, 136, 137, 138, 11, 13},
    {139, 140, 141, 19, 128, 40, -1, -1},
};
// Feature numbers of the network answer, bytes 14 and 15.
constexpr int kNetFeature[2][8] = {
    {1, 2, 3, 4, 5, 7, 8, 9},
    {10, 12, 13, 11, 14, 15, 16, -1},
};
constexpr int kNetMediaCodes = 28;

SHORT I16(const BYTE* p) { return static_cast<SHORT>(p[0] | p[1] << 8); }
LONG I32(const BYTE* p) {
  return static_cast<LONG>(static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
                           static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24);
}

// One item of the USB answer.
//   off size field (from the item's start, 8 + 8k)
//     0    2 element type: 1, 2 byte; 3 signed 16-bit; 4 32-bit; other 2 bytes
//     2    2 element count
//     4    2 offset of the elements, or the value itself when inline
//     6    2 (not used)
struct UsbItem {
  int type;
  int count;
  int data;
  int size;     // bytes per element
  bool inline_; // count x size at most 2
};

UsbItem ItemAt(const BYTE* answer, int k) {
  const BYTE* p = answer + 8 + 8 * k;
  UsbItem it{I16(p), I16(p + 2), I16(p + 4), 2, false};
  if (it.type == 1 || it.type == 2) it.size = 1;
  else if (it.type == 4) it.size = 4;
  it.inline_ = it.count * it.size <= 2;
  return it;
}

// Element i of an item: the value itself when inline; else read for types
// 1, 3 and 4, 0 for the others.
int ElementOf(const BYTE* answer, const UsbItem& it, int i) {
  if (it.inline_) return it.data;
  const BYTE* p = answer + it.data + i * it.size;
  switch (it.type) {
    case 1: return p[0];
    case 3: return I16(p);
    case 4: return I32(p);
    default: return 0;
  }
}

int Popcount(BYTE b) {
  int n = 0;
  for (; b; b = static_cast<BYTE>(b & (b - 1))) ++n;
  return n;
}

}  // namespace

int Cap_USBParseCapability(HANDLE printer, const BYTE* answer, DWORD length) {
  constexpr LPCWSTR kName = u"Cap_USBParseCapability";
  Dbg_Trace(kName, u"In, length = %d", static_cast<int>(length));
  if (!answer || length <= 6) {
    Dbg_TraceError(kName, u"answer too short (%d bytes)", static_cast<int>(length));
    return 0;
  }
  int format = I16(answer + 2);
  int count = I16(answer + 4);
  Dbg_Trace(kName, u"format = %d, count = %d", format, count);
  if (count < 0 || static_cast<long>(length) < 8L * count) {
    Dbg_TraceError(kName, u"item count %d does not fit %d bytes", count, static_cast<int>(length));
    return 0;
  }
  if (format != CAP_USB_FORMAT) {
    Dbg_TraceError(kName, u"wrong format %d", format);
    return 0;
  }
  int items = count < CAP_KIND_COUNT ? count : CAP_KIND_COUNT;
  // Every item and every element read must lie inside the answer; a bad one
  // rejects the whole answer so that no half of it is stored.
  if (items > 0 && static_cast<long>(length) < 8L + 8L * items) {
    Dbg_TraceError(kName, u"item %d past the end (%d bytes)", items - 1, static_cast<int>(length));
    return 0;
  }
  for (int k = 0; k < items; ++k) {
    UsbItem it = ItemAt(answer, k);
    if (it.count < 0) {
      Dbg_TraceError(kName, u"item %d: element count %d", k, it.count);
      return 0;
    }
    bool read = it.type == 1 || it.type == 3 || it.type == 4;
    if (!it.inline_ && read &&
        (it.data < 0 || static_cast<long>(it.data) + static_cast<long>(it.count) * it.size > static_cast<long>(length))) {
      Dbg_TraceError(kName, u"item %d: elements at %d (%d x %d bytes) past the end", k, it.data, it.count, it.size);
      return 0;
    }
  }
  for (int k = 0; k < items; ++k) {
    UsbItem it = ItemAt(answer, k);
    WCHAR text[CAP_VALUE_BYTES / 2];
    std::memset(text, 0, sizeof text);
    DWORD len = 0;
    for (int i = 0; i < it.count; ++i) {
      if (!CAP_AppendNumber(text, CAP_VALUE_BYTES / 2, &len, ElementOf(answer, it, i))) {
        Dbg_TraceError(kName, u"item %d: cut after %d of %d elements", k, i, it.count);
        break;
      }
    }
    Dbg_Trace(kName, u"%s = %s", Cap_KindName(k), text);
    DWORD rc = SetPrinterDataW(printer, Cap_KindName(k), REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    if (rc != ERROR_SUCCESS) {
      CAP_TraceWriteFail(kName, rc);
      return 0;
    }
  }
  Dbg_Trace(kName, u"Out, rc = %d", 1);
  return 1;
}

int Cap_NETParseCapability(HANDLE printer, const BYTE* bytes, DWORD count, int kind) {
  constexpr LPCWSTR kName = u"Cap_NETParseCapability";
  Dbg_Trace(kName, u"In, kind = %d, count = %d", kind, static_cast<int>(count));
  WCHAR text[CAP_VALUE_BYTES / 2] = {};
  DWORD len = 0;
  bool cut = false;
  if (!bytes || count == 0) {
    Dbg_TraceError(kName, u"no bytes");
    return 0;
  }
  auto append = [&](int value) {
    if (!cut && !CAP_AppendNumber(text, CAP_VALUE_BYTES / 2, &len, value)) cut = true;
  };
  switch (kind) {
    case CAP_KIND_PAPER:
    case CAP_KIND_MEDIATYPE:
    case CAP_KIND_ACCESSORY:
    case CAP_KIND_FEATURE:
      for (DWORD i = 0; i < count; ++i) {
        for (int b = 0; b < 8; ++b) {
          if (!(bytes[i] & (1 << b))) continue;
          int code = -1;
          if (kind == CAP_KIND_PAPER) code = i < 7 ? kNetPaper[i][b] : -1;
          else if (kind == CAP_KIND_FEATURE) code = i < 2 ? kNetFeature[i][b] : -1;
          else if (kind == CAP_KIND_MEDIATYPE) code = 8 * static_cast<int>(i) + b < kNetMediaCodes ? 8 * static_cast<int>(i) + b : -1;
          else code = 8 * static_cast<int>(i) + b + 1;
          if (code >= 0) append(code);
        }
      }
      break;
    case CAP_KIND_TRAY: {
      int trays = Popcount(static_cast<BYTE>(bytes[0] & 0x1F));
      append(trays < 1 ? 1 : trays);
      break;
    }
    case CAP_KIND_PPM:
      append(bytes[0]);
      break;
    default:
      Dbg_TraceError(kName, u"kind %d is not in the network answer", kind);
      return 0;
  }
  if (cut) Dbg_TraceError(kName, u"text cut at %d characters", static_cast<int>(len));
  Dbg_Trace(kName, u"%s = %s", Cap_KindName(kind), text);
  DWORD rc = SetPrinterDataW(printer, Cap_KindName(kind), REG_SZ, reinterpret_cast<const BYTE*>(text), (len + 1) * 2);
  if (rc != ERROR_SUCCESS) {
    CAP_TraceWriteFail(kName, rc);
    return 0;
  }
  Dbg_Trace(kName, u"Out, rc = %d", 1);
  return 1;
}
