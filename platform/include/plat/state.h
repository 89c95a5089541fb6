// What only this platform has: the state root that holds every folder and
// the store, conversions between the driver's wide paths and native paths,
// and hooks for tests.
//
// State root: $QUORLEN_ROOT, else $XDG_DATA_HOME/quorlen, else
// ~/.local/share/quorlen. Below it:
//   Public/Documents/   shared documents folder (registry "Common Documents")
//   windows/            Windows directory; windows/temp/
//   windows/system32/   system directory; .../spool/drivers/x64/3/ drivers
//   temp/               temporary folder
//   locks/              named mutexes and INI write locks
//   spooler.db          printers, printer data, registry (SQLite, WAL)
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <win/windef.h>

namespace plat {

// The state root with a trailing '/'; its folders are created on first use.
const std::string& StateRoot();
// Forgets the cached root and store, so the next call reads QUORLEN_ROOT
// again. For tests that switch roots inside one process.
void ResetStateRoot();

// Why the store (spooler.db) could not be used by this process, as one
// line for people: damaged, not a file, read-only, disk full, a state root
// that is not a folder. Empty while nothing went wrong with it.
std::string StoreProblem();

// UTF-16 <-> UTF-8 (native paths and texts). Unpaired surrogates become
// U+FFFD.
std::string ToUtf8(std::u16string_view s);
std::u16string FromUtf8(std::string_view s);
inline std::string ToUtf8(LPCWSTR s) { return s ? ToUtf8(std::u16string_view(s)) : std::string(); }

// Every line sent to the debugger output also goes here while set (tests).
void SetDebugOutputHook(std::function<void(std::u16string_view)> hook);

// While set, opening an existing file for reading (profile files,
// CreateFileW) fails with the errno the hook answers for its native path (0:
// no fault). Tests run as root, where a file without read permission is
// still readable; this lets them try an unreadable file anyway.
void SetReadFaultHook(std::function<int(const std::string& nativePath)> hook);

}  // namespace plat
