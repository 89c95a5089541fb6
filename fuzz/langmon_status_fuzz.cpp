// Any bytes as the printer's status or capability reply: the first byte
// picks the parser state and whether it is a capability answer. Every read
// must stay inside the reply and the status text inside its 259 characters.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <langmon/lm.h>
#include <win/strsafe.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > LM_CAPABILITY_REPLY_MAX + 1) return 0;
  static const DWORD kStates[4] = {START_JOB_CMD, RASTER_IMAGE_CMD, RASTER_IMAGE_DATA_CMD, END_JOB_CMD};
  LM_Job* job = LM_CurrentJob();
  LM_CutterInit(&job->cutter);
  job->cutter.state = kStates[data[0] & 3];
  job->cutter.autoSelect = (data[0] & 4) != 0;
  job->cutter.curTray = static_cast<BYTE>((data[0] >> 3) & 7);
  // An exact-size copy, so that a read past the reply is seen by the sanitizers.
  std::vector<BYTE> reply(data + 1, data + size);
  DWORD len = static_cast<DWORD>(reply.size());
  if (data[0] & 0x80) {
    LM_ParseCapability(reply.data(), len);
    return 0;
  }
  if (len > LM_STATUS_REPLY_MAX) return 0;
  WCHAR text[MAX_PATH + 1];
  int errors = LM_ParseStatus(reply.data(), len, text);
  if (lstrlenW(text) > static_cast<int>(LM_STATUS_TEXT_MAX) || errors < 0) std::abort();
  return 0;
}
