// The fatal report: how every failure ends the run.
#pragma once

#include <cstddef>
#include <string_view>

namespace gameclient {

// Writes "YYYY/MM/DD HH:MM:SS <text>\n" (local time; the line feed only if text
// lacks one) to stderr and exits with status 1 at once. A line of up to 1024
// bytes leaves in one write; a longer text follows its stamp in up to two more.
// It allocates nothing itself. Reading the local time may need memory the first
// time (the C library loads the zone file then), so a small reserve taken
// before main is released just before: the stamp is local time even when
// memory has run out.
[[noreturn]] void fatal(std::string_view text);

// A fatal text assembled in place, without allocating, cut short if it
// outgrows its 512 bytes; report() hands it to fatal.
class FatalText {
 public:
  FatalText& operator<<(std::string_view s);
  FatalText& operator<<(int n);
  [[noreturn]] void report() const;

 private:
  char text_[512];
  std::size_t size_ = 0;
};

// The fatal report for a broken precondition of the program's own:
// "internal error: <what>", the line cut short past 512 bytes.
[[noreturn]] void internalError(std::string_view what);

}  // namespace gameclient
