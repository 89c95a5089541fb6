// Fuzz targets that touch the state root work in a scratch root of their
// own, never in the user's.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <plat/state.h>

namespace fuzzroot {

// Points QUORLEN_ROOT at a fresh temporary folder once, unless the run
// names a root itself.
inline void UseScratchRoot() {
  static bool done = false;
  if (done) return;
  done = true;
  if (std::getenv("QUORLEN_ROOT")) return;
  std::string root = (std::filesystem::temp_directory_path() / "quorlen-fuzz-XXXXXX").string();
  if (mkdtemp(root.data())) setenv("QUORLEN_ROOT", root.c_str(), 1);
  plat::ResetStateRoot();
}

}  // namespace fuzzroot
