// The print spooler: printers with their driver and port, and typed printer
// data. Kept in the platform store; several processes may use it at once.
#pragma once

#include "winbase.h"
#include "winreg.h"

struct DEVMODEW;

struct PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  DEVMODEW* pDevMode;
  DWORD DesiredAccess;
};

inline constexpr DWORD PRINTER_ACCESS_USE = 0x8;
inline constexpr DWORD PRINTER_ACCESS_ADMINISTER = 0x4;
inline constexpr DWORD PRINTER_ALL_ACCESS = 0xF000C;

inline constexpr DWORD PRINTER_ATTRIBUTE_QUEUED = 0x1;
inline constexpr DWORD PRINTER_ATTRIBUTE_DIRECT = 0x2;
inline constexpr DWORD PRINTER_ATTRIBUTE_DEFAULT = 0x4;
inline constexpr DWORD PRINTER_ATTRIBUTE_SHARED = 0x8;
inline constexpr DWORD PRINTER_ATTRIBUTE_NETWORK = 0x10;
inline constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x40;
inline constexpr DWORD PRINTER_ATTRIBUTE_ENABLE_BIDI = 0x800;

inline constexpr DWORD PRINTER_ENUM_LOCAL = 0x2;

struct PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  DEVMODEW* pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  void* pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};

BOOL OpenPrinterW(LPCWSTR name, HANDLE* printer, PRINTER_DEFAULTSW* defaults);
BOOL ClosePrinter(HANDLE printer);
// Level 2 only: name, driver, port, comment, location and attributes are kept.
HANDLE AddPrinterW(LPWSTR server, DWORD level, BYTE* info);
BOOL DeletePrinter(HANDLE printer);
// Level 2; the strings follow the record in the caller's buffer.
BOOL GetPrinterW(HANDLE printer, DWORD level, BYTE* buf, DWORD cb, DWORD* needed);
BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, BYTE* buf, DWORD cb, DWORD* needed,
                   DWORD* returned);

// Printer data: value names compare without case. Results are error codes.
DWORD GetPrinterDataW(HANDLE printer, LPCWSTR name, DWORD* type, BYTE* data, DWORD cb,
                      DWORD* needed);
DWORD SetPrinterDataW(HANDLE printer, LPCWSTR name, DWORD type, const BYTE* data, DWORD cb);
DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR name);
// Printer data below a key; the key "PrinterDriverData" (or an empty key)
// is the data above.
DWORD GetPrinterDataExW(HANDLE printer, LPCWSTR key, LPCWSTR value, DWORD* type, BYTE* data, DWORD cb,
                        DWORD* needed);
DWORD SetPrinterDataExW(HANDLE printer, LPCWSTR key, LPCWSTR value, DWORD type, const BYTE* data, DWORD cb);
// By index, in the order of the names; ERROR_NO_MORE_ITEMS past the end. With
// cbValueName and cbData both 0 it answers the largest sizes needed.
DWORD EnumPrinterDataW(HANDLE printer, DWORD index, LPWSTR valueName, DWORD cbValueName,
                       DWORD* cbValueNameNeeded, DWORD* type, BYTE* data, DWORD cbData,
                       DWORD* cbDataNeeded);
#include "winspool_ports.h"
#include "winspool_jobs.h"

// The printer's status as a status monitor sets it (PRINTER_STATUS_* bits,
// 0 when it is ready); GetPrinterW answers it in Status. Kept in the store,
// so every process and every queue view sees it.
inline constexpr DWORD PRINTER_CONTROL_SET_STATUS = 4;
inline constexpr DWORD PRINTER_STATUS_ERROR = 0x2;
inline constexpr DWORD PRINTER_STATUS_PAPER_JAM = 0x8;
inline constexpr DWORD PRINTER_STATUS_PAPER_OUT = 0x10;
inline constexpr DWORD PRINTER_STATUS_PAPER_PROBLEM = 0x40;
inline constexpr DWORD PRINTER_STATUS_OFFLINE = 0x80;
inline constexpr DWORD PRINTER_STATUS_BUSY = 0x200;
inline constexpr DWORD PRINTER_STATUS_PRINTING = 0x400;
inline constexpr DWORD PRINTER_STATUS_WARMING_UP = 0x10000;
inline constexpr DWORD PRINTER_STATUS_TONER_LOW = 0x20000;
inline constexpr DWORD PRINTER_STATUS_NO_TONER = 0x40000;
inline constexpr DWORD PRINTER_STATUS_USER_INTERVENTION = 0x100000;
inline constexpr DWORD PRINTER_STATUS_DOOR_OPEN = 0x400000;
// Level 0 with PRINTER_CONTROL_SET_STATUS only: info points to the new
// status DWORD. Other levels and commands: ERROR_INVALID_PARAMETER.
BOOL SetPrinterW(HANDLE printer, DWORD level, BYTE* info, DWORD command);
