// The connect sequence on a made-up network and clock: when each attempt
// starts, which one wins, what is closed, and which failure is reported.
#include "connect_attempts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace gameclient;
using std::chrono::milliseconds;

// What connecting to one address does.
struct Peer {
  enum class Kind {
    NoSocket,        // opening a socket fails
    RefusedAtOnce,   // connect fails at once
    ConnectsAtOnce,  // connect succeeds at once
    Answers,         // connects `after` the connect began
    Fails,           // fails `after` the connect began
    Silent,          // never answers
  } kind;
  milliseconds after{0};
  milliseconds callTakes{0};  // how long the connect call itself takes
  // A signal cuts the connect call short (POSIX's EINTR): the connect goes on
  // in the background, and asked again it answers for itself.
  bool interrupted = false;
};

constexpr int kInProgress = 1;
constexpr int kRunaway = 2;
constexpr int kInterrupted = 3;
constexpr int kAlready = 4;  // asked again while it goes on (EALREADY)

// Every address's socket behaves as its Peer says; time moves only in a wait
// (to the first socket that is done, or the end of the wait) and in a slow call.
class FakeNetwork {
 public:
  using Address = const Peer*;

  explicit FakeNetwork(std::vector<Peer> peers) : peers_(std::move(peers)) {}

  struct Attempt {
    std::size_t address;
    milliseconds startedAt;
    bool connecting = false;
    int closed = 0;
  };
  std::vector<milliseconds> starts;  // when each address's attempt began, in order
  std::vector<Attempt> attempts;     // by socket number
  milliseconds clock{0};

  static Clock::time_point at(milliseconds t) {
    return Clock::time_point(std::chrono::hours(1)) + t;
  }
  Address first() const { return peers_.data(); }
  std::size_t addressOf(NativeSocket s) const {
    return attempts[static_cast<std::size_t>(s)].address;
  }

  Address next(Address a) const { return a + 1 == peers_.data() + peers_.size() ? nullptr : a + 1; }
  Clock::time_point now() const { return at(clock); }
  static Error error(std::string_view what, int err) {
    return Error{std::string(what) + ": error " + std::to_string(err)};
  }
  int lastError() const { return error_; }
  static bool interrupted(int err) { return err == kInterrupted; }
  static bool inProgress(int err) { return err == kInProgress || err == kAlready; }

  NativeSocket openSocket(Address a) {
    const std::size_t i = index(a);
    starts.push_back(clock);
    if (a->kind == Peer::Kind::NoSocket) return fail(i);
    attempts.push_back({.address = i, .startedAt = clock});
    return static_cast<NativeSocket>(attempts.size() - 1);
  }
  int startConnect(NativeSocket s, Address a) {
    Attempt& attempt = attempts[static_cast<std::size_t>(s)];
    if (attempt.connecting) {  // asked again: connected (Linux's 0), failed, or still going on
      const auto done = doneAt(s);
      if (!done || *done > clock) {
        error_ = kAlready;
        return -1;
      }
      if (a->kind == Peer::Kind::Answers) return 0;
      error_ = code(index(a));
      return -1;
    }
    clock += a->callTakes;
    if (a->kind == Peer::Kind::RefusedAtOnce) return fail(index(a));
    if (a->kind == Peer::Kind::ConnectsAtOnce) return 0;
    attempt.connecting = true;
    error_ = a->interrupted ? kInterrupted : kInProgress;
    return -1;
  }
  int connectOutcome(NativeSocket s) const {
    const std::size_t i = addressOf(s);
    return peers_[i].kind == Peer::Kind::Answers ? 0 : code(i);
  }
  void closeSocket(NativeSocket s) { ++attempts[static_cast<std::size_t>(s)].closed; }

  int waitReady(std::span<sys::Waiting> sockets, sys::Wait what, int timeoutMs) {
    EXPECT_EQ(what, sys::Wait::Connect);
    if (timeoutMs < 0 || ++waits_ > 1000) {  // a sequence that would never end
      ADD_FAILURE() << "wait " << waits_ << " for " << timeoutMs << " ms";
      error_ = kRunaway;
      return -1;
    }
    milliseconds end = clock + milliseconds(timeoutMs);
    for (const sys::Waiting& w : sockets)
      if (const auto done = doneAt(w.socket)) end = std::min(end, *done);
    clock = end;
    int ready = 0;
    for (sys::Waiting& w : sockets) {
      const auto done = doneAt(w.socket);
      w.ready = done && *done <= clock;
      ready += w.ready ? 1 : 0;
    }
    return ready;
  }

  // Each address's failure has its own code.
  static int code(std::size_t address) { return 100 + static_cast<int>(address); }

 private:
  std::size_t index(Address a) const { return static_cast<std::size_t>(a - peers_.data()); }
  NativeSocket fail(std::size_t address) {
    error_ = code(address);
    return kNoSocket;
  }
  std::optional<milliseconds> doneAt(NativeSocket s) const {
    const Attempt& a = attempts[static_cast<std::size_t>(s)];
    const Peer& p = peers_[a.address];
    EXPECT_EQ(a.closed, 0) << "a closed socket waited on";
    if (!a.connecting || p.kind == Peer::Kind::Silent) return std::nullopt;
    return a.startedAt + p.callTakes + p.after;
  }

  std::vector<Peer> peers_;
  int error_ = 0;
  int waits_ = 0;
};

struct Case {
  std::string name;
  std::vector<Peer> peers;
  milliseconds deadline;             // the bound's text always says 30 s
  std::vector<milliseconds> starts;  // when each attempt must begin
  int winner;                        // the address connected, or -1
  std::string error;                 // when none is
  milliseconds endsAt;
};

std::vector<Case> cases() {
  using K = Peer::Kind;
  const milliseconds bound{30000};
  const std::string timedOut = "connect host:1: timed out after 30s";
  auto err = [](std::size_t address) {
    return "connect host:1: error " + std::to_string(FakeNetwork::code(address));
  };
  const Peer silent{K::Silent};
  std::vector<Case> t;
  t.push_back({"ConnectedAtOnceIsTheOnlyAttempt",
               {{K::ConnectsAtOnce}, {K::Answers}},
               bound,
               {milliseconds(0)},
               0,
               "",
               milliseconds(0)});
  t.push_back({"AnsweringWithinTheDelayIsTheOnlyAttempt",
               {{K::Answers, milliseconds(249)}, {K::Answers}},
               bound,
               {milliseconds(0)},
               0,
               "",
               milliseconds(249)});
  t.push_back({"SilentAddressesEachCostTheDelay",
               {silent, silent, silent, {K::Answers, milliseconds(100)}},
               bound,
               {milliseconds(0), milliseconds(250), milliseconds(500), milliseconds(750)},
               3,
               "",
               milliseconds(850)});
  t.push_back({"AFailureStartsTheNextAtOnce",
               {{K::Fails, milliseconds(100)}, {K::Answers, milliseconds(50)}},
               bound,
               {milliseconds(0), milliseconds(100)},
               1,
               "",
               milliseconds(150)});
  t.push_back({"AFailureStartsTheNextAtOnceWhileOthersGoOn",
               {silent, {K::Fails, milliseconds(100)}, {K::Answers, milliseconds(10)}},
               bound,
               {milliseconds(0), milliseconds(250), milliseconds(350)},
               2,
               "",
               milliseconds(360)});
  t.push_back({"TheFirstToConnectWinsNotTheFirstStarted",
               {{K::Answers, milliseconds(1000)}, {K::Answers, milliseconds(100)}},
               bound,
               {milliseconds(0), milliseconds(250)},
               1,
               "",
               milliseconds(350)});
  // No socket for the first, the second refused, then the third fails last in
  // time though the fourth started later.
  t.push_back({"EveryAddressFailsTheLastFailureIsReported",
               {{K::NoSocket},
                {K::RefusedAtOnce},
                {K::Fails, milliseconds(500)},
                {K::Fails, milliseconds(100)}},
               bound,
               {milliseconds(0), milliseconds(0), milliseconds(0), milliseconds(250)},
               -1,
               err(2),
               milliseconds(500)});
  t.push_back({"NoAttemptStartsOnceTheBoundHasPassed",
               std::vector<Peer>(10, silent),
               milliseconds(1000),
               {milliseconds(0), milliseconds(250), milliseconds(500), milliseconds(750)},
               -1,
               timedOut,
               milliseconds(1000)});
  // The refusal came first, but an attempt was still waiting at the bound.
  t.push_back({"AnAttemptStillWaitingAtTheBoundIsATimeout",
               {{K::RefusedAtOnce}, silent},
               milliseconds(1000),
               {milliseconds(0), milliseconds(0)},
               -1,
               timedOut,
               milliseconds(1000)});
  // A bound between two starts: the wait for the next start ends at the bound.
  t.push_back({"TheWaitForTheNextStartEndsAtTheBound",
               std::vector<Peer>(10, silent),
               milliseconds(900),
               {milliseconds(0), milliseconds(250), milliseconds(500), milliseconds(750)},
               -1,
               timedOut,
               milliseconds(900)});
  t.push_back({"ACallThatOutlastsTheBoundEndsTheSequence",
               {{K::RefusedAtOnce, milliseconds(0), milliseconds(2000)}, {K::ConnectsAtOnce}},
               milliseconds(1000),
               {milliseconds(0)},
               -1,
               err(0),
               milliseconds(2000)});
  // An interrupted connect asked again: still going on, it is waited for; done
  // meanwhile, its outcome counts at once.
  t.push_back({"AnInterruptedConnectGoesOnAndIsWaitedFor",
               {{K::Answers, milliseconds(100), milliseconds(0), true}, {K::Answers}},
               bound,
               {milliseconds(0)},
               0,
               "",
               milliseconds(100)});
  t.push_back({"AnInterruptedConnectThatConnectedMeanwhileIsTheOnlyAttempt",
               {{K::Answers, milliseconds(0), milliseconds(10), true}, {K::Answers}},
               bound,
               {milliseconds(0)},
               0,
               "",
               milliseconds(10)});
  t.push_back({"AnInterruptedConnectThatFailedMeanwhileGivesItsOwnFailure",
               {{K::Fails, milliseconds(0), milliseconds(10), true}},
               bound,
               {milliseconds(0)},
               -1,
               err(0),
               milliseconds(10)});
  std::vector<milliseconds> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back(milliseconds(250 * i));
  t.push_back({"AtMostSixteenInFlightUntilTheBound", std::vector<Peer>(20, silent), bound, sixteen,
               -1, timedOut, bound});
  return t;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ConnectFirst : public testing::TestWithParam<Case> {};

TEST_P(ConnectFirst, StaggersAttemptsAndKeepsOnlyTheWinner) {
  const Case& c = GetParam();
  FakeNetwork net(c.peers);
  const Deadline deadline{.at = FakeNetwork::at(c.deadline), .bound = std::chrono::seconds(30)};
  Result<NativeSocket> r = connectFirst(net, net.first(), deadline, "connect host:1");

  EXPECT_EQ(net.starts, c.starts);
  EXPECT_EQ(net.clock, c.endsAt);
  for (const milliseconds start : net.starts)
    EXPECT_LT(start, c.deadline) << "started after the bound";
  std::size_t open = 0;
  for (std::size_t s = 0; s < net.attempts.size(); ++s) {
    const bool won = r.ok() && r.value() == static_cast<NativeSocket>(s);
    EXPECT_EQ(net.attempts[s].closed, won ? 0 : 1) << "socket " << s;
    open += net.attempts[s].closed == 0 ? 1 : 0;
  }
  if (c.winner < 0) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, c.error);
    EXPECT_EQ(open, 0u);
    return;
  }
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(net.addressOf(r.value()), static_cast<std::size_t>(c.winner));
  EXPECT_EQ(open, 1u) << "only the winner is left open";
}

INSTANTIATE_TEST_SUITE_P(Addresses, ConnectFirst, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
