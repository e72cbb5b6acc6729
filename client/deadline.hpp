// The run's one bound in time: every wait of the client, whatever it waits on,
// ends by the same Deadline.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "error.hpp"

namespace gameclient {

using Clock = std::chrono::steady_clock;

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
