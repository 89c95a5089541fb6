// Whether a process of this machine still runs, by its identifier: how a
// driver tells a job folder of a dead process from one still in use.
#pragma once

#include <win/windef.h>

namespace plat {

// True while a process with the identifier exists (of any user).
bool ProcessExists(DWORD pid);

}  // namespace plat
