// TCP behind a small RAII type, one implementation per platform. Every wait is bounded by a
// Deadline and every error text names the step that failed, then the system's reason.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"

namespace gameclient {

using Clock = std::chrono::steady_clock;

// The moment a run must give up, and the bound it came from (for the error text).
struct Deadline {
  Clock::time_point at;
  std::chrono::seconds bound;

  static Deadline after(std::chrono::seconds bound) { return {Clock::now() + bound, bound}; }
};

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
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  NativeSocket fd() const { return fd_; }

  // Sends all of data, never raising a signal; errors read "<what>: <reason>".
  Status writeAll(std::string_view data, const Deadline& deadline, std::string_view what);

  // Makes sure every byte written so far reaches the peer even though the
  // process ends without closing the socket; errors read "<what>: <reason>".
  Status finishSending(std::string_view what);

  // Receives up to buf.size() bytes; 0 means the peer ended the stream.
  Result<std::size_t> readSome(std::span<char> buf, const Deadline& deadline,
                               std::string_view what);

 private:
  void close();

  NativeSocket fd_ = kNoSocket;
};

// The error for a wait that ran out: "<what>: timed out after <bound>s".
Error timeoutError(std::string_view what, const Deadline& deadline);

// Resolves host and connects to port, trying the addresses in the order the
// resolver gives them. Errors read "resolve <host>: <reason>" for the lookup
// (also when it used up the deadline) and "connect <host>:<port>: <reason>".
Result<Socket> dialTCP(const std::string& host, const std::string& port, const Deadline& deadline);

// For the platform files: tries connectOne on each address of a resolver list
// in order until one connects or the deadline passes; when every address fails,
// the last failure is the one returned.
template <class AddressInfo, class ConnectOne>
Result<Socket> connectInOrder(const AddressInfo* list, const Deadline& deadline,
                              std::string_view what, ConnectOne connectOne) {
  Result<Socket> r = Error{std::string(what) + ": no address"};
  for (const AddressInfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    r = connectOne(*ai);
    if (r.ok() || Clock::now() >= deadline.at) break;
  }
  return r;
}

}  // namespace gameclient
