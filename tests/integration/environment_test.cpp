// The real binaries on other machines' setups: hosts files, NSS configurations
// and modules, a nameserver that never answers, a hosts file that cannot be
// read, no IPv6 on loopback, a broken stderr. Each row bind-mounts its files
// over /etc inside this test's private mount namespace, and runs both the
// default build (the system's C library) and the fully static one, which may
// answer differently by design.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connect_attempts.hpp"
#include "harness.hpp"
#include "isolation.hpp"
#include "run_case.hpp"

namespace {

using namespace harness;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A nameserver on 127.0.0.1:53 that takes every query and never answers.
class SilentNameserver {
 public:
  SilentNameserver() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(53);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("bind udp :53: " + std::string(std::strerror(errno)));
  }
  ~SilentNameserver() { ::close(fd_); }
  SilentNameserver(const SilentNameserver&) = delete;
  SilentNameserver& operator=(const SilentNameserver&) = delete;

 private:
  int fd_ = -1;
};

// IPv6 turned off on lo, in this test's own network, until destroyed.
class LoopbackIPv6Off {
 public:
  static constexpr const char* kSetting = "/proc/sys/net/ipv6/conf/lo/disable_ipv6";
  LoopbackIPv6Off() { set("1"); }
  ~LoopbackIPv6Off() { set("0"); }
  LoopbackIPv6Off(const LoopbackIPv6Off&) = delete;
  LoopbackIPv6Off& operator=(const LoopbackIPv6Off&) = delete;

 private:
  static void set(const char* value) {
    std::ofstream setting(kSetting);
    if (!(setting << value << std::flush))
      throw std::runtime_error(std::string("write ") + kSetting + ": " + std::strerror(errno));
  }
};

enum class Build { Default, Static };

struct Expect {
  Expect(Outcome o, std::string f = "", milliseconds min = seconds(0),
         milliseconds max = seconds(3600))
      : outcome(o), fatal(std::move(f)), minElapsed(min), maxElapsed(max) {}
  Outcome outcome;  // LoggedIn or Refused
  std::string fatal;
  milliseconds minElapsed, maxElapsed;
};

struct EnvRow {
  std::string name;
  std::string hosts;
  std::string nsswitch;
  std::string resolv = "nameserver 127.0.0.1\n";  // nobody answers: refused at once
  bool silentNameserver = false;                  // somebody listens and never answers
  bool needsMyhostname = false;
  int hostsReadError = 0;  // >0: each read of /etc/hosts fails with this errno (strace injects it)
  bool loopbackIPv6Off = false;
  std::vector<int> fullListeners{};  // address families whose port 40000 never answers a SYN
  Streams streams = Streams::Captured;
  std::optional<Script> server = script(validAnswer);  // none: nothing listens on the port
  Expect byDefault, byStatic;
};

const std::string kLocalhosts = "127.0.0.1 localhost\n::1 localhost ip6-localhost\n";
const std::string kNoLocalhost = "127.0.0.1 gamehost\n";

std::vector<EnvRow> rows() {
  const Expect loggedIn{Outcome::LoggedIn};
  // Without the machine's modules, the static build finds no localhost in the
  // hosts file, and then the nameserver refuses.
  const Expect noName{Outcome::Refused,
                      "resolve localhost: " + std::string(gai_strerror(EAI_AGAIN))};
  const Expect refused{Outcome::Refused, "websocket: bad handshake"};
  const std::string lastRefusal =
      "connect localhost:40000: " + std::string(std::strerror(EADDRNOTAVAIL));
  std::vector<EnvRow> t;
  t.push_back({.name = "NoLocalhostLineFilesThenMyhostname",
               .hosts = kNoLocalhost,
               .nsswitch = "hosts: files myhostname\n",
               .needsMyhostname = true,
               .byDefault = loggedIn,
               .byStatic = noName});
  t.push_back({.name = "NoLocalhostLineSystemdOrder",
               .hosts = kNoLocalhost,
               .nsswitch = "hosts: mymachines resolve [!UNAVAIL=return] files myhostname dns\n",
               .needsMyhostname = true,
               .byDefault = loggedIn,
               .byStatic = noName});
  // The server listens on 127.0.0.1 only: ::1 is refused and the next address is tried.
  t.push_back({.name = "IPv6LocalhostListedFirst",
               .hosts = "::1 localhost\n127.0.0.1 localhost\n",
               .nsswitch = "hosts: files\n",
               .byDefault = loggedIn,
               .byStatic = loggedIn});
  // The resolver gives up after 2 x 16 s and then finds localhost in the
  // hosts file, past the run's 30 s bound. The static build reads files first.
  t.push_back(
      {.name = "SilentNameserverBeforeFiles",
       .hosts = kLocalhosts,
       .nsswitch = "hosts: dns files\n",
       .resolv = "nameserver 127.0.0.1\noptions timeout:16 attempts:2\n",
       .silentNameserver = true,
       .byDefault = {Outcome::Refused, "resolve localhost: timed out after 30s", seconds(30)},
       .byStatic = loggedIn});
  // The lookup fails with EAI_SYSTEM: the line gives errno's text, not
  // "System error". The static build goes on to DNS, which refuses.
  t.push_back(
      {.name = "HostsFileUnreadable",
       .hosts = kLocalhosts,
       .nsswitch = "hosts: files\n",
       .resolv = "nameserver 127.0.0.1\n",
       .silentNameserver = false,
       .needsMyhostname = false,
       .hostsReadError = EIO,
       .loopbackIPv6Off = false,
       .streams = Streams::Captured,
       .server = script(validAnswer),
       .byDefault = {Outcome::Refused, "resolve localhost: " + std::string(std::strerror(EIO))},
       .byStatic = noName});
  // Every address fails, each for its own reason: ::1 has no source address
  // (so the resolver puts it last) and nothing listens on 127.0.0.1. The line
  // names the last failure, not the first.
  t.push_back({.name = "EveryAddressFailsWithoutIPv6",
               .hosts = "::1 localhost\n127.0.0.1 localhost\n",
               .nsswitch = "hosts: files\n",
               .resolv = "nameserver 127.0.0.1\n",
               .silentNameserver = false,
               .needsMyhostname = false,
               .hostsReadError = 0,
               .loopbackIPv6Off = true,
               .streams = Streams::Captured,
               .server = std::nullopt,
               .byDefault = {Outcome::Refused, lastRefusal},
               .byStatic = {Outcome::Refused, lastRefusal}});
  // ::1 never answers: the next address is tried 250 ms on, not when the
  // run's bound is spent. The hosts file lists 127.0.0.1 first, as Debian's does: the
  // resolver's sort puts ::1 ahead of it, so the login waits out the delay.
  const Expect afterTheDelay{Outcome::LoggedIn, "", gameclient::kAttemptDelay, kPromptRefusal};
  t.push_back({.name = "IPv6LocalhostNeverAnswers",
               .hosts = kLocalhosts,
               .nsswitch = "hosts: files\n",
               .fullListeners = {AF_INET6},
               .byDefault = afterTheDelay,
               .byStatic = afterTheDelay});
  const Expect connectTimedOut{Outcome::Refused, "connect localhost:40000: timed out after 30s",
                               seconds(30)};
  t.push_back({.name = "NoLocalhostAddressAnswers",
               .hosts = "::1 localhost\n127.0.0.1 localhost\n",
               .nsswitch = "hosts: files\n",
               .fullListeners = {AF_INET6, AF_INET},
               .server = std::nullopt,
               .byDefault = connectTimedOut,
               .byStatic = connectTimedOut});
  // The resolver puts ::1 first, where nothing listens: refused at once. Then
  // 127.0.0.1 never answers, and at the bound that attempt, still waiting, is
  // the failure reported, not the earlier refusal.
  t.push_back({.name = "RefusedAddressAheadOfASilentOne",
               .hosts = kLocalhosts,
               .nsswitch = "hosts: files\n",
               .fullListeners = {AF_INET},
               .server = std::nullopt,
               .byDefault = connectTimedOut,
               .byStatic = connectTimedOut});
  t.push_back({.name = "StderrPipeWithoutReader",
               .hosts = kLocalhosts,
               .nsswitch = "hosts: files\n",
               .streams = Streams::StderrBroken,
               .server = script(answer("HTTP/1.1 404 Not Found", "")),
               .byDefault = refused,
               .byStatic = refused});
  return t;
}

struct EnvCase {
  EnvRow row;
  Build build;
};

void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.row.name; }

std::vector<EnvCase> cases() {
  std::vector<EnvCase> out;
  // The fully static rows where this build makes a fully static client.
  for (const EnvRow& r : rows()) {
    out.push_back({r, Build::Default});
#ifdef GAME_CLIENT_STATIC_BINARY
    out.push_back({r, Build::Static});
#endif
  }
  return out;
}

class Environment : public testing::TestWithParam<EnvCase> {};

TEST_P(Environment, ClientBehavesAsOnAStandardMachine) {
  const EnvRow& row = GetParam().row;
  const bool isStatic = GetParam().build == Build::Static;
  if (!isIsolated())
    GTEST_SKIP() << "needs private mount and network namespaces (none in a chroot)";
#ifdef GAME_CLIENT_STATIC_BINARY
  const std::string binary = isStatic ? GAME_CLIENT_STATIC_BINARY : GAME_CLIENT_LIBC_BINARY;
#else
  const std::string binary = GAME_CLIENT_LIBC_BINARY;
#endif
  if (row.needsMyhostname && ::dlopen("libnss_myhostname.so.2", RTLD_LAZY) == nullptr)
    GTEST_SKIP() << "libnss-myhostname is not installed";
  if (row.hostsReadError != 0 && ::access("/usr/bin/strace", X_OK) != 0)
    GTEST_SKIP() << "strace is not installed";
  if (row.loopbackIPv6Off && ::access(LoopbackIPv6Off::kSetting, W_OK) != 0)
    GTEST_SKIP() << "no IPv6 in this kernel";
  const Expect& want = isStatic ? row.byStatic : row.byDefault;

  BoundFile hosts("/etc/hosts", row.hosts);
  BoundFile nsswitch("/etc/nsswitch.conf", row.nsswitch);
  BoundFile resolv("/etc/resolv.conf", row.resolv);
  std::optional<SilentNameserver> dns;
  if (row.silentNameserver) dns.emplace();
  std::optional<LoopbackIPv6Off> noIPv6;
  if (row.loopbackIPv6Off) noIPv6.emplace();
  std::vector<std::string> wrapper;
  if (row.hostsReadError != 0) {
    // strace makes each read of the hosts file fail with the row's errno.
    const std::string inject = "-einject=read:error=" + std::to_string(row.hostsReadError);
    wrapper = {"/usr/bin/strace", "-qq", "-o/dev/null", "-P/etc/hosts", "-etrace=read", inject};
  }

  std::vector<std::unique_ptr<FullBacklogListener>> silent;
  for (int family : row.fullListeners)
    silent.push_back(std::make_unique<FullBacklogListener>(family));
  std::optional<ScriptedServer> server;
  if (row.server) server.emplace(*row.server);
  RunResult run = runClient({.wrapper = wrapper, .binary = binary, .streams = row.streams});
  const bool lookupFailed = want.fatal.rfind("resolve ", 0) == 0;
  Record rec;
  if (server) rec = lookupFailed ? server->abandon() : server->finish();

  ASSERT_TRUE(run.exited) << "signal " << run.signal << (run.killed ? " (killed at limit)" : "");
  EXPECT_EQ(run.out, "");
  EXPECT_GE(run.elapsed, want.minElapsed);
  EXPECT_LT(run.elapsed, want.maxElapsed);
  if (want.outcome == Outcome::LoggedIn) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(rec.accepted);
    expectValidRequest(rec.request);
    expectOneLoginFrame(rec);
    return;
  }
  EXPECT_EQ(run.status, 1);
  if (server) {
    EXPECT_EQ(rec.accepted, !lookupFailed);
  }
  if (row.streams == Streams::StderrBroken) return;  // nobody could read the line
  ASSERT_TRUE(isOneFatalLine(run.err)) << run.err;
  EXPECT_EQ(fatalText(run.err), want.fatal);
}

INSTANTIATE_TEST_SUITE_P(Machines, Environment, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<EnvCase>& i) {
                           return i.param.row.name +
                                  (i.param.build == Build::Static ? "_Static" : "_Default");
                         });

}  // namespace
