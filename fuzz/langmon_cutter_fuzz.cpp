// Any bytes as a job stream through the unit cutter, fed in chunks into a
// small buffer as the pass-through feeds it: the first byte picks the chunk
// size and the buffer size. Every unit must lie inside the bytes buffered,
// and the units taken away in order must be the stream itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <langmon/lm.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  DWORD chunk = 1 + data[0] % 61;
  DWORD capacity = 64 + 64 * (data[0] >> 4);
  const BYTE* stream = data + 1;
  size_t length = size - 1, fed = 0, out = 0;
  std::vector<BYTE> buf(capacity);
  DWORD buffered = 0;
  LM_Cutter c;
  LM_CutterInit(&c);
  for (int idle = 0; idle < 4;) {
    DWORD take = static_cast<DWORD>(std::min<size_t>(std::min<size_t>(chunk, capacity - buffered), length - fed));
    std::memcpy(buf.data() + buffered, stream + fed, take);
    buffered += take;
    fed += take;
    DWORD unit = LM_ParseCommandEx(&c, buf.data(), buffered, capacity);
    if (unit > buffered) std::abort();
    if (unit) {
      if (std::memcmp(buf.data(), stream + out, unit) != 0) std::abort();
      out += unit;
      std::memmove(buf.data(), buf.data() + unit, buffered - unit);
      buffered -= unit;
      LM_CutterForwarded(&c);
      idle = 0;
    } else if (!take) {
      ++idle;
    }
  }
  if (out + buffered != fed) std::abort();
  return 0;
}
