// Windows Sockets on this platform: the socket calls are the system's own
// BSD calls (socket, bind, sendto, recvfrom, select, getaddrinfo, ...); this
// header adds the Windows names around them: start and stop of the socket
// library, closesocket and the last socket error.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>  // gethostname

#include "windef.h"

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
};

inline constexpr WORD MAKEWORD(BYTE low, BYTE high) { return static_cast<WORD>(low | high << 8); }

// Nothing to start on this system; answers 0 and fills the versions.
int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
int closesocket(SOCKET s);
// The error of the last failed socket call of this thread (the errno value).
int WSAGetLastError();
