// The client's system calls under strace: the request and the login frame
// each leave in one write, no thread or process is started, and no file is
// opened beyond the loader, name resolution, the time zone and the random source.
#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "isolation.hpp"
#include "run_case.hpp"

namespace {

using namespace harness;

// The folders a binary's RUNPATH (or RPATH) names, where the loader looks for
// its libraries: a Nettle outside the system's folders, linked dynamically.
std::vector<std::string> runpathOf(const std::string& binary) {
  std::vector<std::string> dirs;
  const std::string command = "LC_ALL=C readelf -d '" + binary + "'";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return dirs;
  const std::regex entry(R"(\((?:RUNPATH|RPATH)\)[^\[]*\[([^\]]*)\])");
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
    std::cmatch m;
    if (!std::regex_search(buffer, m, entry)) continue;
    std::stringstream list(m[1].str());
    for (std::string dir; std::getline(list, dir, ':');)
      if (!dir.empty()) dirs.push_back(dir + "/");
  }
  ::pclose(out);
  return dirs;
}

bool allowedFile(const std::string& path) {
  static const std::vector<std::string> runpath = runpathOf(kClientBinary);
  for (const std::string& dir : runpath)
    if (path.rfind(dir, 0) == 0) return true;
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

// With no script, nothing listens.
StracedRun runStraced(const std::string& strace, const std::vector<std::string>& options,
                      const std::optional<Script>& s, bool expectConnection = true,
                      const std::string& binary = kClientBinary) {
  const std::string file = uniqueTempFile("game-client-inject.strace");
  std::vector<std::string> wrapper = {strace, "-f", "-qq", "-o", file};
  wrapper.insert(wrapper.end(), options.begin(), options.end());
  std::optional<ScriptedServer> server;
  if (s) server.emplace(*s);
  StracedRun r;
  r.run = runClient({.limit = std::chrono::seconds(60), .wrapper = wrapper, .binary = binary});
  if (server) r.record = expectConnection ? server->finish() : server->abandon();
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

// The client builds to trace: the default link and, where this build has one,
// the fully static one.
struct Binary {
  const char* name;
  std::string path;
};

std::vector<Binary> binaries() {
  std::vector<Binary> out = {{"default", kLibcBinary != nullptr ? kLibcBinary : kClientBinary}};
  if (kStaticBinary != nullptr) out.push_back({"static", kStaticBinary});
  return out;
}

// The 1-based numbers, among a run's getrandom calls, of the client's three
// draws, told apart by size (8 bytes for the id generator's seed, then 16 for
// the key, then 4 for the mask); the C library may draw before them.
struct Draws {
  std::size_t seed, key, mask;
};

Draws drawsOf(const std::string& strace, const std::string& binary) {
  StracedRun plain =
      runStraced(strace, {"-e", "trace=getrandom"}, script(validAnswer), true, binary);
  EXPECT_EQ(plain.run.status, 0) << plain.run.err;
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
  const std::size_t key = nth(16, 0), mask = nth(4, key);
  std::size_t seed = key;
  while (seed > 0 && sizes[seed - 1] != 8) --seed;
  EXPECT_LT(mask, sizes.size()) << "getrandom sizes: " << testing::PrintToString(sizes);
  EXPECT_GT(seed, 0u) << "no seed drawn before the key: " << testing::PrintToString(sizes);
  return {seed, key + 1, mask + 1};
}

// getrandom missing (ENOSYS: Linux before 3.17) or refused (EPERM: a seccomp
// filter) from one of the client's draws on, with /dev/urandom as it is or
// replaced: the draw falls back to the device and the login goes out; with
// neither source the run ends in one line naming it, and nothing is sent
// after the draw that failed. Each row runs on both builds, through the
// program's own order of draws: the id generator's seed, then key, then mask.
TEST(SyscallFaults, RandomSourceMissingOrRefused) {
  if (const std::string why = whyStraceCannotWatch(); !why.empty()) GTEST_SKIP() << why;
  const std::string strace = findOnPath("strace");
  enum class From { Start, Key, Mask };  // Start: every call, the C library's too
  enum class Device { Real, RegularFile, Empty };
  enum class Sent { Nothing, RequestOnly, Login };
  struct Case {
    const char* name;
    const char* error;
    From from;
    Device device;
    Sent sent;
    std::string fatal;  // empty: exit 0, silent
  };
  const std::string notDevice = "read random source: /dev/urandom: not a character device";
  const std::vector<Case> cases = {
      {"missing", "ENOSYS", From::Start, Device::Real, Sent::Login, ""},
      {"refused", "EPERM", From::Start, Device::Real, Sent::Login, ""},
      {"refused from the key on", "EPERM", From::Key, Device::Real, Sent::Login, ""},
      {"missing, the device a regular file", "ENOSYS", From::Start, Device::RegularFile,
       Sent::Nothing, notDevice + " (getrandom: Function not implemented)"},
      {"refused, the device empty", "EPERM", From::Start, Device::Empty, Sent::Nothing,
       "read random source: /dev/urandom: end of file after 0 of 8 bytes (getrandom: "
       "Operation not permitted)"},
      {"both gone at the key", "EPERM", From::Key, Device::RegularFile, Sent::Nothing,
       notDevice + " (getrandom: Operation not permitted)"},
      {"both gone at the mask", "EPERM", From::Mask, Device::RegularFile, Sent::RequestOnly,
       "login: " + notDevice + " (getrandom: Operation not permitted)"},
      // Any other failure is the call's own, with no fallback.
      {"bad address", "EFAULT", From::Start, Device::Real, Sent::Nothing,
       "read random source: getrandom: Bad address"},
  };
  for (const Binary& b : binaries()) {
    const Draws draws = drawsOf(strace, b.path);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(b.name) + ": " + c.name);
      if (c.device != Device::Real && !isIsolated()) {
        std::cout << "[ SKIPPED  ] " << c.name << ": replacing /dev/urandom needs a private "
                  << "mount namespace\n";
        continue;
      }
      std::optional<BoundFile> device;
      if (c.device == Device::RegularFile) device.emplace("/dev/urandom", "not random at all");
      if (c.device == Device::Empty)
        device.emplace("/dev/urandom", BoundFile::Existing{"/dev/null"});
      const std::size_t from = c.from == From::Start ? 1
                               : c.from == From::Key ? draws.key
                                                     : draws.mask;
      const std::string inject =
          "inject=getrandom:error=" + std::string(c.error) + ":when=" + std::to_string(from) + "+";
      StracedRun r = runStraced(strace, {"-e", "trace=getrandom,openat", "-e", inject},
                                script(validAnswer), c.sent != Sent::Nothing, b.path);
      ASSERT_TRUE(r.run.exited);
      EXPECT_TRUE(injected(r.trace, "getrandom"));
      bool deviceOpened = false;
      for (const std::string& line : r.trace) {
        if (line.find("\"/dev/urandom\"") == std::string::npos) continue;
        deviceOpened = true;
        EXPECT_NE(line.find("O_CLOEXEC"), std::string::npos) << line;
      }
      EXPECT_EQ(deviceOpened, std::string(c.error) != "EFAULT");
      if (c.sent == Sent::Login) {
        EXPECT_EQ(r.run.status, 0) << r.run.err;
        EXPECT_EQ(r.run.err, "");
        expectOneLoginFrame(r.record);
        continue;
      }
      EXPECT_EQ(r.run.status, 1);
      EXPECT_TRUE(isOneFatalLine(r.run.err)) << r.run.err;
      EXPECT_EQ(fatalText(r.run.err), c.fatal);
      if (c.sent == Sent::Nothing) {
        EXPECT_FALSE(r.record.accepted) << "no connection without a key";
      } else {
        EXPECT_TRUE(r.record.accepted);
        EXPECT_EQ(r.record.rest, "") << "nothing after the request";
      }
    }
  }
}

std::string readSourceFile(const std::string& relative) {
  std::ifstream in(std::string(kSourceDir) + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A kernel version as numbers; "before 2.6" reads as {0}, older than any.
std::vector<int> versionOf(const std::string& text) {
  std::vector<int> v;
  if (text.rfind("before ", 0) == 0) return {0};
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, '.');) v.push_back(std::stoi(part));
  return v;
}

// The table of docs/building.md's section on the lowest kernel: each system
// call the client makes on x86-64 and the Linux version it appeared in.
std::map<std::string, std::string> kernelTable() {
  const std::string doc = readSourceFile("docs/building.md");
  const std::size_t from = doc.find("\n## The lowest Linux kernel\n");
  const std::size_t to = doc.find("\n## ", from + 1);
  std::map<std::string, std::string> table;
  if (from == std::string::npos) return table;
  std::stringstream section(doc.substr(from, to - from));
  const std::regex row(R"(^\| `(\w+)` \| ([^|]*[^ |]) +\|)");
  for (std::string line; std::getline(section, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row)) table[m[1]] = m[2];
  }
  return table;
}

// The calls of that table that only a newer C library makes (its row says
// "glibc VERSION and later"), and the version.
std::map<std::string, std::string> callsOfNewerCLibraries() {
  const std::string doc = readSourceFile("docs/building.md");
  const std::regex row(R"(^\| `(\w+)` \| [^|]* \| glibc ([0-9.]+) and later)");
  std::map<std::string, std::string> calls;
  std::stringstream lines(doc);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row)) calls[m[1]] = m[2];
  }
  return calls;
}

// The calls of that table that only the static C library makes (its row's
// maker, past a "glibc VERSION and later (...):" note, is "the static C
// library"): a build with no fully static link to trace cannot make them.
std::set<std::string> callsOfTheStaticCLibraryAlone() {
  const std::string doc = readSourceFile("docs/building.md");
  const std::regex row(
      R"(^\| `(\w+)` \| [^|]* \| (?:glibc [0-9.]+ and later \([^)|]*\): )?the static C library )");
  std::set<std::string> calls;
  std::stringstream lines(doc);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row)) calls.insert(m[1]);
  }
  return calls;
}

// The README's lowest kernel for the archives (x86-64's, the first figure).
std::string readmeKernel() {
  const std::string readme = readSourceFile("README.md");
  std::smatch m;
  const std::regex stated(R"(a Linux kernel ([0-9.]+) or newer)");
  return std::regex_search(readme, m, stated) ? m[1].str() : "";
}

// The system calls a traced run made once the client itself had started (a
// wrapper shell's are left out).
std::set<std::string> callsOf(const std::vector<std::string>& trace) {
  const std::regex call(R"(^\d+\s+(\w+)\()");
  std::set<std::string> calls;
  for (const std::string& line : trace) {
    std::smatch m;
    if (!std::regex_search(line, m, call)) continue;
    if (m[1] == "execve" && line.find(") = 0") != std::string::npos) calls.clear();
    calls.insert(m[1]);
  }
  return calls;
}

// Every system call that either build makes, in a login and on its failure
// paths, is in the docs' table with the kernel it needs, and every call listed
// there is still made: a new call fails here until it is listed.
TEST(Syscalls, EveryCallIsInTheKernelTable) {
  if (const std::string why = whyStraceCannotWatch(); !why.empty()) GTEST_SKIP() << why;
  const std::string strace = findOnPath("strace");
  const std::map<std::string, std::string> table = kernelTable();
  ASSERT_FALSE(table.empty()) << "no table under docs/building.md#the-lowest-linux-kernel";
  struct Path {
    const char* name;
    std::optional<Script> server;  // none: nothing listens
    std::vector<std::string> options;
    const char* hosts = nullptr;  // replaces /etc/hosts (and sends the lookup on to DNS)
    bool stdioClosed = false;
  };
  const std::vector<Path> paths = {
      {"login", script(validAnswer), {}},
      {"refused handshake", script(answer("HTTP/1.1 404 Not Found", "")), {}},
      {"connection refused", std::nullopt, {}},
      {"standard streams closed",
       script(validAnswer, "", Script::Ending::ResetAfterAnswer),
       {},
       nullptr,
       true},
      {"getrandom missing", script(validAnswer), {"-e", "inject=getrandom:error=ENOSYS"}},
      {"::1 refused, then 127.0.0.1",
       script(validAnswer),
       {},
       "::1 localhost\n127.0.0.1 localhost\n"},
      {"localhost left to DNS, which refuses", std::nullopt, {}, "127.0.0.1 gamehost\n"},
  };
  std::map<std::string, std::string> seenIn;  // call: the first build and path that made it
  bool everyPath = true;
  for (const Binary& b : binaries()) {
    for (const Path& p : paths) {
      SCOPED_TRACE(std::string(b.name) + ": " + p.name);
      if (p.hosts != nullptr && !isIsolated()) {
        everyPath = false;
        continue;
      }
      std::optional<BoundFile> hosts, nsswitch, resolv;
      if (p.hosts != nullptr) {
        hosts.emplace("/etc/hosts", p.hosts);
        nsswitch.emplace("/etc/nsswitch.conf", "hosts: files dns\n");
        resolv.emplace("/etc/resolv.conf", "nameserver 127.0.0.1\n");
      }
      const std::string file = uniqueTempFile("game-client-calls.strace");
      std::vector<std::string> wrapper = {strace, "-f", "-qq", "-o", file};
      wrapper.insert(wrapper.end(), p.options.begin(), p.options.end());
      if (p.stdioClosed) {
        for (const char* a : {"/bin/sh", "-c", "exec \"$0\" <&- >&- 2>&-"}) wrapper.push_back(a);
      }
      std::optional<ScriptedServer> server;
      if (p.server) server.emplace(*p.server);
      RunResult run =
          runClient({.limit = std::chrono::seconds(60), .wrapper = wrapper, .binary = b.path});
      if (server) server->finish();
      ASSERT_TRUE(run.exited);
      for (const std::string& c : callsOf(readLines(file)))
        seenIn.emplace(c, std::string(b.name) + ", " + p.name);
      std::remove(file.c_str());
    }
  }
  for (const auto& [call, where] : seenIn) {
    EXPECT_TRUE(table.count(call)) << call << " (" << where << ") is not in the kernel table";
    // The default link is traced first, so where names it if it made the call.
    if (callsOfTheStaticCLibraryAlone().count(call)) {
      EXPECT_EQ(where.rfind("static, ", 0), 0u)
          << call << " (" << where << ") is listed as the static C library's alone";
    }
  }
  if (!everyPath) return;  // the paths that need /etc replaced did not run
  const std::vector<int> cLibrary = versionOf(gnu_get_libc_version());
  const std::map<std::string, std::string> newer = callsOfNewerCLibraries();
  const std::set<std::string> staticAlone = callsOfTheStaticCLibraryAlone();
  ASSERT_FALSE(staticAlone.empty()) << "no row of the table is the static C library's alone";
  for (const auto& [call, since] : table) {
    if (auto it = newer.find(call); it != newer.end() && cLibrary < versionOf(it->second)) continue;
    if (kStaticBinary == nullptr && staticAlone.count(call)) {
      std::cout << "[ SKIPPED  ] " << call << ": made by the static C library alone, and this "
                << "build links no fully static client\n";
      continue;
    }
    EXPECT_TRUE(seenIn.count(call)) << call << " is listed, but no traced run made it";
  }
}

// Each call of the table that is newer than the README's lowest kernel, made
// to fail with ENOSYS wherever it is made, as that kernel would: both builds
// still log in.
TEST(SyscallFaults, CallsNewerThanTheLowestKernelMayBeMissing) {
  if (const std::string why = whyStraceCannotWatch(); !why.empty()) GTEST_SKIP() << why;
  const std::string strace = findOnPath("strace");
  const std::string lowest = readmeKernel();
  ASSERT_FALSE(lowest.empty()) << "the README states no lowest kernel";
  std::vector<std::string> newer;
  for (const auto& [call, since] : kernelTable())
    if (versionOf(since) > versionOf(lowest)) newer.push_back(call);
  ASSERT_FALSE(newer.empty()) << "the table lists no call newer than " << lowest;
  for (const Binary& b : binaries()) {
    for (const std::string& call : newer) {
      SCOPED_TRACE(std::string(b.name) + ": " + call + " since " + kernelTable()[call]);
      StracedRun r =
          runStraced(strace, {"-e", "trace=" + call, "-e", "inject=" + call + ":error=ENOSYS"},
                     script(validAnswer), true, b.path);
      ASSERT_TRUE(r.run.exited);
      EXPECT_TRUE(injected(r.trace, call)) << testing::PrintToString(r.trace);
      EXPECT_EQ(r.run.status, 0) << r.run.err;
      EXPECT_EQ(r.run.err, "");
      expectOneLoginFrame(r.record);
    }
  }
}

// Every wait and transfer interrupted by a signal (EINTR) is retried: each row
// makes every other call of one kind fail so, and both builds still log in.
TEST(SyscallFaults, InterruptedCallsAreRetried) {
  if (const std::string why = whyStraceCannotWatch(); !why.empty()) GTEST_SKIP() << why;
  const std::string strace = findOnPath("strace");
  struct Case {
    const char* call;
    const char* when;  // which calls of it fail
  };
  for (const Binary& b : binaries()) {
    for (const Case& c : {Case{"poll", "1+2"}, Case{"poll", "2+2"}, Case{"sendto", "1+2"},
                          Case{"recvfrom", "1+2"}, Case{"getrandom", "1+2"}}) {
      SCOPED_TRACE(std::string(b.name) + ": " + c.call + " when=" + c.when);
      const std::string inject = std::string("inject=") + c.call + ":error=EINTR:when=" + c.when;
      StracedRun r = runStraced(strace, {"-e", std::string("trace=") + c.call, "-e", inject},
                                script(validAnswer), true, b.path);
      ASSERT_TRUE(r.run.exited);
      EXPECT_TRUE(injected(r.trace, c.call)) << testing::PrintToString(r.trace);
      EXPECT_EQ(r.run.status, 0) << r.run.err;
      EXPECT_EQ(r.run.err, "");
      expectOneLoginFrame(r.record);
    }
  }
}

// The 1-based numbers, among a run's connect and recvfrom calls, of the
// client's first TCP connect and of the first read on that socket; the C
// library's resolver may make either call before them (nscd's socket).
struct SocketCalls {
  std::size_t connect = 0, read = 0;
};

SocketCalls socketCallsOf(const std::string& strace, const std::string& binary) {
  StracedRun plain =
      runStraced(strace, {"-e", "trace=connect,recvfrom"}, script(validAnswer), true, binary);
  EXPECT_EQ(plain.run.status, 0) << plain.run.err;
  const std::regex tcp(R"(^\d+\s+connect\((\d+), \{sa_family=AF_INET6?,)");
  const std::regex read(R"(^\d+\s+recvfrom\((\d+),)");
  SocketCalls at;
  std::size_t connects = 0, reads = 0;
  std::string socket;
  for (const std::string& line : plain.trace) {
    std::smatch m;
    if (line.find(" connect(") != std::string::npos) {
      ++connects;
      if (socket.empty() && std::regex_search(line, m, tcp)) {
        socket = m[1];
        at.connect = connects;
      }
    } else if (std::regex_search(line, m, read)) {
      ++reads;
      if (at.read == 0 && !socket.empty() && m[1] == socket) at.read = reads;
    }
  }
  EXPECT_GT(at.connect, 0u) << testing::PrintToString(plain.trace);
  EXPECT_GT(at.read, 0u) << testing::PrintToString(plain.trace);
  return at;
}

// A connect cut short by a signal (EINTR), as strace makes it: the call was
// never made, and asking again starts it (where an interrupted connect goes
// on in the background, asking again answers for it: connect_attempts_test);
// and a read that finds nothing (EAGAIN) though the poll before it said the
// socket was readable, a spurious wakeup: the client polls again. Each row
// runs on both builds, from the client's own call on (the resolver's are left
// alone); the login goes out, or, with nothing listening, the line is the
// refusal's, not a later step's.
TEST(SyscallFaults, InterruptedConnectAndEmptyReadTryAgain) {
  if (const std::string why = whyStraceCannotWatch(); !why.empty()) GTEST_SKIP() << why;
  const std::string strace = findOnPath("strace");
  Script inParts = script(validAnswer);
  inParts.dripChunk = 16;  // the answer arrives over several reads
  struct Case {
    const char* name;
    const char* call;
    const char* error;
    const char* then;              // after the first: which calls fail too ("+2": every other)
    std::optional<Script> server;  // none: nothing listens
    std::string fatal;             // empty: logs in
  };
  const std::vector<Case> cases = {
      {"connect interrupted", "connect", "EINTR", "", script(validAnswer), ""},
      {"connect interrupted, nothing listening", "connect", "EINTR", "", std::nullopt,
       "connect localhost:40000: Connection refused"},
      {"the first read finds nothing", "recvfrom", "EAGAIN", "", script(validAnswer), ""},
      {"every other read of an answer in parts finds nothing", "recvfrom", "EAGAIN", "+2", inParts,
       ""},
  };
  for (const Binary& b : binaries()) {
    const SocketCalls at = socketCallsOf(strace, b.path);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(b.name) + ": " + c.name);
      const std::string call = c.call;
      const std::size_t first = call == "connect" ? at.connect : at.read;
      const std::string inject =
          "inject=" + call + ":error=" + c.error + ":when=" + std::to_string(first) + c.then;
      StracedRun r = runStraced(strace, {"-e", "trace=connect,poll,recvfrom", "-e", inject},
                                c.server, true, b.path);
      ASSERT_TRUE(r.run.exited);
      EXPECT_TRUE(injected(r.trace, call)) << testing::PrintToString(r.trace);
      if (c.fatal.empty()) {
        EXPECT_EQ(r.run.status, 0) << r.run.err;
        EXPECT_EQ(r.run.err, "");
        expectOneLoginFrame(r.record);
      } else {
        EXPECT_EQ(r.run.status, 1);
        EXPECT_TRUE(isOneFatalLine(r.run.err)) << r.run.err;
        EXPECT_EQ(fatalText(r.run.err), c.fatal);
      }
      if (call != "recvfrom") continue;
      // A read that found nothing is followed by a wait, not by another read at once.
      for (std::size_t i = 0; i < r.trace.size(); ++i) {
        if (r.trace[i].find(" recvfrom(") == std::string::npos ||
            r.trace[i].find("(INJECTED)") == std::string::npos)
          continue;
        const std::string next = i + 1 < r.trace.size() ? r.trace[i + 1] : "nothing";
        EXPECT_NE(next.find(" poll("), std::string::npos) << r.trace[i] << "\nthen: " << next;
      }
    }
  }
}

}  // namespace
