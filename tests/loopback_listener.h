// A listening TCP socket on 127.0.0.1 with a port of the system's choice,
// for tests that play a network printer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace testnet {

struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      Close();
      return;
    }
    port = ntohs(a.sin_port);
  }
  ~Listener() { Close(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  // Nobody listens any more: connections are refused.
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  std::string Uri(const char* scheme, const std::string& rest = "") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + rest;
  }
};

}  // namespace testnet
