// The real binary against a scripted server: what goes on the wire, what the
// user sees, and the exit status, for accepted and refused handshakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "answer_cases.hpp"
#include "frame_decoder.hpp"
#include "handshake.hpp"
#include "harness.hpp"
#include "isolation.hpp"
#include "run_case.hpp"

namespace {

using namespace gameclient;

using namespace harness;

// Every row of the answer checks, end to end; then what only a real connection shows.
std::vector<RunCase> cases() {
  std::vector<RunCase> t;
  for (const answercases::AnswerCase& c : answercases::answerChecks()) {
    Script s = script([c](const std::string& key) { return c.text(key); });
    if (c.error().empty()) {
      t.emplace_back(c.name(), s);
    } else {
      t.emplace_back(c.name(), s, Outcome::Refused, c.error());
    }
  }
  const std::string ok101 = "HTTP/1.1 101 Switching Protocols";
  std::string manyFields;
  for (int i = 0; i < 12; ++i)
    manyFields += "X-Filler-" + std::to_string(i) + ": " + std::string(200, 'p') + "\r\n";
  t.emplace_back("DataRightAfterHandshakeIsNotRead",
                 script(answer(ok101, kStdFields), std::string("\x81\x05hello\x89\x00", 9)));
  t.emplace_back("AnswerLongerThanReadBuffer", script(answer(ok101, manyFields + kStdFields)));
  t.emplace_back("Status200WithABody", script(answer("HTTP/1.1 200 OK", kStdFields), "hello"),
                 Outcome::Refused, std::string(kBadHandshake));
  t.emplace_back("HeaderOver64KiB",
                 script(answer(ok101, "X-Big: " + std::string(70000, 'b') + "\r\n")),
                 Outcome::Refused, std::string(kHeaderTooLarge));
  t.emplace_back("MalformedStatusLine",
                 script([](const std::string&) { return std::string("SSH-2.0-x\r\n\r\n"); }),
                 Outcome::Refused, std::string(kMalformedStatusLine));
  return t;
}

class ClientRun : public testing::TestWithParam<RunCase> {};

TEST_P(ClientRun, OutcomeOnTheWireAndForTheUser) { runAndCheck(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Handshake, ClientRun, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<RunCase>& i) { return i.param.name; });

TEST(ClientRunNoServer, OneLineEndingInTheRefusal) {
  RunResult run = runClient();
  if (portTakenSinceTheStart()) GTEST_SKIP() << kPortTakenSinceTheStart;
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(isOneFatalLine(run.err)) << run.err;
  EXPECT_EQ(fatalText(run.err), "connect localhost:40000: Connection refused");
}

// The client reads nothing after the handshake and exits without closing: a
// server that sent nothing more sees the login frame and then a FIN; one that
// sends more once it has the frame gets a reset for bytes nobody will read (at
// exit, or in answer to them once the socket is gone), the frame still first.
TEST(ClientRunEndOfStream, FinAfterTheFrameUnlessTheServerSentMore) {
  struct Case {
    const char* name;
    std::string afterFrame;
    bool reset;
  };
  for (const Case& c : {Case{"nothing more", "", false}, Case{"a ping", "\x89\x00", true}}) {
    SCOPED_TRACE(c.name);
    Script s = script(validAnswer);
    s.afterFrame = c.afterFrame;
    ScriptedServer server(s);
    RunResult run = runClient();
    Record rec = server.finish();
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0) << run.err;
    expectOneLoginFrame(rec);
    EXPECT_EQ(rec.sawReset, c.reset);
  }
}

// The same zone as a TZ string: the Windows C runtime takes any number of
// hours, counted west of UTC, after a three-letter name.
std::string windowsZone(std::chrono::seconds east) {
  const long west = -east.count();
  const long a = west < 0 ? -west : west;
  char tz[32];
  std::snprintf(tz, sizeof tz, "ABC%c%ld:%02ld:%02ld", west < 0 ? '-' : '+', a / 3600, a / 60 % 60,
                a % 60);
  return tz;
}

// The fatal line's date and 24-hour time are the local ones, field by field:
// checked against the clock around a run in each of three made-up zones. At
// any instant, and with the runs seconds apart, they tell every field from
// every other and from the weekday, the day of the year and a 12-hour clock:
// - their times of day are about 8 h apart, so one local hour is 13-23;
// - two lie 135 days either side of the third (4 months and 12-17 days), so
//   one day of the month is past the 12th and one month is August or later;
// - the minutes and seconds of their offsets differ, so one row's minute is
//   not its second, nor its hour, day or month.
// No zone within a day of UTC can do that: on the 2nd to the 5th of a month
// that began on a Monday, the day and the weekday agree in every one of them.
TEST(ClientRunFatalLine, TimestampIsTheLocalDateAndTime) {
  using namespace std::chrono_literals;
  using std::chrono::days;
  const std::chrono::seconds zones[] = {
      -(days{135} + 10h + 17s),
      -(2h + 15min + 41s),
      days{135} + 5h + 45min,
  };
  for (const std::chrono::seconds east : zones) {
    const std::string file = kClientIsWindows ? "" : zoneFile(east);
    const std::string tz = kClientIsWindows ? windowsZone(east) : ":" + file;
    SCOPED_TRACE(tz);
    const std::time_t before = preciseNow();
    RunResult run = runClient({.env = {"TZ=" + tz}});
    const std::time_t after = preciseNow();
    if (!file.empty()) std::remove(file.c_str());
    ASSERT_TRUE(run.exited);
    ASSERT_TRUE(isOneFatalLine(run.err)) << run.err;
    const std::vector<std::string> allowed = stampsBetween(before, after, east);
    const std::string got = run.err.substr(0, 19);
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), got), allowed.end())
        << got << " is not one of " << testing::PrintToString(allowed);
  }
}

// A full non-blocking stderr (inherited so) is waited for: drained half a
// second late it still gets the whole line; drained only well after the
// client's own wait of about 2 s, it gets nothing, the client having ended
// by itself meanwhile.
// Not for Windows: O_NONBLOCK on an inherited pipe is POSIX's.
[[maybe_unused]] const bool kNoNonBlocking =
    leaveOutWhere("ClientRunFatalLine.FullNonBlockingStderrIsWaitedForWithinABound",
                  [] { return kClientIsWindows; });
TEST(ClientRunFatalLine, FullNonBlockingStderrIsWaitedForWithinABound) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::chrono::milliseconds readDelay;
    bool lineArrives;
  };
  for (const Case& c : {Case{"read after 0.5 s", 500ms, true}, Case{"read after 6 s", 6s, false}}) {
    SCOPED_TRACE(c.name);
    RunResult run =
        runClient({.streams = Streams::StderrFullNonBlocking, .stderrReadDelay = c.readDelay});
    if (portTakenSinceTheStart()) GTEST_SKIP() << kPortTakenSinceTheStart;
    ASSERT_TRUE(run.exited) << "signal " << run.signal << (run.killed ? " (killed)" : "");
    EXPECT_EQ(run.status, 1);
    if (c.lineArrives) {
      EXPECT_TRUE(isOneFatalLine(run.err)) << run.err;
      EXPECT_EQ(fatalText(run.err), "connect localhost:40000: Connection refused");
    } else {
      EXPECT_EQ(run.err, "");
    }
  }
}

// What is drawn at random reaches the wire fresh in every process: the
// handshake key, the frame's masking key and the client id. (Any key may be
// zero, as any other value may: each is 32 random bits, so two runs share one
// with odds of 2^-32.)
TEST(ClientRunRandomness, KeyMaskAndIDDifferBetweenRuns) {
  std::set<std::string> keys, ids;
  std::set<std::array<std::uint8_t, 4>> masks;
  constexpr int kRuns = 3;
  for (int i = 0; i < kRuns; ++i) {
    ScriptedServer server(script(validAnswer));
    RunResult run = runClient();
    Record rec = server.finish();
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string key = requestKey(rec.request);
    ASSERT_FALSE(key.empty()) << rec.request;
    keys.insert(key);
    auto frames = decodeFrames(rec.rest);
    ASSERT_TRUE(frames && frames->size() == 1);
    const DecodedFrame& f = frames->front();
    masks.insert(f.mask);
    ids.insert(f.payload.substr(0, f.payload.find(',')));
  }
  EXPECT_EQ(keys.size(), std::size_t{kRuns});
  EXPECT_EQ(masks.size(), std::size_t{kRuns});
  EXPECT_EQ(ids.size(), std::size_t{kRuns});
}

}  // namespace
