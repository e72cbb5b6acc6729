// The address the integration tests' servers listen on and the client
// connects to: port 40000 of a loopback address.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

namespace harness {

inline constexpr std::uint16_t kPort = 40000;

// A socket address ready for bind or connect.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// Port kPort of 127.0.0.1 (AF_INET) or ::1 (AF_INET6).
inline SocketAddress loopbackAddress(int family) {
  SocketAddress a;
  if (family == AF_INET6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(a.storage);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(kPort);
    in6.sin6_addr = in6addr_loopback;
    a.length = sizeof in6;
  } else {
    auto& in = reinterpret_cast<sockaddr_in&>(a.storage);
    in.sin_family = AF_INET;
    in.sin_port = htons(kPort);
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.length = sizeof in;
  }
  return a;
}

}  // namespace harness
