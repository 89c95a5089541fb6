// The start of every test of quorlen server: virtual printers on loopback
// installed in the test's state root, the server on a loopback port of its
// own (no DNS-SD), and ipptool against it.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <plat/jobs.h>
#include <vprinter/vprinter.h>

#include "command_runner.h"
#include "loopback_listener.h"
#include "test_root.h"
#include "wait_for.h"

namespace servertest {

using testwait::ReadFile;
using testwait::WaitFor;

// A port nobody listens on now.
inline int FreePort() {
  testnet::Listener l;
  return l.port;
}

// A virtual network printer of a model, served by a thread of the test.
class VirtualPrinter {
 public:
  VirtualPrinter(const char* model, const std::string& dir) : dir_(dir) {
    std::string error;
    auto config = vprinter::ConfigForModel(model, &error);
    EXPECT_TRUE(config) << error;
    if (!config) return;
    o_.config = *config;
    o_.outputDir = dir;
    o_.listen = "127.0.0.1:" + std::to_string(FreePort());
    o_.stop = &stop_;
    o_.context = this;
    o_.ready = [](void* self, const std::string& jobs, const std::string&) {
      auto* printer = static_cast<VirtualPrinter*>(self);
      printer->address_ = jobs;
      printer->listening_.store(true, std::memory_order_release);
    };
    thread_ = std::thread([this] { vprinter::Serve(o_); });
    EXPECT_TRUE(WaitFor([&] { return listening_.load(std::memory_order_acquire); }, 5));
  }
  ~VirtualPrinter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::string Uri() const { return "socket://" + address_; }
  // The page files of every job so far, in name order (job, copy, page).
  std::vector<std::string> Pages() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      if (e.path().extension() == ".png") out.push_back(e.path().filename());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  int Jobs() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) n += e.path().extension() == ".txt";
    return n;
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string address_;  // written once, before listening_
  std::atomic<bool> listening_{false};
  vprinter::ServeOptions o_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool (cups-ipp-utils) is not installed";
    setenv("QUORLEN_LIB_DIR", QUORLEN_LIB_DIR, 1);
  }
  void TearDown() override {
    if (pid_ > 0) {
      EXPECT_EQ(StopServer(), 0) << ServerLog();
    }
  }

  // A printer of the model on a virtual printer of its own.
  VirtualPrinter& AddPrinter(const std::string& name, const char* model = "ql2200dn") {
    std::string dir = testroot::Fresh();
    printers_.push_back(std::make_unique<VirtualPrinter>(model, dir));
    auto r = testcmd::Quorlen({"printer", "add", name, "--model", model, "--port", printers_.back()->Uri()});
    EXPECT_EQ(r.rc, 0) << r.err;
    return *printers_.back();
  }

  void StartServer() {
    port_ = FreePort();
    log_ = testroot::Root() + "/server.log";
    std::string bin = std::string(QUORLEN_BIN_DIR) + "/quorlen";
    std::string listen = "127.0.0.1:" + std::to_string(port_);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test killed midway leaves no server behind
      execl(bin.c_str(), bin.c_str(), "server", "--listen", listen.c_str(), "--no-dnssd", "--log", log_.c_str(),
            "--log-level", "info", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(WaitFor([&] { return Answers(); }, 10)) << ServerLog();
  }
  // Whether the server takes connections.
  bool Answers() const {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
  }
  // SIGTERM, as a service manager stops it: its exit code.
  int StopServer() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string ServerLog() const { return ReadFile(log_); }

  std::string Uri(const std::string& printer) const {
    return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/" + printer;
  }
  // ipptool with the arguments, from CUPS's folder of test files.
  static testcmd::Result Ipptool(const std::vector<std::string>& args) {
    std::vector<std::string> all{"-d", "user=tester"};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all) {
      if (a.size() > 5 && a.substr(a.size() - 5) == ".test" && a.find('/') == std::string::npos) {
        a = "/usr/share/cups/ipptool/" + a;
      }
    }
    return testcmd::RunPath("/usr/bin/ipptool", all);
  }
  // An ipptool test file of the test's own.
  static std::string TestFile(const std::string& name, const std::string& text) {
    std::string path = testroot::Root() + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // The spooler's jobs that have ended.
  static std::vector<plat::JobRecord> EndedJobs() {
    std::vector<plat::JobRecord> out;
    for (const plat::JobRecord& j : plat::ListJobs()) {
      if (j.ended) out.push_back(j);
    }
    return out;
  }

  int port_ = 0;
  pid_t pid_ = -1;
  std::string log_;
  std::vector<std::unique_ptr<VirtualPrinter>> printers_;
};

}  // namespace servertest
