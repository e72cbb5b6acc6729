#include "frame.hpp"

namespace gameclient {

void appendFrame(std::string& out, bool fin, std::uint8_t opcode, std::string_view payload,
                 const MaskKey& mask) {
  constexpr std::uint8_t kFin = 0x80;
  constexpr std::uint8_t kMaskBit = 0x80;
  out.push_back(static_cast<char>((fin ? kFin : 0) | (opcode & 0x0f)));
  const std::uint64_t n = payload.size();
  if (n <= 125) {
    out.push_back(static_cast<char>(kMaskBit | n));
  } else if (n <= 0xffff) {
    out.push_back(static_cast<char>(kMaskBit | 126));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n));
  } else {
    out.push_back(static_cast<char>(kMaskBit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(n >> shift));
  }
  out.append(reinterpret_cast<const char*>(mask.data()), mask.size());
  // The payload grows the text once, then is masked in place.
  const std::size_t at = out.size();
  out.append(payload);
  char* masked = out.data() + at;
  for (std::size_t i = 0; i < payload.size(); ++i)
    masked[i] = static_cast<char>(static_cast<std::uint8_t>(masked[i]) ^ mask[i % 4]);
}

}  // namespace gameclient
