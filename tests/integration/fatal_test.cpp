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
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.hpp"
#include "isolation.hpp"
#include "run_case.hpp"

namespace {

using namespace harness;

// Not in a sanitizer build: no probe, the C++ runtime's failure paths being the sanitizers'.
[[maybe_unused]] const bool kNoProbe = leaveOutWhere(
    "FatalReport.OneWholeLineAndExitStatus1ForEveryWayIn", [] { return kFatalProbe == nullptr; });
TEST(FatalReport, OneWholeLineAndExitStatus1ForEveryWayIn) {
  struct Case {
    const char* probe;
    std::string text;  // the whole text, or its start when prefix
    bool prefix = false;
  };
  const std::vector<Case> cases = {
      {"newline", "a text that ends in a line feed"},
      {"long", std::string(2000, 'x') + " and its end"},
      {"failed-result", "internal error: the value of a failed Result"},
      {"successful-result", "internal error: the error of a successful Result"},
      {"library-throw", "internal error: basic_string::at: __n (which is %zu) >= this->size()",
       true},
      {"library-assertion", "internal error: ", true},
      {"out-of-memory", "out of memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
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
[[maybe_unused]] const bool kNoDescriptor2 = leaveOutWhere(
    "FatalReport.NeverReachesTheConnectionThatTookDescriptor2",
    [] { return kFatalProbe == nullptr || kClientIsWindows || !kClientEmulator.empty(); });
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
// file under a file-size limit of 512 bytes (sh's ulimit -f counts 512-byte
// blocks) that the file is already past, or that the line crosses (SIGXFSZ:
// the line's head is written, then the next write is refused).
// Not for Windows: signals from a stream's write are POSIX's.
[[maybe_unused]] const bool kNoSignals = leaveOutWhere(
    "FatalReport.AStderrThatRefusesTheLineFailsTheWriteNotTheRun", [] { return kClientIsWindows; });
TEST(FatalReport, AStderrThatRefusesTheLineFailsTheWriteNotTheRun) {
  struct Case {
    const char* name;
    Streams streams;
    std::size_t fileBefore;  // >0: stderr appended to a file of this many bytes, limited to 512
    std::size_t fileAfter;   // the file's size once the client has ended
  };
  const std::vector<Case> cases = {
      {"pipe without a reader", Streams::StderrBroken, 0, 0},
      {"file past the size limit", Streams::Captured, 1024, 1024},
      {"file the line takes past the size limit", Streams::Captured, 500, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> wrapper;
    std::string file;
    if (c.fileBefore > 0) {
      file = uniqueTempFile("game-client-stderr");
      std::ofstream(file, std::ios::binary) << std::string(c.fileBefore, '-');
      wrapper = {"/bin/sh", "-c", "ulimit -f 1 && exec \"$@\" 2>>\"$0\"", file};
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
    // What fits of the line: the start of its stamp, "YYYY/".
    if (c.fileAfter > c.fileBefore) {
      EXPECT_EQ(text[c.fileBefore + 4], '/') << text.substr(c.fileBefore);
    }
  }
}

}  // namespace
