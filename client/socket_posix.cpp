// The socket system calls on POSIX.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "socket_system.hpp"

// Linux's (and the BSDs') ways to stop SIGPIPE per call and to make a socket
// non-blocking and close-on-exec as it is created. A system without them (macOS)
// needs SO_NOSIGPIPE on the socket and fcntl after socket() instead.
#if !defined(MSG_NOSIGNAL) || !defined(SOCK_NONBLOCK) || !defined(SOCK_CLOEXEC)
#error "no MSG_NOSIGNAL, SOCK_NONBLOCK or SOCK_CLOEXEC: this system needs its own calls here"
#endif

namespace gameclient::sys {

int lastError() { return errno; }

bool wouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

bool interrupted(int err) { return err == EINTR; }

bool inProgress(int err) { return err == EINPROGRESS || err == EALREADY; }

std::string errorText(int err) { return std::strerror(err); }

NativeSocket openSocket(const addrinfo& ai) {
  return ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
}

// Asked again, a connect that has connected answers EISCONN (Linux: 0 the
// first time it is asked).
int startConnect(NativeSocket s, const addrinfo& ai) {
  if (::connect(s, ai.ai_addr, ai.ai_addrlen) == 0) return 0;
  return errno == EISCONN ? 0 : -1;
}

int connectOutcome(NativeSocket s) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

void closeSocket(NativeSocket s) { ::close(s); }

std::ptrdiff_t sendSome(NativeSocket s, std::string_view data) {
  return ::send(s, data.data(), data.size(), MSG_NOSIGNAL);
}

std::ptrdiff_t receiveSome(NativeSocket s, std::span<char> buf) {
  return ::recv(s, buf.data(), buf.size(), 0);
}

int waitReady(std::span<Waiting> sockets, Wait what, int timeoutMs) {
  // A connect that failed shows as POLLERR, which poll reports unasked.
  const short events = what == Wait::Read ? POLLIN : POLLOUT;
  pollfd fds[kMaxWaiting];
  const std::size_t count = std::min(sockets.size(), kMaxWaiting);
  for (std::size_t i = 0; i < count; ++i) fds[i] = {sockets[i].socket, events, 0};
  const int n = ::poll(fds, count, timeoutMs);
  for (std::size_t i = 0; i < count; ++i) sockets[i].ready = n > 0 && fds[i].revents != 0;
  return n;
}

// Nothing to do: the kernel closes the socket at exit. If every byte the peer
// sent was read, it goes on sending what is queued, then ends the stream with a
// FIN. If bytes the client never read are waiting, or arrive later, it resets
// the connection instead (RST), which drops anything still queued to send; on
// loopback a send is delivered at once, so the frame has left by then.
int endSending(NativeSocket /*s*/) { return 0; }

Result<addrinfo*> lookUpTCP(const std::string& host, const std::string& port,
                            std::string_view what) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  const int err = errno;  // the reason for EAI_SYSTEM, before anything else can change it
  if (rc == 0) return list;
  if (rc == EAI_SYSTEM) return systemError(what, err);
  return Error{std::string(what) + ": " + ::gai_strerror(rc)};
}

}  // namespace gameclient::sys
