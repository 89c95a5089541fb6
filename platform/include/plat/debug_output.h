// The debugger output's test hook: every line sent to the debugger output
// (OutputDebugStringW) also goes to the hook while one is set.
#pragma once

#include <functional>
#include <string_view>

namespace plat {

void SetDebugOutputHook(std::function<void(std::u16string_view)> hook);

}  // namespace plat
