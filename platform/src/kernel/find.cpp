// Listing a folder (FindFirstFileW and its kin) and asking whether a process
// still runs: what a driver needs to find and clear what a dead job left.
#include <win/winbase.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include <plat/codepage.h>
#include <plat/process.h>

#include "handles.h"
#include "internal.h"

namespace {

// An open folder listing; waiting on it makes no sense.
struct FindObject : plat::KernelObject {
  DIR* dir = nullptr;
  std::string folder;
  ~FindObject() override {
    if (dir) closedir(dir);
  }
  DWORD Wait(DWORD) override { return WAIT_FAILED; }
};

// The next entry other than "." and "..", into data. False at the end.
bool Next(FindObject* f, WIN32_FIND_DATAW* data) {
  for (;;) {
    errno = 0;
    dirent* e = readdir(f->dir);
    if (!e) {
      SetLastError(errno ? plat::ErrorFromErrno(errno) : ERROR_NO_MORE_FILES);
      return false;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::u16string wide = plat::FromUtf8(name);
    if (wide.size() >= MAX_PATH) continue;  // a name no caller could hold
    *data = WIN32_FIND_DATAW{};
    struct stat st{};
    if (lstat((f->folder + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      data->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    } else {
      data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    wide.copy(data->cFileName, wide.size());
    data->cFileName[wide.size()] = 0;
    return true;
  }
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR folder, WIN32_FIND_DATAW* data) {
  if (!folder || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto f = std::make_unique<FindObject>();
  f->folder = plat::ToUtf8(folder);
  if (f->folder.empty() || f->folder.back() != '/') f->folder += '/';
  f->dir = opendir(f->folder.c_str());
  if (!f->dir) {
    SetLastError(plat::ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  if (!Next(f.get(), data)) return INVALID_HANDLE_VALUE;
  HANDLE h = plat::RegisterHandle(std::move(f));
  return h ? h : INVALID_HANDLE_VALUE;
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
  auto f = plat::LookupHandle<FindObject>(find);
  if (!f || !data) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return Next(f.get(), data) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE find) {
  if (!plat::LookupHandle<FindObject>(find)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(find);
}

namespace plat {

bool ProcessExists(DWORD pid) {
  if (pid == 0) return false;
  // EPERM: it runs, under another user.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace plat
