// The client's system calls under strace: the request and the login frame
// each leave in one write, no thread or process is started, and no file is
// opened beyond the loader, name resolution, the time zone and the random source.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "run_case.hpp"

namespace {

using namespace harness;

bool allowedFile(const std::string& path) {
  static const char* const kAllowed[] = {// loader
                                         "/etc/ld.so.", "/lib/", "/lib64/", "/usr/lib/",
                                         // name resolution
                                         "/etc/nsswitch.conf", "/etc/host.conf", "/etc/resolv.conf",
                                         "/etc/hosts", "/etc/gai.conf",
                                         // time zone, for the fatal line
                                         "/etc/localtime", "/usr/share/zoneinfo/",
                                         // random source
                                         "/dev/urandom", "/dev/random"};
  if (path == "/dev/null") return true;  // fills a closed standard stream
  for (const char* prefix : kAllowed)
    if (path.rfind(prefix, 0) == 0) return true;
  return false;
}

std::vector<std::string> readLines(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct TracedPath {
  const char* name;
  Script script;
  int status;                // -1: either 0 or 1
  bool stdioClosed = false;  // started with descriptors 0, 1 and 2 closed
};

std::vector<TracedPath> tracedPaths() {
  std::vector<TracedPath> paths;
  for (WatchedPath& p : successAndRefusal())
    paths.push_back({p.name, std::move(p.script), p.status});
  // The login write usually fails here, while the socket is open: with stderr
  // closed, the fatal line must not find the socket under descriptor 2.
  paths.push_back(
      {"stdio-closed", script(validAnswer, "", Script::Ending::ResetAfterAnswer), -1, true});
  return paths;
}

// Why strace cannot watch the client's own system calls here; empty when it can.
std::string whyStraceCannotWatch() {
  if (!kClientEmulator.empty())
    return "under an emulator: strace would see its calls, not the client's";
  if (!kPlainBuild) return "sanitizer build: the runtime adds its own calls";
  if (findOnPath("strace").empty()) return "strace is not installed";
  return {};
}

TEST(Syscalls, OneWriteEachNoThreadsOnlyExpectedFilesSocketNeverAStandardStream) {
  if (const std::string why = whyStraceCannotWatch(); !why.empty()) GTEST_SKIP() << why;
  const std::string strace = findOnPath("strace");
  const std::regex call(R"(^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+))");
  const std::regex opened(R"(^(?:AT_FDCWD, )?\"([^\"]*)\")");
  const std::regex sent(R"(^(\d+), \"((?:[^\"\\]|\\.)*)\"(?:\.\.\.)?, (\d+))");
  const std::regex firstFd(R"(^(\d+))");
  const std::regex inetSocket(R"(^AF_INET6?, SOCK_STREAM)");
  for (const TracedPath& c : tracedPaths()) {
    SCOPED_TRACE(c.name);
    const std::string file = uniqueTempFile("game-client-" + std::string(c.name) + ".strace");
    std::vector<std::string> wrapper = {
        strace, "-f", "-qq",
        "-s",   "16", "-o",
        file,   "-e", "trace=%file,%network,%process,write,writev,close"};
    if (c.stdioClosed) {
      for (const char* a : {"/bin/sh", "-c", "exec \"$0\" <&- >&- 2>&-"}) wrapper.push_back(a);
    }
    ScriptedServer server(c.script);
    RunResult run = runClient({.limit = std::chrono::seconds(60), .wrapper = wrapper});
    server.finish();
    ASSERT_TRUE(run.exited);
    if (c.status >= 0) {
      ASSERT_EQ(run.status, c.status) << run.err;
    } else {
      ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status;
    }

    std::vector<std::string> socketFds;
    std::vector<std::string> writes;  // "<syscall> <first bytes>"
    std::size_t execs = 0;
    std::ptrdiff_t socketClosedAt = -1, stderrWrittenAt = -1, at = 0;
    for (const std::string& line : readLines(file)) {
      ++at;
      std::smatch m;
      if (!std::regex_search(line, m, call)) continue;
      const std::string name = m[1], args = m[2], result = m[3];
      std::smatch a;
      EXPECT_TRUE(name != "clone" && name != "clone3" && name != "fork" && name != "vfork") << line;
      if (name == "execve" && result == "0") ++execs;
      if ((name == "openat" || name == "open") && std::regex_search(args, a, opened)) {
        EXPECT_TRUE(allowedFile(a[1])) << "unexpected file: " << line;
      }
      if (name == "socket" && std::regex_search(args, a, inetSocket) && result != "-1") {
        socketFds.push_back(result);
        EXPECT_GE(std::stoi(result), 3) << "a socket took a standard stream's number: " << line;
      }
      const bool onSocket =
          std::regex_search(args, a, firstFd) &&
          std::find(socketFds.begin(), socketFds.end(), a[1].str()) != socketFds.end();
      if (name == "close" && onSocket) socketClosedAt = at;
      if (name == "write" && args.rfind("2, ", 0) == 0 && stderrWrittenAt < 0) stderrWrittenAt = at;
      if ((name == "sendto" || name == "write" || name == "writev" || name == "sendmsg") &&
          onSocket && std::regex_search(args, a, sent)) {
        writes.push_back(name + " " + a[2].str());
        if (result != "-1") {
          EXPECT_EQ(a[3].str(), result) << "a short write: " << line;
        }
      }
    }
    EXPECT_EQ(execs, c.stdioClosed ? 2u : 1u);
    ASSERT_GE(writes.size(), 1u);
    ASSERT_LE(writes.size(), 2u) << "only the request and the frame reach the socket: "
                                 << testing::PrintToString(writes);
    EXPECT_EQ(writes[0].rfind("sendto GET /ws HTTP/1.1", 0), 0u) << writes[0];
    if (c.status == 0) {
      ASSERT_EQ(writes.size(), 2u);
    }
    if (writes.size() == 2) {
      EXPECT_EQ(writes[1].rfind("sendto \\201", 0), 0u) << writes[1];  // FIN + text opcode
    }
    if (c.status == 1) {
      // A refused handshake closes the connection before it reports.
      EXPECT_EQ(writes.size(), 1u);
      ASSERT_GT(stderrWrittenAt, 0) << "no fatal line";
      EXPECT_GT(stderrWrittenAt, socketClosedAt) << "the socket must be closed first";
      EXPECT_GT(socketClosedAt, 0);
    }
    std::remove(file.c_str());
  }
}

// One run of the client under strace, with extra strace options (injections);
// the trace goes to a file read back as lines.
struct StracedRun {
  RunResult run;
  Record record;
  std::vector<std::string> trace;
};

StracedRun runStraced(const std::string& strace, const std::vector<std::string>& options,
                      const Script& s, bool expectConnection = true) {
  const std::string file = uniqueTempFile("game-client-inject.strace");
  std::vector<std::string> wrapper = {strace, "-f", "-qq", "-o", file};
  wrapper.insert(wrapper.end(), options.begin(), options.end());
  ScriptedServer server(s);
  StracedRun r;
  r.run = runClient({.limit = std::chrono::seconds(60), .wrapper = wrapper});
  r.record = expectConnection ? server.finish() : server.abandon();
  r.trace = readLines(file);
  std::remove(file.c_str());
  return r;
}

bool injected(const std::vector<std::string>& trace, const std::string& call) {
  return std::any_of(trace.begin(), trace.end(), [&](const std::string& l) {
    return l.find(" " + call + "(") != std::string::npos &&
           l.find("(INJECTED)") != std::string::npos;
  });
}

// The random source failing at each of its three uses: the handshake key (no
// connection is made), the id (a fallback generator takes over and the login
// goes out, with a different id in each run: it is seeded, and not left at a
// constant) and the frame's mask (nothing is sent after the request).
TEST(SyscallFaults, RandomSourceFailingAtEachUse) {
  if (const std::string why = whyStraceCannotWatch(); !why.empty()) GTEST_SKIP() << why;
  const std::string strace = findOnPath("strace");

  // Which getrandom call draws what, told apart by size: 16 bytes for the
  // key, then 8 for the id, then 4 for the mask.
  StracedRun plain = runStraced(strace, {"-e", "trace=getrandom"}, script(validAnswer));
  ASSERT_TRUE(plain.run.exited);
  ASSERT_EQ(plain.run.status, 0) << plain.run.err;
  const std::regex getrandom(R"(getrandom\(.*, (\d+), \w+\)\s+=)");
  std::vector<int> sizes;
  for (const std::string& line : plain.trace) {
    std::smatch m;
    if (std::regex_search(line, m, getrandom)) sizes.push_back(std::stoi(m[1]));
  }
  auto nth = [&](int size, std::size_t from) {
    auto it = std::find(sizes.begin() + static_cast<std::ptrdiff_t>(from), sizes.end(), size);
    return static_cast<std::size_t>(it - sizes.begin());
  };
  const std::size_t key = nth(16, 0), id = nth(8, key), mask = nth(4, id);
  ASSERT_LT(mask, sizes.size()) << "getrandom sizes: " << testing::PrintToString(sizes);

  struct Case {
    const char* use;
    std::size_t call;  // 0-based index among the getrandom calls
    int status;
    std::string fatal;
  };
  const std::vector<Case> cases = {
      {"key", key, 1, "read random source: Operation not permitted"},
      {"id", id, 0, ""},
      {"mask", mask, 1, "login: read random source: Operation not permitted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.use);
    const std::string when = "inject=getrandom:error=EPERM:when=" + std::to_string(c.call + 1);
    const int runs = c.status == 0 ? 2 : 1;
    std::set<std::string> ids;
    StracedRun r;
    for (int run = 0; run < runs; ++run) {
      r = runStraced(strace, {"-e", "trace=getrandom", "-e", when}, script(validAnswer),
                     c.call != key);
      ASSERT_TRUE(r.run.exited);
      EXPECT_TRUE(injected(r.trace, "getrandom"));
      EXPECT_EQ(r.run.status, c.status);
      if (c.status != 0) break;
      EXPECT_EQ(r.run.err, "");
      std::string sent;
      expectOneLoginFrame(r.record, &sent);
      ASSERT_FALSE(sent.empty()) << "no login to take the id from";
      ids.insert(sent);
    }
    if (c.status == 0) {
      EXPECT_EQ(ids.size(), 2u) << "the fallback gave the same id twice: " << *ids.begin();
      continue;
    }
    EXPECT_TRUE(isOneFatalLine(r.run.err)) << r.run.err;
    EXPECT_EQ(fatalText(r.run.err), c.fatal);
    if (c.call == key) {
      EXPECT_FALSE(r.record.accepted) << "no connection without a key";
    } else {
      EXPECT_EQ(r.record.rest, "") << "nothing after the request";
    }
  }
}

// Every wait and transfer interrupted by a signal (EINTR) is retried: each row
// makes every other call of one kind fail so, and the login still goes out.
TEST(SyscallFaults, InterruptedCallsAreRetried) {
  if (const std::string why = whyStraceCannotWatch(); !why.empty()) GTEST_SKIP() << why;
  const std::string strace = findOnPath("strace");
  struct Case {
    const char* call;
    const char* when;  // which calls of it fail
  };
  for (const Case& c :
       {Case{"poll", "1+2"}, Case{"poll", "2+2"}, Case{"sendto", "1+2"}, Case{"recvfrom", "1+2"}}) {
    SCOPED_TRACE(std::string(c.call) + " when=" + c.when);
    const std::string inject = std::string("inject=") + c.call + ":error=EINTR:when=" + c.when;
    StracedRun r = runStraced(strace, {"-e", std::string("trace=") + c.call, "-e", inject},
                              script(validAnswer));
    ASSERT_TRUE(r.run.exited);
    EXPECT_TRUE(injected(r.trace, c.call)) << testing::PrintToString(r.trace);
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.run.err, "");
    expectOneLoginFrame(r.record);
  }
}

}  // namespace
