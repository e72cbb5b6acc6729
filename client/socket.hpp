// POSIX TCP behind a small RAII type. Every wait is bounded by a Deadline and
// every error text names the step that failed, then the system's reason.
#pragma once

#include <chrono>
#include <cstddef>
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

// An owned, non-blocking TCP socket; closed when destroyed.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  int fd() const { return fd_; }

  // Sends all of data, never raising SIGPIPE; errors read "<what>: <reason>".
  Status writeAll(std::string_view data, const Deadline& deadline, std::string_view what);

  // Receives up to buf.size() bytes; 0 means the peer ended the stream.
  Result<std::size_t> readSome(std::span<char> buf, const Deadline& deadline,
                               std::string_view what);

 private:
  int fd_ = -1;
};

// Resolves host and connects to port, trying the addresses in the order the
// resolver gives them. Errors read "resolve <host>: <reason>" for the lookup
// (also when it used up the deadline) and "connect <host>:<port>: <reason>".
Result<Socket> dialTCP(const std::string& host, const std::string& port, const Deadline& deadline);

}  // namespace gameclient
