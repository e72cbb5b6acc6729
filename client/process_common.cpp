// The platform-free part of the process's surroundings.
#include <chrono>
#include <ctime>

#include "process.hpp"

namespace gameclient {

// std::localtime's shared result is safe here: the client has one thread. The
// time comes from the clock the run's deadline already reads: std::time would
// be one more import, whose resolver glibc runs at every start.
LocalTime localTimeNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(wallClockNow());
  const std::tm* t = std::localtime(&now);
  if (t == nullptr) return {1970, 1, 1, 0, 0, 0};
  return {t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec};
}

}  // namespace gameclient
