// Any bytes as the exchange file's status text (UTF-16LE, as the profile
// reader gives it, cut at 259 characters): the list keeps at most 48 codes,
// the store name stays inside its 260 characters, and the records placed
// in the dialog are at most twelve, each a record of the table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <statmon/status.h>
#include <win/strsafe.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2 * 259) return 0;
  std::vector<WCHAR> text(size / 2 + 1, 0);
  std::memcpy(text.data(), data, size / 2 * 2);
  LONG list[SM_STATUS_CODES];
  WCHAR name[260];
  name[0] = 0;
  int n = SM_ReadStatusList(text.data(), list, name, 260);
  if (n < 0 || n > SM_STATUS_CODES || lstrlenW(name) > 259) std::abort();
  for (int i = n; i < SM_STATUS_CODES; ++i) {
    if (list[i] != 0) std::abort();
  }
  for (StatusEntry& e : StatusPositionTable) {
    e.shown = 0;
    for (int i = 0; i < n; ++i) e.shown |= e.code == list[i];
  }
  int order[SM_STATUS_FIELDS];
  int placed = SM_SortXYCoordinate(order);
  if (placed < 0 || placed > SM_STATUS_FIELDS) std::abort();
  for (int i = 0; i < placed; ++i) {
    if (order[i] < 0 || order[i] >= SM_STATUS_CODES || !StatusPositionTable[order[i]].shown) std::abort();
  }
  return 0;
}
