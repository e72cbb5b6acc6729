// The platform-free part of the process's surroundings.
#include <chrono>
#include <ctime>

#include "process.hpp"

namespace gameclient {

// std::localtime's shared result is safe here: the client has one thread.
LocalTime localTimeAt(std::time_t when) {
  const std::tm* t = std::localtime(&when);
  if (t == nullptr) return {1970, 1, 1, 0, 0, 0};
  return {t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec};
}

// The time comes from the system's clock call that the deadline's clock makes
// too (clock_gettime on POSIX): std::time would be one more import, whose
// resolver glibc runs at every start.
LocalTime localTimeNow() {
  return localTimeAt(std::chrono::system_clock::to_time_t(wallClockNow()));
}

}  // namespace gameclient
