// Network namespaces for the tests: creation, teardown, children inside
// them, and the printer-side responder.
#include "netlab.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <arpa/inet.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "test_root.h"

// Builds two network namespaces joined by a veth pair with the ip tool, and runs code inside them
// from forked children, so the calling process never changes its own namespace. Create makes the
// namespaces, the scratch directory and the link; RunIn and Start then fork, and the child calls
// Enter before the body. RunIn waits and brings the failure text back through a pipe, while Start
// only records the pid, for Stop or the destructor to kill. Responder is an endless body of that
// second kind: it hands what it receives to the test as numbered files, which Captured reads back.
extern char** environ;

namespace netlab {
namespace {

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return static_cast<bool>(f);
}

// Moves this (child) process into ns; with hosts, into a private mount
// namespace where /etc/hosts and /etc/resolv.conf are the lab's own.
std::string Enter(const std::string& ns, const std::string& hostsPath, const std::string& resolvPath) {
  // Namespaces made by "ip netns add" appear as files under /run/netns. setns moves only the
  // calling thread, which is enough in a freshly forked child because it has just one.
  int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) return "cannot enter namespace " + ns + ": " + strerror(errno);
  close(fd);
  if (hostsPath.empty()) return "";
  // The order matters: the root is made a slave mount before the binds, otherwise a shared root
  // would pass them on to the host and replace its /etc/hosts too. The binds go away with the
  // child's mount namespace.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0 ||
      mount(hostsPath.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
      mount(resolvPath.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
    return std::string("cannot give the child its own hosts file: ") + strerror(errno);
  }
  return "";
}

std::string FirstAddressOf(const char* ifname) {
  ifaddrs* list = nullptr;
  std::string out;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a && out.empty(); a = a->ifa_next) {
    // getifaddrs may list an interface with a null address, so that is tested before the family is
    // read.
    if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && std::strcmp(a->ifa_name, ifname) == 0) {
      char text[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
      out = text;
    }
  }
  freeifaddrs(list);
  return out;
}

// The zeroed address binds to every interface, so broadcasts arrive as well as datagrams to the
// host's own address. A failed socket call also ends as -1, because bind then fails on the bad
// descriptor.
int UdpListener(unsigned short port) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

}  // namespace

int Run(const std::vector<std::string>& argv, std::string* output) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on descriptors 1 and 2, while the pipe's original descriptors close
  // at exec. Normal output and errors thus share one stream.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go before reading, or read would never see the end
  // of the output. Reading comes before waitpid because a program that fills the pipe would block
  // and never exit.
  close(pipeFds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<Lab> Lab::Create(std::string* why) {
  if (geteuid() != 0) {
    *why = "creating network namespaces needs root";
    return nullptr;
  }
  std::unique_ptr<Lab> lab(new Lab);
  // The process id keeps test processes running side by side apart: pid 4711 gives qnet4711c and
  // qnet4711p. Two labs alive in one process would ask for the same names.
  std::string base = "qnet" + std::to_string(getpid());
  lab->computer_ = base + "c";
  lab->printer_ = base + "p";
  std::string out;
  if (Run({"ip", "netns", "add", lab->computer_}, &out) != 0) {
    *why = "ip netns add: " + out;
    // The destructor deletes whatever names are set, so a name whose namespace was not made here
    // is cleared first.
    lab->computer_.clear();
    lab->printer_.clear();
    return nullptr;
  }
  if (Run({"ip", "netns", "add", lab->printer_}, &out) != 0) {
    *why = "ip netns add: " + out;
    lab->printer_.clear();
    return nullptr;  // the destructor removes the first one
  }
  lab->dir_ = testroot::Fresh();
  // Both ends are created directly inside their namespaces, so lab0 never shows up in the
  // caller's. The chain stops at the first failure, and the destructor then clears up what exists.
  bool ok =
      Run({"ip", "link", "add", "lab0", "netns", lab->computer_, "address", "02:00:00:00:00:01", "type", "veth",
           "peer", "name", "lab0", "netns", lab->printer_, "address", "02:00:00:00:00:02"},
          &out) == 0 &&
      lab->Ip(lab->computer_, {"addr", "add", "10.77.0.1/24", "dev", "lab0"}) &&
      lab->Ip(lab->printer_, {"addr", "add", "10.77.0.2/24", "dev", "lab0"}) &&
      lab->Ip(lab->computer_, {"link", "set", "lo", "up"}) && lab->Ip(lab->printer_, {"link", "set", "lo", "up"}) &&
      lab->Ip(lab->computer_, {"link", "set", "lab0", "up"}) && lab->Ip(lab->printer_, {"link", "set", "lab0", "up"});
  if (!ok) {
    *why = "cannot set up the veth pair: " + out;
    return nullptr;
  }
  return lab;
}

// Children are killed and reaped first, because a process still inside a namespace keeps it alive
// even after its name is deleted.
Lab::~Lab() {
  for (pid_t child : children_) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  if (!computer_.empty()) Run({"ip", "netns", "del", computer_});
  if (!printer_.empty()) Run({"ip", "netns", "del", printer_});
  if (!dir_.empty()) {
    std::error_code ec;
    // The overload with an error code is used so that a failed removal does not throw out of the
    // destructor.
    std::filesystem::remove_all(dir_, ec);
  }
}

bool Lab::Ip(const std::string& ns, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ip", "-n", ns};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv) == 0;
}

std::string Lab::RunIn(const std::string& ns, const std::function<std::string()>& body, const std::string& hosts) {
  std::string hostsPath, resolvPath;
  if (!hosts.empty()) {
    hostsPath = dir_ + "/hosts-" + ns;
    resolvPath = dir_ + "/resolv-" + ns;
    WriteFile(hostsPath, hosts);
    WriteFile(resolvPath, "");
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
  // Text still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(fds[0]);
    std::string failure = Enter(ns, hostsPath, resolvPath);
    if (failure.empty()) failure = body();
    // An empty text means success. The child leaves through _exit, which skips the exit handlers
    // and static destructors copied from the test process; that also skips flushing, hence the
    // explicit fflush.
    if (write(fds[1], failure.data(), failure.size()) < 0) _exit(3);
    std::fflush(nullptr);
    _exit(failure.empty() ? 0 : 1);
  }
  close(fds[1]);
  std::string failure;
  char buf[1024];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) failure.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that crashes writes nothing, which would read as a pass, so the exit status has to
  // confirm an empty text.
  if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) failure = "child ended abnormally";
  return failure;
}

pid_t Lab::Start(const std::string& ns, const std::function<void()>& body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // A child that cannot enter ends with code 2 without a message; the caller still receives its
    // pid.
    if (!Enter(ns, "", "").empty()) _exit(2);
    body();
    _exit(0);
  }
  if (pid > 0) children_.push_back(pid);
  return pid;
}

void Lab::Stop(pid_t child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  // Only children still on the list are signalled. A second Stop for the same pid does nothing, so
  // it cannot hit an unrelated process that was given the number later.
  if (it == children_.end()) return;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  children_.erase(it);
}

void Responder(const std::string& dir) {
  int discovery = UdpListener(55555);
  int wol = UdpListener(9100);
  int icmp = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  std::map<std::string, int> counts;
  auto keep = [&](const std::string& kind, const unsigned char* data, size_t size) {
    std::string name = dir + "/" + kind + "-" + std::to_string(counts[kind]++);
    // The rename makes a file appear under its final name only when complete, so a test polling
    // the directory does not read half a datagram.
    std::string tmp = name + ".tmp";
    WriteFile(tmp, std::string(reinterpret_cast<const char*>(data), size));
    std::rename(tmp.c_str(), name.c_str());
  };
  // Written after the sockets are set up: once this file exists, datagrams to the bound ports
  // queue in the kernel even before the loop reads them.
  WriteFile(dir + "/ready", "");
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    int top = 0;
    // select overwrites the set, so it is rebuilt on every round. A socket that could not be
    // opened is -1 and is left out.
    for (int s : {discovery, wol, icmp}) {
      if (s >= 0) {
        FD_SET(s, &readable);
        top = std::max(top, s);
      }
    }
    if (select(top + 1, &readable, nullptr, nullptr, nullptr) <= 0) continue;
    unsigned char buf[2048];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    if (discovery >= 0 && FD_ISSET(discovery, &readable)) {
      ssize_t n = recvfrom(discovery, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n > 0) {
        keep("udp55555", buf, static_cast<size_t>(n));
        if (n == 20 && buf[0] == 0x90 && buf[2] == 0x11) {
          // The answer: a header, then this printer's address from offset 8.
          unsigned char answer[64] = {0x91, 0, 0x11};
          std::string self = FirstAddressOf("lab0");
          std::memcpy(answer + 8, self.c_str(), self.size() + 1);
          // The answer goes to port 55555 at the sender's address, whatever port the request came
          // from, so the asker must listen there.
          from.sin_port = htons(55555);
          sendto(discovery, answer, 8 + self.size() + 1, 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
      }
    }
    if (wol >= 0 && FD_ISSET(wol, &readable)) {
      ssize_t n = recv(wol, buf, sizeof buf, 0);
      if (n > 0) keep("udp9100", buf, static_cast<size_t>(n));
    }
    if (icmp >= 0 && FD_ISSET(icmp, &readable)) {
      ssize_t n = recv(icmp, buf, sizeof buf, 0);
      // A raw ICMP socket delivers the IP header too. The low four bits of its first byte count
      // 32-bit words: 0x45 gives 5 * 4 = 20 bytes to skip. Type 8 is an echo request; other ICMP
      // messages are dropped.
      size_t header = n > 0 ? static_cast<size_t>(buf[0] & 0x0F) * 4 : 0;
      if (n > 0 && header < static_cast<size_t>(n) && buf[header] == 8) {
        keep("echo", buf + header, static_cast<size_t>(n) - header);
      }
    }
  }
}

std::vector<std::vector<unsigned char>> Captured(const std::string& dir, const std::string& kind) {
  std::vector<std::vector<unsigned char>> out;
  // The responder numbers each kind from 0 without gaps, so the first missing number ends the
  // list. With nothing kept the result is empty.
  for (int i = 0;; ++i) {
    std::ifstream f(dir + "/" + kind + "-" + std::to_string(i), std::ios::binary);
    if (!f) break;
    out.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  return out;
}

}  // namespace netlab
