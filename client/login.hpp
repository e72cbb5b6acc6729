// The game client and its one message: the login, sent as compact JSON text.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "error.hpp"
#include "websocket.hpp"

namespace gameclient {

// What goes on the wire. The JSON keys are "clientID" and "unsername": servers
// read exactly those.
struct Login {
  std::int64_t ClientID;
  std::string Username;
};

// The client: the connection lent by main, and the identity it logs in with.
struct GameClient {
  WebSocketConn& conn;
  std::int64_t clientID;
  std::string username;

  // Sends the login as one text message; errors read "login: <reason>".
  Status login();
};

// Seeds the process's generator of client ids from the system's random source;
// called once as the process starts. Errors read "read random source: <reason>".
Status seedClientIDs();

// Makes the client and draws its identifier from the process's generator.
GameClient newGameClient(WebSocketConn& conn, std::string username);

// The login text: {"clientID":<id>,"unsername":<name>} and a line feed.
std::string loginJSON(const Login& login);

// Appends s as a JSON string, escaping quotes, backslashes, controls, <, >, &,
// U+2028 and U+2029, and turning each byte that starts no valid UTF-8 sequence
// into U+FFFD.
void appendJSONString(std::string& out, std::string_view s);

// Draws an identifier uniform over [0, 2^63 - 1) from a 64-bit generator: the
// top 63 bits of one output, drawn again when all of them are set.
template <class Generator>
std::int64_t drawClientID(Generator& gen) {
  constexpr std::uint64_t kAllSet = std::numeric_limits<std::int64_t>::max();
  for (;;) {
    std::uint64_t v = static_cast<std::uint64_t>(gen()) >> 1;
    if (v != kAllSet) return static_cast<std::int64_t>(v);
  }
}

}  // namespace gameclient
