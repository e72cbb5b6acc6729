// The run's one bound in time: every wait of the run's steps (lookup, connect,
// handshake, login), whatever it waits on, ends by the same Deadline. The one
// wait after them, the fatal line's for a full non-blocking stderr, has its own
// 2 s bound (process_posix.cpp), so that a line about a timeout still gets
// out: such a run ends within 32 s.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "error.hpp"

namespace gameclient {

// The run's monotonic clock, meeting std::chrono's clock requirements. Its
// now() reads the system's clock itself (process_posix.cpp,
// process_windows.cpp) rather than through std::chrono::steady_clock, whose
// compiled code in a 32-bit glibc system's libstdc++ calls the 32-bit time_t
// clock_gettime, which stops working in January 2038.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<Clock>;
  static constexpr bool is_steady = true;
  static time_point now();
};

// The moment a run must give up, and the bound it came from (for the error text).
struct Deadline {
  Clock::time_point at;
  std::chrono::seconds bound;

  static Deadline after(std::chrono::seconds bound) {
    return {.at = Clock::now() + bound, .bound = bound};
  }
  bool passed() const { return Clock::now() >= at; }
};

// The error for a wait that ran out: "<what>: timed out after <bound>s".
inline Error timeoutError(std::string_view what, const Deadline& deadline) {
  return Error{std::string(what) + ": timed out after " + std::to_string(deadline.bound.count()) +
               "s"};
}

}  // namespace gameclient
