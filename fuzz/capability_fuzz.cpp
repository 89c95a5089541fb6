// Any bytes as a printer's capability answer: the first byte picks the
// parser (and the kind of a network field), the rest is the answer. Every
// read must stay inside the answer and every text inside its buffer.
#include <cstdint>

#include <capability/capability.h>
#include <win/winspool.h>

namespace {

HANDLE Printer() {
  static HANDLE h = [] {
    PRINTER_INFO_2W info{};
    info.pPrinterName = const_cast<LPWSTR>(u"Fuzz");
    info.pDriverName = const_cast<LPWSTR>(u"Quorlen GDI");
    info.pPortName = const_cast<LPWSTR>(u"/dev/null");
    HANDLE p = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    if (!p) OpenPrinterW(u"Fuzz", &p, nullptr);
    return p;
  }();
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  HANDLE h = Printer();
  const BYTE* answer = data + 1;
  DWORD length = static_cast<DWORD>(size - 1);
  if (data[0] & 0x80) {
    Cap_NETParseCapability(h, answer, length, data[0] & 0x0F);
  } else {
    Cap_USBParseCapability(h, answer, length);
  }
  int numbers[64];
  int count = 0;
  Cap_GetCapability(h, numbers, 64, &count, CAP_KIND_PAPER);
  GetFeatureCapability(h);
  return 0;
}
