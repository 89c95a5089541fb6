// What only this platform's graphics engine offers to the programs that play
// the engine towards a driver (the print host, `quorlen job`, tests): the
// job abort state of a device and a look at the palettes a driver made.
#pragma once

#include <cstddef>
#include <vector>

#include <win/winddi.h>

namespace plat {

// Marks the print job of the engine device as cancelled (or not); later
// EngCheckAbort calls on its surfaces answer it.
void EngSetAbort(HDEV hdev, bool aborted);

// The mode and the colours (indexed palettes; empty otherwise) of a live
// palette; false for a handle that is not one.
bool EngQueryPalette(HPALETTE palette, ULONG* mode, std::vector<ULONG>* colors);
// Palettes created and not yet deleted in this process.
size_t EngLivePalettes();

}  // namespace plat
