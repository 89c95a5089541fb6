// Test entry: gives the process a fresh state root before any test runs and
// removes it afterwards (kept when QUORLEN_KEEP_ROOT is set).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <plat/state.h>

#include "test_root.h"

namespace {

std::string g_root;

}  // namespace

namespace testroot {

const std::string& Root() { return g_root; }

std::string Fresh() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quorlen-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  return made ? std::string(made) : std::string();
}

}  // namespace testroot

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_root = testroot::Fresh();
  setenv("QUORLEN_ROOT", g_root.c_str(), 1);
  unsetenv("QUORLEN_DEBUG_OUTPUT");
  plat::StateRoot();  // lays out the folders, as any first use of the platform does
  int rc = RUN_ALL_TESTS();
  if (!std::getenv("QUORLEN_KEEP_ROOT")) {
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
  }
  return rc;
}
