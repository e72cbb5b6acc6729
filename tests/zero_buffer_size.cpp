// Compiled by a test that expects the compiler to refuse it: a connection with
// a zero-byte buffer cannot be configured, while one byte is fine. (Inside a
// function, where every compiler checks the constant; clang 14 misses it at
// namespace scope, and the link then fails on the undefined function instead.)
#include "websocket.hpp"

int configure() {
  const gameclient::Dialer oneByte{1, 1, "game-client/1.0"};
  const gameclient::Dialer zeroWriteBuffer{1024, 0, "game-client/1.0"};
  return static_cast<int>(oneByte.writeBufferSize.bytes() + zeroWriteBuffer.readBufferSize.bytes());
}
