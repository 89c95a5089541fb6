// Several keys of one profile (INI) file written at once: the file is
// replaced once, so a reader in another process sees all of the changes or
// none, and a writer pays for one replacement instead of one per key.
#pragma once

#include <cstddef>

#include <win/windef.h>

namespace plat {

// As WritePrivateProfileStringW's arguments: a null value deletes the key,
// a null key the section.
struct ProfileEntry {
  LPCWSTR section;
  LPCWSTR key;
  LPCWSTR value;
};

// Applies the entries in order (a later entry of the same key wins). FALSE,
// with nothing written, when an entry is malformed or the file cannot be
// written; TRUE when nothing changed.
BOOL WriteProfileEntries(LPCWSTR file, const ProfileEntry* entries, std::size_t count);

}  // namespace plat
