// game-client: logs in to the game server on this machine over WebSocket and
// exits. Silent on success; any failure is one timestamped line on stderr and
// exit status 1.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "login.hpp"
#include "websocket.hpp"

namespace {

// The whole run (connect, handshake, send) must finish within this bound.
constexpr std::chrono::seconds kRunBound{30};

// Writes "YYYY/MM/DD HH:MM:SS <text>\n" (local time) to stderr and exits 1.
[[noreturn]] void fatal(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32] = "0000/00/00 00:00:00";
  if (localtime_r(&now, &local) != nullptr)
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::string line(stamp);
  line.push_back(' ');
  line.append(text);
  if (line.back() != '\n') line.push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  std::_Exit(1);
}

}  // namespace

int main() {
  const Endpoint endpoint{"localhost", "40000", "/ws"};
  const Dialer dialer{1024, 1024, "game-client/1.0"};
  const std::string username = "Quorb";
  const Deadline deadline = Deadline::after(kRunBound);

  Result<WebSocketConn> conn = connectWebSocket(endpoint, dialer, deadline);
  if (!conn.ok()) fatal(conn.error().text);

  GameClient client = newGameClient(conn.value(), username);
  if (Status s = client.login(); !s.ok()) fatal(s.error().text);
  return 0;
}
