// The WebSocket opening handshake, client side (RFC 6455 §4.1): the request
// bytes, an incremental reader for the server's answer, and the answer checks.
// All pure: the key comes in as input, bytes come in as chunks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"

namespace gameclient {

// The fixed GUID appended to the key before hashing (RFC 6455 §1.3).
inline constexpr std::string_view kWebSocketGUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Largest answer header (status line, fields, empty line) the reader accepts.
inline constexpr std::size_t kMaxAnswerHeaderBytes = std::size_t{64} * 1024;

inline constexpr std::string_view kBadHandshake = "websocket: bad handshake";
inline constexpr std::string_view kBadCompression = "websocket: invalid compression negotiation";

// Why the answer reader failed.
inline constexpr std::string_view kAnswerEndedEarly =
    "read handshake answer: unexpected end of stream";
inline constexpr std::string_view kMalformedStatusLine =
    "read handshake answer: malformed status line";
inline constexpr std::string_view kMalformedHeaderLine =
    "read handshake answer: malformed header line";
inline constexpr std::string_view kHeaderTooLarge = "read handshake answer: header too large";

// The Sec-WebSocket-Key: 16 random bytes in padded base64, 24 characters (§4.1).
// Fails only where the system's digest code does (Windows); errors read
// "handshake key: <reason>".
Result<std::string> encodeHandshakeKey(const std::array<std::uint8_t, 16>& nonce);

// The Sec-WebSocket-Accept a server must answer for key: base64(SHA-1(key + GUID))
// (§4.2.2). Errors read "handshake accept value: <reason>".
Result<std::string> acceptValueFor(std::string_view key);

// The whole GET request with the fields in their fixed order, ending in an empty line.
std::string buildHandshakeRequest(std::string_view hostPort, std::string_view path,
                                  std::string_view userAgent, std::string_view key);

// A parsed answer header: the status code and the fields in arrival order.
struct HandshakeAnswer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> fields;
};

// Reads an HTTP/1.x response header from chunks of any size. Stops at the empty
// line that ends the header; whatever follows it is left unexamined. Folded
// field lines are unfolded; bare line feeds end lines as CR LF does.
class AnswerReader {
 public:
  // Consumes bytes of chunk up to the end of the header; once the header is
  // done or has failed, nothing more is read.
  void feed(std::string_view chunk);
  // The stream ended; an unfinished header becomes an error.
  void endOfStream();

  bool done() const { return state_ == State::Done; }
  bool failed() const { return state_ == State::Failed; }
  const HandshakeAnswer& answer() const { return answer_; }
  const Error& error() const { return error_; }

 private:
  enum class State : std::uint8_t { Reading, Done, Failed };
  void takeLine(std::string_view line);
  void fail(std::string_view text);

  State state_ = State::Reading;
  bool sawStatusLine_ = false;
  std::size_t headerBytes_ = 0;
  std::string line_;
  HandshakeAnswer answer_;
  Error error_;
};

// Checks a parsed answer against the key that was sent (§4.1): status 101, the
// Upgrade and Connection tokens, the first accept value, and no extension, since
// this client offers none. A subprotocol in the answer is ignored. Field names
// are matched without regard to case, and each field's value is read as a
// comma-separated token list: a token followed by anything but a comma or the
// end ends the scan of that value, and a later field of the same name is read
// on its own. When the accept value cannot be computed, that error is returned,
// not a refusal.
Status checkHandshakeAnswer(const HandshakeAnswer& answer, std::string_view key);

}  // namespace gameclient
