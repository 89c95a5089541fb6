// Two hosts on one machine for the network tests: network namespaces joined
// by a veth pair, made for one test and always removed with it. Test bodies
// run in child processes that enter a namespace (and, when asked, see their
// own hosts file), so the test process itself never leaves its namespace.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace netlab {

// Runs a program (searched in PATH); its exit code, -1 when it could not
// run. Output is kept in *output when given, else dropped.
int Run(const std::vector<std::string>& argv, std::string* output = nullptr);

// "computer" namespace: interface "lab0" 10.77.0.1/24, hardware address
// 02:00:00:00:00:01. "printer" namespace: "lab0" 10.77.0.2/24, 02:00:00:00:00:02.
inline constexpr const char* kComputerIp = "10.77.0.1";
inline constexpr const char* kPrinterIp = "10.77.0.2";
inline constexpr unsigned char kComputerMac[6] = {0x02, 0, 0, 0, 0, 0x01};
inline constexpr unsigned char kPrinterMac[6] = {0x02, 0, 0, 0, 0, 0x02};

class Lab {
 public:
  // Nothing, with the reason in *why, when namespaces cannot be made here.
  static std::unique_ptr<Lab> Create(std::string* why);
  ~Lab();
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;

  const std::string& computer() const { return computer_; }
  const std::string& printer() const { return printer_; }

  // `ip -n NS args...`; true on exit code 0.
  bool Ip(const std::string& ns, const std::vector<std::string>& args);
  // Runs body in a child inside ns; "" when it passed, else what failed.
  // With hosts, the child sees that text as /etc/hosts and an empty
  // resolver configuration (no name server).
  std::string RunIn(const std::string& ns, const std::function<std::string()>& body,
                    const std::string& hosts = "");
  // Starts body in a child inside ns; it runs until Stop.
  pid_t Start(const std::string& ns, const std::function<void()>& body);
  void Stop(pid_t child);

 private:
  Lab() = default;
  std::string computer_, printer_, dir_;
  std::vector<pid_t> children_;
};

// The test responder of the printer namespace: answers discovery datagrams
// with the address of "lab0", and keeps every datagram to UDP 55555 and
// 9100 and every ICMP echo request it sees as files "udp55555-N",
// "udp9100-N" and "echo-N" in dir.
void Responder(const std::string& dir);
// The files of one kind that the responder kept, in arrival order.
std::vector<std::vector<unsigned char>> Captured(const std::string& dir, const std::string& kind);

}  // namespace netlab

// Makes a lab or skips the test with the reason.
#define NETLAB_OR_SKIP(lab)                                                  \
  std::string lab##_why;                                                     \
  auto lab = netlab::Lab::Create(&lab##_why);                                \
  if (!lab) GTEST_SKIP() << "network namespaces unavailable: " << lab##_why
