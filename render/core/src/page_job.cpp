// What a page job record owns: its page image and its page data
// compressed ahead of the writing, given back wherever the record ends.
#include <render/core.h>

#include <cstdlib>

void Band_FreePageResource(PAGEJOB* job) {
  if (!job) return;
  std::free(job->data);
  job->data = nullptr;
  job->len = 0;
  Prnt_FreeCompressedData(job);
}

void Prnt_FreeCompressedData(PAGEJOB* job) {
  if (!job) return;
  std::free(job->packed);
  job->packed = nullptr;
  job->packedBytes = job->packedRoom = job->packedLength = 0;
  job->packedState = PAGEJOB_PACK_NONE;
}
