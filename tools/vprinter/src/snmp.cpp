// The printer's SNMP side: Debian's snmpd on the printer's loopback address,
// answering the capability object with the model's 64-byte octet string, as
// a network printer of the family does, and the printer's state in the
// Printer MIB (hrPrinterDetectedErrorState, prtAlertDescription) through a
// pass script that reads files the printer rewrites as its state changes.
// SNMP's port 161 needs root.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <vprinter/snmp_agent.h>

namespace vprinter {

namespace {

constexpr const char* kErrorStateOid = ".1.3.6.1.2.1.25.3.5.1.2";    // hrPrinterDetectedErrorState
constexpr const char* kAlertOid = ".1.3.6.1.2.1.43.18.1.1";           // prtAlertEntry
constexpr const char* kAlertDescriptionOid = ".1.3.6.1.2.1.43.18.1.1.8";  // prtAlertDescription

}  // namespace

SnmpAgent::~SnmpAgent() { Stop(); }

std::string SnmpAgent::Start(const std::string& address, const std::vector<std::uint8_t>& answer,
                             const char* type) {
  const char* snmpd = "/usr/sbin/snmpd";
  if (access(snmpd, X_OK) != 0) return "snmpd is not installed (scripts/deps.sh installs it)";
  if (geteuid() != 0) return "the SNMP port 161 needs root";
  std::string tmpl = (std::filesystem::temp_directory_path() / "quorlen-snmp-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return "cannot make a folder for snmpd";
  dir_ = tmpl;
  std::string conf = dir_ + "/snmpd.conf", log = dir_ + "/snmpd.log";
  {
    std::ofstream f(conf);
    f << "rocommunity public 127.0.0.0/8\n";
    f << "override .1.3.6.1.4.1.32473.2.1 " << type << " ";
    if (std::string(type) == "octet_str") {
      f << "0x";
      for (std::uint8_t b : answer) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        f << hex;
      }
    } else {
      f << static_cast<int>(answer.empty() ? 0 : answer[0]);
    }
    f << "\n";
    f << "pass " << kErrorStateOid << " /bin/sh " << dir_ << "/printer-mib.sh\n";
    f << "pass " << kAlertOid << " /bin/sh " << dir_ << "/printer-mib.sh\n";
    if (!f) return "cannot write " + conf;
  }
  {
    // Gets only; an alert index is digits, so the sed line is never more.
    std::ofstream f(dir_ + "/printer-mib.sh");
    f << "dir=" << dir_ << "\n"
      << "[ \"$1\" = -g ] || exit 0\n"
      << "case \"$2\" in\n"
      << "  " << kErrorStateOid << ".1) echo \"$2\"; echo octet; cat \"$dir/error-state\" ;;\n"
      << "  " << kAlertDescriptionOid << ".1.*)\n"
      << "    n=${2##*.}\n"
      << "    case \"$n\" in ''|*[!0-9]*) exit 0 ;; esac\n"
      << "    line=$(sed -n \"${n}p\" \"$dir/alerts\")\n"
      << "    [ -n \"$line\" ] && printf '%s\\nstring\\n%s\\n' \"$2\" \"$line\" ;;\n"
      << "esac\n";
    if (!f) return "cannot write the Printer MIB script";
  }
  SetPrinterState({0, 0}, {});
  std::string endpoint = "udp:" + address + ":161";
  // Everything the child needs is made before the fork: after it, only exec.
  std::string persistent = "SNMP_PERSISTENT_DIR=" + dir_, mibs = "MIBS=", path = "PATH=/usr/sbin:/usr/bin:/bin";
  char* env[] = {persistent.data(), mibs.data(), path.data(), nullptr};
  pid_ = fork();
  if (pid_ == 0) {
    // Its own printer table would stand where the pass script answers.
    execle(snmpd, snmpd, "-f", "-C", "-c", conf.c_str(), "-I", "-hr_print", "-Lf", log.c_str(), endpoint.c_str(),
           static_cast<char*>(nullptr), env);
    _exit(127);
  }
  if (pid_ < 0) return "cannot start snmpd";
  // Ready once it has bound its address: its log has the start line.
  for (int i = 0; i < 150; ++i) {
    std::ifstream f(log);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (text.find("NET-SNMP version") != std::string::npos) return {};
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return "snmpd did not start: " + text.substr(0, 200);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop();
  return "snmpd did not come up";
}

void SnmpAgent::SetPrinterState(const std::vector<std::uint8_t>& errorState, const std::vector<std::string>& alerts) {
  if (dir_.empty()) return;
  // Each file replaced whole: the script never reads half of one.
  auto replace = [&](const std::string& name, const std::string& text) {
    std::string tmp = dir_ + "/" + name + ".new";
    std::ofstream(tmp) << text;
    std::error_code ec;
    std::filesystem::rename(tmp, dir_ + "/" + name, ec);
  };
  std::string hex;
  for (std::uint8_t b : errorState) {
    char x[4];
    std::snprintf(x, sizeof x, "%02x ", b);
    hex += x;
  }
  std::string lines;
  for (const std::string& a : alerts) lines += a + "\n";
  replace("error-state", hex + "\n");
  replace("alerts", lines);
}

void SnmpAgent::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }
}

}  // namespace vprinter
