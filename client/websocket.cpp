#include "websocket.hpp"

#include <array>
#include <vector>

#include "frame.hpp"
#include "handshake.hpp"
#include "random.hpp"

namespace gameclient {

Status WebSocketConn::writeText(std::string_view payload) {
  Status maskErr;
  std::string frames = encodeMessage(
      kOpText, payload,
      [&maskErr] {
        MaskKey key{};
        if (Status s = fillRandom(key); !s.ok()) maskErr = s;
        return key;
      },
      writeBufferSize_);
  if (!maskErr.ok()) return maskErr;
  return socket_.writeAll(frames, deadline_, "write message");
}

Result<WebSocketConn> connectWebSocket(const Endpoint& endpoint, const Dialer& dialer,
                                       const Deadline& deadline) {
  std::array<std::uint8_t, 16> nonce{};
  if (Status s = fillRandom(nonce); !s.ok()) return s.error();
  Result<std::string> encoded = encodeHandshakeKey(nonce);
  if (!encoded.ok()) return encoded.error();
  const std::string& key = encoded.value();

  Result<Socket> dialed = dialTCP(endpoint.host, endpoint.port, deadline);
  if (!dialed.ok()) return dialed.error();
  Socket socket = std::move(dialed.value());

  const std::string request = buildHandshakeRequest(endpoint.host + ":" + endpoint.port,
                                                    endpoint.path, dialer.userAgent, key);
  if (Status s = socket.writeAll(request, deadline, "write handshake request"); !s.ok())
    return s.error();

  std::vector<char> buffer(dialer.readBufferSize.bytes());
  AnswerReader reader;
  while (!reader.done() && !reader.failed()) {
    Result<std::size_t> n = socket.readSome(buffer, deadline, "read handshake answer");
    if (!n.ok()) return n.error();
    if (n.value() == 0) {
      reader.endOfStream();
      break;
    }
    reader.feed(std::string_view(buffer.data(), n.value()));
  }
  if (reader.failed()) return reader.error();
  if (Status s = checkHandshakeAnswer(reader.answer(), key); !s.ok()) return s.error();
  return WebSocketConn(std::move(socket), dialer.writeBufferSize, deadline);
}

}  // namespace gameclient
