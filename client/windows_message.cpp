#include <windows.h>

#include <cstdint>
#include <string>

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
  constexpr std::string_view kHex = "0123456789abcdef";
  const auto bits = static_cast<std::uint32_t>(status);
  std::string text = std::string(call) + " failed with status 0x";
  for (int shift = 28; shift >= 0; shift -= 4) text.push_back(kHex[(bits >> shift) & 0xf]);
  return text;
}

}  // namespace gameclient
