// Any bytes as a job stream reaching the printer: the first byte picks the
// size of the chunks it arrives in, the rest is the stream. The decoder must
// stay inside its buffers and limits and always come back for more.
#include <cstdint>
#include <cstring>

#include <streamdecode/streamdecode.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  streamdecode::Config config;
  config.haveKey = true;
  std::memcpy(config.key.data(), "ZebulonGarnetK9x", 16);
  std::memcpy(config.iv.data(), "MaplewoodQuartz5", 16);
  // Small limits keep each input fast; the checks are the same.
  config.maxWidth = 4096;
  config.maxHeight = 4096;
  config.maxImageBytes = 1u << 20;
  config.maxDataBytes = 1u << 20;
  config.paperCodes = {2, 15};
  std::size_t chunk = data[0] ? data[0] : size;
  streamdecode::Callbacks cb;
  cb.page = [](void*, const streamdecode::Job& job, const streamdecode::Page& page) {
    // What the printer writes out must be consistent with what it says.
    if (page.decoded && page.image.size() != (page.width + 7) / 8 * static_cast<std::size_t>(page.height)) __builtin_trap();
    (void)streamdecode::DescribePage(job, page);
  };
  cb.jobEnd = [](void*, const streamdecode::Job& job) { (void)streamdecode::DescribeJob(job); };
  streamdecode::Decoder d;
  streamdecode::Init(&d, config, cb);
  for (std::size_t at = 1; at < size; at += chunk) {
    std::size_t n = size - at < chunk ? size - at : chunk;
    streamdecode::SetHold(&d, (at / chunk) % 7 == 3);
    streamdecode::Feed(&d, data + at, n);
    streamdecode::SetHold(&d, false);
    streamdecode::Feed(&d, nullptr, 0);
  }
  streamdecode::End(&d);
  return 0;
}
