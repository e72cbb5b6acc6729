#include "handshake.hpp"

#include <algorithm>

#include "digest.hpp"

namespace gameclient {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// tchar of the HTTP token grammar (RFC 9110 §5.6.2).
bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalFoldASCII(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerASCII(x) == lowerASCII(y);
         });
}

std::string_view skipBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trimBlanks(std::string_view s) {
  s = skipBlanks(s);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Splits the leading run of token characters off s.
std::string_view takeToken(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && isTokenChar(s[n])) ++n;
  std::string_view token = s.substr(0, n);
  s.remove_prefix(n);
  return token;
}

// A field value or reason phrase may hold any byte but the controls other than tab.
bool isFieldValue(std::string_view v) {
  return std::ranges::none_of(v, [](char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7f;
  });
}

// "HTTP/1." DIGIT SP 3DIGIT [SP reason]; returns the code or -1. Only HTTP/1.x
// can answer an HTTP/1.1 upgrade request (RFC 9112 §2.3).
int parseStatusLine(std::string_view line) {
  constexpr std::string_view kProto = "HTTP/1.";
  if (line.size() < 12 || !line.starts_with(kProto)) return -1;
  if (!isDigit(line[7]) || line[8] != ' ') return -1;
  if (!isDigit(line[9]) || !isDigit(line[10]) || !isDigit(line[11])) return -1;
  if (line.size() > 12 && (line[12] != ' ' || !isFieldValue(line.substr(13)))) return -1;
  return (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
}

// Calls take(element) for each element of a comma-separated list (RFC 9110
// §5.6.1), trimmed of blanks, until take returns false. A comma inside a quoted
// string (§5.6.4), where a backslash escapes the next byte, does not split.
template <class Take>
void scanList(std::string_view list, Take take) {
  for (;;) {
    std::size_t end = 0;
    for (bool quoted = false; end < list.size() && (quoted || list[end] != ','); ++end) {
      if (list[end] == '"') quoted = !quoted;
      if (quoted && list[end] == '\\') ++end;
    }
    if (!take(trimBlanks(list.substr(0, end))) || end >= list.size()) return;
    list.remove_prefix(end + 1);
  }
}

// Room for the fields of a usual answer, made once instead of field by field.
constexpr std::size_t kUsualAnswerFields = 8;

bool isToken(std::string_view s) { return !s.empty() && std::ranges::all_of(s, isTokenChar); }

}  // namespace

Result<std::string> encodeHandshakeKey(const std::array<std::uint8_t, 16>& nonce) {
  Result<std::string> key = base64(nonce);
  if (!key.ok()) return Error{"handshake key: " + key.error().text};
  return key;
}

Result<std::string> acceptValueFor(std::string_view key) {
  Result<SHA1Digest> digest = sha1(key, kWebSocketGUID);
  if (!digest.ok()) return Error{"handshake accept value: " + digest.error().text};
  Result<std::string> accept = base64(digest.value());
  if (!accept.ok()) return Error{"handshake accept value: " + accept.error().text};
  return accept;
}

std::string buildHandshakeRequest(std::string_view hostPort, std::string_view path,
                                  std::string_view userAgent, std::string_view key) {
  std::string r;
  r.reserve(160 + hostPort.size() + path.size() + userAgent.size() + key.size());
  r.append("GET ").append(path).append(" HTTP/1.1\r\n");
  r.append("Host: ").append(hostPort).append("\r\n");
  r.append("User-Agent: ").append(userAgent).append("\r\n");
  r.append("Connection: Upgrade\r\n");
  r.append("Sec-WebSocket-Key: ").append(key).append("\r\n");
  r.append("Sec-WebSocket-Version: 13\r\n");
  r.append("Upgrade: websocket\r\n");
  r.append("\r\n");
  return r;
}

void AnswerReader::feed(std::string_view chunk) {
  std::size_t used = 0;
  while (used < chunk.size() && state_ == State::Reading) {
    std::string_view rest = chunk.substr(used);
    std::size_t nl = rest.find('\n');
    std::size_t take = nl == std::string_view::npos ? rest.size() : nl + 1;
    if (headerBytes_ + take > kMaxAnswerHeaderBytes) {
      fail(kHeaderTooLarge);
      break;
    }
    headerBytes_ += take;
    used += take;
    if (nl == std::string_view::npos) {
      line_.append(rest);
      break;
    }
    std::string_view line = rest.substr(0, nl);
    if (!line_.empty()) {
      line_.append(line);
      line = line_;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    takeLine(line);
    line_.clear();
  }
}

void AnswerReader::endOfStream() {
  if (state_ == State::Reading) fail(kAnswerEndedEarly);
}

void AnswerReader::fail(std::string_view text) {
  state_ = State::Failed;
  error_.text = text;
}

void AnswerReader::takeLine(std::string_view line) {
  if (!sawStatusLine_) {
    answer_.status = parseStatusLine(line);
    if (answer_.status < 0) return fail(kMalformedStatusLine);
    sawStatusLine_ = true;
    answer_.fields.reserve(kUsualAnswerFields);
    return;
  }
  if (line.empty()) {
    state_ = State::Done;
    return;
  }
  if (isBlank(line.front())) {
    // obs-fold: the line continues the field before it, and the fold reads as
    // one blank (RFC 9112 §5.2). Before the first field it is refused (§2.2).
    if (answer_.fields.empty()) return fail(kMalformedHeaderLine);
    std::string_view more = trimBlanks(line);
    if (!isFieldValue(more)) return fail(kMalformedHeaderLine);
    std::string& value = answer_.fields.back().second;
    if (!value.empty() && !more.empty()) value.push_back(' ');
    value.append(more);
    return;
  }
  std::size_t colon = line.find(':');
  std::string_view name = line.substr(0, colon);
  if (colon == std::string_view::npos || name.empty() || !std::ranges::all_of(name, isTokenChar))
    return fail(kMalformedHeaderLine);
  std::string_view value = trimBlanks(line.substr(colon + 1));
  if (!isFieldValue(value)) return fail(kMalformedHeaderLine);
  answer_.fields.emplace_back(std::string(name), std::string(value));
}

namespace {

// True when the value, read as a token list, holds word (ASCII case-insensitive).
bool valueHoldsToken(std::string_view v, std::string_view word) {
  bool found = false;
  scanList(v, [&](std::string_view element) {
    if (!isToken(element)) return false;  // the rest of this value is not read
    found = equalFoldASCII(element, word);
    return !found;
  });
  return found;
}

// Calls fn on each value of the field called name (case-insensitive), in
// order, until it returns true; returns whether one did.
template <class Fn>
bool anyValue(const HandshakeAnswer& answer, std::string_view name, Fn fn) {
  return std::ranges::any_of(answer.fields, [&](const auto& field) {
    return equalFoldASCII(field.first, name) && fn(std::string_view(field.second));
  });
}

}  // namespace

Status checkHandshakeAnswer(const HandshakeAnswer& answer, std::string_view key) {
  auto bad = [] { return Error{std::string(kBadHandshake)}; };
  auto holds = [](std::string_view word) {
    return [word](std::string_view v) { return valueHoldsToken(v, word); };
  };
  if (answer.status != 101) return bad();
  if (!anyValue(answer, "Upgrade", holds("websocket"))) return bad();
  if (!anyValue(answer, "Connection", holds("upgrade"))) return bad();
  std::string_view accept;
  if (!anyValue(answer, "Sec-WebSocket-Accept", [&](std::string_view v) {
        accept = v;
        return true;
      }))
    return bad();
  Result<std::string> want = acceptValueFor(key);
  if (!want.ok()) return want.error();
  if (accept != want.value()) return bad();

  // RFC 6455 §4.1 step 5: an extension the client did not offer fails the
  // handshake. Each element is a name, then parameters whose values may be
  // quoted strings (§9.1).
  bool namesExtension = false;
  bool namesDeflate = false;
  anyValue(answer, "Sec-WebSocket-Extensions", [&](std::string_view v) {
    scanList(v, [&](std::string_view element) {
      namesExtension = namesExtension || !element.empty();
      namesDeflate = namesDeflate || equalFoldASCII(takeToken(element), "permessage-deflate");
      return true;
    });
    return false;
  });
  if (namesDeflate) return Error{std::string(kBadCompression)};
  if (namesExtension) return bad();
  return {};
}

}  // namespace gameclient
