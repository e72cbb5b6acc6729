// Lower-case hexadecimal digits, for the JSON escapes and the Windows status texts.
#pragma once

#include <cstdint>
#include <string>

namespace gameclient {

// Appends the last `digits` hexadecimal digits of value, most significant first.
inline void appendHex(std::string& out, std::uint32_t value, int digits) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out.push_back(kDigits[(value >> shift) & 0xf]);
}

}  // namespace gameclient
