// Files that may hold a secret (a job's stream with its PIN).
#pragma once

#include <cstdio>

namespace plat {

// _wfopen for a file that may hold a secret: one it creates is readable
// and writable by its owner only.
FILE* OpenPrivateFile(const char16_t* path, const char16_t* mode);

}  // namespace plat
