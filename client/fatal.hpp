// The fatal report: how every failure ends the run.
#pragma once

#include <string_view>

namespace gameclient {

// Writes "YYYY/MM/DD HH:MM:SS <text>\n" (local time; the line feed only if text
// lacks one) to stderr in one write and exits with status 1 at once. It
// allocates nothing, so it can also report that memory ran out.
[[noreturn]] void fatal(std::string_view text);

}  // namespace gameclient
