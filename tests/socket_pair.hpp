// Connected sockets for the tests, and the few calls a test makes on the far
// end as a server would: one file per platform (socket_pair_posix.cpp,
// socket_pair_windows.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "frame.hpp"
#include "socket.hpp"
#include "websocket.hpp"

namespace testnet {

// Two ends, each owned by a Socket, with their numbers for the calls below.
struct SocketPair {
  gameclient::Socket client, server;
  gameclient::NativeSocket clientEnd, serverEnd;
};

// Two connected, non-blocking stream sockets: a Unix socket pair on POSIX; on
// Windows, which has none, a TCP connection over 127.0.0.1 on a port the
// system picks.
SocketPair socketPair();

// Makes s's send and receive buffers about bytes each.
void shrinkBuffers(gameclient::NativeSocket s, int bytes);

// Waits up to timeout for s to have something to read (bytes, the end, an error).
bool waitReadable(gameclient::NativeSocket s, std::chrono::milliseconds timeout);

// Reads what has arrived: the bytes read, 0 at the end of the stream, -1 when
// nothing is there (or on an error).
std::ptrdiff_t receiveNow(gameclient::NativeSocket s, std::span<char> buf);

// Closes s (whose number is end) so that the next send on its peer fails, and
// returns once it will: on Windows with a reset, which TCP needs for that,
// seen by the peer.
void closeAbruptly(std::optional<gameclient::Socket>& s, gameclient::NativeSocket end,
                   gameclient::NativeSocket peer);

// The error text of a send to a peer closed by closeAbruptly.
std::string closedPeerSendError();

}  // namespace testnet

// An open WebSocketConn whose far end the test reads as the server would.
struct ConnPair {
  ConnPair() : ConnPair(testnet::socketPair()) {}
  // Closes the server's end so that the client's next send fails.
  void closePeer() { testnet::closeAbruptly(peer, peerEnd, clientEnd); }
  // Everything the client has sent so far.
  std::string received() {
    std::string all;
    char buf[4096];
    for (;;) {
      const std::ptrdiff_t n = testnet::receiveNow(peerEnd, buf);
      if (n <= 0) return all;
      all.append(buf, static_cast<std::size_t>(n));
    }
  }
  gameclient::NativeSocket clientEnd;  // owned by conn
  gameclient::NativeSocket peerEnd;    // owned by peer
  std::optional<gameclient::WebSocketConn> conn;
  std::optional<gameclient::Socket> peer;

 private:
  explicit ConnPair(testnet::SocketPair pair) : clientEnd(pair.clientEnd), peerEnd(pair.serverEnd) {
    conn.emplace(std::move(pair.client), gameclient::kBufferSize,
                 gameclient::Deadline::after(std::chrono::seconds(5)));
    peer.emplace(std::move(pair.server));
  }
};
