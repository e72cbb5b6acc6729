// Connecting to the first of a host's addresses that answers (RFC 8305 §5).
// Attempts start at the addresses in the resolver's order, each kAttemptDelay
// after the one before, or at once when an attempt fails, and the earlier ones
// go on meanwhile; the first to connect wins and the others are closed before
// it is returned. An address that never answers so costs kAttemptDelay, not
// the run. Written over a System of the calls it makes, so that a test can run
// it on a made-up network and clock; dialTCP runs it on the platform's.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "deadline.hpp"
#include "error.hpp"
#include "socket.hpp"
#include "socket_system.hpp"

namespace gameclient {

// RFC 8305's recommended Connection Attempt Delay.
inline constexpr std::chrono::milliseconds kAttemptDelay{250};

// System has the calls of socket_system.hpp, by their names there (taking an
// Address where they take an addrinfo), and: Address, a place in the address
// list, false past its end; next(a), the place after a; now(), the time on the
// Deadline's clock; error(what, err), the Error "<what>: <the text of err>".
//
// Connects to the first address from `first` on that answers before the
// deadline and returns its socket; no attempt starts once the deadline has
// passed. first is an address, not the list's end: a resolver that succeeds
// gives at least one. When every attempt fails, the one that failed last
// gives the error, "<what>: <reason>" or "<what>: timed out after <bound>s".
template <class System>
Result<NativeSocket> connectFirst(System& system, typename System::Address first,
                                  const Deadline& deadline, std::string_view what) {
  // The attempts in flight, in the order they started; those left are closed on return.
  class InFlight {
   public:
    explicit InFlight(System& s) : system_(s) {}
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    ~InFlight() {
      for (std::size_t i = 0; i < count_; ++i) system_.closeSocket(at_[i].socket);
    }
    std::span<sys::Waiting> all() { return {at_.data(), count_}; }
    bool full() const { return count_ == at_.size(); }
    void add(NativeSocket s) { at_[count_++] = {.socket = s}; }
    // Takes the i-th attempt out of the set, open.
    NativeSocket take(std::size_t i) {
      const NativeSocket s = at_[i].socket;
      std::move(at_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                at_.begin() + static_cast<std::ptrdiff_t>(count_),
                at_.begin() + static_cast<std::ptrdiff_t>(i));
      --count_;
      return s;
    }

   private:
    System& system_;
    std::array<sys::Waiting, sys::kMaxWaiting> at_{};
    std::size_t count_ = 0;
  } inFlight(system);

  typename System::Address next = first;
  Error failure;                     // the last failed attempt's; no text before one fails
  Clock::time_point nextStart = {};  // the next address's attempt is due: at once
  for (;;) {
    const Clock::time_point now = system.now();
    if (now >= deadline.at) {
      if (inFlight.all().empty() && !failure.text.empty()) return failure;
      return timeoutError(what, deadline);
    }
    if (next && !inFlight.full() && (now >= nextStart || inFlight.all().empty())) {
      const typename System::Address address = next;
      next = system.next(next);
      const NativeSocket s = system.openSocket(address);
      if (s == kNoSocket) {
        failure = system.error(what, system.lastError());
        continue;
      }
      // A connect cut short by a signal goes on in the background (POSIX), or
      // was never made (a tracer's injected fault): asking again answers for
      // it (connected, still in progress, or its failure) or starts it.
      int started = system.startConnect(s, address);
      while (started != 0 && system.interrupted(system.lastError()))
        started = system.startConnect(s, address);
      if (started == 0) return s;  // the others close as inFlight goes
      if (const int err = system.lastError(); !system.inProgress(err)) {
        system.closeSocket(s);
        failure = system.error(what, err);
        continue;
      }
      inFlight.add(s);
      nextStart = now + kAttemptDelay;
    }
    // No attempt in flight: each one so far has failed.
    if (inFlight.all().empty()) {
      if (next) continue;
      return failure;
    }

    // Until the next attempt is due, or the deadline.
    const Clock::time_point until =
        next && !inFlight.full() ? std::min(nextStart, deadline.at) : deadline.at;
    const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    const int ready =
        system.waitReady(inFlight.all(), sys::Wait::Connect, static_cast<int>(timeout.count()));
    if (ready < 0) {
      if (const int err = system.lastError(); !system.interrupted(err))
        return system.error(what, err);
      continue;
    }
    for (std::size_t i = 0; i < inFlight.all().size();) {
      if (!inFlight.all()[i].ready) {
        ++i;
        continue;
      }
      const NativeSocket s = inFlight.take(i);
      const int err = system.connectOutcome(s);
      if (err == 0) return s;
      system.closeSocket(s);
      failure = system.error(what, err);
      nextStart = now;  // a failure starts the next address at once
    }
  }
}

}  // namespace gameclient
