// Places: the folders of the path kinds, unique temporary names serialised
// across processes, UTF-16 INI files, and the system version code.
#include <support/misc.h>

#include <ctime>
#include <string>
#include <utility>

#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winreg.h>

namespace {

constexpr const char16_t* kSep = u"/";
// The same separator as kSep, for comparing single characters; the two must change together.
constexpr char16_t kSepChar = u'/';

// The C library generator of the system the driver was made for (15-bit
// results); local, so no other user of rand() is disturbed.
struct Rand15 {
  DWORD state;
  explicit Rand15(DWORD seed) : state(seed) {}
  int Next() {
    // Unsigned arithmetic wraps at 32 bits, which the sequence relies on. Seed 1 gives state
    // 2745024, and its upper half, 41, is the first result.
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
};

// Dividing by 32768 keeps the quotient below 1, so the result stays within 1..99: 41 gives 1 and
// 32767 gives 99.
int OneTo99(Rand15& r) { return static_cast<int>(r.Next() / 32768.0 * 99) + 1; }

bool DirectoryExists(LPCWSTR path) {
  DWORD a = GetFileAttributesW(path);
  // The failure value has all bits set, the directory bit too, so it must be ruled out first.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The shared documents folder as the registry names it.
bool SharedDocuments(LPWSTR buf, DWORD cch) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                    u"software\\microsoft\\windows\\currentversion\\explorer\\shell folders", 0,
                    KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  // The registry counts in bytes, not characters.
  DWORD type = 0, cb = cch * sizeof(WCHAR);
  LSTATUS rc = RegQueryValueExW(key, u"Common Documents", nullptr, &type,
                                reinterpret_cast<BYTE*>(buf), &cb);
  RegCloseKey(key);
  // An expandable value is taken as it stands; variables in it are not expanded.
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || cb < sizeof(WCHAR)) {
    buf[0] = 0;
    return false;
  }
  buf[cch - 1] = 0;  // a value stored without its zero still ends here
  return true;
}

// Fills buf with the base folder of a path kind (its PATH_* high part);
// false when unknown.
bool BaseDirectory(LPWSTR buf, DWORD cch, DWORD base) {
  constexpr LPCWSTR kName = u"MISC_GetPathName";
  switch (base) {
    case PATH_SHARED_DOCS:
      // 1 is the answer of GetOsVersionCode when the version query fails; the temporary folder
      // then stands in for the shared one.
      if (GetOsVersionCode() == 1) {
        if (!GetTempPathW(cch, buf)) { Dbg_TraceError(kName, u"get temp path fail!!"); return false; }
        return true;
      }
      if (!SharedDocuments(buf, cch)) { Dbg_TraceError(kName, u"get directory fail!"); return false; }
      return true;
    case PATH_WINDOWS_TEMP:
    case PATH_WINDOWS: {
      UINT n = GetWindowsDirectoryW(buf, cch);
      // A buffer that is too small is reported as the size needed, so n >= cch is a failure as
      // well as 0.
      if (n == 0 || n >= cch) { Dbg_TraceError(kName, u"get directory fail!"); return false; }
      if (base == PATH_WINDOWS_TEMP) {
        // Ends in a separator, so MISC_GetPathName adds none.
        return SUCCEEDED(StringCchCatW(buf, cch, kSep)) && SUCCEEDED(StringCchCatW(buf, cch, u"temp/"));
      }
      return true;
    }
    case PATH_SYSTEM:
    case PATH_DRIVER: {
      UINT n = GetSystemDirectoryW(buf, cch);
      if (n == 0 || n >= cch) { Dbg_TraceError(kName, u"get directory fail!"); return false; }
      if (base == PATH_DRIVER) return SUCCEEDED(StringCchCatW(buf, cch, u"/spool/drivers/x64/3/"));
      return true;
    }
    case PATH_CURRENT: {
      DWORD n = GetCurrentDirectoryW(cch, buf);
      if (n == 0 || n >= cch) { Dbg_TraceError(kName, u"get directory fail!"); return false; }
      return true;
    }
    case PATH_TEMP: {
      DWORD n = GetTempPathW(cch, buf);
      if (n == 0 || n >= cch) { Dbg_TraceError(kName, u"get temp path fail!!"); return false; }
      return true;
    }
    default:
      Dbg_TraceError(kName, u"get directory fail!");
      return false;
  }
}

// Makes a unique temporary name in buf, which holds the folder: a random
// number that no file of the folder has yet.
bool UniqueName(LPWSTR buf, DWORD cch, DWORD kind) {
  constexpr LPCWSTR kName = u"MISC_GetPathName";
  HANDLE mutex = nullptr;
  for (;;) {
    // The existence of the named mutex is the lock; nobody waits on it or owns it. The process
    // that creates it goes on, and the others try again until it is gone. The last error must be
    // read straight after the call, because opening an existing mutex also succeeds.
    mutex = CreateMutexW(nullptr, FALSE, u"MISC_GetPathName");
    DWORD err = GetLastError();
    if (mutex && err != ERROR_ALREADY_EXISTS && err != ERROR_ACCESS_DENIED) break;
    if (err == ERROR_ALREADY_EXISTS) Dbg_Trace(kName, u"ERROR_ALREADY_EXISTS, %x", err);
    else if (err == ERROR_ACCESS_DENIED) Dbg_Trace(kName, u"ERROR_ACCESS_DENIED %x", err);
    else break;  // no mutex at all: go on unserialised rather than hang
    // Our handle must go before the next try, or it would keep the name alive and the loop would
    // never end.
    CloseHandle(mutex);
    Dbg_Trace(kName, u"Sleep 100 for next time");
    Sleep(100);
  }

  Rand15 byTime(static_cast<DWORD>(std::time(nullptr)));
  int r1 = OneTo99(byTime);
  // Sleeps 10 to 990 ms with the mutex held, so calls that follow one another get different clock
  // and tick values.
  Sleep(static_cast<DWORD>(r1) * 10);
  Rand15 byTick(GetTickCount());
  int r2 = OneTo99(byTick);
  SYSTEMTIME now;
  GetLocalTime(&now);
  WCHAR label[64];
  // For example 14_5_230_37_80: minute, second, millisecond and the two random numbers.
  StringCchPrintfW(label, 64, u"%d_%d_%d_%d_%d", now.wMinute, now.wSecond, now.wMilliseconds, r1, r2);

  WCHAR temp[MAX_PATH];
  // The 0 asks the system to pick a number and create the file, which proves the name was free.
  bool ok = GetTempFileNameW(buf, u"$", 0, temp) != 0;
  if (!ok) {
    WCHAR tempDir[MAX_PATH];
    // The fallback name lies in the temporary folder, so the result may be outside the folder that
    // came in buf.
    ok = GetTempPathW(MAX_PATH, tempDir) && GetTempFileNameW(tempDir, u"$", 0, temp) != 0;
  }
  if (!ok) {
    Dbg_TraceError(kName, u"create temp file name fail!");
  } else {
    // The file only reserved the name. The final name differs, so it would be left behind;
    // creating the final file is up to the caller.
    MISC_Remove(temp);
    std::u16string name(temp);
    size_t dot = name.rfind(u'.');
    size_t slash = name.rfind(kSepChar);
    // Cuts the extension only when the dot is in the last name part; a dot in a folder name stays.
    // "/a.b/$12.tmp" becomes "/a.b/$12", and the label is added to that.
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) name.resize(dot);
    name += label;
    for (auto [bit, ext] : {std::pair{PATH_EXT_TXT, u".txt"}, std::pair{PATH_EXT_BMP, u".bmp"},
                            std::pair{PATH_EXT_SPL, u".spl"}}) {
      if (kind & bit) {
        MISC_Remove(name.c_str());
        // The later bit replaces the extension of the earlier one.
        size_t d = name.rfind(u'.');
        // A length of 4 is a dot and three letters, as added by an earlier round. With the TXT and
        // SPL bits both set, the name ends in ".spl" alone.
        if (d != std::u16string::npos && d > name.rfind(kSepChar) && name.size() - d == 4) name.resize(d);
        name += ext;
      }
    }
    ok = SUCCEEDED(StringCchCopyW(buf, cch, name.c_str()));
    if (!ok) Dbg_TraceError(kName, u"create temp file name fail!");
  }
  if (mutex) {
    Dbg_Trace(kName, u"CloseHandle Mutex");
    // Closing the handle removes the name and lets the next waiting process in.
    CloseHandle(mutex);
  }
  return ok;
}

}  // namespace

// The high word of kind picks the folder and the low word what is added to it: nothing, a fixed
// INI name or a unique name. Answers 1 with the path in buf, otherwise 0; buf may then hold part
// of a path, so use it only after a 1.
int MISC_GetPathName(LPWSTR buf, DWORD cch, DWORD kind) {
  constexpr LPCWSTR kName = u"MISC_GetPathName";
  if (!buf || cch == 0) return 0;
  buf[0] = 0;
  if (cch > MAX_PATH) cch = MAX_PATH;  // paths are at most 259 characters
  if (!BaseDirectory(buf, cch, kind & 0xFFFF0000)) return 0;
  int len = lstrlenW(buf);
  if (len == 0 || buf[len - 1] != kSepChar) {
    if (FAILED(StringCchCatW(buf, cch, kSep))) return 0;
  }
  if (!DirectoryExists(buf)) {
    Dbg_TraceError(kName, u"directory %s not exist", buf);
    return 0;
  }
  WORD low = LOWORD(kind);
  if (low == PATH_STATUS_INI) {
    if (FAILED(StringCchCatW(buf, cch, u"StatusMonitorV3.ini"))) return 0;
  } else if (low == PATH_EXCHANGE_INI) {
    if (FAILED(StringCchCatW(buf, cch, EXCHANGE_INI_NAME))) return 0;
    int rc = MISC_CheckUniFile(buf);
    if (rc < 0) {
      // A file that can be read but lacks the UTF-16 mark is deleted and started afresh, so its
      // contents are lost. One that could not be opened (-1) is not removed first.
      if (rc == -2 && GetFileAttributesW(buf) != INVALID_FILE_ATTRIBUTES) MISC_Remove(buf);
      MISC_CreateUniFile(buf);
    }
  } else if (low != PATH_DIRECTORY) {
    if (!UniqueName(buf, cch, kind)) return 0;
  }
  Dbg_Trace(kName, u"pathname = %s", buf);
  return 1;
}

// buf must hold MAX_PATH characters. The folder comes straight from the registry, without the
// temporary folder as a substitute and without a check that it exists.
int FAX_GetPathName(LPWSTR buf, DWORD kind) {
  if (!buf) return 0;
  LPCWSTR name = kind == FAX_STRING_FILE ? u"str.ini" : kind == FAX_COVER_FILE ? u"cover.ini" : nullptr;
  if (name && SharedDocuments(buf, MAX_PATH)) {
    size_t n = std::char_traits<char16_t>::length(buf);
    if ((n && buf[n - 1] == kSepChar) || SUCCEEDED(StringCchCatW(buf, MAX_PATH, kSep))) {
      if (SUCCEEDED(StringCchCatW(buf, MAX_PATH, name))) return 1;
    }
  }
  Dbg_TraceError(u"FAX_GetPathName", u"get directory fail!");
  buf[0] = 0;
  return 0;
}

// Answers a folder ending in a separator: the shared documents, or the system folder when those
// can't be had. buf must hold MAX_PATH characters.
int MISC_GetDirectory(LPWSTR buf) {
  if (!buf) return 0;
  if (MISC_GetPathName(buf, MAX_PATH, PATH_SHARED_DOCS | PATH_DIRECTORY)) return 1;
  UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  // Leaves room for the separator: 258 characters plus one and the zero just fill 260.
  if (n == 0 || n >= MAX_PATH - 1) {
    buf[0] = 0;
    return 0;
  }
  StringCchCatW(buf, MAX_PATH, kSep);
  return 1;
}

// Answers 1 for a file with the UTF-16 mark, 0 for an unusable path, -1 when it can't be opened
// and -2 when the mark is missing.
int MISC_CheckUniFile(LPCWSTR path) {
  constexpr LPCWSTR kName = u"MISC_CheckUniFile";
  // Native paths are UTF-8, so every path can be opened as it is; only a
  // missing or over-long one counts as "cannot be converted".
  if (!path || lstrlenW(path) >= static_cast<int>(MAX_PATH)) return 0;
  int result = -1;
  // Five tries with four pauses, at most 800 ms of sleep. A missing mark is retried too, since a
  // file another process is just creating can be seen while still empty.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt) Sleep(200);
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
      Dbg_Trace(kName, u"file not found!");
      result = -1;
      // Waiting helps a file another program holds, not one that is not there.
      DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) break;
      continue;
    }
    BYTE mark[2] = {};
    DWORD read = 0;
    ReadFile(f, mark, 2, &read, nullptr);
    CloseHandle(f);
    // FF FE is the little-endian byte order mark. A file shorter than two bytes fails here as
    // well.
    if (read == 2 && mark[0] == 0xFF && mark[1] == 0xFE) return 1;
    Dbg_Trace(kName, u"file not unicode!");
    result = -2;
  }
  return result;
}

int MISC_CreateUniFile(LPCWSTR path) {
  // CREATE_ALWAYS empties an existing file, so call this only when its contents may go.
  HANDLE f = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    Dbg_TraceError(u"MISC_CreateUniFile", u"create file fail! err = %d", GetLastError());
    return 0;
  }
  static const BYTE kMark[2] = {0xFF, 0xFE};
  DWORD written = 0;
  BOOL ok = WriteFile(f, kMark, 2, &written, nullptr);
  CloseHandle(f);
  return ok && written == 2 ? 1 : 0;
}

DWORD GetOsVersionCode() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExW(&info)) return 1;
  DWORD flag;
  switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s: flag = 0x2; break;
    case VER_PLATFORM_WIN32_WINDOWS:
      flag = info.dwMinorVersion == 0 ? 0x4 : info.dwMinorVersion < 90 ? 0x8 : 0x10;
      break;
    case VER_PLATFORM_WIN32_NT:
      if (info.dwMajorVersion == 3) flag = 0x20;
      else if (info.dwMajorVersion == 4) flag = 0x40;
      else if (info.dwMajorVersion == 5) flag = 0x100;
      else if (info.dwMajorVersion == 6) {
        // 6.0 and any minor version not named here share 0x200.
        flag = info.dwMinorVersion == 1 ? 0x800 : info.dwMinorVersion == 2 ? 0x1000
             : info.dwMinorVersion == 3 ? 0x2000 : 0x200;
      } else {
        flag = 0x4000;
      }
      break;
    default: flag = 0x80;
  }
  return 0x10000000u | flag;
}
