// A printer in the test's state root, with helpers to set its data.
#pragma once

#include <win/winspool.h>

namespace testprinter {

inline HANDLE Add(const char16_t* name = u"Test Printer") {
  PRINTER_INFO_2W info{};
  info.pPrinterName = const_cast<LPWSTR>(name);
  info.pDriverName = const_cast<LPWSTR>(u"Quorlen GDI");
  info.pPortName = const_cast<LPWSTR>(u"FILE:");
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  return AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
}

inline void SetDword(HANDLE printer, const char16_t* name, DWORD value) {
  SetPrinterDataW(printer, name, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof value);
}

}  // namespace testprinter
