// Kernel services: clocks, debugger output, system version and memory,
// files and folders.
#include <win/winbase.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

#include <plat/debug_output.h>
#include <plat/codepage.h>
#include <plat/state.h>
#include <win/strsafe.h>

#include "handles.h"
#include "internal.h"

namespace {

// Carries out Win32 calls with POSIX and Linux ones. Paths arrive as UTF-16 and are converted to
// UTF-8 for the system call, and errno values are translated into the thread's last error.
// CreateFileW wraps a descriptor in a FileObject and registers it; the calls that read, write,
// seek or flush find it again through AsFile and hold a share while they work. The folder calls
// build their answers from the state root. The debug hook is shared between threads and guarded by
// this mutex.
std::mutex g_debugMutex;
std::function<void(std::u16string_view)> g_debugHook;

// Splits the realtime clock into calendar fields. tm counts years from 1900 and months from 0, so
// tm_year 124 with tm_mon 0 becomes 2024 and 1. The milliseconds come from the same clock reading
// as the seconds, so the two cannot disagree.
void FillSystemTime(SYSTEMTIME* st, bool local) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  if (local) localtime_r(&ts.tv_sec, &t);
  else gmtime_r(&ts.tv_sec, &t);
  st->wYear = static_cast<WORD>(t.tm_year + 1900);
  st->wMonth = static_cast<WORD>(t.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  st->wDay = static_cast<WORD>(t.tm_mday);
  st->wHour = static_cast<WORD>(t.tm_hour);
  st->wMinute = static_cast<WORD>(t.tm_min);
  st->wSecond = static_cast<WORD>(t.tm_sec);
  st->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}

// Appends a folder path with its terminating zero, as the folder calls do.
DWORD FolderOut(const std::string& native, LPWSTR buf, DWORD cch) {
  // The result has two meanings: the length without the zero on success, the size with it when the
  // buffer is too small. For "/tmp", 5 characters of room return 4, while 4 return 5 and leave the
  // buffer untouched.
  return plat::CopyOutString(plat::FromUtf8(native), buf, cch);
}

// A lone "/" stays, as the root would otherwise become an empty path.
std::string WithoutTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Uses the monotonic clock, so setting the system time does not make intervals jump.
ULONGLONG GetTickCount64() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000 + static_cast<ULONGLONG>(ts.tv_nsec / 1000000);
}

// Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days. Compare two values by
// unsigned subtraction, not by order.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void Sleep(DWORD ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the time still left back into ts, so a signal does not shorten or restart the
  // sleep. 1500 ms starts as 1 s and 500000000 ns.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void GetLocalTime(SYSTEMTIME* st) { if (st) FillSystemTime(st, true); }
void GetSystemTime(SYSTEMTIME* st) { if (st) FillSystemTime(st, false); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

// ---- debugger output ----------------------------------------------------------

namespace plat {
void SetDebugOutputHook(std::function<void(std::u16string_view)> hook) {
  // OutputDebugStringW runs the hook under the same mutex, so once this returns the previous hook
  // is no longer running. An empty function removes the hook.
  std::lock_guard lock(g_debugMutex);
  g_debugHook = std::move(hook);
}
}  // namespace plat

void OutputDebugStringW(LPCWSTR text) {
  if (!text) return;
  std::u16string_view view(text);
  // Held through the hook and the writing, so messages of different threads stay whole. The mutex
  // is not recursive: a hook must not call OutputDebugStringW or SetDebugOutputHook itself.
  std::lock_guard lock(g_debugMutex);
  if (g_debugHook) g_debugHook(view);
  // The hook has already received the text, blank or not; what follows concerns just the sink
  // named by the variable: "stderr", or else a file that is appended to.
  const char* sink = std::getenv("QUORLEN_DEBUG_OUTPUT");
  if (!sink || !*sink) return;
  // Each message is a line of its own there, as a debugger shows it; the
  // lone blank a trace exit sends is no line.
  if (view.find_first_not_of(u' ') == std::u16string_view::npos) return;
  std::string utf8 = plat::ToUtf8(view);
  if (utf8.back() != '\n') utf8 += '\n';
  if (std::strcmp(sink, "stderr") == 0) {
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
  } else if (FILE* f = std::fopen(sink, "ab")) {
    std::fwrite(utf8.data(), 1, utf8.size(), f);
    std::fclose(f);
  }
}

void OutputDebugStringA(LPCSTR text) {
  if (text) OutputDebugStringW(plat::FromUtf8(text).c_str());
}

// ---- files ----------------------------------------------------------------------

namespace {

// Owns the descriptor. The path is kept because WriteFile asks for write faults by path, long
// after the opening.
struct FileObject final : plat::KernelObject {
  int fd;
  std::string path;  // native
  FileObject(int f, std::string p) : fd(f), path(std::move(p)) {}
  ~FileObject() override { if (fd >= 0) close(fd); }
  DWORD Wait(DWORD) override { return WAIT_OBJECT_0; }
};

// Null for a closed handle and also for a live handle of another kind, such as a mapping. The
// returned share keeps the descriptor open even if another thread closes the handle during a read
// or write.
std::shared_ptr<FileObject> AsFile(HANDLE h) { return plat::LookupHandle<FileObject>(h); }

}  // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD /*share*/, SECURITY_ATTRIBUTES*,
                   DWORD disposition, DWORD /*flags*/, HANDLE) {
  if (!path || !*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // A device path is settled here even when its opening fails: OpenDevicePath is then still true,
  // and device holds INVALID_HANDLE_VALUE with the last error set by the opener.
  if (HANDLE device = INVALID_HANDLE_VALUE; plat::OpenDevicePath(path, &device)) return device;
  bool wantRead = access & GENERIC_READ;
  bool wantWrite = access & (GENERIC_WRITE | FILE_APPEND_DATA);
  int flags = O_CLOEXEC | (wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY);
  // Append access alone sends each write to the end of the file. Together with GENERIC_WRITE the
  // file position counts instead.
  if ((access & FILE_APPEND_DATA) && !(access & GENERIC_WRITE)) flags |= O_APPEND;
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  std::string native = plat::ToUtf8(path);
  // Has to be asked before open, which may create the file and so make the answer true every time.
  // It decides the last error reported on success below.
  bool existed = ::access(native.c_str(), F_OK) == 0;
  if (existed && wantRead) {
    if (int fault = plat::ReadFault(native)) {
      SetLastError(plat::ErrorFromErrno(fault));
      return INVALID_HANDLE_VALUE;
    }
  }
  int fd = open(native.c_str(), flags, 0666);
  if (fd < 0) {
    SetLastError(plat::ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st{};
  // POSIX lets a folder be opened for reading, so the refusal has to come after the open.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // As the system: opening over an existing file reports that it existed.
  SetLastError((disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) && existed
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return plat::RegisterHandle(std::make_unique<FileObject>(fd, native));
}

BOOL ReadFile(HANDLE file, LPVOID buf, DWORD toRead, DWORD* read, void*) {
  if (read) *read = 0;
  std::shared_ptr<FileObject> f = AsFile(file);
  if (!f || (!buf && toRead)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  size_t done = 0;
  // Loops over short reads until the request is filled or the file ends. Asking for 100 bytes with
  // 30 left returns TRUE with a count of 30, and the next call returns TRUE with 0.
  while (done < toRead) {
    ssize_t n = ::read(f->fd, static_cast<char*>(buf) + done, toRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastError(plat::ErrorFromErrno(errno));
      // Bytes that arrived before the failure are still in the buffer and are counted.
      if (read) *read = static_cast<DWORD>(done);
      return FALSE;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (read) *read = static_cast<DWORD>(done);
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buf, DWORD toWrite, DWORD* written, void*) {
  if (written) *written = 0;
  std::shared_ptr<FileObject> f = AsFile(file);
  if (!f || (!buf && toWrite)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (int fault = plat::WriteFault(f->path)) {
    SetLastError(plat::ErrorFromErrno(fault));
    return FALSE;
  }
  size_t done = 0;
  while (done < toWrite) {
    ssize_t n = ::write(f->fd, static_cast<const char*>(buf) + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that accepts nothing counts as a failure, since retrying it could loop forever.
    // errno says nothing in that case, hence the fixed error code.
    if (n <= 0) {
      SetLastError(n < 0 ? plat::ErrorFromErrno(errno) : ERROR_WRITE_FAULT);
      if (written) *written = static_cast<DWORD>(done);
      return FALSE;
    }
    done += static_cast<size_t>(n);
  }
  if (written) *written = static_cast<DWORD>(done);
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG* newPos, DWORD method) {
  std::shared_ptr<FileObject> f = AsFile(file);
  // An unknown method falls through to SEEK_END here, but is refused below before whence is used.
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  if (!f || method > FILE_END) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  off_t pos = lseek(f->fd, static_cast<off_t>(distance), whence);
  if (pos < 0) {
    SetLastError(plat::ErrorFromErrno(errno));
    return FALSE;
  }
  if (newPos) *newPos = pos;
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LONGLONG* size) {
  std::shared_ptr<FileObject> f = AsFile(file);
  struct stat st{};
  if (!f || !size || fstat(f->fd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *size = st.st_size;
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  std::shared_ptr<FileObject> f = AsFile(file);
  if (!f || fsync(f->fd) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// Reads errno, so it must directly follow the system call whose result it is given; a call in
// between could replace the cause.
static BOOL FromPosix(int rc) {
  if (rc == 0) return TRUE;
  SetLastError(plat::ErrorFromErrno(errno));
  return FALSE;
}

BOOL DeleteFileW(LPCWSTR path) {
  if (!path) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  std::string native = plat::ToUtf8(path);
  struct stat st{};
  // lstat does not follow links, so a link to a folder is deleted as a link, while a real folder
  // is refused.
  if (lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return FromPosix(unlink(native.c_str()));
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (!from || !to) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  std::string a = plat::ToUtf8(from), b = plat::ToUtf8(to);
  if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
    // link + unlink refuses an existing target without a window for a race.
    if (link(a.c_str(), b.c_str()) == 0) return FromPosix(unlink(a.c_str()));
    if (errno == EEXIST) { SetLastError(ERROR_ALREADY_EXISTS); return FALSE; }
    // These three errors mean that a hard link cannot be made here, not that the move is
    // impossible, so rename gets its turn. Any other error is final, and the -1 makes FromPosix
    // report the errno link left.
    if (errno != EPERM && errno != EXDEV && errno != ENOTSUP) return FromPosix(-1);
    // rename silently replaces an existing target, so on this path the target has to be looked for
    // first.
    if (::access(b.c_str(), F_OK) == 0) { SetLastError(ERROR_ALREADY_EXISTS); return FALSE; }
  }
  return FromPosix(rename(a.c_str(), b.c_str()));
}

BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES*) {
  if (!path) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  if (mkdir(plat::ToUtf8(path).c_str(), 0777) == 0) return TRUE;
  SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : plat::ErrorFromErrno(errno));
  return FALSE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  if (!path) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  return FromPosix(rmdir(plat::ToUtf8(path).c_str()));
}

DWORD GetFileAttributesW(LPCWSTR path) {
  struct stat st{};
  if (!path || stat(plat::ToUtf8(path).c_str(), &st) != 0) {
    SetLastError(path ? plat::ErrorFromErrno(errno) : ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

FILE* _wfopen(LPCWSTR path, LPCWSTR mode) {
  if (!path || !mode) return nullptr;
  FILE* f = std::fopen(plat::ToUtf8(path).c_str(), plat::ToUtf8(mode).c_str());
  if (!f) SetLastError(plat::ErrorFromErrno(errno));
  return f;
}

namespace plat {
FILE* OpenPrivateFile(const char16_t* path, const char16_t* mode) {
  if (!path || !mode) return nullptr;
  // fdopen does not truncate, whatever its mode says, so a "w" mode has to become O_TRUNC at the
  // open.
  const bool truncate = std::u16string_view(mode).find(u'w') != std::u16string_view::npos;
  // The file is created whatever the mode, even for "r". O_RDWR suits every stdio mode, and 0600
  // applies just to a file created here, not to one that already exists.
  int fd = open(ToUtf8(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0600);
  FILE* f = fd >= 0 ? fdopen(fd, ToUtf8(mode).c_str()) : nullptr;
  if (!f) {
    SetLastError(ErrorFromErrno(errno));
    // Reached with a descriptor when fdopen failed; on success the stream owns it and fclose
    // closes it.
    if (fd >= 0) close(fd);
  }
  return f;
}
}  // namespace plat

int _fileno(FILE* stream) { return stream ? fileno(stream) : -1; }

// Returns the error as an errno value and leaves the thread's last error alone, unlike the calls
// above.
int _chsize_s(int fd, LONGLONG size) {
  if (fd < 0 || size < 0) return EINVAL;
  return ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

// ---- folders ------------------------------------------------------------------------

DWORD GetTempPathW(DWORD cch, LPWSTR buf) {
  return FolderOut(plat::StateRoot() + "temp/", buf, cch);
}

UINT GetWindowsDirectoryW(LPWSTR buf, UINT cch) {
  return FolderOut(plat::StateRoot() + "windows", buf, cch);
}

UINT GetSystemDirectoryW(LPWSTR buf, UINT cch) {
  return FolderOut(plat::StateRoot() + "windows/system32", buf, cch);
}

UINT GetSystemWow64DirectoryW(LPWSTR buf, UINT cch) {
  return FolderOut(plat::StateRoot() + "windows/SysWOW64", buf, cch);
}

DWORD GetCurrentDirectoryW(DWORD cch, LPWSTR buf) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) {
    SetLastError(plat::ErrorFromErrno(errno));
    return 0;
  }
  return FolderOut(WithoutTrailingSlash(cwd), buf, cch);
}

// Builds dir, up to three characters of prefix, four hex digits and ".tmp": prefix "spool" with
// unique 0x12345 gives "spo2345.tmp" and returns 0x2345. out must have room for MAX_PATH
// characters.
UINT GetTempFileNameW(LPCWSTR dir, LPCWSTR prefix, UINT unique, LPWSTR out) {
  if (!dir || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string base(dir);
  if (base.empty() || base.back() != u'/') base += u'/';
  if (prefix) base.append(prefix, std::min<size_t>(3, std::char_traits<char16_t>::length(prefix)));
  UINT number = unique ? (unique & 0xFFFF) : (GetTickCount() & 0xFFFF);
  for (int tries = 0; tries < 0x10000; ++tries) {
    if (number == 0) number = 1;
    WCHAR name[MAX_PATH];
    if (FAILED(StringCchPrintfW(name, MAX_PATH, u"%s%04X.tmp", base.c_str(), number))) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    // A number given by the caller just forms the name: no file is created and none is looked for.
    if (unique) {
      StringCchCopyW(out, MAX_PATH, name);
      return number;
    }
    // Creating the file with O_EXCL reserves the name, so two processes starting from the same
    // tick get different ones. The empty file stays for the caller.
    int fd = open(plat::ToUtf8(name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      StringCchCopyW(out, MAX_PATH, name);
      return number;
    }
    if (errno != EEXIST) {
      SetLastError(plat::ErrorFromErrno(errno));
      return 0;
    }
    // Wraps from 0xFFFF to 0, which the top of the loop turns into 1, as a returned 0 means
    // failure.
    number = (number + 1) & 0xFFFF;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

// ---- system ----------------------------------------------------------------------------

BOOL GetVersionExW(OSVERSIONINFOW* info) {
  // A larger size is accepted, so an extended structure passes too, but just the fields of the
  // basic one are filled.
  if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = 10;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 19045;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  info->szCSDVersion[0] = 0;
  return TRUE;
}

// Counts the processors the calling thread may run on, not those installed: pinned to 2 of 8, it
// reports 2. A failed query gives 1, so callers can divide by the result.
DWORD GetActiveProcessorCount(WORD) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<DWORD>(n) : 1;
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
  if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONGLONG total = 0, available = 0;
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  ULONGLONG kb = 0;
  std::string unit;
  // Reads name, number and unit, and stops at the first entry that does not fit. Values are in kB,
  // hence the factor 1024.
  while (meminfo >> key >> kb >> unit) {
    if (key == "MemTotal:") total = kb * 1024;
    else if (key == "MemAvailable:") available = kb * 1024;
  }
  struct sysinfo si{};
  sysinfo(&si);
  // Values still 0 are taken from sysinfo, whose counts are in units of mem_unit bytes.
  if (total == 0) total = static_cast<ULONGLONG>(si.totalram) * si.mem_unit;
  if (available == 0) available = static_cast<ULONGLONG>(si.freeram) * si.mem_unit;
  status->ullTotalPhys = total;
  status->ullAvailPhys = available;
  // The share in use, in percent: 8 GiB in total with 2 GiB available gives 100 - 25 = 75. The
  // test for 0 avoids a division by zero.
  status->dwMemoryLoad = total ? static_cast<DWORD>(100 - available * 100 / total) : 0;
  status->ullTotalPageFile = total + static_cast<ULONGLONG>(si.totalswap) * si.mem_unit;
  status->ullAvailPageFile = available + static_cast<ULONGLONG>(si.freeswap) * si.mem_unit;
  status->ullTotalVirtual = 1ULL << 47;
  status->ullAvailVirtual = 1ULL << 47;
  status->ullAvailExtendedVirtual = 0;
  return TRUE;
}
