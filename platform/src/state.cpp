// The state root: one folder holding every folder the driver code asks for,
// and the store. Tests point QUORLEN_ROOT at a fresh folder each.
#include <plat/state.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "internal.h"
#include "store.h"

namespace plat {
namespace {

std::mutex g_rootMutex;
std::string g_root;

// The first variable that is set and not empty wins; /tmp stands in for a missing HOME.
std::string ComputeRoot() {
  std::string root;
  if (const char* r = std::getenv("QUORLEN_ROOT"); r && *r) {
    root = r;
  } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    root = std::string(x) + "/quorlen";
  } else {
    const char* home = std::getenv("HOME");
    root = std::string(home && *home ? home : "/tmp") + "/.local/share/quorlen";
  }
  if (root.back() != '/') root += '/';
  for (const char* sub : {"", "Public/Documents/", "windows/temp/",
                          "windows/system32/spool/drivers/x64/3/", "temp/", "locks/"}) {
    MakeDirs(root + sub);
  }
  return root;
}

}  // namespace

const std::string& StateRoot() {
  std::lock_guard lock(g_rootMutex);
  if (g_root.empty()) g_root = ComputeRoot();
  return g_root;
}

void ResetStateRoot() {
  {
    std::lock_guard lock(g_rootMutex);
    g_root.clear();
  }
  Store::Reset();
}

std::string SharedDocumentsDir() { return StateRoot() + "Public/Documents/"; }

bool MakeDirs(const std::string& path) {
  std::string part;
  for (size_t i = 0; i < path.size(); ++i) {
    part += path[i];
    if ((path[i] == '/' && i > 0) || i + 1 == path.size()) {
      // Parents come first: a/b/ makes a/, then a/b/. EEXIST also covers a plain file, which the
      // stat below turns away.
      if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
std::mutex g_faultMutex;
std::function<int(const std::string&)> g_readFault;
}  // namespace

void SetReadFaultHook(std::function<int(const std::string& nativePath)> hook) {
  std::lock_guard lock(g_faultMutex);
  g_readFault = std::move(hook);
}

int ReadFault(const std::string& nativePath) {
  std::lock_guard lock(g_faultMutex);
  return g_readFault ? g_readFault(nativePath) : 0;
}

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EBUSY: case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EIO: return ERROR_READ_FAULT;
    default: return ERROR_INVALID_FUNCTION;
  }
}

DWORD CopyOutString(std::u16string_view text, LPWSTR buf, DWORD cch) {
  if (!buf || cch <= text.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<DWORD>(text.size() + 1);
  }
  std::char_traits<char16_t>::copy(buf, text.data(), text.size());
  buf[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

}  // namespace plat
