#include <windows.h>

#include <cstdint>
#include <string>

#include "hex.hpp"
#include "windows_message.hpp"

namespace gameclient {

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

std::string ntStatusText(std::string_view call, long status) {
  std::string text = std::string(call) + " failed with status 0x";
  appendHex(text, static_cast<std::uint32_t>(status), 8);
  return text;
}

}  // namespace gameclient
