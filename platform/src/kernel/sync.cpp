// Kernel objects that can be waited on: named mutexes shared by every
// process of a state root, and started programs.
#include <win/shellapi.h>
#include <win/winbase.h>

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include <plat/codepage.h>
#include <plat/process.h>
#include <plat/state.h>

#include "handles.h"
#include "internal.h"

extern char** environ;


namespace {

// A file name for a kernel object name: bytes outside [A-Za-z0-9._-] as %XX.
std::string LockFileBase(LPCWSTR name) {
  std::string out = plat::StateRoot() + "locks/mutex-";
  for (unsigned char c : plat::ToUtf8(name)) {
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      static const char* hex = "0123456789ABCDEF";
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

int OpenLockFile(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

// A named mutex. Two lock files carry it across processes:
//   <base>.open  every open handle holds a shared lock; a create that can take
//                it exclusively knows no other handle is open (not "already
//                exists"). The check and the shared lock are made under
//                <base>.guard, so two creates never both see "new".
//   <base>.own   the owner holds an exclusive lock; waits poll for it.
// flock locks belong to the open file, so handles in one process exclude
// each other as well.
struct MutexObject final : plat::KernelObject {
  int openFd = -1;
  int ownFd = -1;
  std::mutex local;           // guards owner and depth
  std::thread::id owner;
  int depth = 0;

  ~MutexObject() override {
    if (ownFd >= 0) close(ownFd);
    if (openFd >= 0) close(openFd);
  }

  DWORD Wait(DWORD ms) override {
    {
      std::lock_guard lock(local);
      if (depth > 0 && owner == std::this_thread::get_id()) {
        ++depth;
        return WAIT_OBJECT_0;
      }
    }
    ULONGLONG start = GetTickCount64();
    for (;;) {
      if (flock(ownFd, LOCK_EX | LOCK_NB) == 0) {
        std::lock_guard lock(local);
        owner = std::this_thread::get_id();
        depth = 1;
        return WAIT_OBJECT_0;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return WAIT_FAILED;
      if (ms != INFINITE && GetTickCount64() - start >= ms) return WAIT_TIMEOUT;
      Sleep(2);
    }
  }

  bool Release() {
    std::lock_guard lock(local);
    if (depth == 0 || owner != std::this_thread::get_id()) return false;
    if (--depth == 0) {
      owner = {};
      flock(ownFd, LOCK_UN);
    }
    return true;
  }
};

struct ProcessObject final : plat::KernelObject {
  pid_t pid;
  int pidfd;
  bool reaped = false;
  DWORD exitCode = STILL_ACTIVE;

  explicit ProcessObject(pid_t p) : pid(p), pidfd(static_cast<int>(syscall(SYS_pidfd_open, p, 0))) {}
  ~ProcessObject() override {
    // An unwaited child is reaped in the background so it leaves no zombie.
    if (!reaped) std::thread([p = pid] { waitpid(p, nullptr, 0); }).detach();
    if (pidfd >= 0) close(pidfd);
  }

  bool TryReap() {
    if (reaped) return true;
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      reaped = true;
      exitCode = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status))
                                   : 0xC0000000u | static_cast<DWORD>(WTERMSIG(status));
    } else if (r < 0 && errno == ECHILD) {
      reaped = true;
      exitCode = 0;
    }
    return reaped;
  }

  DWORD Wait(DWORD ms) override {
    ULONGLONG start = GetTickCount64();
    for (;;) {
      if (TryReap()) return WAIT_OBJECT_0;
      ULONGLONG elapsed = GetTickCount64() - start;
      if (ms != INFINITE && elapsed >= ms) return WAIT_TIMEOUT;
      int slice = ms == INFINITE ? 1000 : static_cast<int>(std::min<ULONGLONG>(ms - elapsed, 1000));
      if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        poll(&p, 1, slice);
      } else {
        Sleep(std::min(slice, 10));
      }
    }
  }
};

// Splits a command line as the Windows runtime does: blanks separate, double
// quotes group, 2n backslashes before a quote give n and a quote toggles,
// 2n+1 give n and a literal quote.
std::vector<std::string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::string> args;
  std::u16string cur;
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < line.size();) {
    char16_t c = line[i];
    if (!quoted && (c == u' ' || c == u'\t')) {
      if (inArg) args.push_back(plat::ToUtf8(cur));
      cur.clear();
      inArg = false;
      ++i;
      continue;
    }
    inArg = true;
    if (c == u'\\') {
      size_t n = 0;
      while (i < line.size() && line[i] == u'\\') { ++n; ++i; }
      if (i < line.size() && line[i] == u'"') {
        cur.append(n / 2, u'\\');
        if (n % 2) { cur += u'"'; ++i; }
      } else {
        cur.append(n, u'\\');
      }
    } else if (c == u'"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == u'"') { cur += u'"'; i += 2; continue; }
      quoted = !quoted;
      ++i;
    } else {
      cur += c;
      ++i;
    }
  }
  if (inArg) args.push_back(plat::ToUtf8(cur));
  return args;
}

}  // namespace

HANDLE CreateMutexW(SECURITY_ATTRIBUTES*, BOOL initialOwner, LPCWSTR name) {
  auto m = std::make_unique<MutexObject>();
  std::string base = name && *name ? LockFileBase(name)
                                   : plat::StateRoot() + "locks/anon-" + std::to_string(getpid()) +
                                         "-" + std::to_string(reinterpret_cast<uintptr_t>(m.get()));
  int guard = OpenLockFile(base + ".guard");
  m->openFd = OpenLockFile(base + ".open");
  m->ownFd = OpenLockFile(base + ".own");
  if (guard < 0 || m->openFd < 0 || m->ownFd < 0) {
    DWORD err = plat::ErrorFromErrno(errno);
    if (guard >= 0) close(guard);
    SetLastError(err == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : err);
    return nullptr;
  }
  while (flock(guard, LOCK_EX) != 0 && errno == EINTR) {
  }
  bool existed = flock(m->openFd, LOCK_EX | LOCK_NB) != 0;
  flock(m->openFd, LOCK_SH);  // under the guard no create can slip in between
  close(guard);
  HANDLE h = plat::RegisterHandle(std::move(m));
  if (initialOwner && !existed) plat::LookupHandle<MutexObject>(h)->Wait(INFINITE);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto m = plat::LookupHandle<MutexObject>(mutex);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!m->Release()) {
    SetLastError(ERROR_ACCESS_DENIED);  // not the owner
    return FALSE;
  }
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  auto p = plat::LookupHandle<ProcessObject>(process);
  if (!p || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  p->TryReap();
  *exitCode = p->exitCode;
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  auto p = plat::LookupHandle<ProcessObject>(process);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (p->TryReap()) return TRUE;
  // Through the process descriptor, so a reused identifier is never hit.
  if (p->pidfd >= 0 ? syscall(SYS_pidfd_send_signal, p->pidfd, SIGKILL, nullptr, 0) != 0 : kill(p->pid, SIGKILL) != 0) {
    SetLastError(plat::ErrorFromErrno(errno));
    return FALSE;
  }
  int status = 0;
  while (waitpid(p->pid, &status, 0) < 0 && errno == EINTR) {
  }
  p->reaped = true;
  p->exitCode = exitCode;
  return TRUE;
}

namespace {

// The environment of a started program: this process's, with each
// "NAME=value" of extra in place of (or beside) the entry of that name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=') + 1); };
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || nameOf(x) == nameOf(entry);
    if (!replaced) out.push_back(std::move(entry));
  }
  for (const std::string& x : extra) out.push_back(x);
  return out;
}

BOOL StartProgram(SHELLEXECUTEINFOW* info, const std::vector<std::string>* extra) {
  if (!info || !info->lpFile || !*info->lpFile) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (info->lpVerb && *info->lpVerb && std::u16string_view(info->lpVerb) != u"open") {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::vector<std::string> args{plat::ToUtf8(info->lpFile)};
  if (info->lpParameters) {
    for (auto& a : SplitCommandLine(info->lpParameters)) args.push_back(std::move(a));
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (info->nShow == SW_HIDE) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  std::string dir;
  if (info->lpDirectory && *info->lpDirectory) {
    dir = plat::ToUtf8(info->lpDirectory);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  }
  std::vector<std::string> env;
  std::vector<char*> envp;
  if (extra) {
    env = ChildEnvironment(*extra);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), extra ? envp.data() : environ);
  // The entries given may be secrets: they leave this process's memory.
  for (auto& e : env) std::fill(e.begin(), e.end(), '\0');
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    info->hInstApp = reinterpret_cast<void*>(static_cast<uintptr_t>(2));
    SetLastError(rc == ENOENT ? ERROR_FILE_NOT_FOUND : plat::ErrorFromErrno(rc));
    return FALSE;
  }
  info->hInstApp = reinterpret_cast<void*>(static_cast<uintptr_t>(42));
  auto proc = std::make_unique<ProcessObject>(pid);
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
    info->hProcess = plat::RegisterHandle(std::move(proc));
  } else {
    info->hProcess = nullptr;
  }
  return TRUE;
}

}  // namespace

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) { return StartProgram(info, nullptr); }

BOOL plat::ShellExecuteWithEnvironment(SHELLEXECUTEINFOW* info, const std::vector<std::string>& extra) {
  return StartProgram(info, &extra);
}
