// The state root: one folder holding every folder the driver code asks for,
// and the store. Tests point QUORLEN_ROOT at a fresh folder each.
#include <plat/state.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "internal.h"

namespace plat {
namespace {

std::mutex g_rootMutex;
std::string g_root;
unsigned g_generation = 0;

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
  // Only the root's own folder is made private: parents it needs are the
  // user's ordinary folders.
  MakeDirs(root.substr(0, root.find_last_of('/', root.size() - 2) + 1));
  mkdir(root.c_str(), 0700);
  for (const char* sub : {"Public/Documents/", "windows/temp/", "windows/system32/spool/drivers/x64/3/",
                          "windows/SysWOW64/", "temp/", "locks/", "shm/"}) {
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
  std::lock_guard lock(g_rootMutex);
  g_root.clear();
  ++g_generation;
}

unsigned StateRootGeneration() {
  std::lock_guard lock(g_rootMutex);
  return g_generation;
}

std::string SharedDocumentsDir() { return StateRoot() + "Public/Documents/"; }

bool MakeDirs(const std::string& path) {
  std::string part;
  for (size_t i = 0; i < path.size(); ++i) {
    part += path[i];
    if ((path[i] == '/' && i > 0) || i + 1 == path.size()) {
      if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace plat
