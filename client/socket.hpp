// TCP behind a small RAII type. Every wait is bounded by a Deadline and every
// error text names the step that failed, then the system's reason. Socket's
// loops and dialTCP are written once (socket_common.cpp) over the system calls
// of socket_system.hpp, which each platform's socket file defines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "deadline.hpp"
#include "error.hpp"

namespace gameclient {

// The system's handle for a socket: a descriptor on POSIX, a SOCKET on Windows.
#ifdef _WIN32
using NativeSocket = std::uintptr_t;
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};  // INVALID_SOCKET
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
#endif

// An owned, non-blocking TCP socket; closed when destroyed.
class Socket {
 public:
  Socket() = default;
  explicit Socket(NativeSocket fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = kNoSocket; }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket& operator=(Socket&&) = delete;
  ~Socket();

  // Sends all of data, never raising a signal; errors read "<what>: <reason>".
  Status writeAll(std::string_view data, const Deadline& deadline, std::string_view what);

  // Call after the last write when the process will end without closing the
  // socket. Where the system would drop bytes still queued at exit (Windows),
  // it ends the sending side, so that they are delivered and then a FIN; the
  // POSIX kernel does so by itself at exit, and there it makes no call. Either
  // way, bytes from the peer left unread make the system reset the connection
  // instead (see the platform files). Errors read "<what>: <reason>".
  Status finishSending(std::string_view what);

  // Receives up to buf.size() bytes; 0 means the peer ended the stream.
  Result<std::size_t> readSome(std::span<char> buf, const Deadline& deadline,
                               std::string_view what);

 private:
  void close();

  NativeSocket fd_ = kNoSocket;
};

// Resolves host and connects to port at the first of its addresses that
// answers: attempts start in the resolver's order, 250 ms apart, and go on
// side by side (connect_attempts.hpp); when every address fails, the last
// failure is returned. Errors read "resolve <host>: <reason>" for the lookup
// (also when it used up the deadline) and "connect <host>:<port>: <reason>".
Result<Socket> dialTCP(const std::string& host, const std::string& port, const Deadline& deadline);

}  // namespace gameclient
