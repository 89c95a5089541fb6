// Faults on purpose, for tests: the platform fails as the system would
// where a test cannot make the real failure happen.
#pragma once

#include <functional>
#include <string>

namespace plat {

// While set, opening an existing file for reading (profile files,
// CreateFileW) fails with the errno the hook answers for its native path (0:
// no fault). Tests run as root, where a file without read permission is
// still readable; this lets them try an unreadable file anyway.
void SetReadFaultHook(std::function<int(const std::string& nativePath)> hook);
// While set, WriteFile to a file opened by CreateFileW fails with the errno
// the hook answers for the file's native path (0: no fault), as a full disk
// (ENOSPC) fails it.
void SetWriteFaultHook(std::function<int(const std::string& nativePath)> hook);

}  // namespace plat
