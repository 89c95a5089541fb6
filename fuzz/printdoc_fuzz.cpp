// Fuzzes the document readers of the print command with netpbm and text
// input: opening, paging and rendering a small page must never read or
// write out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <printdoc/document.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  // PDF, PNG and JPEG belong to their libraries' own fuzzing.
  if (size >= 1 && (data[0] == '%' || data[0] == 0x89 || data[0] == 0xFF)) return 0;
  char path[] = "/tmp/fuzz_printdocXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 0;
  bool ok = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (ok) {
    std::string reason;
    auto doc = printdoc::OpenDocument(path, &reason);
    if (doc) {
      printdoc::PageGeometry g;
      g.width = 64;
      g.height = 48;
      int pages = doc->PageCount(g);
      for (int i = 0; i < pages && i < 4; ++i) {
        printdoc::PageBitmap bm;
        doc->Render(i, g, 8, 16, &bm, &reason);
        doc->Text(i, g);
      }
    }
  }
  unlink(path);
  return 0;
}
