// Any bytes as the job's watermark image (a BMP file image another process
// wrote) merged into a page at every kind and position: never a read past
// the image or a write past the page.
#include <cstdint>
#include <cstring>
#include <vector>

#include <support/watermark.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the page's size; the rest is the image.
  LONG width = 1 + data[0] * 3;
  LONG height = 1 + data[1];
  LONG rowBytes = (width + 7) / 8 + (data[0] & 3);
  std::vector<BYTE> image(data + 2, data + size);
  std::vector<BYTE> page(static_cast<size_t>(rowBytes) * static_cast<size_t>(height), 0xFF);
  for (int kind = 0; kind <= 2; ++kind) {
    for (WORD position = 0; position <= 9; ++position) {
      WM_ApplyImageWaterMark(image.empty() ? nullptr : image.data(), static_cast<DWORD>(image.size()), kind,
                             position, page.data(), width, height, rowBytes);
    }
  }
  return 0;
}
