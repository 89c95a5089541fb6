// Any bytes as a job build's record file and as a spool page file: the
// readers must neither crash nor read past a record, every record they
// accept fits in the file, and an append after the counted records reads
// back as written.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <plat/state.h>
#include <render/output.h>
#include <support/misc.h>
#include <win/strsafe.h>

#include "scratch_root.h"

namespace {

void Write(LPCWSTR path, const std::uint8_t* data, std::size_t size) {
  std::ofstream f(plat::ToUtf8(path), std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzroot::UseScratchRoot();
  WCHAR folder[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, folder)) return 0;
  std::filesystem::create_directories(plat::ToUtf8(folder));
  WCHAR records[MAX_PATH];
  StringCchPrintfW(records, MAX_PATH, u"%sfuzz.spl", folder);
  Write(records, data, size);

  DWORD pages = MISC_SP_GetPageCount(records);
  for (DWORD i = 0; i < pages && i < 8; ++i) {
    DWORD paper = 0;
    DWORD len = MISC_SP_GetPageDataSize(records, i, &paper);
    if (len > size) abort();  // a record the file cannot hold was accepted
    std::vector<BYTE> buf(len + 1);
    SpoolPageHeader h{};
    if (MISC_SP_GetPageData(records, i, &h, buf.data(), len) && h.dataLen != len) abort();
  }
  // An append goes after the counted records and reads back whole.
  SpoolPageHeader h{64, 8, 0, 3, 5, 5, 2, 1};
  const BYTE page[5] = {1, 2, 3, 4, 5};
  if (MISC_SP_WritePageData(records, &h, page)) {
    DWORD count = MISC_SP_GetPageCount(records);
    SpoolPageHeader out{};
    BYTE back[5] = {};
    if (count == 0 || !MISC_SP_GetPageData(records, count - 1, &out, back, sizeof back) ||
        std::memcmp(back, page, sizeof page) != 0 || out.width != 64) {
      abort();
    }
  }

  // The same bytes as page 0 of a page-file spool.
  WCHAR pageFile[MAX_PATH];
  StringCchPrintfW(pageFile, MAX_PATH, u"%s00000000", folder);
  Write(pageFile, data, size);
  SpoolPageHeader ph{};
  if (SP_ReadPageFile(folder, 0, &ph, nullptr, 0)) {
    if (ph.dataLen + 30u != size) abort();
    std::vector<BYTE> buf(ph.dataLen + 1);
    if (!SP_ReadPageFile(folder, 0, &ph, buf.data(), ph.dataLen)) abort();
  }
  return 0;
}
