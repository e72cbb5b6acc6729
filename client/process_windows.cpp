#include <windows.h>

#include <ctime>
#include <string>

#include "process.hpp"
#include "windows_message.hpp"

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

LocalTime localTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  ::localtime_s(&t, &now);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

std::string windowsMessage(unsigned long code) {
  char buf[512];
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, buf, sizeof buf, nullptr);
  std::string text(buf, n);
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

}  // namespace gameclient
