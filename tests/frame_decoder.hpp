// An independent reader of client frames for the tests: it parses what a
// server would receive and unmasks it, so the writer is checked from outside.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DecodedFrame {
  bool fin = false;
  std::uint8_t rsv = 0;
  std::uint8_t opcode = 0;
  bool masked = false;
  std::uint8_t lengthCode = 0;         // the 7-bit length field as sent
  std::array<std::uint8_t, 4> mask{};  // the masking key as sent
  std::string payload;                 // unmasked
};

// Parses bytes as a sequence of whole frames; nullopt if they do not divide
// exactly into frames.
inline std::optional<std::vector<DecodedFrame>> decodeFrames(std::string_view bytes) {
  std::vector<DecodedFrame> frames;
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  while (!bytes.empty()) {
    if (bytes.size() < 2) return std::nullopt;
    DecodedFrame f;
    f.fin = (byte(0) & 0x80) != 0;
    f.rsv = static_cast<std::uint8_t>((byte(0) >> 4) & 0x7);
    f.opcode = byte(0) & 0x0f;
    f.masked = (byte(1) & 0x80) != 0;
    f.lengthCode = byte(1) & 0x7f;
    std::size_t at = 2;
    std::uint64_t len = f.lengthCode;
    std::size_t extra = len == 126 ? 2 : len == 127 ? 8 : 0;
    if (bytes.size() < at + extra) return std::nullopt;
    if (extra != 0) {
      len = 0;
      for (std::size_t i = 0; i < extra; ++i) len = (len << 8) | byte(at + i);
      at += extra;
    }
    std::uint8_t mask[4] = {0, 0, 0, 0};
    if (f.masked) {
      if (bytes.size() < at + 4) return std::nullopt;
      for (int i = 0; i < 4; ++i) mask[i] = byte(at + static_cast<std::size_t>(i));
      std::copy(mask, mask + 4, f.mask.begin());
      at += 4;
    }
    if (bytes.size() - at < len) return std::nullopt;
    for (std::size_t i = 0; i < len; ++i)
      f.payload.push_back(static_cast<char>(byte(at + i) ^ mask[i % 4]));
    bytes.remove_prefix(at + static_cast<std::size_t>(len));
    frames.push_back(std::move(f));
  }
  return frames;
}

// What keeps f from being a whole text message as a client must send it: FIN,
// no RSV bit, the text opcode, masked, and the length in its shortest form
// (RFC 6455 §5.2). Empty when nothing does.
inline std::string clientTextFrameFaults(const DecodedFrame& f) {
  std::string faults;
  if (!f.fin) faults += "no FIN; ";
  if (f.rsv != 0) faults += "RSV bits " + std::to_string(f.rsv) + "; ";
  if (f.opcode != 1) faults += "opcode " + std::to_string(f.opcode) + "; ";
  if (!f.masked) faults += "not masked; ";
  const std::size_t n = f.payload.size();
  const std::size_t shortest = n <= 125 ? n : n <= 0xffff ? 126 : 127;
  if (f.lengthCode != shortest) faults += "length code " + std::to_string(f.lengthCode) + "; ";
  return faults;
}
