// The Windows names of the socket library over the system's BSD sockets.
#include <win/winsock2.h>

#include <cerrno>

#include <unistd.h>

int WSAStartup(WORD versionRequested, WSADATA* data) {
  if (data) {
    data->wVersion = versionRequested;
    data->wHighVersion = MAKEWORD(2, 2);
  }
  return 0;
}

int WSACleanup() { return 0; }

int closesocket(SOCKET s) { return close(s); }

int WSAGetLastError() { return errno; }
