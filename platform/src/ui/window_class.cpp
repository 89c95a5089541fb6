// Window classes: plain top windows with a procedure of their own, their
// system menu, and the finding of such a window by class from another
// process of the user's desktop, and PostMessageW. A window of a class listens on an
// abstract unix socket named after the user, the state root and the class;
// other processes of the same user connect to post it a message.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <plat/codepage.h>
#include <plat/state.h>

#include "ui_internal.h"

namespace plat::ui {
namespace {

struct ClassRecord {
  WNDPROC proc;
  HINSTANCE module;
};

// One message from another process, as values.
struct PostedRecord {
  std::uint32_t message;
  std::uint32_t reserved;
  std::uint64_t wParam;
  std::int64_t lParam;
};
static_assert(sizeof(PostedRecord) == 24);

std::u16string Folded(LPCWSTR name) {
  std::u16string out = name ? name : u"";
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return out;
}

std::mutex lock;
std::map<std::u16string, ClassRecord> classes;

// The socket address of a class's window on this user's desktop: the
// abstract name holds the user and a hash of the state root and class.
sockaddr_un AddressOf(const std::u16string& folded, socklen_t* length) {
  std::string key = StateRoot() + "\n" + ToUtf8(folded);
  std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ULL;
  char name[80];
  int n = std::snprintf(name, sizeof name, "quorlen-window-%u-%016llx", static_cast<unsigned>(getuid()),
                        static_cast<unsigned long long>(hash));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name, static_cast<size_t>(n));  // sun_path[0] = 0: abstract
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(n));
  return address;
}

// A window's listener: takes messages of the same user's processes and
// posts them to the window's thread.
struct Listener {
  int fd = -1;
  std::thread thread;
};
std::map<HWND, std::unique_ptr<Listener>> listeners;

// Connects to the class's window of another process; -1 when there is
// none or it is not this user's (a name taken by someone else).
int ConnectTo(const std::u16string& folded) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  socklen_t length = 0;
  sockaddr_un address = AddressOf(folded, &length);
  ucred who{};
  socklen_t size = sizeof who;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &who, &size) != 0 || who.uid != getuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

void Serve(int fd, HWND window) {
  for (;;) {
    int peer = accept(fd, nullptr, nullptr);
    if (peer < 0) {
      if (errno == EINTR) continue;
      return;  // shut down
    }
    ucred who{};
    socklen_t size = sizeof who;
    PostedRecord record{};
    pollfd ready{peer, POLLIN, 0};
    // Only the same user may post; a peer that sends nothing is let go.
    if (getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &who, &size) == 0 && who.uid == getuid() &&
        poll(&ready, 1, 1000) == 1 && recv(peer, &record, sizeof record, MSG_WAITALL) == sizeof record) {
      PostMessageW(window, record.message, static_cast<WPARAM>(record.wParam), static_cast<LPARAM>(record.lParam));
    }
    close(peer);
  }
}

void Publish(HWND window, const std::u16string& folded) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  socklen_t length = 0;
  sockaddr_un address = AddressOf(folded, &length);
  // A second window of the class stays unknown to other processes.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return;
  }
  auto listener = std::make_unique<Listener>();
  listener->fd = fd;
  listener->thread = std::thread(Serve, fd, window);
  std::lock_guard<std::mutex> hold(lock);
  listeners[window] = std::move(listener);
}

void Unpublish(HWND window) {
  std::unique_ptr<Listener> listener;
  {
    std::lock_guard<std::mutex> hold(lock);
    auto it = listeners.find(window);
    if (it == listeners.end()) return;
    listener = std::move(it->second);
    listeners.erase(it);
  }
  shutdown(listener->fd, SHUT_RDWR);
  listener->thread.join();
  close(listener->fd);
}

// Windows of classes made in this process, and those of other processes
// found by FindWindowW: their class names.
std::map<HWND, std::u16string> local, remote;
std::uintptr_t next_remote = 0x7F0000000000;

LRESULT ClassBehaviour(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND handle = w.handle;
  LRESULT result = w.windowProc(handle, message, wParam, lParam);
  if (message == WM_DESTROY) {
    Unpublish(handle);
    std::lock_guard<std::mutex> hold(lock);
    local.erase(handle);
  }
  return result;
}

const std::vector<UINT> kSystemMenu = {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE};

Window* MenuOwner(HMENU menu) {
  Window* w = Find(static_cast<HWND>(menu));
  return w && w->windowProc ? w : nullptr;
}

// A post to a window of another process that FindWindowW found; false
// for any other handle or when that process is gone.
bool PostToOtherProcess(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::u16string folded;
  {
    std::lock_guard<std::mutex> hold(lock);
    auto it = remote.find(window);
    if (it == remote.end()) return false;
    folded = it->second;
  }
  int fd = ConnectTo(folded);
  if (fd < 0) return false;
  PostedRecord record{message, 0, static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam)};
  bool sent = send(fd, &record, sizeof record, MSG_NOSIGNAL) == sizeof record;
  close(fd);
  return sent;
}

}  // namespace
}  // namespace plat::ui

using plat::ui::Find;
using plat::ui::Window;

// Posts live here since a window of another process takes them too.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(window);
  if (!w) return plat::ui::PostToOtherProcess(window, message, wParam, lParam) ? TRUE : FALSE;
  plat::ui::PostToThread(w->thread, MSG{window, message, wParam, lParam, 0, {0, 0}});
  return TRUE;
}

ATOM RegisterClassW(const WNDCLASSW* windowClass) {
  if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName || !windowClass->lpszClassName[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> hold(plat::ui::lock);
  auto [it, made] = plat::ui::classes.emplace(plat::ui::Folded(windowClass->lpszClassName),
                                               plat::ui::ClassRecord{windowClass->lpfnWndProc, windowClass->hInstance});
  if (!made) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return 0;
  }
  return static_cast<ATOM>(0xC000 + plat::ui::classes.size());
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  std::lock_guard<std::mutex> hold(plat::ui::lock);
  return plat::ui::classes.erase(plat::ui::Folded(className)) ? TRUE : FALSE;
}

HWND CreateWindowExW(DWORD, LPCWSTR className, LPCWSTR title, DWORD, int x, int y, int width, int height, HWND parent,
                     HMENU, HINSTANCE, LPVOID param) {
  std::u16string folded = plat::ui::Folded(className);
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> hold(plat::ui::lock);
    auto it = plat::ui::classes.find(folded);
    if (it != plat::ui::classes.end()) proc = it->second.proc;
  }
  if (!proc || parent || width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto w = std::make_unique<Window>();
  w->kind = plat::ui::WindowKind::kDialog;
  w->text = title ? title : u"";
  w->rect = RECT{x, y, x + width, y + height};
  w->visible = false;
  w->windowProc = proc;
  w->behaviour = plat::ui::ClassBehaviour;
  w->systemMenu = plat::ui::kSystemMenu;
  HWND handle = plat::ui::NewWindow(std::move(w));
  {
    std::lock_guard<std::mutex> hold(plat::ui::lock);
    plat::ui::local[handle] = folded;
  }
  plat::ui::Publish(handle, folded);
  // WM_CREATE answering -1 refuses the window.
  if (SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  return IsWindow(handle) ? handle : nullptr;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR title) {
  std::u16string folded = plat::ui::Folded(className);
  std::vector<HWND> candidates;
  {
    std::lock_guard<std::mutex> hold(plat::ui::lock);
    for (const auto& [handle, name] : plat::ui::local) {
      if (name == folded) candidates.push_back(handle);
    }
  }
  for (HWND handle : candidates) {
    Window* w = Find(handle);
    if (w && (!title || w->text == title)) return handle;
  }
  if (!candidates.empty()) return nullptr;
  // Another process's window answers on its socket.
  int fd = plat::ui::ConnectTo(folded);
  bool there = fd >= 0;
  if (there) close(fd);
  if (!there) return nullptr;
  std::lock_guard<std::mutex> hold(plat::ui::lock);
  for (const auto& [handle, name] : plat::ui::remote) {
    if (name == folded) return handle;
  }
  HWND handle = reinterpret_cast<HWND>(plat::ui::next_remote);
  plat::ui::next_remote += 0x10;
  plat::ui::remote[handle] = folded;
  return handle;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(window);
  if (!w) return 0;
  switch (message) {
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: return plat::ui::ControlProc(*w, message, wParam, lParam);
    case WM_CLOSE: DestroyWindow(window); return 0;
    default: return 0;
  }
}

HMENU GetSystemMenu(HWND window, BOOL revert) {
  Window* w = Find(window);
  if (!w || !w->windowProc) return nullptr;
  if (revert) {
    w->systemMenu = plat::ui::kSystemMenu;
    return nullptr;
  }
  return static_cast<HMENU>(window);
}

BOOL RemoveMenu(HMENU menu, UINT item, UINT flags) {
  Window* w = plat::ui::MenuOwner(menu);
  if (!w) return FALSE;
  auto& items = w->systemMenu;
  if (flags & MF_BYPOSITION) {
    if (item >= items.size()) return FALSE;
    items.erase(items.begin() + item);
    return TRUE;
  }
  auto it = std::find(items.begin(), items.end(), item);
  if (it == items.end()) return FALSE;
  items.erase(it);
  return TRUE;
}

int GetMenuItemCount(HMENU menu) {
  Window* w = plat::ui::MenuOwner(menu);
  return w ? static_cast<int>(w->systemMenu.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  Window* w = plat::ui::MenuOwner(menu);
  if (!w || position < 0 || position >= static_cast<int>(w->systemMenu.size())) return 0xFFFFFFFF;
  return w->systemMenu[static_cast<size_t>(position)];
}
