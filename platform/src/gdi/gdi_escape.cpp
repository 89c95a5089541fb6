// Escapes of application device contexts, routed to their drivers.
#include <map>
#include <mutex>

#include <plat/escape.h>
#include <win/wingdi_escape.h>

namespace {

std::mutex g_lock;
std::map<HDC, plat::EscapeRoute>& Routes() {
  static std::map<HDC, plat::EscapeRoute> routes;
  return routes;
}

}  // namespace

namespace plat {

void SetEscapeRoute(HDC dc, EscapeRoute route) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (route) {
    Routes()[dc] = std::move(route);
  } else {
    Routes().erase(dc);
  }
}

}  // namespace plat

int ExtEscape(HDC dc, int escape, int cbInput, LPCSTR input, int cbOutput, LPSTR output) {
  plat::EscapeRoute route;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = Routes().find(dc);
    if (it == Routes().end()) return 0;
    route = it->second;
  }
  return route(escape, cbInput, input, cbOutput, output);
}
