// The spooler's side of quorlen job and quorlen printer: the jobs of the
// store (list, cancel) and the default printer.
#include <ctime>
#include <string>

#include <plat/jobs.h>
#include <win/winspool.h>

#include "cli.h"

// Lists the spooler's jobs, cancels one of them, and sets or reports the default printer. Job
// records are read through plat, while the winspool calls confirm that a printer exists, carry out
// the cancel and handle the default. Names are widened before they reach winspool. The commands
// share no state, and a printer handle is opened and closed inside a single command.
int CmdJobList(const cli::Args& args) {
  if (args.positional.size() > 1) return args.Usage("one printer at most");
  std::string printer = args.positional.empty() ? std::string() : args.positional[0];
  // Opening the named printer tells an unknown name apart from a printer without jobs, which
  // prints nothing and succeeds. An empty name skips the test.
  if (!printer.empty()) {
    std::u16string w = cli::Wide(printer);
    HANDLE h = nullptr;
    if (!OpenPrinterW(w.c_str(), &h, nullptr)) return cli::Refuse("no printer \"" + printer + "\"");
    ClosePrinter(h);
  }
  for (const plat::JobRecord& r : plat::ListJobs(printer)) {
    char when[32] = "";
    time_t t = static_cast<time_t>(r.submitted);
    tm utc{};
    // If the time cannot be converted, when stays empty and the column is still printed.
    if (gmtime_r(&t, &utc)) strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::printf("%lu\t%s\t%s\t%s\t%lu pages\t%llu bytes\t%s\t%s%s%s\n", static_cast<unsigned long>(r.id),
                r.printer.c_str(), r.document.c_str(), r.user.c_str(), static_cast<unsigned long>(r.pages), r.size,
                plat::JobStatusText(r.status).c_str(), when, r.problem.empty() ? "" : "\t",
                r.problem.c_str());
  }
  return cli::kOk;
}

int CmdJobCancel(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one job id is needed");
  auto id = cli::Number(args.positional[0], 1, 0x7FFFFFFF);
  if (!id) return args.Usage("\"" + args.positional[0] + "\" is not a job id");
  auto job = plat::FindJob(static_cast<DWORD>(*id));
  if (!job) return cli::Refuse("no job " + args.positional[0]);
  if (job->ended) return cli::Refuse("job " + args.positional[0] + " has ended (" + plat::JobStatusText(job->status) + ")");
  std::u16string w = cli::Wide(job->printer);
  HANDLE h = nullptr;
  if (!OpenPrinterW(w.c_str(), &h, nullptr)) return cli::Refuse("no printer \"" + job->printer + "\"");
  BOOL ok = SetJobW(h, job->id, 0, nullptr, JOB_CONTROL_CANCEL);
  DWORD error = ok ? 0 : GetLastError();
  ClosePrinter(h);
  if (error == ERROR_BUSY) {
    return cli::Refuse("job " + args.positional[0] + " has been sent whole to the printer: it prints");
  }
  if (!ok) return cli::Refuse("job " + args.positional[0] + " cannot be cancelled");
  return cli::kOk;
}

int CmdPrinterDefault(const cli::Args& args) {
  if (args.positional.size() > 1) return args.Usage("one printer at most");
  if (args.positional.size() == 1) {
    std::u16string w = cli::Wide(args.positional[0]);
    if (!SetDefaultPrinterW(w.c_str())) return cli::Refuse("no printer \"" + args.positional[0] + "\"");
  }
  WCHAR name[256];
  // Counted in characters, not bytes.
  DWORD size = 256;
  if (!GetDefaultPrinterW(name, &size)) return cli::Refuse("there is no default printer");
  cli::PrintValue("default", cli::Narrow(name));
  return cli::kOk;
}
