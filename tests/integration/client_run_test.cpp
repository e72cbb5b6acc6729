// The real binary against a scripted server: what goes on the wire, what the
// user sees, and the exit status, for accepted and refused handshakes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handshake.hpp"
#include "harness.hpp"
#include "run_case.hpp"

namespace {

using namespace harness;

std::vector<RunCase> cases() {
  const std::string bad = "websocket: bad handshake";
  const std::string ok101 = "HTTP/1.1 101 Switching Protocols";
  std::string manyFields;
  for (int i = 0; i < 12; ++i)
    manyFields += "X-Filler-" + std::to_string(i) + ": " + std::string(200, 'p') + "\r\n";
  return {
      {"Success", script(answer(ok101, kStdFields))},
      {"KeepAliveAndMixedCase",
       script(answer(ok101, "Upgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n"))},
      {"DataRightAfterHandshakeIsNotRead",
       script(answer(ok101, kStdFields), std::string("\x81\x05hello\x89\x00", 9))},
      {"AnswerLongerThanReadBuffer", script(answer(ok101, manyFields + kStdFields))},
      {"BodyLengthOnSuccessIsIgnored",
       script(answer(ok101, kStdFields + "Content-Length: 100\r\n"))},
      {"Status200", script(answer("HTTP/1.1 200 OK", kStdFields), "hello"), Outcome::Refused, bad},
      // The body announced is never sent: the refusal must not wait for it.
      {"Status404WithoutItsBody", script(answer("HTTP/1.1 404 Not Found", "Content-Length: 1000\r\n")),
       Outcome::Refused, bad},
      {"AcceptOffByOneCharacter",
       script([ok101](const std::string& key) {
         std::string accept = acceptValueFor(key);
         accept[5] = accept[5] == 'A' ? 'B' : 'A';
         return ok101 + "\r\n" + kStdFields + "Sec-WebSocket-Accept: " + accept + "\r\n\r\n";
       }),
       Outcome::Refused, bad},
      {"UpgradeLacksWebsocket", script(answer(ok101, "Upgrade: h2c\r\nConnection: Upgrade\r\n")),
       Outcome::Refused, bad},
      {"ConnectionLacksUpgrade", script(answer(ok101, "Upgrade: websocket\r\nConnection: close\r\n")),
       Outcome::Refused, bad},
      {"ConnectionUpgradeWithParameter",
       script(answer(ok101, "Upgrade: websocket\r\nConnection: Upgrade;x\r\n")), Outcome::Refused,
       bad},
      {"CompressionNotOffered",
       script(answer(ok101, kStdFields + "Sec-WebSocket-Extensions: permessage-deflate\r\n")),
       Outcome::Refused, "websocket: invalid compression negotiation"},
      {"HeaderOver64KiB", script(answer(ok101, "X-Big: " + std::string(70000, 'b') + "\r\n")),
       Outcome::Refused, "read handshake answer: header too large"},
      {"MalformedStatusLine",
       script([](const std::string&) { return std::string("SSH-2.0-x\r\n\r\n"); }),
       Outcome::Refused, "read handshake answer: malformed status line"},
  };
}

class ClientRun : public testing::TestWithParam<RunCase> {};

TEST_P(ClientRun, OutcomeOnTheWireAndForTheUser) { runAndCheck(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Handshake, ClientRun, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<RunCase>& i) { return i.param.name; });

TEST(ClientRunNoServer, OneLineEndingInTheRefusal) {
  RunResult run = runClient();
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(isOneFatalLine(run.err)) << run.err;
  EXPECT_EQ(fatalText(run.err), "connect localhost:40000: Connection refused");
}

}  // namespace
