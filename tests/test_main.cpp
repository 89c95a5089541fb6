// Test entry: gives every test its own fresh state root, made before the
// test starts and removed after it (kept when QUORLEN_KEEP_ROOT is set), so
// that a test program runs whole as well as one test at a time. The other
// folders tests ask for are removed when the program ends (a folder made
// once per program serves every test in it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <plat/state.h>

#include "test_root.h"

namespace {

std::string g_root;
std::mutex g_foldersMutex;
std::vector<std::string> g_folders;  // made by Fresh(), the roots among them

void RemoveRoot() {
  if (g_root.empty() || std::getenv("QUORLEN_KEEP_ROOT")) return;
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}

void RemoveFolders() {
  if (std::getenv("QUORLEN_KEEP_ROOT")) return;
  std::error_code ec;
  std::lock_guard lock(g_foldersMutex);
  for (const std::string& folder : g_folders) std::filesystem::remove_all(folder, ec);
}

// A new root for the process: the old one's store closed and its folder
// removed, the variable set for the programs a test starts.
void NewRoot() {
  plat::ResetStateRoot();
  RemoveRoot();
  g_root = testroot::Fresh();
  setenv("QUORLEN_ROOT", g_root.c_str(), 1);
  plat::ResetStateRoot();
  plat::StateRoot();  // lays out the folders, as any first use of the platform does
}

class FreshRootPerTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { NewRoot(); }
};

}  // namespace

namespace testroot {

const std::string& Root() { return g_root; }

std::string Fresh() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quorlen-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  if (!made) return std::string();
  std::lock_guard lock(g_foldersMutex);
  g_folders.emplace_back(made);
  return made;
}

}  // namespace testroot

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  unsetenv("QUORLEN_DEBUG_OUTPUT");
  // The system's paper setting must not decide the tests' default papers.
  unsetenv("PAPERSIZE");
  setenv("PAPERCONF", "/nonexistent/papersize", 1);
  NewRoot();  // for what runs before the first test (test discovery, globals)
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshRootPerTest);
  int rc = RUN_ALL_TESTS();
  plat::ResetStateRoot();
  RemoveRoot();
  RemoveFolders();
  return rc;
}
