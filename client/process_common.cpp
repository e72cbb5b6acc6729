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

// The system clock is read through clock_gettime, which the program imports
// already for the deadline's steady clock: std::time would be one more import,
// whose resolver glibc runs at every start.
LocalTime localTimeNow() {
  return localTimeAt(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
}

}  // namespace gameclient
