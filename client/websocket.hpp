// The client side of a WebSocket connection: dialing and the opening handshake
// (RFC 6455 §4.1), then writing whole messages as masked frames.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "error.hpp"
#include "frame.hpp"
#include "socket.hpp"

namespace gameclient {

// The size of the connection's buffers: the handshake answer is read through
// this many bytes, and an outgoing frame carries at most this many payload bytes.
inline constexpr BufferSize kBufferSize = 1024;

struct Endpoint {
  std::string host;
  std::string port;
  std::string path;
};

// Connection settings. No proxy, subprotocol, extension, extra field or cookie
// is ever offered, so none has a setting.
struct Dialer {
  BufferSize readBufferSize;   // the answer is read through a buffer this large
  BufferSize writeBufferSize;  // payload bytes per outgoing frame
  std::string userAgent;
};

// An open WebSocket connection. It is never closed explicitly: the socket goes
// with the process.
class WebSocketConn {
 public:
  WebSocketConn(Socket socket, BufferSize writeBufferSize, Deadline deadline)
      : socket_(std::move(socket)), writeBufferSize_(writeBufferSize), deadline_(deadline) {}

  // Sends payload as one text message, all its frames handed to the socket in
  // one call (repeated only after a partial send); errors read "write message: <reason>".
  Status writeText(std::string_view payload);

  // Call after the last message: what was written is sent even as the process
  // ends; no close frame is sent, and what the server sends is never read.
  // Errors read "finish sending: <reason>".
  Status finishSending() { return socket_.finishSending("finish sending"); }

 private:
  Socket socket_;
  BufferSize writeBufferSize_;
  Deadline deadline_;
};

// Connects and completes the opening handshake. On a refused or failed
// handshake the TCP connection is closed before the error is returned.
Result<WebSocketConn> connectWebSocket(const Endpoint& endpoint, const Dialer& dialer,
                                       const Deadline& deadline);

}  // namespace gameclient
