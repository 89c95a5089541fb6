// The way from an application's device context to its driver's escape
// hook: whoever opens a printer device context for a driver (the print
// host) names the route; ExtEscape follows it.
#pragma once

#include <functional>

#include <win/wingdi_dc.h>

namespace plat {

using EscapeRoute = std::function<int(int escape, int cbInput, const void* input, int cbOutput, void* output)>;

// Routes the context's escapes (replacing an earlier route); an empty
// route removes it.
void SetEscapeRoute(HDC dc, EscapeRoute route);

}  // namespace plat
