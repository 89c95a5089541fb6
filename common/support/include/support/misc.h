// Places, files, INI records, printer data, the maker's registry key,
// starting programs and character rules: the small operations every
// deliverable shares.
#pragma once

#include <win/winbase.h>
#include <win/winreg.h>

// Path kinds: the high 16 bits choose the folder, the low 16 bits what is
// added to it.
inline constexpr DWORD PATH_SHARED_DOCS = 0x00000000;
inline constexpr DWORD PATH_WINDOWS_TEMP = 0x00010000;
inline constexpr DWORD PATH_SYSTEM = 0x00020000;
inline constexpr DWORD PATH_WINDOWS = 0x00040000;
inline constexpr DWORD PATH_CURRENT = 0x00080000;
inline constexpr DWORD PATH_DRIVER = 0x00100000;
inline constexpr DWORD PATH_TEMP = 0x00200000;

inline constexpr DWORD PATH_DIRECTORY = 0x0000;      // the folder itself
inline constexpr DWORD PATH_EXCHANGE_INI = 0x0008;   // the UTF-16 exchange INI file
inline constexpr DWORD PATH_STATUS_INI = 0x0100;     // "StatusMonitorV3.ini"
inline constexpr DWORD PATH_UNIQUE = 0x0001;         // any other low part: a unique name
inline constexpr DWORD PATH_EXT_TXT = 0x0200;
inline constexpr DWORD PATH_EXT_BMP = 0x0010;
inline constexpr DWORD PATH_EXT_SPL = 0x0040;

// The exchange file between the language monitor and the status monitor.
inline constexpr const char16_t* EXCHANGE_INI_NAME = u"QuorlenMonitor.ini";

// Paths are at most 259 characters.
inline constexpr DWORD MISC_MAX_PATH = MAX_PATH;

// 1 with the path of the kind in buf (cch characters); 0 on failure.
int MISC_GetPathName(LPWSTR buf, DWORD cch, DWORD kind);
// The files the fax front end shares with the driver and the status
// monitor, in the shared documents folder.
inline constexpr DWORD FAX_STRING_FILE = 0;  // "str.ini": sender data, labels, the job's data
inline constexpr DWORD FAX_COVER_FILE = 2;   // "cover.ini": the cover message, UTF-16 text
// The path of the fax file of that kind in buf (MAX_PATH characters). 1 when
// the shared documents folder was found; 0 with an empty buffer otherwise
// (or for another kind), so that no caller writes beside an unknown folder.
int FAX_GetPathName(LPWSTR buf, DWORD kind);
// 1 with the shared documents folder (or the system folder) in buf of
// MAX_PATH characters; 0 with an empty buffer.
int MISC_GetDirectory(LPWSTR buf);
// 1 UTF-16 file; -1 cannot be opened; -2 without the FF FE mark; 0 bad path.
int MISC_CheckUniFile(LPCWSTR path);
// Creates or empties the file and writes FF FE. 1, or 0 when it cannot.
int MISC_CreateUniFile(LPCWSTR path);
// Removes the file, retrying for up to 2 s while another process holds it.
int MISC_Remove(LPCWSTR path);
int MISC_Rename(LPCWSTR oldPath, LPCWSTR newPath);
// Appends the source to the target. 1; -1 no memory; -2 read or write
// error (an empty source); -4 a file cannot be opened; -5 memory lock.
int MISC_CopyFile(LPCWSTR source, LPCWSTR target);

// A fixed-size record as one Base64 INI value (4 * ceil(size / 3) chars).
int MISC_WritePrivateProfileStruct(LPCWSTR section, LPCWSTR key, const void* record, DWORD size,
                                   LPCWSTR iniPath);
// 1 with the record filled; 0 and the record unchanged when missing.
int MISC_GetPrivateProfileStruct(LPCWSTR section, LPCWSTR key, void* record, DWORD size,
                                 LPCWSTR iniPath);
// The INI write of the deliverables: up to three tries; TRUE at the first
// accepted one.
BOOL MISC_WriteProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR iniPath);

DWORD MISC_GetPrinterDataDWORD(HANDLE printer, LPCWSTR name, DWORD def);
// The length in characters of the text read into buf (cbBuf bytes, always
// terminated); 0 and an empty text on failure.
DWORD MISC_GetPrinterDataString(HANDLE printer, LPCWSTR name, LPWSTR buf, DWORD cbBuf);

// ---- number lists ("%4d|") ------------------------------------------------------
// Lists of decimal numbers, each ended by "|", as the printer data keeps them
// ("DriverPaperFormat", "PrintArea", "DefaultDM", the capability answers).
inline constexpr DWORD NUMLIST_SIGNED = 0x1;  // a "+" or "-" may lead the digits
inline constexpr int NUMLIST_MISSING = -1;    // no such text value
inline constexpr int NUMLIST_TOO_MANY = -2;   // more numbers than the caller has room for

// The numbers of text (at most cch characters, or up to its zero). Text after
// the last "|" is no number. Blanks and tabs before a number are skipped; the
// number is the digits that follow (none: 0), anything else up to its "|" is
// ignored. Unsigned (flags 0): a sign is no digit, values stop at
// 0xFFFFFFFF; NUMLIST_SIGNED: an optional sign, values stop at +-0x7FFFFFFF.
// Returns the count stored in values (room for max), or NUMLIST_TOO_MANY when
// the text holds more than max numbers: a list is read whole or not at all.
int MISC_ParseNumberList(LPCWSTR text, size_t cch, LONGLONG* values, int max, DWORD flags);
// The numbers of the text value name of the printer data, which may be stored
// with a size larger than its text (up to cbMax bytes). The count, or
// NUMLIST_MISSING (missing, not a text, larger than cbMax) or NUMLIST_TOO_MANY.
int MISC_GetPrinterDataNumbers(HANDLE printer, LPCWSTR name, DWORD cbMax, LONGLONG* values, int max,
                               DWORD flags);

// The maker's key software\Quorlen\Printer\<program> of the local machine.
int MISC_OpenRegKey(HKEY* key, LPCWSTR program);
int MISC_SetRegValue(LPCWSTR name, DWORD value, LPCWSTR program);
int MISC_GetRegValue(LPCWSTR name, DWORD* value, LPCWSTR program);

// Starts the program hidden and waits up to timeoutMs (INFINITE for no
// limit); 0 if the wait timed out, else 1. A fax driver (driverType bit
// 0x200) waits without limit when the fax string file says so.
int MISC_ShellExecute(DWORD timeoutMs, LPCWSTR program, LPCWSTR parameters, DWORD driverType);

// Character rules of the dialogs' fields.
enum CheckRule : int {
  CHECK_PRINTABLE_ASCII = 0,  // codes 32..126
  CHECK_NO_LETTER = 1,
  CHECK_NO_DIGIT = 2,
  CHECK_ID_CHARS = 3,         // ASCII letters, digits, blank # - . ; @ _
  CHECK_DIAL_CHARS = 4,       // digits and ! # * P p
  CHECK_NO_BAR = 5,           // no "|"
};
// 1 if each of the first length characters (at most up to the end of the
// text) passes the rule.
int MISC_CheckString(LPCWSTR text, int length, int rule);
// ANSI text to UTF-8 with its terminating zero in out (cbOut bytes); 1 if
// converted, 0 when it does not fit.
int MISC_AsciiToUTF8(LPCSTR ansi, LPSTR out, DWORD cbOut);

// 0x10000000 plus the flag of the system version; 1 when unknown. Above 16
// means the NT family.
DWORD GetOsVersionCode();
