// The process's own surroundings: its standard streams and the local clock.
// One implementation per platform; the rest of the client is platform-free.
#pragma once

#include <chrono>
#include <ctime>
#include <string_view>

namespace gameclient {

// Makes the standard streams safe before anything else is opened: a closed
// descriptor 0, 1 or 2 is filled with the null device, so no socket can take
// its number, and a broken stream can never kill the process with a signal.
// On POSIX it has run once already, before any initializer; again it changes
// nothing.
void prepareStandardStreams();

// Writes all of text to standard error as raw bytes. A full non-blocking
// stderr (a pipe its reader drains late) is waited for, about 2 s in all over
// the process's life. Failures are ignored: there is nowhere left to report them.
void writeStandardError(std::string_view text);

// The wall-clock time, read from the system itself (for the reason Clock in
// deadline.hpp gives), never from std::chrono::system_clock::now().
std::chrono::system_clock::time_point wallClockNow();

// The local wall-clock time, field by field.
struct LocalTime {
  int year;    // e.g. 2026
  int month;   // 1-12
  int day;     // 1-31
  int hour;    // 0-23
  int minute;  // 0-59
  int second;  // 0-60
};

// The local time at when; 1970/01/01 00:00:00 when the system cannot tell it
// (a time past the calendar it can represent).
LocalTime localTimeAt(std::time_t when);

LocalTime localTimeNow();

}  // namespace gameclient
