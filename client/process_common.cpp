// The platform-free part of the process's surroundings.
#include <ctime>

#include "process.hpp"

namespace gameclient {

// std::localtime's shared result is safe here: the client has one thread.
LocalTime localTimeNow() {
  const std::time_t now = std::time(nullptr);
  const std::tm* t = std::localtime(&now);
  if (t == nullptr) return {1970, 1, 1, 0, 0, 0};
  return {t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec};
}

}  // namespace gameclient
