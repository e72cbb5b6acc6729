#include "run_case.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string_view>

#include "frame_decoder.hpp"
#include "handshake.hpp"

namespace harness {

using gameclient::acceptValueFor;

namespace {

// The project's version with its dots escaped for a regular expression.
std::string versionPattern() {
  std::string out;
  for (char c : std::string_view(GAME_CLIENT_VERSION)) {
    if (c == '.') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

void expectValidRequest(const std::string& request) {
  static const std::regex re(
      "GET /ws HTTP/1\\.1\r\n"
      "Host: localhost:40000\r\n"
      "User-Agent: game-client/" +
      versionPattern() +
      "\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Key: [A-Za-z0-9+/]{21}[AQgw]==\r\n"
      "Sec-WebSocket-Version: 13\r\n"
      "Upgrade: websocket\r\n"
      "\r\n");
  EXPECT_TRUE(std::regex_match(request, re)) << request;
}

// The client sent exactly one login frame and then ended the connection.
void expectOneLoginFrame(const Record& rec, std::string* id) {
  EXPECT_TRUE(rec.sawEnd);
  auto frames = decodeFrames(rec.rest);
  ASSERT_TRUE(frames.has_value()) << "not whole frames: " << rec.rest.size() << " bytes";
  ASSERT_EQ(frames->size(), 1u) << "one frame and no close frame";
  const DecodedFrame& f = (*frames)[0];
  EXPECT_EQ(clientTextFrameFaults(f), "");
  static const std::regex json("\\{\"clientID\":(0|[1-9][0-9]{0,18}),\"unsername\":\"Quorb\"\\}\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(f.payload, m, json)) << f.payload;
  EXPECT_LT(std::stoull(m[1].str()), 9223372036854775807ull);
  if (id != nullptr) *id = m[1].str();
}

namespace {

void expectOneFatalLine(const RunResult& run) {
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(isOneFatalLine(run.err)) << run.err;
}

}  // namespace

Script script(AnswerFn answerFn, std::string after, Script::Ending ending) {
  Script s;
  s.answer = std::move(answerFn);
  s.after = std::move(after);
  s.ending = ending;
  return s;
}

AnswerFn answer(std::string statusLine, std::string fields) {
  return [=](const std::string& key) {
    return statusLine + "\r\n" + fields + "Sec-WebSocket-Accept: " + acceptValueFor(key).value() +
           "\r\n\r\n";
  };
}

std::vector<WatchedPath> successAndRefusal() {
  return {{"success", script(validAnswer), 0},
          {"refusal", script(answer("HTTP/1.1 404 Not Found", "")), 1}};
}

void runAndCheck(const RunCase& c) {
  ScriptedServer server(c.script);
  RunResult run = runClient();
  Record rec = server.finish();
  testing::Test::RecordProperty("max_rss_kb", static_cast<int>(run.maxRssKb));

  ASSERT_TRUE(rec.accepted);
  ASSERT_TRUE(run.exited) << "signal " << run.signal << (run.killed ? " (killed at limit)" : "");
  EXPECT_EQ(run.out, "");
  EXPECT_GE(run.elapsed, c.minElapsed);
  expectValidRequest(rec.request);

  Outcome outcome = c.outcome;
  if (outcome == Outcome::Either) {
    if (run.status == 0) {
      EXPECT_EQ(run.err, "");
    } else {
      expectOneFatalLine(run);
    }
    return;
  }
  if (outcome == Outcome::LoggedIn) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    expectOneLoginFrame(rec);
    return;
  }
  expectOneFatalLine(run);
  if (outcome == Outcome::Refused) {
    EXPECT_EQ(fatalText(run.err), c.fatal);
  } else {
    EXPECT_EQ(fatalText(run.err).substr(0, c.fatal.size()), c.fatal) << run.err;
  }
  EXPECT_EQ(rec.rest, "") << "nothing may follow a refused handshake";
  // A refusal is decided from what arrived: it never waits for a body, for the
  // server to close or for the run's bound.
  if (c.minElapsed == std::chrono::milliseconds::zero()) {
    EXPECT_LT(run.elapsed, kPromptRefusal) << "a refusal must not wait";
  }
  if (c.script.ending == Script::Ending::ReadToEnd) {
    EXPECT_TRUE(rec.sawEnd);
  }
}

}  // namespace harness
