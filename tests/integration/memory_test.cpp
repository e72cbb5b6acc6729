// Running out of memory ends the run like every other failure: one fatal line
// and exit status 1, never an abort or a signal; in the default and the fully
// static build alike. Also: the linked client carries none of the exception
// machinery.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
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
// main has begun (its first system call polls the standard streams) and
// before the resolver starts (its first file or socket), and those after the
// game connection is made. The resolver's own are left alone: the C library's
// lookup does not survive its allocations failing (glibc 2.36 crashes).
std::vector<Allocation> clientAllocations(const std::vector<std::string>& trace) {
  enum { Starting, Client, Resolver, Connected } phase = Starting;
  std::vector<Allocation> found;
  int mmaps = 0, brks = 0;
  for (const std::string& line : trace) {
    if (phase == Starting && startsWith(line, "poll([{fd=0,")) phase = Client;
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
// back on. Each run must end with "out of memory" and exit status 1.
void expectEveryAllocationFailureReported(const char* binary) {
  if (!kPlainBuild) GTEST_SKIP() << "sanitizer build: the sanitizers' allocator reports it";
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const std::string tunables = "GLIBC_TUNABLES=glibc.malloc.mmap_threshold=0";
  const std::string file = uniqueTempFile("game-client-memory.strace");
  {
    ScriptedServer server(script(validAnswer));
    RunResult run = runClient({.wrapper = {"strace", "-qq", "-o", file, "-e",
                                           "trace=mmap,brk,poll,openat,socket,connect"},
                               .binary = binary,
                               .env = {tunables}});
    server.finish();
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  const std::vector<Allocation> allocations = clientAllocations(readLines(file));
  ::unlink(file.c_str());
  ASSERT_FALSE(allocations.empty()) << "no allocation of the client's was found in the trace";

  for (const Allocation& a : allocations) {
    SCOPED_TRACE("mmap " + std::to_string(a.mmapNumber) + " fails");
    const std::string failMmap =
        "inject=mmap:error=ENOMEM:when=" + std::to_string(a.mmapNumber) + "+";
    const std::string failBrk =
        "inject=brk:error=ENOMEM:when=" + std::to_string(a.brkBefore + 1) + "+";
    ScriptedServer server(script(validAnswer));
    RunResult run = runClient({.wrapper = {"strace", "-qq", "-o", "/dev/null", "-e",
                                           "trace=mmap,brk", "-e", failMmap, "-e", failBrk},
                               .binary = binary,
                               .env = {tunables}});
    server.abandon();
    ASSERT_TRUE(run.exited) << "signal " << run.signal << (run.killed ? " (killed)" : "") << "\n"
                            << run.err;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(isOneFatalLine(run.err)) << run.err;
    EXPECT_EQ(fatalText(run.err), "out of memory");
  }
}

TEST(OutOfMemory, DefaultBuildReportsItAtEveryAllocation) {
  expectEveryAllocationFailureReported(GAME_CLIENT_LIBC_BINARY);
}

#ifdef GAME_CLIENT_STATIC_BINARY
TEST(OutOfMemory, StaticBuildReportsItAtEveryAllocation) {
  expectEveryAllocationFailureReported(GAME_CLIENT_STATIC_BINARY);
}

// The linked client must carry no exception machinery: one throw, or one
// library call that throws, would bring back the emergency pool (its 71 KiB
// allocation at every start), the personality routine and, through the verbose
// terminate handler, the demangler. Read from the symbol table, which the
// built (unstripped) binaries keep.
TEST(ExceptionRuntime, NotLinkedIntoTheClient) {
  if (!kPlainBuild) GTEST_SKIP() << "sanitizer build: the runtime is the sanitizers'";
  struct Part {
    const char* symbol;
    const char* what;
  };
  const Part kForbidden[] = {
      {"__cxa_demangle", "the demangler"},
      {"_ZN9__gnu_cxx27__verbose_terminate_handlerEv", "the verbose terminate handler"},
      {"_ZN12_GLOBAL__N_114emergency_poolE", "the emergency pool"},
      {"__cxa_allocate_exception", "exception allocation"},
      {"__cxa_throw", "throwing"},
      {"__gxx_personality_v0", "the C++ personality routine"},
  };
  for (const char* binary : {GAME_CLIENT_LIBC_BINARY, GAME_CLIENT_STATIC_BINARY}) {
    SCOPED_TRACE(binary);
    const std::string command = std::string("nm ") + binary;
    FILE* nm = ::popen(command.c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> symbols;
    char line[1024];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
      std::string s(line);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      symbols.insert(s.substr(s.rfind(' ') + 1));
    }
    ASSERT_EQ(::pclose(nm), 0) << command;
    // A stripped binary would pass for the wrong reason.
    ASSERT_EQ(symbols.count("main"), 1u) << "no symbol table";
    for (const Part& p : kForbidden) EXPECT_EQ(symbols.count(p.symbol), 0u) << p.what;
  }
}
#endif

}  // namespace
