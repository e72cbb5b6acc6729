// The two sources behind fillRandom on POSIX systems, each a function of its
// own so that the file source can be tried on any path.
#pragma once

#include <cstdint>
#include <span>

#include "error.hpp"

namespace gameclient {

// Why the system call gave no bytes: unavailable (the kernel lacks it, or a
// seccomp filter refuses it) sends fillRandom to the device file; any other
// failure is reported as it is.
struct SystemCallFailure {
  bool unavailable;
  int error;  // errno
};

// Fills out entirely from the kernel's random call (getrandom(2) on Linux,
// getentropy elsewhere), retrying interrupted calls; the failure otherwise.
bool fillFromSystemCall(std::span<std::uint8_t> out, SystemCallFailure& failure);

// Fills out entirely from the character device at path (/dev/urandom), opened
// close-on-exec. Anything else there (a regular file, a directory), or end of
// file before out is full, is an error: out is never left partly random.
// Errors read "<path>: <reason>".
Status fillFromDevice(const char* path, std::span<std::uint8_t> out);

}  // namespace gameclient
