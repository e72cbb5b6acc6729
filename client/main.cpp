// game-client: logs in to the game server on this machine over WebSocket and
// exits. Silent on success; any failure is one timestamped line on stderr and
// exit status 1.
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "login.hpp"
#include "process.hpp"
#include "websocket.hpp"

using namespace gameclient;

namespace {

// The whole run (connect, handshake, send) must finish within this bound.
constexpr std::chrono::seconds kRunBound{30};

// Room for the open connection, which is built here once and never destroyed:
// it lasts until the process ends, the system releases the socket, and no close
// frame is sent.
alignas(WebSocketConn) unsigned char connectionStorage[sizeof(WebSocketConn)];

// Appends value as exactly width decimal digits, zero-padded. (strftime would
// pull the locale machinery into the binary for six fields.)
void appendDigits(std::string& out, int value, int width) {
  char digits[4];
  for (int i = width - 1; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
  out.append(digits, static_cast<std::size_t>(width));
}

// Writes "YYYY/MM/DD HH:MM:SS <text>\n" (local time) to stderr and exits 1.
[[noreturn]] void fatal(std::string_view text) {
  const LocalTime t = localTimeNow();
  struct Field {
    int value;
    int width;
    char after;
  };
  const Field stamp[] = {{t.year, 4, '/'}, {t.month, 2, '/'},  {t.day, 2, ' '},
                         {t.hour, 2, ':'}, {t.minute, 2, ':'}, {t.second, 2, ' '}};
  std::string line;
  line.reserve(21 + text.size());
  for (const Field& f : stamp) {
    appendDigits(line, f.value, f.width);
    line.push_back(f.after);
  }
  line.append(text);
  if (line.back() != '\n') line.push_back('\n');
  writeStandardError(line);
  std::_Exit(1);
}

}  // namespace

int main() {
  prepareStandardStreams();
  const Endpoint endpoint{"localhost", "40000", "/ws"};
  const Dialer dialer{kBufferSize, kBufferSize, "game-client/1.0"};
  const std::string username = "Quorb";
  const Deadline deadline = Deadline::after(kRunBound);

  Result<WebSocketConn> dialed = connectWebSocket(endpoint, dialer, deadline);
  if (!dialed.ok()) fatal(dialed.error().text);
  WebSocketConn& conn = *new (connectionStorage) WebSocketConn(std::move(dialed.value()));

  GameClient client = newGameClient(conn, username);
  if (Status s = client.login(); !s.ok()) fatal(s.error().text);
  return 0;
}
