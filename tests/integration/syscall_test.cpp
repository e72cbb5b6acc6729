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

TEST(Syscalls, OneWriteEachNoThreadsOnlyExpectedFilesSocketNeverAStandardStream) {
  if (!kClientEmulator.empty())
    GTEST_SKIP() << "under an emulator: strace would see its calls, not the client's";
  if (!kPlainBuild) GTEST_SKIP() << "sanitizer build: the runtime adds its own calls";
  const std::string strace = findOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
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

}  // namespace
