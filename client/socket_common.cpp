// The platform-free half of Socket.
#include <string>

#include "socket.hpp"

namespace gameclient {

Error timeoutError(std::string_view what, const Deadline& deadline) {
  return Error{std::string(what) + ": timed out after " + std::to_string(deadline.bound.count()) +
               "s"};
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = kNoSocket;
  }
  return *this;
}

Socket::~Socket() { close(); }

}  // namespace gameclient
