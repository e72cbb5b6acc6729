/*
 * Makes the connected pair with a single kernel call and works on its ends through raw
 * descriptors; failed setup aborts the test, while waitReadable and receiveNow pass failures back
 * in their results.
 */
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "socket_pair.hpp"

namespace testnet {

using gameclient::NativeSocket;

SocketPair socketPair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  // Each Socket owns its descriptor; the plain numbers beside them are borrowed and go stale once
  // it closes.
  return {gameclient::Socket(fds[0]), gameclient::Socket(fds[1]), fds[0], fds[1]};
}

void shrinkBuffers(NativeSocket s, int bytes) {
  if (::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) != 0 ||
      ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0)
    std::abort();
}

bool waitReadable(NativeSocket s, std::chrono::milliseconds timeout) {
  pollfd p{s, POLLIN, 0};
  // poll reports hang-up and error unasked, so these end the wait too.
  return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

std::ptrdiff_t receiveNow(NativeSocket s, std::span<char> buf) {
  return ::recv(s, buf.data(), buf.size(), MSG_DONTWAIT);
}

// A closed Unix socket's peer fails its next send at once.
void closeAbruptly(std::optional<gameclient::Socket>& s, NativeSocket /*end*/,
                   NativeSocket /*peer*/) {
  s.reset();
}

std::string closedPeerSendError() { return std::strerror(EPIPE); }

}  // namespace testnet
