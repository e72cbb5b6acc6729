// The socket system calls on Windows (Winsock 2).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "socket.hpp"
#include "windows_message.hpp"

namespace gameclient {

namespace {

Error systemError(std::string_view what, int err) {
  return Error{std::string(what) + ": " + windowsMessage(static_cast<unsigned long>(err))};
}

// Winsock must be started once per process before any other call.
Status startWinsock() {
  static const int rc = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (rc != 0) return systemError("start Winsock", rc);
  return {};
}

enum class Wait : std::uint8_t { Read, Write, Connect };

// Waits until s is ready or the deadline passes. select rather than WSAPoll:
// WSAPoll on older Windows never reports a failed connect.
Status waitReady(SOCKET s, Wait wait, const Deadline& deadline, std::string_view what) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.at - Clock::now());
    if (left.count() <= 0) return timeoutError(what, deadline);
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (wait == Wait::Read) FD_SET(s, &readable);
    if (wait != Wait::Read) FD_SET(s, &writable);
    if (wait == Wait::Connect) FD_SET(s, &failed);  // a failed connect shows here
    timeval tv{.tv_sec = static_cast<long>(left.count() / 1000),
               .tv_usec = static_cast<long>(left.count() % 1000) * 1000};
    int n = ::select(0, &readable, &writable, &failed, &tv);
    if (n > 0) return {};
    if (n == SOCKET_ERROR) return systemError(what, ::WSAGetLastError());
  }
}

}  // namespace

void Socket::close() {
  if (fd_ != kNoSocket) ::closesocket(fd_);
  fd_ = kNoSocket;
}

Status Socket::writeAll(std::string_view data, const Deadline& deadline, std::string_view what) {
  while (!data.empty()) {
    const std::string_view chunk = data.substr(0, std::size_t{1} << 30);
    int n = ::send(fd_, chunk.data(), static_cast<int>(chunk.size()), 0);
    if (n != SOCKET_ERROR) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    int err = ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK) return systemError(what, err);
    if (Status s = waitReady(fd_, Wait::Write, deadline, what); !s.ok()) return s;
  }
  return {};
}

// Handles closed at process exit may reset the connection and drop queued
// bytes; ending the sending side first makes the system deliver them, then
// end the stream with a FIN, as the POSIX kernel does at exit when nothing is
// left unread.
Status Socket::finishSending(std::string_view what) {
  if (::shutdown(fd_, SD_SEND) != 0) return systemError(what, ::WSAGetLastError());
  return {};
}

Result<std::size_t> Socket::readSome(std::span<char> buf, const Deadline& deadline,
                                     std::string_view what) {
  for (;;) {
    if (Status s = waitReady(fd_, Wait::Read, deadline, what); !s.ok()) return s.error();
    int want = buf.size() > 1 << 30 ? 1 << 30 : static_cast<int>(buf.size());
    int n = ::recv(fd_, buf.data(), want, 0);
    if (n != SOCKET_ERROR) return static_cast<std::size_t>(n);
    int err = ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK && err != WSAEINTR) return systemError(what, err);
  }
}

namespace sys {

Result<addrinfo*> lookUpTCP(const std::string& host, const std::string& port,
                            std::string_view what) {
  // The lookup is the first Winsock call of a run.
  if (Status s = startWinsock(); !s.ok()) return s.error();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) return systemError(what, rc);  // getaddrinfo returns the WSA error itself
  return list;
}

const addrinfo* nextAddress(const addrinfo& ai) { return ai.ai_next; }

void freeAddresses(addrinfo* list) { ::freeaddrinfo(list); }

Result<Socket> connectTo(const addrinfo& ai, const Deadline& deadline, std::string_view what) {
  SOCKET s = ::WSASocketW(ai.ai_family, ai.ai_socktype, ai.ai_protocol, nullptr, 0,
                          WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return systemError(what, ::WSAGetLastError());
  Socket sock(s);
  u_long nonBlocking = 1;
  if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return systemError(what, ::WSAGetLastError());
  if (::connect(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) == 0) return sock;
  if (int err = ::WSAGetLastError(); err != WSAEWOULDBLOCK) return systemError(what, err);
  if (Status st = waitReady(s, Wait::Connect, deadline, what); !st.ok()) return st.error();
  int soErr = 0;
  int len = sizeof soErr;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soErr), &len) != 0)
    soErr = ::WSAGetLastError();
  if (soErr != 0) return systemError(what, soErr);
  return sock;
}

}  // namespace sys

}  // namespace gameclient
