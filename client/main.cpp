// game-client: logs in to the game server on this machine over WebSocket and
// exits. Silent on success; any failure is one timestamped line on stderr and
// exit status 1.
#include <chrono>
#include <new>
#include <string>

#include "fatal.hpp"
#include "login.hpp"
#include "process.hpp"
#include "websocket.hpp"

using namespace gameclient;

namespace {

// The whole run (name lookup, connect, handshake, send) must finish within
// this bound; the lookup, which cannot be cut short, is checked when it returns.
constexpr std::chrono::seconds kRunBound{30};

// Room for the open connection, which is built here once and never destroyed:
// it lasts until the process ends, the system releases the socket, and no close
// frame is sent.
alignas(WebSocketConn) unsigned char connectionStorage[sizeof(WebSocketConn)];

}  // namespace

int main() {
  prepareStandardStreams();
  if (Status s = seedClientIDs(); !s.ok()) fatal(s.error().text);
  const Endpoint endpoint{"localhost", "40000", "/ws"};
  const Dialer dialer{kBufferSize, kBufferSize, "game-client/" GAME_CLIENT_VERSION};
  const std::string username = "Quorb";
  const Deadline deadline = Deadline::after(kRunBound);

  Result<WebSocketConn> dialed = connectWebSocket(endpoint, dialer, deadline);
  if (!dialed.ok()) fatal(dialed.error().text);
  WebSocketConn& conn = *new (connectionStorage) WebSocketConn(std::move(dialed.value()));

  GameClient client = newGameClient(conn, username);
  if (Status s = client.login(); !s.ok()) fatal(s.error().text);
  // The login was the connection's last message.
  if (Status s = conn.finishSending(); !s.ok()) fatal("login: " + s.error().text);
  return 0;
}
