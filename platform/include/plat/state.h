// The state root: the one folder that holds every folder the driver code
// asks for, and the store.
//
// State root: $QUORLEN_ROOT, else $XDG_DATA_HOME/quorlen, else
// ~/.local/share/quorlen. Below it:
//   Public/Documents/   shared documents folder (registry "Common Documents")
//   windows/            Windows directory; windows/temp/
//   windows/system32/   system directory; .../spool/drivers/x64/3/ drivers
//   windows/SysWOW64/   the 32-bit system folder
//   temp/               temporary folder
//   locks/              named mutexes and INI write locks
//   shm/                named shared memory blocks
//   spooler.db          printers, printer data, registry (SQLite, WAL)
#pragma once

#include <string>

namespace plat {

// The state root with a trailing '/'; its folders are created on first use.
const std::string& StateRoot();
// Forgets the cached root and store, so the next call reads QUORLEN_ROOT
// again. For tests that switch roots inside one process.
void ResetStateRoot();

}  // namespace plat
