// The fatal report's contract, run for real: one line, the stamp and the text
// whole, one line feed, exit status 1; the library's failure paths, replaced
// by the runtime, end so too rather than in an abort.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.hpp"
#include "isolation.hpp"
#include "run_case.hpp"

namespace {

using namespace harness;

// The text of fatal_probe's "text-of-N": N bytes, each its place modulo 26 as a letter.
std::string probeText(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

// Only where the fatal probe is built.
[[maybe_unused]] const bool kNoProbe = leaveOutWhere(
    "FatalReport.OneWholeLineAndExitStatus1ForEveryWayIn", [] { return kFatalProbe == nullptr; });
TEST(FatalReport, OneWholeLineAndExitStatus1ForEveryWayIn) {
  struct Case {
    const char* probe;
    std::string text;  // the whole text, or its start when prefix
    bool prefix = false;
    bool runtime = false;  // one of the C++ runtime's failure paths
  };
  const std::vector<Case> cases = {
      {"newline", "a text that ends in a line feed"},
      {"long", std::string(2000, 'x') + " and its end"},
      // The stamp takes 20 of the line buffer's 1024 bytes: the text and its
      // line feed just fit, fill it, or need a second write. (The sanitizer
      // build sees a byte written past it.)
      {"text-of-1002", probeText(1002)},
      {"text-of-1003", probeText(1003)},
      {"text-of-1004", probeText(1004)},
      {"failed-result", "internal error: the value of a failed Result"},
      {"successful-result", "internal error: the error of a successful Result"},
      {"library-throw", "internal error: basic_string::at: __n (which is %zu) >= this->size()",
       true, true},
      {"library-assertion", "internal error: ", true, true},
      {"out-of-memory", "out of memory", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    if (c.runtime && kFatalProbeSanitized) continue;  // the sanitizers' own paths
    RunResult run =
        runClient({.binary = kFatalProbe, .env = {std::string("FATAL_PROBE=") + c.probe}});
    ASSERT_TRUE(run.exited) << "signal " << run.signal << "\n" << run.err;
    if (run.status == 77) continue;  // no library assertions in this build
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    ASSERT_TRUE(isOneFatalLine(run.err)) << run.err;
    const std::string text = fatalText(run.err);
    if (c.prefix) {
      EXPECT_EQ(text.substr(0, c.text.size()), c.text);
    } else {
      EXPECT_EQ(text, c.text);
    }
    if (std::string(c.probe) == "library-assertion") {
      // "<file>:<line>: <function>: assertion '<condition>' failed"
      EXPECT_NE(text.find("stl_vector.h:"), std::string::npos) << text;
      EXPECT_NE(text.find("operator[]"), std::string::npos) << text;
      EXPECT_NE(text.find(": assertion '__n < this->size()' failed"), std::string::npos) << text;
    }
  }
}

// An empty /dev in this test's private mount namespace until destroyed: a
// root without the null device.
class NoDevices {
 public:
  NoDevices() {
    if (::mount("none", "/dev", "tmpfs", 0, "mode=0755") != 0)
      throw std::runtime_error(std::string("mount a tmpfs on /dev: ") + std::strerror(errno));
  }
  ~NoDevices() { ::umount2("/dev", MNT_DETACH); }
  NoDevices(const NoDevices&) = delete;
  NoDevices& operator=(const NoDevices&) = delete;
};

// Started with stderr closed in a root without /dev/null, the client cannot
// fill descriptor 2, and its connection takes that number: the fatal line
// must then go nowhere, not to the server. The probe starts as the client
// does and fails with its connection open.
// Not for Windows (sockets are no standard handles there) nor under an emulator
// (its own files would take descriptor 2 first); no probe in a sanitizer build.
[[maybe_unused]] const bool kNoDescriptor2 =
    leaveOutWhere("FatalReport.NeverReachesTheConnectionThatTookDescriptor2", [] {
      return kFatalProbe == nullptr || kFatalProbeSanitized || kClientIsWindows ||
             !kClientEmulator.empty();
    });
TEST(FatalReport, NeverReachesTheConnectionThatTookDescriptor2) {
  if (!isIsolated()) GTEST_SKIP() << "needs a private mount namespace to hide /dev";
  const NoDevices noDevices;
  ScriptedServer server(script(nullptr));
  RunResult run = runClient({.binary = kFatalProbe,
                             .streams = Streams::StderrClosed,
                             .env = {"FATAL_PROBE=connected-stderr-unfilled"}});
  const Record rec = server.finish();
  ASSERT_TRUE(run.exited) << "signal " << run.signal << (run.killed ? " (killed)" : "");
  ASSERT_NE(run.status, 78) << "the connection did not take descriptor 2";
  EXPECT_EQ(run.status, 1);
  ASSERT_TRUE(rec.accepted);
  EXPECT_EQ(rec.request + rec.rest, "") << "the fatal line reached the server";
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A standard error that refuses the line fails the write, never the run with a
// signal: exit status 1 all the same. The client fails (nothing listens on the
// port) with its stderr a pipe whose reader is gone (SIGPIPE), or appended to a
// file under a file-size limit (SIGXFSZ) that the file is already past, has
// reached, or that the line crosses (its head is written, then the next write
// is refused). The limit is 1 MiB, far above anything an emulator writes for
// itself in the client's name: qemu's linux-user writes the /proc/cpuinfo it
// fakes for an ARM guest into a memory file, charged to the guest's limit
// (about 5 KB on a 15-CPU host), before the client's first instruction.
// Not for Windows: signals from a stream's write are POSIX's.
[[maybe_unused]] const bool kNoSignals = leaveOutWhere(
    "FatalReport.AStderrThatRefusesTheLineFailsTheWriteNotTheRun", [] { return kClientIsWindows; });
TEST(FatalReport, AStderrThatRefusesTheLineFailsTheWriteNotTheRun) {
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  struct Case {
    const char* name;
    Streams streams;
    std::size_t fileBefore;  // >0: stderr appended to a file of this many bytes, limited to kLimit
    std::size_t fileAfter;   // the file's size once the client has ended
  };
  const std::vector<Case> cases = {
      {"pipe without a reader", Streams::StderrBroken, 0, 0},
      {"file past the size limit", Streams::Captured, kLimit + 4096, kLimit + 4096},
      {"file at the size limit", Streams::Captured, kLimit, kLimit},
      {"file the line takes past the size limit", Streams::Captured, kLimit - 12, kLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> wrapper;
    std::string file;
    if (c.fileBefore > 0) {
      file = uniqueTempFile("game-client-stderr");
      std::ofstream(file, std::ios::binary) << std::string(c.fileBefore, '-');
      // sh's ulimit -f counts 512-byte blocks (bash's too, run as sh).
      const std::string blocks = std::to_string(kLimit / 512);
      wrapper = {"/bin/sh", "-c", "ulimit -f " + blocks + " && exec \"$@\" 2>>\"$0\"", file};
    }
    RunResult run = runClient({.wrapper = wrapper, .streams = c.streams});
    ASSERT_TRUE(run.exited) << "signal " << run.signal << (run.killed ? " (killed)" : "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    if (file.empty()) continue;
    const std::string text = fileText(file);
    std::remove(file.c_str());
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(text.size(), c.fileAfter);
    // What fits of the line: the start of its stamp, "YYYY/MM/DD H".
    if (c.fileAfter > c.fileBefore) {
      EXPECT_EQ(text.substr(c.fileBefore + 4, 1) + text.substr(c.fileBefore + 7, 1), "//")
          << text.substr(c.fileBefore);
    }
  }
}

// A library that writes to stderr as it loads, before main: Nettle, built to
// choose its code for the processor (Debian's is), prints its choice under
// NETTLE_FAT_VERBOSE. With stderr a pipe whose reader is gone, that first
// write must already fail rather than end the run by SIGPIPE: the client
// ignores the signal before any library's initializer runs. Each link of the
// client: the default one (Nettle inside, the C library shared) and the fully
// static one. A captured run shows that Nettle did write, its lines ahead of
// the fatal line.
// Not for Windows: signals from a stream's write are POSIX's.
[[maybe_unused]] const bool kNoLibrarySignals = leaveOutWhere(
    "FatalReport.ALibraryWritingBeforeMainFindsSigpipeIgnored", [] { return kClientIsWindows; });
TEST(FatalReport, ALibraryWritingBeforeMainFindsSigpipeIgnored) {
  std::vector<std::string> binaries = {kClientBinary};
  if (kStaticBinary != nullptr) binaries.emplace_back(kStaticBinary);
  bool nettleWrote = false;
  for (const std::string& binary : binaries) {
    SCOPED_TRACE(binary);
    // Under qemu the variable is the guest's alone (QEMU_SET_ENV, as -E): qemu
    // links a Nettle of its own (through GnuTLS), which would print too, and
    // die of SIGPIPE before the client starts.
    const std::vector<std::string> env = {
        kClientEmulator.empty() ? "NETTLE_FAT_VERBOSE=1" : "QEMU_SET_ENV=NETTLE_FAT_VERBOSE=1"};
    RunResult captured = runClient({.binary = binary, .env = env});
    ASSERT_TRUE(captured.exited) << "signal " << captured.signal;
    EXPECT_EQ(captured.status, 1);
    // Nettle's lines, each "libnettle: ...", then the one fatal line.
    std::string err = captured.err;
    while (err.rfind("libnettle: ", 0) == 0 && err.find('\n') != std::string::npos) {
      err.erase(0, err.find('\n') + 1);
      nettleWrote = true;
    }
    ASSERT_TRUE(isOneFatalLine(err)) << captured.err;
    EXPECT_EQ(fatalText(err),
              "connect localhost:40000: " + std::string(std::strerror(ECONNREFUSED)));

    RunResult broken = runClient({.binary = binary, .streams = Streams::StderrBroken, .env = env});
    EXPECT_TRUE(broken.exited) << "signal " << broken.signal << (broken.killed ? " (killed)" : "");
    EXPECT_EQ(broken.status, 1);
  }
  if (!nettleWrote)
    GTEST_SKIP() << "this build's Nettle writes nothing as it loads (it is not built fat)";
}

// The wait for a full non-blocking stderr is bounded at 2 s in all, not per
// write: a text that needs three writes (the line's buffer, the rest, the line
// feed), each refused by a pipe nobody drains while the client runs, waits in
// poll at most 2000 ms summed over every poll on descriptor 2, as strace
// shows them (each poll lasts its whole timeout, the pipe never taking more).
// Only with the fatal probe, not for Windows (O_NONBLOCK on an inherited pipe
// is POSIX's), nor under an emulator (strace would see its calls, not the
// client's).
[[maybe_unused]] const bool kNoStderrWaitTrace = leaveOutWhere(
    "FatalReport.FullStderrIsWaitedForAtMost2sInAll",
    [] { return kFatalProbe == nullptr || kClientIsWindows || !kClientEmulator.empty(); });
TEST(FatalReport, FullStderrIsWaitedForAtMost2sInAll) {
  const std::string strace = findOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  const std::string file = uniqueTempFile("game-client-stderr-wait.strace");
  RunResult run = runClient({.wrapper = {strace, "-qq", "-o", file, "-e", "trace=poll,ppoll"},
                             .binary = kFatalProbe,
                             .streams = Streams::StderrFullNonBlocking,
                             .env = {"FATAL_PROBE=long"},
                             .stderrReadDelay = std::chrono::seconds(30)});
  const std::string trace = fileText(file);
  std::remove(file.c_str());
  ASSERT_TRUE(run.exited) << "signal " << run.signal << (run.killed ? " (killed)" : "");
  EXPECT_EQ(run.status, 1);
  // poll([{fd=2, events=POLLOUT}], 1, 2000) or, where the C library's poll is
  // ppoll, ppoll([{fd=2, events=POLLOUT}], 1, {tv_sec=2, tv_nsec=0}, NULL, 8).
  const std::regex wait(
      R"(^p?poll\(\[\{fd=2, events=POLLOUT\}\], 1, (?:(\d+)|\{tv_sec=(\d+), tv_nsec=(\d+)\}))");
  long long waitedMs = 0;
  int waits = 0;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, wait)) continue;
    ++waits;
    waitedMs += m[1].matched ? std::stoll(m[1])
                             : std::stoll(m[2]) * 1000 + (std::stoll(m[3]) + 999999) / 1000000;
  }
  ASSERT_GE(waits, 1) << "no wait for stderr seen:\n" << trace;
  EXPECT_LE(waitedMs, 2000) << waits << " waits:\n" << trace;
}

}  // namespace
