// The platform-free half of Socket, and dialTCP on top of the system calls.
#include <string>

#include "socket.hpp"

namespace gameclient {

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = kNoSocket;
  }
  return *this;
}

Socket::~Socket() { close(); }

Result<Socket> dialTCP(const std::string& host, const std::string& port, const Deadline& deadline) {
  // The resolver's own timeouts bound the lookup; when it used up the run's
  // bound, the lookup is what timed out, whatever it answered.
  const std::string resolve = "resolve " + host;
  Result<addrinfo*> looked = sys::lookUpTCP(host, port, resolve);
  if (deadline.passed()) {
    if (looked.ok()) sys::freeAddresses(looked.value());
    return timeoutError(resolve, deadline);
  }
  if (!looked.ok()) return looked.error();
  addrinfo* list = looked.value();

  const std::string what = "connect " + host + ":" + port;
  Result<Socket> r = Error{what + ": no address"};
  for (const addrinfo* ai = list; ai != nullptr; ai = sys::nextAddress(*ai)) {
    r = sys::connectTo(*ai, deadline, what);
    if (r.ok() || deadline.passed()) break;
  }
  sys::freeAddresses(list);
  return r;
}

}  // namespace gameclient
