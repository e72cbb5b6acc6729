#include <windows.h>

#include "deadline.hpp"
#include "process.hpp"

namespace gameclient {

void prepareStandardStreams() {
  // No signal can come from a broken stream here, and sockets are not standard
  // handles. Failures must not open a dialog box: a console tool reports them.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

void writeStandardError(std::string_view text) {
  // WriteFile writes the bytes as they are: the line ends in LF alone.
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  while (!text.empty()) {
    DWORD wrote = 0;
    DWORD want = text.size() > 65536 ? 65536 : static_cast<DWORD>(text.size());
    if (!::WriteFile(err, text.data(), want, &wrote, nullptr) || wrote == 0) return;
    text.remove_prefix(wrote);
  }
}

// libstdc++'s own clocks are 64-bit here.
Clock::time_point Clock::now() {
  return time_point(
      std::chrono::duration_cast<duration>(std::chrono::steady_clock::now().time_since_epoch()));
}

std::chrono::system_clock::time_point wallClockNow() { return std::chrono::system_clock::now(); }

}  // namespace gameclient
