// The printer's SNMP side: Debian's snmpd on the printer's loopback address,
// answering the capability object with the model's 64-byte octet string, as
// a network printer of the family does. SNMP's port 161 needs root.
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
    if (!f) return "cannot write " + conf;
  }
  std::string endpoint = "udp:" + address + ":161";
  // Everything the child needs is made before the fork: after it, only exec.
  std::string persistent = "SNMP_PERSISTENT_DIR=" + dir_, mibs = "MIBS=", path = "PATH=/usr/sbin:/usr/bin:/bin";
  char* env[] = {persistent.data(), mibs.data(), path.data(), nullptr};
  pid_ = fork();
  if (pid_ == 0) {
    execle(snmpd, snmpd, "-f", "-C", "-c", conf.c_str(), "-Lf", log.c_str(), endpoint.c_str(),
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
