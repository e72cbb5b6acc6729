// The real binary against a scripted server: what goes on the wire, what the
// user sees, and the exit status, for accepted and refused handshakes.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "frame_decoder.hpp"
#include "handshake.hpp"
#include "harness.hpp"

namespace {

using harness::Script;

// An answer with the given status line and fields, then the correct accept value.
using AnswerFn = std::function<std::string(const std::string&)>;

Script script(AnswerFn answer, std::string after = "",
              Script::Ending ending = Script::Ending::ReadToEnd) {
  Script s;
  s.answer = std::move(answer);
  s.after = std::move(after);
  s.ending = ending;
  return s;
}

AnswerFn answer(std::string statusLine, std::string fields) {
  return [=](const std::string& key) {
    return statusLine + "\r\n" + fields + "Sec-WebSocket-Accept: " + acceptValueFor(key) +
           "\r\n\r\n";
  };
}

const std::string kStdFields = "Upgrade: websocket\r\nConnection: Upgrade\r\n";

void expectValidRequest(const std::string& request) {
  static const std::regex re(
      "GET /ws HTTP/1\\.1\r\n"
      "Host: localhost:40000\r\n"
      "User-Agent: game-client/1\\.0\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Key: [A-Za-z0-9+/]{21}[AQgw]==\r\n"
      "Sec-WebSocket-Version: 13\r\n"
      "Upgrade: websocket\r\n"
      "\r\n");
  EXPECT_TRUE(std::regex_match(request, re)) << request;
}

// The client sent exactly one login frame and then ended the connection.
void expectOneLoginFrame(const harness::Record& rec) {
  EXPECT_TRUE(rec.sawEnd);
  auto frames = decodeFrames(rec.rest);
  ASSERT_TRUE(frames.has_value()) << "not whole frames: " << rec.rest.size() << " bytes";
  ASSERT_EQ(frames->size(), 1u) << "one frame and no close frame";
  const DecodedFrame& f = (*frames)[0];
  EXPECT_TRUE(f.fin);
  EXPECT_EQ(f.rsv, 0);
  EXPECT_EQ(f.opcode, 1);
  EXPECT_TRUE(f.masked);
  static const std::regex json("\\{\"clientID\":(0|[1-9][0-9]{0,18}),\"unsername\":\"Quorb\"\\}\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(f.payload, m, json)) << f.payload;
  EXPECT_EQ(f.lengthCode, 34 + m[1].length());
  EXPECT_LT(std::stoull(m[1].str()), 9223372036854775807ull);
}

struct Case {
  const char* name;
  Script script;
  std::string fatal;  // empty: the login must succeed
};

std::vector<Case> cases() {
  const std::string pad(200, 'p');
  std::string manyFields;
  for (int i = 0; i < 12; ++i) manyFields += "X-Filler-" + std::to_string(i) + ": " + pad + "\r\n";
  return {
      {"Success", script(answer("HTTP/1.1 101 Switching Protocols", kStdFields)), ""},
      {"KeepAliveAndMixedCase",
       script(answer("HTTP/1.1 101 Switching Protocols",
               "Upgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n")),
       ""},
      {"DataRightAfterHandshakeIsNotRead",
       script(answer("HTTP/1.1 101 Switching Protocols", kStdFields),
              std::string("\x81\x05hello\x89\x00", 9)),
       ""},
      {"AnswerLongerThanReadBuffer",
       script(answer("HTTP/1.1 101 Switching Protocols", manyFields + kStdFields)), ""},
      {"BodyLengthOnSuccessIsIgnored",
       script(answer("HTTP/1.1 101 Switching Protocols", kStdFields + "Content-Length: 100\r\n")), ""},
      {"Status200", script(answer("HTTP/1.1 200 OK", kStdFields), "hello"), "websocket: bad handshake"},
      // The body announced is never sent: the refusal must not wait for it.
      {"Status404WithoutItsBody",
       script(answer("HTTP/1.1 404 Not Found", "Content-Length: 1000\r\n")),
       "websocket: bad handshake"},
      {"AcceptOffByOneCharacter",
       script([](const std::string& key) {
         std::string accept = acceptValueFor(key);
         accept[5] = accept[5] == 'A' ? 'B' : 'A';
         return "HTTP/1.1 101 Switching Protocols\r\n" + kStdFields +
                "Sec-WebSocket-Accept: " + accept + "\r\n\r\n";
       }),
       "websocket: bad handshake"},
      {"UpgradeLacksWebsocket",
       script(answer("HTTP/1.1 101 Switching Protocols", "Upgrade: h2c\r\nConnection: Upgrade\r\n")),
       "websocket: bad handshake"},
      {"ConnectionUpgradeWithParameter",
       script(answer("HTTP/1.1 101 Switching Protocols", "Upgrade: websocket\r\nConnection: Upgrade;x\r\n")),
       "websocket: bad handshake"},
      {"CompressionNotOffered",
       script(answer("HTTP/1.1 101 Switching Protocols",
               kStdFields + "Sec-WebSocket-Extensions: permessage-deflate\r\n")),
       "websocket: invalid compression negotiation"},
      {"HeaderOver64KiB",
       script(answer("HTTP/1.1 101 Switching Protocols", "X-Big: " + std::string(70000, 'b') + "\r\n")),
       "read handshake answer: header too large"},
      {"MalformedStatusLine", script([](const std::string&) { return std::string("SSH-2.0-x\r\n\r\n"); }),
       "read handshake answer: malformed status line"},
      {"ClosedWithoutAnswer", script(nullptr, "", Script::Ending::CloseBeforeAnswer),
       "read handshake answer: unexpected end of stream"},
  };
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ClientRun : public testing::TestWithParam<Case> {};

TEST_P(ClientRun, OutcomeOnTheWireAndForTheUser) {
  const Case& c = GetParam();
  harness::ScriptedServer server(c.script);
  harness::RunResult run = harness::runClient();
  harness::Record rec = server.finish();

  ASSERT_TRUE(rec.accepted);
  ASSERT_TRUE(run.exited) << "signal " << run.signal << (run.killed ? " (killed at limit)" : "");
  EXPECT_EQ(run.out, "");
  expectValidRequest(rec.request);
  if (c.fatal.empty()) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    expectOneLoginFrame(rec);
  } else {
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(harness::isOneFatalLine(run.err)) << run.err;
    EXPECT_EQ(harness::fatalText(run.err), c.fatal);
    EXPECT_EQ(rec.rest, "") << "nothing may follow a refused handshake";
    if (c.script.ending == Script::Ending::ReadToEnd) {
      EXPECT_TRUE(rec.sawEnd);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Handshake, ClientRun, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

TEST(ClientRunNoServer, OneLineEndingInTheRefusal) {
  harness::RunResult run = harness::runClient();
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(harness::isOneFatalLine(run.err)) << run.err;
  EXPECT_EQ(harness::fatalText(run.err), "connect localhost:40000: Connection refused");
}

}  // namespace
