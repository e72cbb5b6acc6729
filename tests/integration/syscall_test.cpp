// The client's system calls under strace: the request and the login frame
// each leave in one write, no thread or process is started, and no file is
// opened beyond the loader, name resolution, the time zone and the random source.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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
  static const char* const kAllowed[] = {
      // loader
      "/etc/ld.so.", "/lib/", "/lib64/", "/usr/lib/",
      // name resolution
      "/etc/nsswitch.conf", "/etc/host.conf", "/etc/resolv.conf", "/etc/hosts", "/etc/gai.conf",
      // time zone, for the fatal line
      "/etc/localtime", "/usr/share/zoneinfo/",
      // random source
      "/dev/urandom", "/dev/random"};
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

TEST(Syscalls, OneWriteEachNoThreadsOnlyExpectedFiles) {
  if (!kPlainBuild) GTEST_SKIP() << "sanitizer build: the runtime adds its own calls";
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const std::regex call(R"(^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+))");
  const std::regex opened(R"(^(?:AT_FDCWD, )?\"([^\"]*)\")");
  const std::regex sent(R"(^(\d+), \"((?:[^\"\\]|\\.)*)\"(?:\.\.\.)?, (\d+))");
  const std::regex inetSocket(R"(^AF_INET6?,)");
  for (const WatchedPath& c : successAndRefusal()) {
    SCOPED_TRACE(c.name);
    const std::size_t socketWrites = c.status == 0 ? 2 : 1;  // the request, then the frame
    const std::string file = testing::TempDir() + "game-client-" + c.name + ".strace";
    ScriptedServer server(c.script);
    RunResult run = runClient(std::chrono::seconds(60),
                              {"strace", "-f", "-qq", "-s", "16", "-o", file, "-e",
                               "trace=%file,%network,%process,write,writev"});
    server.finish();
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, c.status) << run.err;

    std::vector<std::string> socketFds;
    std::vector<std::string> writes;  // "<syscall> <fd> <first bytes> <length> <result>"
    std::size_t execs = 0;
    for (const std::string& line : readLines(file)) {
      std::smatch m;
      if (!std::regex_search(line, m, call)) continue;
      const std::string name = m[1], args = m[2], result = m[3];
      std::smatch a;
      EXPECT_TRUE(name != "clone" && name != "clone3" && name != "fork" && name != "vfork")
          << line;
      if (name == "execve") ++execs;
      if ((name == "openat" || name == "open") && std::regex_search(args, a, opened)) {
        EXPECT_TRUE(allowedFile(a[1])) << "unexpected file: " << line;
      }
      if (name == "socket" && std::regex_search(args, a, inetSocket) && result != "-1")
        socketFds.push_back(result);
      if ((name == "sendto" || name == "write" || name == "writev" || name == "sendmsg") &&
          std::regex_search(args, a, sent) &&
          std::find(socketFds.begin(), socketFds.end(), a[1].str()) != socketFds.end()) {
        writes.push_back(name + " " + a[2].str() + " " + a[3].str() + " " + result);
        EXPECT_EQ(a[3].str(), result) << "a short write: " << line;
      }
    }
    EXPECT_EQ(execs, 1u);
    ASSERT_EQ(writes.size(), socketWrites) << testing::PrintToString(writes);
    EXPECT_EQ(writes[0].rfind("sendto GET /ws HTTP/1.1", 0), 0u) << writes[0];
    if (socketWrites == 2) {
      EXPECT_EQ(writes[1].rfind("sendto \\201", 0), 0u) << writes[1];  // FIN + text opcode
    }
  }
}

}  // namespace
