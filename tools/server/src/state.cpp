// The language monitor's status as the IPP state of the printer whose job
// it runs: its codes become printer-state-reasons, and the job it holds
// shows the hold with the status monitor's text for the trouble.
#include <win/winbase.h>

#include <strings.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <plat/jobs.h>
#include <statmon/status.h>
#include <support/misc.h>

#include "internal.h"

namespace server {
namespace {

std::u16string ExchangePath() {
  WCHAR path[MAX_PATH + 1] = {};
  MISC_GetPathName(path, MAX_PATH, PATH_SHARED_DOCS | PATH_EXCHANGE_INI);
  return path;
}

std::string Read(const std::u16string& ini, const char16_t* section, const char16_t* key) {
  WCHAR buf[1024] = {};
  GetPrivateProfileStringW(section, key, u"", buf, 1024, ini.c_str());
  return plat::ToUtf8(buf);
}

// The codes of a status text ("%4d|" entries; "StoreName|NAME|" ones skipped).
std::vector<long> CodesOf(const std::string& status) {
  std::vector<long> codes;
  for (size_t at = 0; at < status.size();) {
    size_t bar = status.find('|', at);
    if (bar == std::string::npos) break;
    std::string entry = status.substr(at, bar - at);
    if (entry == "StoreName") {
      size_t end = status.find('|', bar + 1);
      if (end == std::string::npos) break;
      at = end + 1;
      continue;
    }
    long code = std::strtol(entry.c_str(), nullptr, 10);
    if (code > 0) codes.push_back(code);
    at = bar + 1;
  }
  return codes;
}

pappl_preason_t ReasonOf(long code) {
  switch (code) {
    case 32: case 269: case 270: case 279:
      return PAPPL_PREASON_MEDIA_EMPTY;
    case 33: case 260: case 261: case 262: case 263: case 264: case 283:
      return PAPPL_PREASON_MEDIA_JAM;
    case 5: case 265: case 266:
      return PAPPL_PREASON_COVER_OPEN;
    case 2: case 267: case 268: case 278:
      return PAPPL_PREASON_DOOR_OPEN;
    case 7: case 136:
      return PAPPL_PREASON_TONER_EMPTY;
    case 135:
      return PAPPL_PREASON_TONER_LOW;
    case 6:
      return PAPPL_PREASON_MARKER_SUPPLY_EMPTY;
    case 34: case 35: case 282:
      return PAPPL_PREASON_MEDIA_NEEDED;
    case 126:
      return PAPPL_PREASON_OFFLINE;
    case 117: case 112: case 275: case 276: case 277: case 129: case 130: case 133:
      return PAPPL_PREASON_NONE;  // states and notices, no trouble
    default:
      return PAPPL_PREASON_OTHER;
  }
}

// The reasons this follower owns; PAPPL's others are left alone.
constexpr pappl_preason_t kOwned = static_cast<pappl_preason_t>(
    PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_JAM | PAPPL_PREASON_COVER_OPEN | PAPPL_PREASON_DOOR_OPEN |
    PAPPL_PREASON_TONER_EMPTY | PAPPL_PREASON_TONER_LOW | PAPPL_PREASON_MARKER_SUPPLY_EMPTY |
    PAPPL_PREASON_MEDIA_NEEDED | PAPPL_PREASON_OFFLINE | PAPPL_PREASON_OTHER);

std::string MessageOf(const std::vector<long>& codes) {
  std::string message;
  for (long code : codes) {
    WCHAR text[520] = {};
    SM_StatusMessage(code, text, 520);
    std::string t = plat::ToUtf8(text);
    if (t.empty() || message.find(t) != std::string::npos) continue;
    message += (message.empty() ? "" : " ") + t;
  }
  return message;
}

}  // namespace

MonitorStatus ReadMonitorStatus() {
  MonitorStatus s;
  std::u16string ini = ExchangePath();
  if (Read(ini, u"Job Information", u"LMRun") != "1") return s;
  long id = std::strtol(Read(ini, u"Job Information", u"JobID").c_str(), nullptr, 10);
  if (id <= 0) return s;
  auto job = plat::FindJob(static_cast<DWORD>(id));
  if (!job || job->ended) return s;
  s.job = static_cast<DWORD>(id);
  s.printer = job->printer;
  std::vector<long> codes = CodesOf(Read(ini, u"Printer Information", u"Status"));
  // The monitor sends a text with errors as message 1027 and holds the job.
  s.held = !codes.empty() && Read(ini, u"Printer Information", u"Message") == "1027";
  if (!s.held) return s;
  for (long code : codes) s.reasons = static_cast<pappl_preason_t>(s.reasons | ReasonOf(code));
  s.message = MessageOf(codes);
  return s;
}

void ShowMonitorStatus(pappl_printer_t* printer, const MonitorStatus& status) {
  bool ours = !status.printer.empty() &&
              strcasecmp(PrinterOfDeviceUri(papplPrinterGetDeviceURI(printer)).c_str(), status.printer.c_str()) == 0;
  pappl_preason_t now = PAPPL_PREASON_NONE;
  if (ours) now = status.reasons;
  pappl_preason_t had = static_cast<pappl_preason_t>(papplPrinterGetReasons(printer) & kOwned);
  if (now == had) return;
  papplPrinterSetReasons(printer, now, static_cast<pappl_preason_t>(had & ~now));
  // PAPPL raises no event for reasons set from outside a job's output.
  papplSystemAddEvent(papplPrinterGetSystem(printer), printer, nullptr, PAPPL_EVENT_PRINTER_STATE_CHANGED, "%s",
                      ours ? status.message.c_str() : "");
}

void ShowJobHold(pappl_job_t* job, unsigned long spoolerJob, bool* shown) {
  MonitorStatus s = ReadMonitorStatus();
  bool held = s.job == spoolerJob && s.held;
  if (held) {
    papplJobSetMessage(job, "%s", s.message.c_str());
    papplJobSetReasons(job, PAPPL_JREASON_PRINTER_STOPPED, PAPPL_JREASON_NONE);
  } else if (*shown) {
    papplJobSetMessage(job, "%s", "");
    papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_PRINTER_STOPPED);
  }
  if (held != *shown) {
    papplSystemAddEvent(papplPrinterGetSystem(papplJobGetPrinter(job)), papplJobGetPrinter(job), job,
                        PAPPL_EVENT_JOB_STATE_CHANGED, "%s", s.message.c_str());
  }
  *shown = held;
}

bool ContinueHeldJob(unsigned long spoolerJob) {
  std::u16string ini = ExchangePath();
  MonitorStatus s = ReadMonitorStatus();
  if (s.job != spoolerJob || !s.held) return false;
  // As the status monitor's Continue button: the monitor reads it at its
  // next status check and writes 0 back.
  return MISC_WriteProfileString(u"Printer Information", u"ContinuePrint", u"1", ini.c_str());
}

}  // namespace server
