// The language monitor's side of quorlen printer and quorlen job: what the
// monitor last wrote into the exchange file (the printer's status codes, the
// job it holds, when it wrote), and the continue signal the status monitor
// gives.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include <install/install.h>
#include <plat/device_uri.h>
#include <plat/jobs.h>
#include <plat/snmp.h>
#include <support/misc.h>
#include <win/winbase.h>
#include <win/winspool.h>
#include <win/winspool_jobs.h>

#include "cli.h"

namespace {

// Shows what the language monitor last wrote to the exchange file and sends it the continue
// signal. Both commands find the file through ExchangePath and learn from MonitorJob which job is
// running, which they match with the job found by plat::FindJob. The status command goes on only
// if that job belongs to the named printer, then splits the status text into codes and stored job
// names. The continue command goes on only if the given job is the running one, then sets a key in
// the same file.
struct CodeMeaning {
  int code;
  const char* meaning;
};

// Short meanings of the status codes the language monitor writes.
constexpr CodeMeaning kMeanings[] = {
    {5, "front cover open"},
    {6, "no toner cartridge"},
    {35, "the paper in the tray does not match the job"},
    {112, "the printer is busy with another job"},
    {117, "the printer cancelled the job"},
    {256, "printer error"},
    {257, "duplex unit error or no duplex unit"},
    {258, "print engine error"},
    {259, "no fuser"},
    {260, "paper jam behind the front cover"},
    {261, "paper jam behind the rear cover"},
    {262, "paper jam at the duplex guide"},
    {263, "paper jam at the rear of the duplex unit"},
    {264, "paper jam under the duplex unit"},
    {265, "rear cover open"},
    {266, "duplex unit's rear cover open"},
    {267, "manual tray open"},
    {268, "main tray open"},
    {269, "manual tray out of paper"},
    {270, "main tray out of paper"},
    {272, "main unit error"},
    {273, "transfer roller error"},
    {274, "feed roller error"},
    {275, "the printer's job store is full"},
    {276, "the job could not be stored"},
    {277, "the stored job was renamed"},
    {278, "tray 2 open"},
    {279, "tray 2 out of paper"},
    {282, "the printer reports a paper mismatch"},
    {283, "paper jam in the duplex unit"},
    {284, "no sorter"},
    {285, "no collector"},
    {65535, "unknown printer error"},
};

// An unlisted code gets a fallback text, so the result is never null and can be appended to a
// string directly.
const char* Meaning(int code) {
  for (const auto& m : kMeanings) {
    if (m.code == code) return m.meaning;
  }
  return "a code this command does not know";
}

std::u16string ExchangePath() {
  WCHAR path[MAX_PATH + 1] = {};
  MISC_GetPathName(path, MAX_PATH, PATH_SHARED_DOCS | PATH_EXCHANGE_INI);
  return path;
}

// A missing key and an empty value both come back as empty text, so callers cannot tell them
// apart. Values longer than 1023 characters are cut to fit the buffer.
std::string Read(const std::u16string& ini, const char16_t* section, const char16_t* key) {
  WCHAR buf[1024] = {};
  GetPrivateProfileStringW(section, key, u"", buf, 1024, ini.c_str());
  return cli::Narrow(buf);
}

// Anything that is not wholly a number gives 0: "12x" fails at the x. Eleven characters are enough
// for "-2147483648"; longer text is refused unread. Callers treat 0 as no value.
long ToLong(const std::string& text) {
  if (text.empty() || text.size() > 11) return 0;
  char* end = nullptr;
  long n = std::strtol(text.c_str(), &end, 10);
  return *end ? 0 : n;
}

// Letter case is ignored byte by byte. The casts matter because tolower is undefined for negative
// char values, which bytes of non-ASCII names can be.
bool SameName(const std::string& a, const std::string& b) {
  return cli::Wide(a).size() == cli::Wide(b).size() &&
         std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) ==
                                                std::tolower(static_cast<unsigned char>(y)); });
}

// The job the monitor runs now, or 0.
DWORD MonitorJob(const std::u16string& ini) {
  // JobID counts only while LMRun is exactly "1"; a zero, negative or malformed id also means no
  // job.
  if (Read(ini, u"Job Information", u"LMRun") != "1") return 0;
  long id = ToLong(Read(ini, u"Job Information", u"JobID"));
  return id > 0 ? static_cast<DWORD>(id) : 0;
}

// The host of a network port (socket://HOST[:PORT], lpd://HOST[:PORT]/Q),
// or empty.
std::string NetworkHost(const std::string& uri) {
  std::string rest;
  for (const char* scheme : {"socket://", "lpd://"}) {
    if (uri.rfind(scheme, 0) == 0) rest = uri.substr(std::string(scheme).size());
  }
  rest = rest.substr(0, rest.find_first_of("/?"));
  if (!rest.empty() && rest[0] == '[') return rest.substr(1, rest.find(']') - 1);
  return rest.substr(0, rest.find(':'));
}

// The printer's port as a device URI and the status the status monitor
// set for it.
std::string PortUriOf(const std::u16string& printer, DWORD* status) {
  *status = 0;
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) return {};
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  std::string uri;
  if (needed && GetPrinterW(h, 2, buf.data(), needed, &needed)) {
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
    uri = plat::PortDeviceUri(info->pPortName);
    *status = info->Status;
  }
  ClosePrinter(h);
  return uri;
}

// The spooler's printer status in words, as queue views show it.
std::string PrinterStatusText(DWORD status) {
  static const struct {
    DWORD bit;
    const char* name;
  } kBits[] = {{PRINTER_STATUS_ERROR, "error"},
               {PRINTER_STATUS_PAPER_JAM, "paper jam"},
               {PRINTER_STATUS_PAPER_OUT, "paper out"},
               {PRINTER_STATUS_PAPER_PROBLEM, "paper problem"},
               {PRINTER_STATUS_OFFLINE, "offline"},
               {PRINTER_STATUS_BUSY, "busy"},
               {PRINTER_STATUS_PRINTING, "printing"},
               {PRINTER_STATUS_WARMING_UP, "warming up"},
               {PRINTER_STATUS_TONER_LOW, "toner low"},
               {PRINTER_STATUS_NO_TONER, "no toner"},
               {PRINTER_STATUS_USER_INTERVENTION, "user intervention"},
               {PRINTER_STATUS_DOOR_OPEN, "door open"}};
  std::string out;
  for (const auto& b : kBits) {
    if (status & b.bit) out += (out.empty() ? "" : ", ") + std::string(b.name);
  }
  return out.empty() ? "ready" : out;
}

// The printer's text, for a terminal: printable ASCII, cut.
std::string Printable(const std::vector<BYTE>& text) {
  std::string out;
  for (BYTE b : text) {
    if (out.size() >= 200 || b == 0) break;
    out += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
  }
  return out;
}

// What a network printer that answers SNMP says of itself in the Printer
// MIB: the error bits of hrPrinterDetectedErrorState and its alerts'
// descriptions (prtAlertDescription). Nothing when it does not answer.
void PrintPrinterMib(const std::string& host) {
  static const char* kErrorBits[15] = {"low paper",          "no paper",           "low toner",
                                       "no toner",           "door open",          "jammed",
                                       "offline",            "service requested",  "input tray missing",
                                       "output tray missing", "marker supply missing", "output near full",
                                       "output full",        "input tray empty",   "overdue maintenance"};
  plat::SnmpGetRequest request;
  request.agent = host;
  request.community = "public";
  request.timeoutMs = 500;
  request.retries = 0;
  request.oid = {1, 3, 6, 1, 2, 1, 25, 3, 5, 1, 2, 1};
  plat::SnmpGetResult answer = plat::SnmpGet(request);
  if (answer.error != ERROR_SUCCESS || answer.errorStatus != 0 ||
      answer.value.type != plat::SNMP_TYPE_OCTET_STRING) {
    return;
  }
  std::string errors;
  const std::vector<BYTE>& bits = answer.value.octets;
  for (size_t bit = 0; bit < 15 && bit / 8 < bits.size(); ++bit) {
    if (bits[bit / 8] >> (7 - bit % 8) & 1) errors += (errors.empty() ? "" : ", ") + std::string(kErrorBits[bit]);
  }
  cli::PrintValue("printer-mib", errors.empty() ? "no error" : errors);
  for (std::uint32_t i = 1; i <= 8; ++i) {
    request.oid = {1, 3, 6, 1, 2, 1, 43, 18, 1, 1, 8, 1, i};
    answer = plat::SnmpGet(request);
    if (answer.error != ERROR_SUCCESS || answer.errorStatus != 0 ||
        answer.value.type != plat::SNMP_TYPE_OCTET_STRING) {
      break;
    }
    cli::PrintValue("printer-alert", Printable(answer.value.octets));
  }
}

// Jobs of the printer that wait at the port for a printer taking no data
// (on a network port the monitor reads no status, so it cannot hold them).
void PrintPortWaits(const std::string& printer) {
  for (const plat::JobRecord& r : plat::ListJobs(printer)) {
    if (r.ended == 0 && (r.status & JOB_STATUS_BLOCKED_DEVQ)) {
      cli::PrintValue("port", "job " + std::to_string(r.id) + " waits: the printer takes no data");
    }
  }
}

}  // namespace

int CmdPrinterStatus(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one printer is needed");
  const std::string& printer = args.positional[0];
  std::u16string w = cli::Wide(printer);
  HANDLE h = nullptr;
  if (!OpenPrinterW(w.c_str(), &h, nullptr)) return cli::Refuse("no printer \"" + printer + "\"");
  ClosePrinter(h);
  std::u16string ini = ExchangePath();
  cli::PrintValue("printer", printer);
  // The exchange file serves every printer: its status is this printer's
  // only while the monitor runs a job of it.
  DWORD id = MonitorJob(ini);
  auto job = id ? plat::FindJob(id) : std::nullopt;
  bool running = job && SameName(job->printer, printer);
  cli::PrintValue("monitor", running ? "running" : "idle");
  DWORD spooler = 0;
  std::string uri = PortUriOf(w, &spooler);
  cli::PrintValue("printer-status", PrinterStatusText(spooler));
  PrintPortWaits(printer);
  if (std::string host = NetworkHost(uri); !host.empty()) PrintPrinterMib(host);
  if (!running) return cli::kOk;
  cli::PrintValue("job", std::to_string(id));
  std::string status = Read(ini, u"Printer Information", u"Status");
  std::string message = Read(ini, u"Printer Information", u"Message");
  bool errors = false;
  // "%4d|" entries and "StoreName|NAME|" entries.
  std::vector<std::string> lines;
  for (size_t at = 0; at < status.size();) {
    size_t bar = status.find('|', at);
    if (bar == std::string::npos) break;
    std::string entry = status.substr(at, bar - at);
    if (entry == "StoreName") {
      size_t end = status.find('|', bar + 1);
      if (end == std::string::npos) break;
      lines.push_back("stored job name = " + status.substr(bar + 1, end - bar - 1));
      at = end + 1;
      continue;
    }
    size_t first = entry.find_first_not_of(' ');
    long code = first == std::string::npos ? 0 : ToLong(entry.substr(first));
    if (code > 0) {
      errors = true;
      lines.push_back("code = " + std::to_string(code) + " " + Meaning(static_cast<int>(code)));
    }
    at = bar + 1;
  }
  cli::PrintValue("held", errors && message == "1027" ? "yes" : "no");
  cli::PrintValue("status", status);
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  long last = ToLong(Read(ini, u"Printer Information", u"LastMsg"));
  if (last != 0) {
    // The mark is the tick count of this machine, milliseconds in 32 bits.
    DWORD ago = GetTickCount() - static_cast<DWORD>(last);
    cli::PrintValue("last-message", std::to_string(ago / 1000) + " s ago");
  } else {
    cli::PrintValue("last-message", "none");
  }
  return cli::kOk;
}

int CmdJobContinue(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one job id is needed");
  auto id = cli::Number(args.positional[0], 1, 0x7FFFFFFF);
  if (!id) return args.Usage("\"" + args.positional[0] + "\" is not a job id");
  auto job = plat::FindJob(static_cast<DWORD>(*id));
  if (!job) return cli::Refuse("no job " + args.positional[0]);
  if (job->ended) {
    return cli::Refuse("job " + args.positional[0] + " has ended (" + plat::JobStatusText(job->status) + ")");
  }
  std::u16string ini = ExchangePath();
  // ContinuePrint is a single key that carries no job id, so this comparison keeps the signal from
  // releasing a different job than the one named.
  if (MonitorJob(ini) != job->id) return cli::Refuse("job " + args.positional[0] + " is not on the language monitor");
  // As the status monitor's Continue button: the monitor reads it at its
  // next status check and writes 0 back.
  if (!MISC_WriteProfileString(u"Printer Information", u"ContinuePrint", u"1", ini.c_str())) {
    return cli::Refuse("cannot write the exchange file");
  }
  return cli::kOk;
}
