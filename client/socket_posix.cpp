// The socket system calls on POSIX.
#include "socket.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Linux's (and the BSDs') ways to stop SIGPIPE per call and to make a socket
// non-blocking and close-on-exec as it is created. A system without them (macOS)
// needs SO_NOSIGPIPE on the socket and fcntl after socket() instead.
#if !defined(MSG_NOSIGNAL) || !defined(SOCK_NONBLOCK) || !defined(SOCK_CLOEXEC)
#error "no MSG_NOSIGNAL, SOCK_NONBLOCK or SOCK_CLOEXEC: this system needs its own calls here"
#endif

namespace gameclient {

namespace {

Error systemError(std::string_view what, int err) {
  std::string text(what);
  text += ": ";
  text += std::strerror(err);
  return Error{std::move(text)};
}

// Waits until fd is ready for events or the deadline passes.
Status waitReady(int fd, short events, const Deadline& deadline, std::string_view what) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.at - Clock::now());
    if (left.count() <= 0) return timeoutError(what, deadline);
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return {};
    if (n < 0 && errno != EINTR) return systemError(what, errno);
  }
}

}  // namespace

void Socket::close() {
  if (fd_ != kNoSocket) ::close(fd_);
  fd_ = kNoSocket;
}

Status Socket::writeAll(std::string_view data, const Deadline& deadline, std::string_view what) {
  while (!data.empty()) {
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return systemError(what, errno);
    if (Status s = waitReady(fd_, POLLOUT, deadline, what); !s.ok()) return s;
  }
  return {};
}

// Nothing to do: the kernel closes the socket at exit. If every byte the peer
// sent was read, it goes on sending what is queued, then ends the stream with a
// FIN. If bytes the client never read are waiting, or arrive later, it resets
// the connection instead (RST), which drops anything still queued to send; on
// loopback a send is delivered at once, so the frame has left by then. (A
// member all the same: on Windows it acts on the socket.)
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
Status Socket::finishSending(std::string_view /*what*/) { return {}; }

Result<std::size_t> Socket::readSome(std::span<char> buf, const Deadline& deadline,
                                     std::string_view what) {
  for (;;) {
    if (Status s = waitReady(fd_, POLLIN, deadline, what); !s.ok()) return s.error();
    ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return systemError(what, errno);
  }
}

namespace sys {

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

const addrinfo* nextAddress(const addrinfo& ai) { return ai.ai_next; }

void freeAddresses(addrinfo* list) { ::freeaddrinfo(list); }

Result<Socket> connectTo(const addrinfo& ai, const Deadline& deadline, std::string_view what) {
  int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
  if (fd < 0) return systemError(what, errno);
  Socket sock(fd);
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) return sock;
  if (errno != EINPROGRESS && errno != EINTR) return systemError(what, errno);
  if (Status s = waitReady(fd, POLLOUT, deadline, what); !s.ok()) return s.error();
  int soErr = 0;
  socklen_t len = sizeof soErr;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0) soErr = errno;
  if (soErr != 0) return systemError(what, soErr);
  return sock;
}

}  // namespace sys

}  // namespace gameclient
