// The device capability query: asks the connected printer (USB vendor
// request carrying a PJL request, or one SNMP get) which trays, papers,
// media, accessories and features it has and how fast it prints, stores the
// answers as printer data, and narrows the model's lists by them.
//
// Stored answers (printer data, REG_SZ): decimal numbers, each "%4d|", under
// the name of their kind (CAP_KIND_*). Query state: "LastTime" (REG_QWORD,
// seconds since 1970) and "QueryCapDone" (DWORD 1) of the last success.
#pragma once

#include <settings/tables.h>
#include <win/winbase.h>

inline constexpr int CAP_KIND_MARGIN = 0;
inline constexpr int CAP_KIND_TRAY = 1;
inline constexpr int CAP_KIND_ACCESSORY = 2;
inline constexpr int CAP_KIND_RESOLUTION = 3;
inline constexpr int CAP_KIND_PERSONALITY = 4;
inline constexpr int CAP_KIND_COLORMODE = 5;
inline constexpr int CAP_KIND_BITDEPTH = 6;
inline constexpr int CAP_KIND_PAPER = 7;
inline constexpr int CAP_KIND_MEDIATYPE = 8;
inline constexpr int CAP_KIND_FEATURE = 9;
inline constexpr int CAP_KIND_PPM = 10;
inline constexpr int CAP_KIND_COUNT = 11;

// The value name of a kind ("MARGIN" ... "PPM"), null outside 0..10.
LPCWSTR Cap_KindName(int kind);

// Seconds after a successful query during which the answers stay current.
inline constexpr LONGLONG CAP_QUERY_INTERVAL = 3600;

// USB request and answer sizes.
inline constexpr DWORD CAP_USB_REQUEST_BYTES = 45;
inline constexpr DWORD CAP_USB_ANSWER_BYTES = 512;
inline constexpr int CAP_USB_FORMAT = 20;
// The text of one USB answer item is written as a value of this size.
inline constexpr DWORD CAP_VALUE_BYTES = 4096;

// The network answer: an octet string of this many bytes.
inline constexpr DWORD CAP_NET_ANSWER_BYTES = 64;
// The object asked for.
inline constexpr const char* CAP_NET_OID = ".1.3.6.1.4.1.32473.2.1";
inline constexpr const char* CAP_NET_COMMUNITY = "public";
inline constexpr long CAP_NET_TIMEOUT_MS = 1000;
inline constexpr int CAP_NET_RETRIES = 3;

// Most numbers Cap_GetCapability gives back.
inline constexpr int CAP_MAX_NUMBERS = 1024;

// The capability word bits the interface uses.
inline constexpr DWORD CAP_FEATURE_STORAGE = 0x2;
inline constexpr DWORD CAP_FEATURE_AUTHENTICATION = 0x800;
inline constexpr DWORD CAP_FEATURE_1200DPI = 0x80 | 0x400 | 0x2000;

// ---- the query -----------------------------------------------------------------
// Non-zero when the stored answers are current: queried successfully within
// the last hour, or queried now with success. 0 for a printer of another
// computer ("\\server\name,..." names) and on failure.
int Cap_QueryCapability(LPCWSTR printerName);
// Runs one query now over the printer's USB or TCP/IP port: 1 on success.
int Cap_QueryThread(LPCWSTR printerName);

// Asks the USB printer behind port (device instance identifier from the
// printer's "PnPData") and stores its answer: 1 on success.
int Cap_USBQueryCapability(HANDLE printer, LPCWSTR instanceId, LPCWSTR portName);
// Stores the answer of a USB printer (length bytes, little-endian), one
// value per item 0..10. 0 when the answer is malformed (nothing is stored
// then) or a write fails.
int Cap_USBParseCapability(HANDLE printer, const BYTE* answer, DWORD length);

// Asks the printer at address (IPv4 address or host name) over SNMP and
// stores its answer: 1 on success.
int Cap_NETQueryCapability(HANDLE printer, LPCWSTR address);
// Stores the numbers that count bytes of the network answer stand for,
// under kind's name: 1 when stored.
int Cap_NETParseCapability(HANDLE printer, const BYTE* bytes, DWORD count, int kind);

// The open handle of the USB printing device that belongs to the printer's
// port, or INVALID_HANDLE_VALUE.
HANDLE MISC_OpenPrinter_new(LPCWSTR instanceId, LPCWSTR portName);
// The parent identifier prefix of a USB printing device path into prefix
// (cchPrefix characters): 1, or 0 when the path lacks its parts or the
// device is unknown.
int MISC_GetDevicePID(LPCWSTR devicePath, LPWSTR prefix, DWORD cchPrefix);

// ---- the stored answers -----------------------------------------------------------
// The numbers of a stored answer of kind 1, 2, 7, 8, 9 or 10 into numbers
// (room for max of them) and their count into *count ("%4d|" lists, read
// by MISC_ParseNumberList with signs allowed). 1 when the value was read; 0
// with count 0 when it is missing, holds more than max numbers, or the kind
// is not one of these.
int Cap_GetCapability(HANDLE printer, int* numbers, int max, int* count, int kind);
// The capability word of the stored feature numbers (0 without an answer).
DWORD GetFeatureCapability(HANDLE printer);
// Sets the status of each entry of a list (ended by code 0) to 1 when the
// printer reported it, else 0; a list is left as it is without an answer.
// 1 when an answer was applied.
int GetPaperCapability(HANDLE printer, PaperEntry* list);
int GetMediaCapability(HANDLE printer, ItemEntry* list);
// Tray list entries 0..6: status 1 up to the reported tray count.
int GetTrayCapability(HANDLE printer, ItemEntry* list);
