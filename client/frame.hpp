// The client frame writer (RFC 6455 §5.2, §5.3): masked frames, built as bytes
// from a payload and the masking keys, so tests can pin them exactly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gameclient {

// The largest client frame header: 2 bytes, 8 of extended length, 4 of mask.
inline constexpr std::size_t kMaxFrameHeader = 14;

inline constexpr std::uint8_t kOpContinuation = 0x0;
inline constexpr std::uint8_t kOpText = 0x1;

using MaskKey = std::array<std::uint8_t, 4>;

// A buffer size of at least one byte, fixed when the program is compiled: a
// zero-byte read buffer would read nothing, and cutting a message into frames
// of at most zero bytes would divide by zero.
class BufferSize {
 public:
  consteval BufferSize(std::size_t bytes) : bytes_(bytes) {
    if (bytes == 0) aBufferSizeMustBeAtLeastOneByte();
  }
  constexpr std::size_t bytes() const { return bytes_; }

 private:
  // Never defined and not constexpr: reaching it stops the compilation.
  static void aBufferSizeMustBeAtLeastOneByte();
  std::size_t bytes_;
};

// Appends one masked frame: FIN as given, RSV clear, 7/16/64-bit length (§5.2),
// payload XOR-ed with mask byte i mod 4 (§5.3).
void appendFrame(std::string& out, bool fin, std::uint8_t opcode, std::string_view payload,
                 const MaskKey& mask);

// Encodes a whole message: frames of at most maxPayload bytes, the first with
// opcode, the rest continuations, FIN on the last only (§5.4). Calls nextMask()
// once per frame for its masking key.
template <class MaskSource>
std::string encodeMessage(std::uint8_t opcode, std::string_view payload, MaskSource&& nextMask,
                          BufferSize maxPayloadSize) {
  const std::size_t maxPayload = maxPayloadSize.bytes();
  std::string out;
  std::size_t frames = payload.empty() ? 1 : (payload.size() + maxPayload - 1) / maxPayload;
  out.reserve(payload.size() + frames * kMaxFrameHeader);
  std::uint8_t op = opcode;
  do {
    std::string_view part = payload.substr(0, maxPayload);
    payload.remove_prefix(part.size());
    appendFrame(out, payload.empty(), op, part, nextMask());
    op = kOpContinuation;
  } while (!payload.empty());
  return out;
}

}  // namespace gameclient
