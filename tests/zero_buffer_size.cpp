// Compiled by tests that expect the compiler to refuse it: a zero-byte buffer
// cannot be configured for a connection, nor given to the frame writer, while
// one byte is fine. (Inside a function, where every compiler checks the
// constant; clang 14 misses it at namespace scope, and the link then fails on
// the undefined function instead.)
#include "frame.hpp"
#include "websocket.hpp"

int configure() {
#ifdef ZERO_FRAME_PAYLOAD
  const auto mask = [] { return gameclient::MaskKey{}; };
  const std::string oneByte = gameclient::encodeMessage(gameclient::kOpText, "x", mask, 1);
  const std::string zero = gameclient::encodeMessage(gameclient::kOpText, "x", mask, 0);
  return static_cast<int>(oneByte.size() + zero.size());
#else
  const gameclient::Dialer oneByte{1, 1, "game-client/1.0"};
  const gameclient::Dialer zeroWriteBuffer{1024, 0, "game-client/1.0"};
  return static_cast<int>(oneByte.writeBufferSize.bytes() + zeroWriteBuffer.readBufferSize.bytes());
#endif
}
