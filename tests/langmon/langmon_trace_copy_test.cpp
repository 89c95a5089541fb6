// The monitor's debug copy of a job's stream: readable by its owner only,
// with the secret header lines blanked, and removed at the document's end
// unless the monitor's trace switch asks to keep it.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <plat/state.h>

#include "port_double.h"

using namespace lmtest;

namespace {

// Gives the full paths of the .spl files in the state root's public documents folder, in directory
// order. A folder that can't be opened gives an empty list, the same as a folder with no copies.
std::vector<std::string> Copies() {
  std::vector<std::string> out;
  std::string dir = plat::StateRoot() + "Public/Documents/";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".spl") out.push_back(dir + name);
    }
    closedir(d);
  }
  return out;
}

// A failed ASSERT here returns from this helper only; the calling test runs on with the failure
// recorded.
void SetDword(HANDLE printer, const char16_t* name, DWORD value) {
  ASSERT_EQ(SetPrinterDataW(printer, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
            static_cast<DWORD>(ERROR_SUCCESS));
}

TEST(LangmonTraceCopy, CopyIsPrivateBlankedAndRemovedUnlessKept) {
  PortDouble port;
  g_double = &port;
  LM_SetTuning(Fast());
  MONITOR below = DoubleMonitor();
  std::u16string portName = u"USB001";
  HANDLE handle = nullptr;
  ASSERT_TRUE(PJLMonOpenPortEx(portName.data(), nullptr, &handle, &below));
  Printer printer(u"LM Printer", u"USB001");
  SetDword(printer.handle, u"DebugLevel", 3);
  Bytes stream = sb::Job(sb::TwoPageJob());
  std::string text(stream.begin(), stream.end());
  const std::string secret = "@PJL SET HOLDKEY=\"4711\"\r\n";
  size_t at = text.find("@PJL SET JOBNAME");
  ASSERT_NE(at, std::string::npos);
  // The text mirrors the stream byte for byte, so the offset found in it is valid here and puts
  // the secret line inside the job header, just before the job name.
  stream.insert(stream.begin() + static_cast<long>(at), secret.begin(), secret.end());

  for (DWORD level : {1u, 2u}) {
    SCOPED_TRACE("LM switch " + std::to_string(level));
    SetDword(printer.handle, u"LM", level);
    // Leftover copies go first, so that what is found after the run comes from this document
    // alone.
    for (const std::string& f : Copies()) std::remove(f.c_str());
    JobRun run = RunDocument(handle, printer.name, printer.NewJob(), stream, 4096);
    ASSERT_TRUE(run.started && run.writesOk) << run.error;
    std::vector<std::string> copies = Copies();
    if (level < 2) {
      // The message is evaluated only on failure, when the list has a front element.
      EXPECT_TRUE(copies.empty()) << copies.front();
      continue;
    }
    ASSERT_EQ(copies.size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat(copies[0].c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(copies[0], std::ios::binary);
    std::string copy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(copy.size(), stream.size());
    EXPECT_EQ(copy.find("4711"), std::string::npos);
    // Blanking keeps the length: the four digits and two quotes become six spaces, and the line
    // end stays.
    EXPECT_NE(copy.find("@PJL SET HOLDKEY=      \r\n"), std::string::npos);
  }
  PJLMonClosePort(handle);
  // The global must not outlive the local port it points to.
  g_double = nullptr;
}

}  // namespace
