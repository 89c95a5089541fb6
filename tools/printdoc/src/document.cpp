// Which reader a document needs, from its first bytes: PDF, PNG, JPEG,
// netpbm; anything else that is valid-looking text is plain text.
#include <climits>
#include <cstdlib>
#include <fstream>

#include "internal.h"

namespace printdoc {

std::unique_ptr<Document> OpenDocument(const std::string& path, std::string* reason) {
  char resolved[PATH_MAX];
  std::ifstream in(path, std::ios::binary);
  if (!in || !realpath(path.c_str(), resolved)) {
    *reason = "cannot be opened";
    return nullptr;
  }
  std::vector<std::uint8_t> head(1024);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  auto starts = [&](const char* magic, size_t n) {
    return head.size() >= n && std::equal(magic, magic + n, reinterpret_cast<const char*>(head.data()));
  };
  if (starts("%PDF-", 5)) return OpenPdf(resolved, reason);
  if (starts("\x89PNG", 4) || starts("\xFF\xD8\xFF", 3) ||
      (head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
       (head.size() == 2 || std::isspace(head[2])))) {
    return OpenPictures(resolved, head, reason);
  }
  // Text: no NUL and no other control bytes than layout ones.
  for (std::uint8_t c : head) {
    if (c == 0 || (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f' && c != 0x1B)) {
      *reason = "is of no kind that can be printed (PDF, PNG, JPEG, netpbm or UTF-8 text)";
      return nullptr;
    }
  }
  return OpenText(resolved, reason);
}

}  // namespace printdoc
