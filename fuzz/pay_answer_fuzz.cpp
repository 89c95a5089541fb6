// Any bytes as a pay-print terminal's answer: the parser must neither
// crash nor write past a field; a refused answer leaves the device context
// exactly as it was; an accepted one leaves every text field ended inside
// its 512 bytes, copies within 1 to 999, and a copy path only inside the
// shared documents folder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <plat/codepage.h>
#include <render/pay_print.h>
#include <support/misc.h>

#include "scratch_root.h"

namespace {

bool Ended(const char* field) { return std::memchr(field, 0, PDEV_ATM_TEXT) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzroot::UseScratchRoot();
  // As the block is read: at most its size, ended by a zero.
  std::string answer(reinterpret_cast<const char*>(data), size < PAY_BLOCK_BYTES ? size : PAY_BLOCK_BYTES - 1);
  answer.resize(std::strlen(answer.c_str()));

  auto pdev = std::make_unique<PDEV>();
  std::memset(pdev.get(), 0, sizeof(PDEV));
  pdev->cCopies = 1;
  auto before = std::make_unique<PDEV>();
  std::memcpy(before.get(), pdev.get(), sizeof(PDEV));
  const char* why = nullptr;
  if (!Page_ParseJason(pdev.get(), answer.c_str(), &why)) {
    if (!why || std::memcmp(before.get(), pdev.get(), sizeof(PDEV)) != 0) abort();
    return 0;
  }
  for (const char* f : {pdev->ATM_AUTHCODE, pdev->ATM_ORDERNO, pdev->ATM_APPIP, pdev->ATM_APPPORT,
                        pdev->ATM_NOTIFYURL, pdev->ATM_CHECKURL, pdev->PRINTTYPE, pdev->PATHNAME}) {
    if (!Ended(f)) abort();
  }
  if (pdev->cCopies < 1 || pdev->cCopies > 999) abort();
  if (pdev->PATHNAME[0]) {
    WCHAR docs[MAX_PATH];
    if (!MISC_GetPathName(docs, MAX_PATH, PATH_SHARED_DOCS | PATH_DIRECTORY)) abort();
    std::string folder = plat::ToUtf8(docs);
    std::string_view path(pdev->PATHNAME);
    if (path.rfind(folder, 0) != 0 || path.find("/../") != std::string_view::npos ||
        path.find("/./") != std::string_view::npos || path.size() + 7 >= MAX_PATH) {
      abort();
    }
  }
  return 0;
}
