// The socket system calls on Windows (Winsock 2).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <string>

#include "socket_system.hpp"
#include "windows_message.hpp"

namespace gameclient::sys {

namespace {

// Winsock must be started once per process before any other call.
int startWinsock() {
  static const int rc = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return rc;
}

// send and recv take an int count: at most 1 GiB per call.
constexpr std::size_t kMaxPerCall = std::size_t{1} << 30;

}  // namespace

int lastError() { return ::WSAGetLastError(); }

bool wouldBlock(int err) { return err == WSAEWOULDBLOCK; }

bool interrupted(int err) { return err == WSAEINTR; }

bool inProgress(int err) { return err == WSAEWOULDBLOCK || err == WSAEALREADY; }

std::string errorText(int err) { return windowsMessage(static_cast<unsigned long>(err)); }

NativeSocket openSocket(const addrinfo& ai) {
  SOCKET s = ::WSASocketW(ai.ai_family, ai.ai_socktype, ai.ai_protocol, nullptr, 0,
                          WSA_FLAG_NO_HANDLE_INHERIT);
  // INVALID_SOCKET is (SOCKET)(~0), as unsigned as s; clang-tidy 21 and later
  // take it for the signed ~0 inside the cast.
  // NOLINTNEXTLINE(modernize-use-integer-sign-comparison)
  if (s == INVALID_SOCKET) return kNoSocket;
  u_long nonBlocking = 1;
  if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    const int err = ::WSAGetLastError();
    ::closesocket(s);
    ::WSASetLastError(err);
    return kNoSocket;
  }
  return s;
}

// Asked again, a connect that has connected answers WSAEISCONN.
int startConnect(NativeSocket s, const addrinfo& ai) {
  if (::connect(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) == 0) return 0;
  return ::WSAGetLastError() == WSAEISCONN ? 0 : -1;
}

int connectOutcome(NativeSocket s) {
  int err = 0;
  int len = sizeof err;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
    return ::WSAGetLastError();
  return err;
}

void closeSocket(NativeSocket s) { ::closesocket(s); }

std::ptrdiff_t sendSome(NativeSocket s, std::string_view data) {
  const std::string_view part = data.substr(0, kMaxPerCall);
  const int n = ::send(s, part.data(), static_cast<int>(part.size()), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

std::ptrdiff_t receiveSome(NativeSocket s, std::span<char> buf) {
  const int n = ::recv(s, buf.data(), static_cast<int>(std::min(buf.size(), kMaxPerCall)), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

// select rather than WSAPoll: WSAPoll on older Windows never reports a failed
// connect, which select shows in its third set.
int waitReady(std::span<Waiting> sockets, Wait what, int timeoutMs) {
  fd_set readable;
  fd_set writable;
  fd_set failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  const std::size_t count = std::min(sockets.size(), kMaxWaiting);
  for (std::size_t i = 0; i < count; ++i) {
    if (what == Wait::Read) FD_SET(sockets[i].socket, &readable);
    if (what != Wait::Read) FD_SET(sockets[i].socket, &writable);
    if (what == Wait::Connect) FD_SET(sockets[i].socket, &failed);
  }
  timeval tv{.tv_sec = static_cast<long>(timeoutMs / 1000),
             .tv_usec = static_cast<long>(timeoutMs % 1000) * 1000};
  const int n = ::select(0, &readable, &writable, &failed, &tv);
  for (std::size_t i = 0; i < count; ++i) {
    const SOCKET s = sockets[i].socket;
    sockets[i].ready =
        n > 0 && (FD_ISSET(s, &readable) || FD_ISSET(s, &writable) || FD_ISSET(s, &failed));
  }
  return n == SOCKET_ERROR ? -1 : n;
}

// Handles closed at process exit may reset the connection and drop queued
// bytes; ending the sending side first makes the system deliver them, then
// end the stream with a FIN, as the POSIX kernel does at exit when nothing is
// left unread.
int endSending(NativeSocket s) { return ::shutdown(s, SD_SEND) == 0 ? 0 : -1; }

Result<addrinfo*> lookUpTCP(const std::string& host, const std::string& port,
                            std::string_view what) {
  // The lookup is the first Winsock call of a run.
  if (const int rc = startWinsock(); rc != 0) return systemError("start Winsock", rc);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) return systemError(what, rc);  // getaddrinfo returns the WSA error itself
  return list;
}

}  // namespace gameclient::sys
