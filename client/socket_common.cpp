// Socket's loops and dialTCP, written once over the system calls of
// socket_system.hpp.
#ifdef _WIN32
#include <ws2tcpip.h>  // addrinfo, freeaddrinfo: the same on both
#else
#include <netdb.h>
#endif

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>

#include "connect_attempts.hpp"
#include "socket.hpp"
#include "socket_system.hpp"

namespace gameclient {

namespace sys {

Error systemError(std::string_view what, int err) {
  std::string text(what);
  text += ": ";
  text += errorText(err);
  return Error{std::move(text)};
}

}  // namespace sys

namespace {

using sys::systemError;

// Waits until s is ready for what, or the deadline passes.
Status waitFor(NativeSocket s, sys::Wait what, const Deadline& deadline, std::string_view step) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.at - Clock::now());
    if (left.count() <= 0) return timeoutError(step, deadline);
    sys::Waiting one{.socket = s};
    const int n = sys::waitReady({&one, 1}, what, static_cast<int>(left.count()));
    if (n > 0) return {};
    if (n < 0) {
      if (const int err = sys::lastError(); !sys::interrupted(err)) return systemError(step, err);
    }
  }
}

}  // namespace

Socket::~Socket() { close(); }

void Socket::close() {
  if (fd_ != kNoSocket) sys::closeSocket(fd_);
  fd_ = kNoSocket;
}

Status Socket::writeAll(std::string_view data, const Deadline& deadline, std::string_view what) {
  while (!data.empty()) {
    const std::ptrdiff_t n = sys::sendSome(fd_, data);
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    const int err = sys::lastError();
    if (sys::interrupted(err)) continue;
    if (!sys::wouldBlock(err)) return systemError(what, err);
    if (Status s = waitFor(fd_, sys::Wait::Write, deadline, what); !s.ok()) return s;
  }
  return {};
}

Status Socket::finishSending(std::string_view what) {
  if (sys::endSending(fd_) != 0) return systemError(what, sys::lastError());
  return {};
}

Result<std::size_t> Socket::readSome(std::span<char> buf, const Deadline& deadline,
                                     std::string_view what) {
  for (;;) {
    if (Status s = waitFor(fd_, sys::Wait::Read, deadline, what); !s.ok()) return s.error();
    const std::ptrdiff_t n = sys::receiveSome(fd_, buf);
    if (n >= 0) return static_cast<std::size_t>(n);
    const int err = sys::lastError();
    if (!sys::interrupted(err) && !sys::wouldBlock(err)) return systemError(what, err);
  }
}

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

// The platform's calls, for connectFirst.
struct Platform {
  using Address = const addrinfo*;
  static Address next(Address a) { return a->ai_next; }
  static Clock::time_point now() { return Clock::now(); }
  static Error error(std::string_view what, int err) { return systemError(what, err); }
  static int lastError() { return sys::lastError(); }
  static bool interrupted(int err) { return sys::interrupted(err); }
  static bool inProgress(int err) { return sys::inProgress(err); }
  static NativeSocket openSocket(Address a) { return sys::openSocket(*a); }
  static int startConnect(NativeSocket s, Address a) { return sys::startConnect(s, *a); }
  static int connectOutcome(NativeSocket s) { return sys::connectOutcome(s); }
  static void closeSocket(NativeSocket s) { sys::closeSocket(s); }
  static int waitReady(std::span<sys::Waiting> sockets, sys::Wait what, int timeoutMs) {
    return sys::waitReady(sockets, what, timeoutMs);
  }
};

}  // namespace

Result<Socket> dialTCP(const std::string& host, const std::string& port, const Deadline& deadline) {
  // The resolver's own timeouts bound the lookup; when it used up the run's
  // bound, the lookup is what timed out, whatever it answered.
  const StepName resolve{"resolve ", host};
  Result<addrinfo*> looked = sys::lookUpTCP(host, port, resolve);
  if (deadline.passed()) {
    if (looked.ok()) ::freeaddrinfo(looked.value());
    return timeoutError(resolve, deadline);
  }
  if (!looked.ok()) return looked.error();
  addrinfo* list = looked.value();  // a successful lookup has at least one address
  const StepName what{"connect ", host, ":", port};
  Platform platform;
  Result<NativeSocket> connected = connectFirst(platform, list, deadline, what);
  ::freeaddrinfo(list);
  if (!connected.ok()) return connected.error();
  return Socket(connected.value());
}

}  // namespace gameclient
