#include "login.hpp"

#include <charconv>
#include <cstdint>

#include "hex.hpp"
#include "random.hpp"

namespace gameclient {

namespace {

void appendEscape(std::string& out, unsigned code) {
  out.append("\\u");
  appendHex(out, code, 4);
}

bool isContinuation(unsigned char c) { return (c & 0xc0) == 0x80; }

// Length of the valid UTF-8 sequence at the start of s, or 0 if there is none
// (truncated, overlong, surrogate, or above U+10FFFF).
std::size_t validSequenceLength(std::string_view s) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = at(0);
  if (c < 0x80) return 1;
  std::size_t len;
  // The allowed range of the second byte.
  unsigned char lo = 0x80;
  unsigned char hi = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3;
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  if (s.size() < len || at(1) < lo || at(1) > hi) return 0;
  for (std::size_t i = 2; i < len; ++i)
    if (!isContinuation(at(i))) return 0;
  return len;
}

}  // namespace

void appendJSONString(std::string& out, std::string_view s) {
  out.push_back('"');
  while (!s.empty()) {
    auto c = static_cast<unsigned char>(s.front());
    std::size_t len = 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '<':
      case '>':
      case '&': appendEscape(out, c); break;
      default:
        if (c < 0x20) {
          appendEscape(out, c);
        } else if (c < 0x80) {
          out.push_back(static_cast<char>(c));
        } else {
          len = validSequenceLength(s);
          if (len == 0) {
            len = 1;
            appendEscape(out, 0xfffd);
          } else if (s.starts_with("\xe2\x80\xa8") || s.starts_with("\xe2\x80\xa9")) {
            appendEscape(out, s[2] == '\xa8' ? 0x2028 : 0x2029);
          } else {
            out.append(s.substr(0, len));
          }
        }
    }
    s.remove_prefix(len);
  }
  out.push_back('"');
}

std::string loginJSON(const Login& login) {
  std::string out;
  out.reserve(48 + login.Username.size());
  out.append("{\"clientID\":");
  char digits[20];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, login.ClientID).ptr);
  out.append(",\"unsername\":");
  appendJSONString(out, login.Username);
  out.append("}\n");
  return out;
}

namespace {

// The process's one generator of client ids: SplitMix64, a bijective mix of a
// counter, so each output of a uniformly drawn seed is uniform over 64 bits.
std::uint64_t idState = 0;

std::uint64_t nextID() {
  std::uint64_t z = idState += 0x9e3779b97f4a7c15;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

}  // namespace

// The seed comes from the source that draws the handshake key and the masks,
// with its fallback (getrandom, then /dev/urandom), and a failure ends the run
// as theirs does: the generator has no seed of its own to fall back on. A seed
// from the clock would be guessable and shared by clients started in the same
// tick, and logging in under it would hide that the system's source is gone.
Status seedClientIDs() {
  std::uint64_t seed = 0;
  Status s = fillRandom({reinterpret_cast<std::uint8_t*>(&seed), sizeof seed});
  if (s.ok()) idState = seed;
  return s;
}

GameClient newGameClient(WebSocketConn& conn, std::string username) {
  return GameClient{conn, drawClientID(nextID), std::move(username)};
}

Status GameClient::login() {
  const Login message{clientID, username};
  Status s = conn.writeText(loginJSON(message));
  if (!s.ok()) return Error{"login: " + s.error().text};
  return {};
}

}  // namespace gameclient
