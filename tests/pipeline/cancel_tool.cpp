// A second process that cancels a spooler job, as a person or another
// program would while the job is being rendered: cancel_tool PRINTER JOBID.
// Exit 0 when the spooler took the cancel.
#include <cstdlib>
#include <string>

#include <plat/codepage.h>
#include <win/winspool.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::u16string name = plat::FromUtf8(argv[1]);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.c_str(), &printer, nullptr)) return 1;
  BOOL ok = SetJobW(printer, static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)), 0, nullptr, JOB_CONTROL_DELETE);
  ClosePrinter(printer);
  return ok ? 0 : 1;
}
