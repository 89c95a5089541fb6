// Named shared memory blocks as files of the state root's shm/ folder,
// mapped shared into every process that opens them.
#include <win/memoryapi.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <plat/state.h>

#include "handles.h"
#include "internal.h"

namespace {

// Hands out named shared memory backed by regular files. A name is checked and turned into a path,
// the file is created or opened, and its descriptor is registered behind a kernel handle.
// MapViewOfFile looks that handle up, maps the file with MAP_SHARED and records base and length in
// a table. UnmapViewOfFile is given just the base and finds the length there. The table is shared
// between threads under g_viewMutex.
constexpr size_t kMaxName = 200;

// Owns the descriptor and closes it when the last share of the object goes. Views already mapped
// outlive it, because a mapping does not depend on its descriptor.
struct MappingObject final : plat::KernelObject {
  int fd;
  explicit MappingObject(int f) : fd(f) {}
  ~MappingObject() override { close(fd); }
  DWORD Wait(DWORD) override { return WAIT_FAILED; }
};

// Views by their base address, with their lengths for the unmap.
std::mutex g_viewMutex;
std::map<const void*, size_t>& Views() {
  static std::map<const void*, size_t> views;
  return views;
}

// The block's file, or empty when the name is not one a block may have.
std::string BlockPath(LPCSTR name) {
  if (!name) return {};
  size_t n = std::strlen(name);
  if (n == 0 || n > kMaxName) return {};
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // Refusing the slash keeps the block directly inside shm/, so "a/b" yields an empty path. The
    // cast above is needed because isalnum is undefined for negative char values.
    if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return {};
  }
  // The loop lets ".." through, so a leading dot is refused here.
  if (name[0] == '.') return {};
  return plat::StateRoot() + "shm/" + name;
}

HANDLE Register(int fd) { return plat::RegisterHandle(std::make_unique<MappingObject>(fd)); }

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES*, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCSTR name) {
  if (file != INVALID_HANDLE_VALUE || sizeHigh != 0 || sizeLow == 0 ||
      (protect != PAGE_READWRITE && protect != PAGE_READONLY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path = BlockPath(name);
  if (path.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  plat::MakeDirs(plat::StateRoot() + "shm/");
  bool existed = false;
  // O_EXCL makes the test for an existing file and its creation one step, so of several racing
  // processes just one sees the block as new.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 && errno == EEXIST) {
    existed = true;
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  }
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    DWORD err = fd < 0 ? plat::ErrorFromErrno(errno) : ERROR_ACCESS_DENIED;
    if (fd >= 0) close(fd);
    SetLastError(err);
    return nullptr;
  }
  // Another process may be creating the same block: its size only grows.
  if (static_cast<unsigned long long>(st.st_size) < sizeLow && ftruncate(fd, static_cast<off_t>(sizeLow)) != 0) {
    DWORD err = plat::ErrorFromErrno(errno);
    close(fd);
    SetLastError(err);
    return nullptr;
  }
  HANDLE h = Register(fd);
  // The handle is valid in both cases, and the last error is what tells a new block from an
  // existing one.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE OpenFileMappingA(DWORD, BOOL, LPCSTR name) {
  std::string path = BlockPath(name);
  if (path.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    DWORD err = fd < 0 && errno != ENOENT ? plat::ErrorFromErrno(errno) : ERROR_FILE_NOT_FOUND;
    if (fd >= 0) close(fd);
    SetLastError(err);
    return nullptr;
  }
  return Register(fd);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  auto m = plat::LookupHandle<MappingObject>(mapping);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  struct stat st{};
  if (fstat(m->fd, &st) != 0) {
    SetLastError(plat::ErrorFromErrno(errno));
    return nullptr;
  }
  unsigned long long size = static_cast<unsigned long long>(st.st_size);
  unsigned long long offset = static_cast<unsigned long long>(offsetHigh) << 32 | offsetLow;
  long page = sysconf(_SC_PAGESIZE);
  // The offset is compared with the size before the subtraction, which would otherwise wrap. With
  // 4096-byte pages, a block of 8192 and offset 4096, bytes may be up to 4096, and 0 takes all of
  // them. An empty file is refused here too, so mmap gets no zero length.
  if (offset % static_cast<unsigned long long>(page) != 0 || offset >= size ||
      (bytes != 0 && bytes > size - offset)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  size_t length = bytes ? bytes : static_cast<size_t>(size - offset);
  int prot = PROT_READ | ((access & FILE_MAP_WRITE) || access == FILE_MAP_ALL_ACCESS ? PROT_WRITE : 0);
  void* base = mmap(nullptr, length, prot, MAP_SHARED, m->fd, static_cast<off_t>(offset));
  if (base == MAP_FAILED) {
    SetLastError(plat::ErrorFromErrno(errno));
    return nullptr;
  }
  std::lock_guard lock(g_viewMutex);
  Views()[base] = length;
  return base;
}

BOOL UnmapViewOfFile(LPCVOID base) {
  size_t length = 0;
  {
    std::lock_guard lock(g_viewMutex);
    auto it = Views().find(base);
    if (it == Views().end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    length = it->second;
    // The entry goes before munmap: once unmapped, the address may be given to another thread's
    // view, whose new entry a later erase would drop.
    Views().erase(it);
  }
  munmap(const_cast<void*>(base), length);
  return TRUE;
}
