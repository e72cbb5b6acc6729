// libFuzzer target over the handshake answer reader and its checks.
//
// Input: two bytes that seed the chunk sizes, then the byte stream a server
// sends. The stream is fed in those chunks, then the stream ends. Beyond "no
// crash" it checks that chunking never changes the outcome, that every failure
// carries a known text, that nothing past the empty line is read, and that an
// accepted answer really has status 101, both tokens and the right accept
// value (by an independent, simpler reading).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "handshake.hpp"

namespace {

using namespace gameclient;

constexpr std::string_view kKey = "dGhlIHNhbXBsZSBub25jZQ==";
constexpr std::string_view kAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

struct Outcome {
  bool done = false;
  bool failed = false;
  std::string error;
  HandshakeAnswer answer;
  bool operator==(const Outcome& o) const {
    return done == o.done && failed == o.failed && error == o.error &&
           answer.status == o.answer.status && answer.fields == o.answer.fields;
  }
};

// The header's length read straight from the stream: up to the first empty
// line, ended by LF or CR LF; npos when there is none.
std::size_t headerEnd(std::string_view stream) {
  for (std::size_t i = 1; i < stream.size(); ++i) {
    if (stream[i] != '\n') continue;
    if (stream[i - 1] == '\n' || (i >= 2 && stream[i - 1] == '\r' && stream[i - 2] == '\n'))
      return i + 1;
  }
  return std::string_view::npos;
}

Outcome read(std::string_view stream, std::uint16_t chunkSeed) {
  AnswerReader r;
  Outcome o;
  std::uint32_t state = chunkSeed | 1u;
  std::size_t at = 0;
  // Fed to the end, as a reader that stops at done() would not be: what
  // follows the header must change nothing.
  while (at < stream.size()) {
    state = state * 1103515245u + 12345u;
    std::size_t chunk = chunkSeed == 0 ? stream.size() : 1 + (state >> 16) % 1024;
    std::string_view piece = stream.substr(at, chunk);
    r.feed(piece);
    at += piece.size();
  }
  if (!r.done() && !r.failed()) r.endOfStream();
  require(r.done() != r.failed(), "exactly one of done and failed after the stream ends");
  o.done = r.done();
  o.failed = r.failed();
  if (o.failed) o.error = r.error().text;
  if (o.done) o.answer = r.answer();
  return o;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The necessary conditions for acceptance, read straight from the raw header.
bool rawHeaderLooksAcceptable(std::string_view header) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t nl = header.find('\n', start);
    if (nl == std::string_view::npos) nl = header.size();
    std::string line(header.substr(start, nl - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line starting with a blank continues the one before it (obs-fold).
    if (lines.size() > 1 && !line.empty() && (line[0] == ' ' || line[0] == '\t'))
      lines.back() += " " + line;
    else
      lines.push_back(line);
    start = nl + 1;
  }
  if (lines.empty() || lines[0].size() < 12 || lines[0].rfind("HTTP/1.", 0) != 0 ||
      lines[0].compare(9, 3, "101") != 0)
    return false;
  bool upgrade = false, connection = false, acceptSeen = false, acceptOk = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::size_t colon = lines[i].find(':');
    if (colon == std::string::npos) continue;
    std::string name = lower(lines[i].substr(0, colon));
    std::string value = lines[i].substr(colon + 1);
    if (name == "upgrade" && lower(value).find("websocket") != std::string::npos) upgrade = true;
    if (name == "connection" && lower(value).find("upgrade") != std::string::npos)
      connection = true;
    if (name == "sec-websocket-accept" && !acceptSeen) {
      acceptSeen = true;
      acceptOk = value.find(kAccept) != std::string::npos;
    }
  }
  return upgrade && connection && acceptOk;
}

bool knownReadError(const std::string& e) {
  for (std::string_view known :
       {kAnswerEndedEarly, kMalformedStatusLine, kMalformedHeaderLine, kHeaderTooLarge})
    if (e == known) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto seed = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
  const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);

  const Outcome chunked = read(stream, seed);
  const Outcome whole = read(stream, 0);
  require(chunked == whole, "the outcome depends on how the stream is chunked");

  if (whole.failed) {
    require(knownReadError(whole.error), "a failure without a known error text");
    return 0;
  }
  const std::size_t end = headerEnd(stream);
  require(end != std::string_view::npos, "done before the empty line");
  require(end <= kMaxAnswerHeaderBytes, "accepted a header over the limit");
  const std::string_view header = stream.substr(0, end);
  // Read on its own, the header alone gives the same answer.
  require(read(header, 0) == whole, "what follows the header changed the answer");

  Status s = checkHandshakeAnswer(whole.answer, kKey);
  if (s.ok()) {
    require(whole.answer.status == 101, "accepted a status other than 101");
    require(rawHeaderLooksAcceptable(header), "accepted without both tokens and the accept value");
  } else {
    require(s.error().text == kBadHandshake || s.error().text == kBadCompression,
            "a refusal without its text");
  }
  return 0;
}
