#include "handshake.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answer_cases.hpp"

namespace {

using namespace gameclient;

constexpr std::string_view kKey = "dGhlIHNhbXBsZSBub25jZQ==";
constexpr std::string_view kAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

TEST(HandshakeKey, RfcVectors) {
  // RFC 6455 §4.1 and §1.3: the sample nonce and its accept value.
  std::array<std::uint8_t, 16> nonce{};
  std::string_view sample = "the sample nonce";
  std::copy(sample.begin(), sample.end(), nonce.begin());
  EXPECT_EQ(encodeHandshakeKey(nonce).value(), kKey);
  EXPECT_EQ(acceptValueFor(kKey).value(), kAccept);
}

TEST(HandshakeRequest, ExactBytesAndFieldOrder) {
  EXPECT_EQ(buildHandshakeRequest("localhost:40000", "/ws", "game-client/1.0", kKey),
            "GET /ws HTTP/1.1\r\n"
            "Host: localhost:40000\r\n"
            "User-Agent: game-client/1.0\r\n"
            "Connection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\n"
            "Upgrade: websocket\r\n"
            "\r\n");
}

// How the checks read a Connection field's values as token lists: each case
// is the values of the Connection fields of an otherwise valid answer.
TEST(AnswerChecks, ConnectionTokenListScanRules) {
  struct Case {
    std::vector<std::string> values;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {{"Upgrade"}, true},
      {{"upgrade"}, true},
      {{"UPGRADE"}, true},
      {{"keep-alive, Upgrade"}, true},
      {{"Upgrade, keep-alive"}, true},    // the scan stops at the wanted token
      {{"Upgrade, keep-alive;x"}, true},  // so what follows it is not read
      {{"keep-alive,Upgrade"}, true},
      {{"\tkeep-alive\t,\tUpgrade\t"}, true},
      {{"close", "Upgrade"}, true},  // a later occurrence of the field counts
      {{"Upgrade;x"}, false},        // anything but a comma after the token
      {{"Upgrade ;x"}, false},
      {{"keep-alive;x, Upgrade"}, false},   // the rest of that value is ignored
      {{"keep-alive;x", "Upgrade"}, true},  // but the next occurrence is scanned
      {{", Upgrade"}, false},               // an empty first token ends the value
      {{""}, false},
      {{}, false},
      {{"Upgrades"}, false},
      {{"Upgrad"}, false},
      {{"\"Upgrade\""}, false},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& v : c.values) trace.append("[").append(v).append("]");
    SCOPED_TRACE(trace);
    HandshakeAnswer answer{.status = 101, .fields = {{"Upgrade", "websocket"}}};
    for (const std::string& v : c.values) answer.fields.emplace_back("Connection", v);
    answer.fields.emplace_back("Sec-WebSocket-Accept", kAccept);
    Status s = checkHandshakeAnswer(answer, kKey);
    EXPECT_EQ(s.ok(), c.accepted);
    if (!s.ok()) {
      EXPECT_EQ(s.error().text, kBadHandshake);
    }
  }
}

constexpr std::string_view kValidAnswer =
    "HTTP/1.1 101 Switching Protocols\r\n"
    "Upgrade: websocket\r\n"
    "Connection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
    "\r\n";

// Whatever follows the empty line is never read as header: here a frame and
// then lines that would be malformed, in the same chunks as the header and
// fed again once it is done, as a loop that does not stop at done() would.
TEST(AnswerReader, SameResultForEveryChunkSizeAndStopsAtEndOfHeader) {
  const std::string trailing = "\x81\x05hello\r\nNoColon\r\n: x\r\n\r\n";
  const std::string stream = std::string(kValidAnswer) + trailing;
  for (std::size_t chunk = 1; chunk <= stream.size(); ++chunk) {
    SCOPED_TRACE(chunk);
    AnswerReader r;
    for (std::size_t at = 0; at < stream.size(); at += chunk)
      r.feed(std::string_view(stream).substr(at, chunk));
    r.feed(trailing);
    r.endOfStream();
    ASSERT_TRUE(r.done()) << (r.failed() ? r.error().text : "unfinished");
    EXPECT_EQ(r.answer().status, 101);
    ASSERT_EQ(r.answer().fields.size(), 3u);
    EXPECT_EQ(r.answer().fields[2].first, "Sec-WebSocket-Accept");
    EXPECT_EQ(r.answer().fields[2].second, kAccept);
    EXPECT_TRUE(checkHandshakeAnswer(r.answer(), kKey).ok());
  }
}

TEST(AnswerReader, BareLineFeedsAndValuePaddingAreAccepted) {
  AnswerReader r;
  r.feed("HTTP/1.1 101\nUpgrade:websocket  \nConnection: \t Upgrade\n\n");
  ASSERT_TRUE(r.done());
  EXPECT_EQ(r.answer().status, 101);
  const std::vector<std::pair<std::string, std::string>> fields = {{"Upgrade", "websocket"},
                                                                   {"Connection", "Upgrade"}};
  EXPECT_EQ(r.answer().fields, fields);
}

TEST(AnswerReader, MalformedAnswersGiveTheirError) {
  struct Case {
    std::string input;
    std::string error;
  };
  const std::string status(kMalformedStatusLine);
  const std::string header(kMalformedHeaderLine);
  const std::vector<Case> cases = {
      {"\r\n\r\n", status},
      {"garbage\r\n\r\n", status},
      {"HTTP/1.1 101Switching\r\n\r\n", status},
      {"HTTP/1.1 101x\r\n\r\n", status},
      {"HTTP/1.1 1O1 x\r\n\r\n", status},
      {"HTTP/1.1  101 x\r\n\r\n", status},
      {"HTTP/11 101 x\r\n\r\n", status},
      {"ICY 101 x\r\n\r\n", status},
      {std::string("HTTP/1.1 101 Switching\0\r\n\r\n", 26), status},
      {"HTTP/1.1 101 x\r\nNoColon\r\n\r\n", header},
      {"HTTP/1.1 101 x\r\n: empty name\r\n\r\n", header},
      {"HTTP/1.1 101 x\r\nUpgrade : websocket\r\n\r\n", header},
      // A folded line before the first field continues nothing (RFC 9112 §2.2).
      {"HTTP/1.1 101 x\r\n folded: line\r\n\r\n", header},
      {"HTTP/1.1 101 x\r\n\tUpgrade: websocket\r\n\r\n", header},
      // Only HTTP/1.x answers an HTTP/1.1 request.
      {"HTTP/2.0 101 x\r\n\r\n", status},
      {"HTTP/0.9 101 x\r\n\r\n", status},
      {"HTTP/3.1 101 x\r\n\r\n", status},
      {"HTTP/1.x 101 x\r\n\r\n", status},
      {"http/1.1 101 x\r\n\r\n", status},
      // Controls other than tab, in a value, a continuation or the reason phrase.
      {std::string("HTTP/1.1 101 x\r\nX: a\0b\r\n\r\n", 27), header},
      {"HTTP/1.1 101 x\r\nX: a\rb\r\n\r\n", header},
      {"HTTP/1.1 101 x\r\nX: a\x7f\r\n\r\n", header},
      {"HTTP/1.1 101 x\r\nX: \x7f\r\n\r\n", header},
      {"HTTP/1.1 101 x\r\nX: a\x01b\r\n\r\n", header},
      {"HTTP/1.1 101 x\r\nX: a\x1b[0m\r\n\r\n", header},
      {"HTTP/1.1 101 x\r\nX: a\r\n b\x7f\r\n\r\n", header},
      {"HTTP/1.1 101 Switching\x7f\r\n\r\n", status},
      {"HTTP/1.1 101 Switch\x0bing\r\n\r\n", status},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    AnswerReader r;
    r.feed(c.input);
    r.endOfStream();
    ASSERT_TRUE(r.failed());
    EXPECT_EQ(r.error().text, c.error);
  }
}

// A field name is a token (RFC 9110 §5.1): every byte but the colon and the
// line feed, put inside a name, is either a tchar or makes the line malformed.
TEST(AnswerReader, FieldNamesAreTokens) {
  const std::string tchar =
      "!#$%&'*+-.^_`|~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    if (c == ':' || c == '\n') continue;
    SCOPED_TRACE(b);
    const std::string name = std::string("X") + c + "Y";
    AnswerReader r;
    r.feed("HTTP/1.1 101 x\r\n" + name + ": v\r\n\r\n");
    if (tchar.find(c) != std::string::npos) {
      ASSERT_TRUE(r.done()) << (r.failed() ? r.error().text : "unfinished");
      ASSERT_EQ(r.answer().fields.size(), 1u);
      EXPECT_EQ(r.answer().fields[0].first, name);
    } else {
      ASSERT_TRUE(r.failed());
      EXPECT_EQ(r.error().text, kMalformedHeaderLine);
    }
  }
}

TEST(AnswerReader, FoldedLinesContinueTheFieldBeforeThem) {
  struct Case {
    std::string input;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 101 x\r\nConnection: keep-alive,\r\n Upgrade\r\n\r\n",
       {{"Connection", "keep-alive, Upgrade"}}},
      {"HTTP/1.1 101 x\r\nX: a \r\n\t  b\t\r\n   c\r\nY: d\r\n\r\n", {{"X", "a b c"}, {"Y", "d"}}},
      {"HTTP/1.1 101 x\nX:\n  a\n\n", {{"X", "a"}}},  // empty value, bare LF
      {"HTTP/1.1 101 x\r\nX: a\r\n \r\nY: b\r\n\r\n", {{"X", "a"}, {"Y", "b"}}},  // blank fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    AnswerReader r;
    r.feed(c.input);
    ASSERT_TRUE(r.done()) << (r.failed() ? r.error().text : "unfinished");
    EXPECT_EQ(r.answer().fields, c.fields);
  }
  // The unfolded value is what the checks read.
  AnswerReader r;
  r.feed(
      "HTTP/1.1 101 x\r\nUpgrade:\r\n websocket\r\nConnection: close,\r\n\tUpgrade\r\n"
      "Sec-WebSocket-Accept:\r\n " +
      std::string(kAccept) + "\r\n\r\n");
  ASSERT_TRUE(r.done());
  EXPECT_TRUE(checkHandshakeAnswer(r.answer(), kKey).ok());
}

TEST(AnswerReader, StreamEndingBeforeTheEmptyLineIsAnError) {
  for (std::size_t cut = 0; cut < kValidAnswer.size(); ++cut) {
    SCOPED_TRACE(cut);
    AnswerReader r;
    r.feed(kValidAnswer.substr(0, cut));
    EXPECT_FALSE(r.done());
    r.endOfStream();
    ASSERT_TRUE(r.failed());
    EXPECT_EQ(r.error().text, kAnswerEndedEarly);
  }
}

TEST(AnswerReader, HeaderSizeLimit) {
  const std::string head = "HTTP/1.1 101 Switching Protocols\r\n";
  // One filler field sized so the whole header is exactly the limit.
  auto headerOf = [&](std::size_t total) {
    std::size_t fill = total - head.size() - std::string("X: \r\n\r\n").size();
    return head + "X: " + std::string(fill, 'a') + "\r\n\r\n";
  };
  {
    AnswerReader r;
    r.feed(headerOf(kMaxAnswerHeaderBytes));
    EXPECT_TRUE(r.done());
  }
  {
    AnswerReader r;
    r.feed(headerOf(kMaxAnswerHeaderBytes + 1));
    ASSERT_TRUE(r.failed());
    EXPECT_EQ(r.error().text, kHeaderTooLarge);
  }
  {
    // An endless single line fails with the piece that takes it past the
    // limit, fed in small pieces.
    AnswerReader r;
    r.feed(head);
    std::string piece(1000, 'z');
    std::size_t fed = head.size();
    while (!r.failed() && fed < 2 * kMaxAnswerHeaderBytes) {
      r.feed(piece);
      fed += piece.size();
    }
    ASSERT_TRUE(r.failed());
    EXPECT_EQ(r.error().text, kHeaderTooLarge);
    EXPECT_LT(fed - piece.size(), kMaxAnswerHeaderBytes);
    EXPECT_GT(fed, kMaxAnswerHeaderBytes);
  }
}

TEST(AnswerChecks, EachCheckAndTheExtensionRule) {
  for (const answercases::AnswerCase& c : answercases::answerChecks()) {
    SCOPED_TRACE(c.name());
    AnswerReader r;
    r.feed(c.text(kKey));
    ASSERT_TRUE(r.done());
    Status s = checkHandshakeAnswer(r.answer(), kKey);
    if (c.error().empty()) {
      EXPECT_TRUE(s.ok()) << s.error().text;
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().text, c.error());
    }
  }
}

}  // namespace
