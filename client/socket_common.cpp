// The platform-free half of Socket, and dialTCP on top of the system calls.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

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

namespace {

// The name of a step for its error texts, the parts joined. It is needed only
// when the step fails, so a usual one is kept in place and only a long one is
// allocated.
class StepName {
 public:
  StepName(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (std::string_view p : parts) size += p.size();
    char* out = size <= sizeof inPlace_ ? inPlace_ : (spilled_.resize(size), spilled_.data());
    view_ = {out, size};
    for (std::string_view p : parts) out = std::ranges::copy(p, out).out;
  }
  StepName(const StepName&) = delete;
  StepName& operator=(const StepName&) = delete;

  operator std::string_view() const { return view_; }  // NOLINT: implicit by design

 private:
  char inPlace_[64];
  std::string spilled_;
  std::string_view view_;
};

}  // namespace

Result<Socket> dialTCP(const std::string& host, const std::string& port, const Deadline& deadline) {
  // The resolver's own timeouts bound the lookup; when it used up the run's
  // bound, the lookup is what timed out, whatever it answered.
  const StepName resolve{"resolve ", host};
  Result<addrinfo*> looked = sys::lookUpTCP(host, port, resolve);
  if (deadline.passed()) {
    if (looked.ok()) sys::freeAddresses(looked.value());
    return timeoutError(resolve, deadline);
  }
  if (!looked.ok()) return looked.error();
  addrinfo* list = looked.value();
  const StepName what{"connect ", host, ":", port};
  if (list == nullptr) return Error{std::string(what) + ": no address"};

  Result<Socket> r = sys::connectTo(*list, deadline, what);
  for (const addrinfo* ai = sys::nextAddress(*list); ai != nullptr && !r.ok() && !deadline.passed();
       ai = sys::nextAddress(*ai))
    r = sys::connectTo(*ai, deadline, what);
  sys::freeAddresses(list);
  return r;
}

}  // namespace gameclient
