// The system calls under Socket and dialTCP, declared once with the same names
// on every platform and defined once per platform (socket_posix.cpp,
// socket_windows.cpp). The loops over them are written once, in
// socket_common.cpp and connect_attempts.hpp. Each is a system call or two (or
// none where a platform needs none); a failed one leaves its code for lastError().
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"
#include "socket.hpp"

struct addrinfo;  // the resolver's answer: <netdb.h> on POSIX, <ws2tcpip.h> on Windows

namespace gameclient::sys {

// What a wait is for: bytes to read, room to write, or a connect's outcome.
enum class Wait : std::uint8_t { Read, Write, Connect };

// A socket handed to waitReady, and whether the wait found it ready.
struct Waiting {
  NativeSocket socket = kNoSocket;
  bool ready = false;
};

// The most sockets one wait takes.
inline constexpr std::size_t kMaxWaiting = 16;

// The error code of the calling thread's last failed call (errno, WSAGetLastError).
int lastError();
// err means: try again once the socket is ready.
bool wouldBlock(int err);
// err means: a signal cut the call short; try it again.
bool interrupted(int err);
// err means: a non-blocking connect goes on in the background (just started,
// or asked again while it does).
bool inProgress(int err);
// The system's text for err.
std::string errorText(int err);

// A new non-blocking TCP socket for ai, not inherited by child processes; kNoSocket on failure.
NativeSocket openSocket(const addrinfo& ai);
// Starts connecting s to ai, or asks again after an interrupted call: 0 when
// it is connected (at once, or by the connect asked about), else -1.
int startConnect(NativeSocket s, const addrinfo& ai);
// The outcome of a connect that went on in the background: 0, or its error code.
int connectOutcome(NativeSocket s);
void closeSocket(NativeSocket s);

// Sends a first part of data, never raising a signal: the bytes taken, or -1.
std::ptrdiff_t sendSome(NativeSocket s, std::string_view data);
// Receives up to buf.size() bytes: the bytes read, 0 at the end of the stream, or -1.
std::ptrdiff_t receiveSome(NativeSocket s, std::span<char> buf);
// Waits up to timeoutMs for sockets (at most kMaxWaiting) and marks each
// ready or not: how many are ready, 0 when the time ran out, or -1.
int waitReady(std::span<Waiting> sockets, Wait what, int timeoutMs);
// Ends the sending side where the system would drop bytes still queued when
// the process ends: 0, or -1. A call only where the system needs it.
int endSending(NativeSocket s);

// The TCP addresses of host and port, as getaddrinfo lists them; the lookup
// cannot be cut short, so it takes no deadline. Errors read "<what>: <reason>".
Result<addrinfo*> lookUpTCP(const std::string& host, const std::string& port,
                            std::string_view what);

// "<what>: <the system's text for err>".
Error systemError(std::string_view what, int err);

}  // namespace gameclient::sys
