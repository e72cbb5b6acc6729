/*
 * Builds the pair from a loopback TCP connection, with listening, connecting and accepting all
 * done on one thread. socketPair also starts Winsock, so it has to run before the calls that take
 * a socket. Both ends leave it non-blocking, which receiveNow relies on. Failed setup aborts the
 * test.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>

#include "socket_pair.hpp"
#include "windows_message.hpp"

namespace testnet {

using gameclient::NativeSocket;

namespace {

void startWinsock() {
  // A static initializer runs once, even with concurrent callers; later calls only recheck rc.
  static const int rc = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (rc != 0) std::abort();
}

void makeNonBlocking(SOCKET s) {
  u_long on = 1;
  if (::ioctlsocket(s, FIONBIO, &on) != 0) std::abort();
}

}  // namespace

SocketPair socketPair() {
  startWinsock();
  const SOCKET listenEnd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const gameclient::Socket listener(listenEnd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  auto* at = reinterpret_cast<sockaddr*>(&addr);
  // The port in addr is still 0, so bind picks a free one; getsockname writes it back for connect
  // below.
  if (listenEnd == INVALID_SOCKET || ::bind(listenEnd, at, len) != 0 ||
      ::listen(listenEnd, 1) != 0 || ::getsockname(listenEnd, at, &len) != 0)
    std::abort();
  const SOCKET clientEnd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  gameclient::Socket client(clientEnd);
  // The backlog lets this blocking connect finish before accept is called. A non-blocking one
  // would return WSAEWOULDBLOCK, so the mode changes only after accept.
  if (clientEnd == INVALID_SOCKET || ::connect(clientEnd, at, len) != 0) std::abort();
  const SOCKET serverEnd = ::accept(listenEnd, nullptr, nullptr);
  gameclient::Socket server(serverEnd);
  if (serverEnd == INVALID_SOCKET) std::abort();
  makeNonBlocking(clientEnd);
  makeNonBlocking(serverEnd);
  return {std::move(client), std::move(server), clientEnd, serverEnd};
}

void shrinkBuffers(NativeSocket s, int bytes) {
  const auto* value = reinterpret_cast<const char*>(&bytes);
  if (::setsockopt(s, SOL_SOCKET, SO_SNDBUF, value, sizeof bytes) != 0 ||
      ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, value, sizeof bytes) != 0)
    std::abort();
}

bool waitReadable(NativeSocket s, std::chrono::milliseconds timeout) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  // 1500 ms becomes 1 s and 500000 us.
  timeval tv{.tv_sec = static_cast<long>(timeout.count() / 1000),
             .tv_usec = static_cast<long>(timeout.count() % 1000) * 1000};
  return ::select(0, &readable, nullptr, nullptr, &tv) > 0;
}

std::ptrdiff_t receiveNow(NativeSocket s, std::span<char> buf) {
  // No flag here prevents waiting: an empty socket gives an error at once only because
  // makeNonBlocking was applied.
  const int n = ::recv(s, buf.data(), static_cast<int>(buf.size()), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

// A TCP peer that closes gently takes the next send; a reset fails it, once
// it has arrived (it makes the peer readable).
void closeAbruptly(std::optional<gameclient::Socket>& s, NativeSocket end, NativeSocket peer) {
  // Zero linger turns the close into a reset, so it must be set before s lets go of the socket.
  linger now{.l_onoff = 1, .l_linger = 0};
  if (::setsockopt(end, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&now), sizeof now) !=
      0)
    std::abort();
  s.reset();
  if (!waitReadable(peer, std::chrono::seconds(5))) std::abort();
}

std::string closedPeerSendError() { return gameclient::windowsMessage(WSAECONNRESET); }

}  // namespace testnet
