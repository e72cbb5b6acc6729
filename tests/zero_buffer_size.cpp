// Compiled by a test that expects the compiler to refuse it: a connection with
// a zero-byte buffer cannot be configured, while one byte is fine.
#include "websocket.hpp"

const gameclient::Dialer kOneByte{1, 1, "game-client/1.0"};
const gameclient::Dialer kZeroWriteBuffer{1024, 0, "game-client/1.0"};
