// The local clock's fields, read under a fixed zone, and its fallback.
#include "process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

namespace gameclient {

// Found by argument-dependent lookup, for the assertions below.
bool operator==(const LocalTime& a, const LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

void PrintTo(const LocalTime& t, std::ostream* os) {
  *os << t.year << "/" << t.month << "/" << t.day << " " << t.hour << ":" << t.minute << ":"
      << t.second;
}

}  // namespace gameclient

namespace {

using namespace gameclient;

// UTC for the whole test binary: no other test reads the local time.
void useUTC() {
#ifdef _WIN32
  ASSERT_EQ(::_putenv("TZ=UTC0"), 0);
  ::_tzset();
#else
  ASSERT_EQ(::setenv("TZ", "UTC0", 1), 0);
  ::tzset();
#endif
}

TEST(LocalTime, FieldsOfAnInstantAndTheFallbackPastTheCalendar) {
  useUTC();
  struct Case {
    std::time_t when;
    LocalTime want;
  };
  const Case cases[] = {
      {0, {1970, 1, 1, 0, 0, 0}},
      {951'786'461, {2000, 2, 29, 1, 7, 41}},  // a leap day, every field distinct
      {4'102'444'799, {2099, 12, 31, 23, 59, 59}},
      // Past any calendar the system keeps (glibc: the year overflows int;
      // Windows: after the year 3000): localtime has no answer.
      {std::numeric_limits<std::time_t>::max(), {1970, 1, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    EXPECT_EQ(localTimeAt(c.when), c.want);
  }
}

}  // namespace
