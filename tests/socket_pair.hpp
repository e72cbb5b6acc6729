// An open WebSocketConn whose far end the test reads as the server would: a
// connected socket pair, both ends non-blocking.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "frame.hpp"
#include "websocket.hpp"

struct ConnPair {
  ConnPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) std::abort();
    conn.emplace(gameclient::Socket(fds[0]), gameclient::kBufferSize,
                 gameclient::Deadline::after(std::chrono::seconds(5)));
    peer = gameclient::Socket(fds[1]);
  }
  // Everything the client has sent so far.
  std::string received() {
    std::string all;
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(peer.fd(), buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) return all;
      all.append(buf, static_cast<std::size_t>(n));
    }
  }
  std::optional<gameclient::WebSocketConn> conn;
  gameclient::Socket peer;
};
