// Running out of memory ends the run like every other failure: one fatal line
// stamped with the local time and exit status 1, never an abort or a signal;
// in the default and the fully static build alike. Also: the linked client
// carries none of the exception machinery, and no failure path of the C++
// library that would abort.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "harness.hpp"
#include "run_case.hpp"

namespace {

using namespace harness;

std::vector<std::string> readLines(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// One of the client's own allocations, by where it falls among the system
// calls that give the C library's allocator memory.
struct Allocation {
  int mmapNumber;  // this mmap call, counted from the start of the process
  int brkBefore;   // brk calls made before it
};

// With the allocator told to map every block on its own (mmap_threshold=0),
// each allocation is one anonymous mmap. The client's own are those after
// main has begun (its first system call polls the standard streams, as the
// .preinit_array did before any initializer: main's poll is the last of the
// two) and before the resolver starts (its first file or socket), and those
// after the game connection is made. The resolver's own are left alone: the C
// library's lookup does not survive its allocations failing (glibc 2.36 crashes).
std::vector<Allocation> clientAllocations(const std::vector<std::string>& trace) {
  enum { Starting, Client, Resolver, Connected } phase = Starting;
  std::vector<Allocation> found;
  const auto mainStart = std::find_if(trace.rbegin(), trace.rend(), [](const std::string& line) {
    return startsWith(line, "poll([{fd=0,");
  });
  const std::string* mainPoll = mainStart == trace.rend() ? nullptr : &*mainStart;
  int mmaps = 0, brks = 0;
  for (const std::string& line : trace) {
    if (phase == Starting && &line == mainPoll) phase = Client;
    if (phase == Client && (startsWith(line, "openat(") || startsWith(line, "socket(")))
      phase = Resolver;
    if (phase == Resolver && startsWith(line, "connect(") &&
        line.find("sa_family=AF_INET") != std::string::npos)
      phase = Connected;
    if (startsWith(line, "brk(")) ++brks;
    if (!startsWith(line, "mmap(")) continue;
    ++mmaps;
    if ((phase == Client || phase == Connected) &&
        line.find("MAP_PRIVATE|MAP_ANONYMOUS, -1, 0)") != std::string::npos)
      found.push_back({mmaps, brks});
  }
  return found;
}

// Each of the client's allocations in turn is the first to fail: the mmap
// behind it and every later one, and every later brk the allocator would fall
// back on, until memory is given back (fail_memory's model of a used-up
// address space). Each run must end with "out of memory", stamped with the
// local time of a zone loaded from a file (5 h 30 min east of UTC), and exit
// status 1. (The C library loads the zone, with allocations of its own, only
// when the stamp is made; should they fail, the stamp shows UTC.)
void expectEveryAllocationFailureReported(const char* binary) {
  using namespace std::chrono_literals;
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const std::chrono::seconds east = 5h + 30min;
  const std::string zone = zoneFile(east);
  const std::vector<std::string> env = {"GLIBC_TUNABLES=glibc.malloc.mmap_threshold=0",
                                        "TZ=:" + zone};
  const std::string file = uniqueTempFile("game-client-memory.strace");
  {
    ScriptedServer server(script(validAnswer));
    RunResult run = runClient({.wrapper = {"strace", "-qq", "-o", file, "-e",
                                           "trace=mmap,brk,poll,openat,socket,connect"},
                               .binary = binary,
                               .env = env});
    server.finish();
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  const std::vector<Allocation> allocations = clientAllocations(readLines(file));
  ::unlink(file.c_str());
  ASSERT_FALSE(allocations.empty()) << "no allocation of the client's was found in the trace";

  for (const Allocation& a : allocations) {
    SCOPED_TRACE("mmap " + std::to_string(a.mmapNumber) + " fails");
    ScriptedServer server(script(validAnswer));
    const std::time_t before = preciseNow();
    RunResult run = runClient({.wrapper = {GAME_CLIENT_FAIL_MEMORY, std::to_string(a.mmapNumber),
                                           std::to_string(a.brkBefore + 1)},
                               .binary = binary,
                               .env = env});
    const std::time_t after = preciseNow();
    server.abandon();
    ASSERT_TRUE(run.exited) << "signal " << run.signal << (run.killed ? " (killed)" : "") << "\n"
                            << run.err;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    ASSERT_TRUE(isOneFatalLine(run.err)) << run.err;
    EXPECT_EQ(fatalText(run.err), "out of memory");
    const std::vector<std::string> allowed = stampsBetween(before, after, east);
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), run.err.substr(0, 19)), allowed.end())
        << run.err.substr(0, 19) << " is not the local time: " << testing::PrintToString(allowed);
  }
  std::remove(zone.c_str());
}

TEST(OutOfMemory, DefaultBuildReportsItAtEveryAllocation) {
  expectEveryAllocationFailureReported(GAME_CLIENT_LIBC_BINARY);
}

#ifdef GAME_CLIENT_STATIC_BINARY
TEST(OutOfMemory, StaticBuildReportsItAtEveryAllocation) {
  expectEveryAllocationFailureReported(GAME_CLIENT_STATIC_BINARY);
}

#endif

}  // namespace
