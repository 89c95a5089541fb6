// The preheat job's bytes and the printers that take it.
#include <support/preheat.h>

#include <cstring>
#include <string_view>
#include <vector>

#include <win/winspool.h>

namespace {

constexpr DWORD kWorkOffline = 0x400;  // PRINTER_ATTRIBUTE_WORK_OFFLINE

}  // namespace

DWORD MISC_PreheatCommand(BYTE* buf, DWORD cb) {
  // The escape is a literal of its own because "\x1BE" would be read as a single hex number, E
  // being a hex digit.
  static const char kCommand[] =
      "\x1B" "E"
      "\x1B" "%-12345X"
      "@PJL WAKEUP\r\n"
      "@PJL PREHEAT\r\n"
      "@PJL SET TIMEOUT=5\r\n"
      "@PJL EOJ\r\n"
      "\x1B" "%-12345X";
  // Leaves out the terminating zero, which is not sent. Changing the text means changing the
  // constant in the header too.
  static_assert(sizeof kCommand - 1 == MISC_PREHEAT_COMMAND_BYTES);
  if (!buf || cb < MISC_PREHEAT_COMMAND_BYTES) return 0;
  std::memcpy(buf, kCommand, MISC_PREHEAT_COMMAND_BYTES);
  return MISC_PREHEAT_COMMAND_BYTES;
}

// Command, zero padding, command again. A buffer that is too small is left untouched and 0 is
// answered.
DWORD MISC_PreheatJob(BYTE* buf, DWORD cb) {
  if (!buf || cb < MISC_PREHEAT_JOB_BYTES) return 0;
  MISC_PreheatCommand(buf, cb);
  std::memset(buf + MISC_PREHEAT_COMMAND_BYTES, 0, MISC_PREHEAT_PADDING_BYTES);
  MISC_PreheatCommand(buf + MISC_PREHEAT_COMMAND_BYTES + MISC_PREHEAT_PADDING_BYTES, MISC_PREHEAT_COMMAND_BYTES);
  return MISC_PREHEAT_JOB_BYTES;
}

// why is set only when the answer is 0, and may be null.
int MISC_PreheatWanted(HANDLE printer, LPCWSTR* why) {
  LPCWSTR unused = nullptr;
  if (!why) why = &unused;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  // Never smaller than the structure, even if the size query failed. The strings it points to lie
  // in this buffer too, so it must outlive info.
  std::vector<BYTE> buf(needed > sizeof(PRINTER_INFO_2W) ? needed : sizeof(PRINTER_INFO_2W));
  if (needed < sizeof(PRINTER_INFO_2W) || !GetPrinterW(printer, 2, buf.data(), needed, &needed)) {
    *why = u"GetPrinter fail!";
    return 0;
  }
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  if (info->Attributes & kWorkOffline) {
    *why = u"Printer is offline.";
    return 0;
  }
  // The search is case-sensitive: "USB001" passes, while a port without "USB", or no port name,
  // counts as network.
  if (!info->pPortName || std::u16string_view(info->pPortName).find(u"USB") == std::u16string_view::npos) {
    *why = u"Printer is network.";
    return 0;
  }
  return 1;
}
