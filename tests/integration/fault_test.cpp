// Faulty and hostile servers: whatever the server does, the client ends by
// itself with exit 0 after a valid handshake or exit 1 and one fatal line, and
// never sends the login after a refused handshake.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <random>
#include <string>
#include <vector>

#include "handshake.hpp"
#include "harness.hpp"
#include "run_case.hpp"

namespace {

using namespace gameclient;

using namespace harness;
using Ending = Script::Ending;

const std::string kParseError = "read handshake answer: ";

// The valid answer with one byte changed by edit.
AnswerFn mutated(std::size_t at, char (*edit)(char)) {
  return [=](const std::string& key) {
    std::string a = validAnswer(key);
    a[at] = edit(a[at]);
    return a;
  };
}

std::string garbage(std::mt19937& rng, std::size_t size) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(byte(rng));
  return s;
}

std::vector<RunCase> faults() {
  std::vector<RunCase> t;
  const std::string bad(kBadHandshake);
  const std::string eof(kAnswerEndedEarly);
  const std::string tooLarge(kHeaderTooLarge);
  const std::string valid = validAnswer("any key: only its length matters here");

  Script drip = script(validAnswer);
  drip.dripChunk = 1;
  t.push_back({"DrippedByteByByte", drip});
  t.push_back(
      {"ResetRightAfter101", script(validAnswer, "", Ending::ResetAfterAnswer), Outcome::Either});
  t.push_back(
      {"ClosedRightAfter101", script(validAnswer, "", Ending::CloseAfterAnswer), Outcome::Either});
  t.push_back({"ResetWithoutAnswer", script(nullptr, "", Ending::ResetAfterAnswer),
               Outcome::Refused, "read handshake answer: Connection reset by peer"});
  t.push_back({"ClosedWithoutAnswer", script(nullptr, "", Ending::CloseBeforeAnswer),
               Outcome::Refused, eof});

  Script lines = script([](const std::string&) { return std::string("HTTP/1.1 101 OK\r\n"); });
  lines.flood = "X-Flood: " + std::string(100, 'f') + "\r\n";
  t.push_back({"EndlessHeader", lines, Outcome::Refused, tooLarge});
  Script oneLine = script([](const std::string&) { return std::string("HTTP/1.1 101 OK\r\nX: "); });
  oneLine.flood = std::string(4096, 'f');
  t.push_back({"EndlessHeaderLine", oneLine, Outcome::Refused, tooLarge});

  std::mt19937 rng(20261220);
  t.push_back({"ValidThenGarbage", script(validAnswer, garbage(rng, 4096))});
  for (std::size_t size : {1, 2, 16, 100, 1000, 5000, 70000}) {
    std::string g = garbage(rng, size);
    t.push_back({"Garbage" + std::to_string(size),
                 script([g](const std::string&) { return g; }, "", Ending::CloseAfterAnswer),
                 Outcome::RefusedPrefix, kParseError});
  }

  for (std::size_t cut = 0; cut < valid.size(); ++cut)
    t.push_back({"CutAt" + std::to_string(cut),
                 script([cut](const std::string& key) { return validAnswer(key).substr(0, cut); },
                        "", Ending::CloseAfterAnswer),
                 Outcome::Refused, eof});

  // A NUL anywhere breaks the syntax; the server then closes, so a NUL in the
  // final line feed shows up as the stream ending early.
  for (std::size_t at = 0; at < valid.size(); ++at)
    t.push_back({"NulAt" + std::to_string(at),
                 script(mutated(at, [](char) { return '\0'; }), "", Ending::CloseAfterAnswer),
                 Outcome::RefusedPrefix, kParseError});

  // Changing a byte of the status code, the websocket token or the accept
  // value keeps the syntax and must fail the checks.
  auto bump = [](char c) { return static_cast<char>(c + 1); };
  std::vector<std::size_t> meaningful = {9, 10, 11};
  std::size_t token = valid.find("websocket");
  for (std::size_t i = 0; i < 9; ++i) meaningful.push_back(token + i);
  std::size_t accept = valid.find("Accept: ") + 8;
  for (std::size_t i = 0; i < 28; ++i) meaningful.push_back(accept + i);
  for (std::size_t at : meaningful)
    t.push_back({"BumpAt" + std::to_string(at), script(mutated(at, bump)), Outcome::Refused, bad});

  // Silent after accepting: the client waits its whole bound, then gives up
  // by itself. (The harness's clock starts before the client's.)
  t.push_back({"NeverAnswers", script(nullptr), Outcome::Refused,
               "read handshake answer: timed out after 30s", std::chrono::seconds(30)});
  return t;
}

class Fault : public testing::TestWithParam<RunCase> {};

TEST_P(Fault, ClientEndsCleanly) { runAndCheck(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Server, Fault, testing::ValuesIn(faults()),
                         [](const testing::TestParamInfo<RunCase>& i) { return i.param.name; });

// A listener whose backlog is full drops the client's SYNs: the connect never
// completes, and the client gives up at its bound with the connect named.
TEST(ConnectTimeout, AListenerWithAFullBacklogTimesOutAtTheBound) {
  FullBacklogListener listener(AF_INET);
  RunResult run = runClient();
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(isOneFatalLine(run.err)) << run.err;
  EXPECT_EQ(fatalText(run.err), "connect localhost:40000: timed out after 30s");
  EXPECT_GE(run.elapsed, std::chrono::seconds(30));  // the harness's clock starts first
}

}  // namespace
