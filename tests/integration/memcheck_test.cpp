// The real binary under valgrind memcheck, on a success and on a refusal:
// no memory error and no definite leak on either path.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "run_case.hpp"

namespace {

using namespace harness;

const std::vector<std::string> kMemcheckOptions = {"-q", "--error-exitcode=99", "--leak-check=full",
                                                   "--errors-for-leak-kinds=definite"};

TEST(Memcheck, SuccessAndRefusalAreClean) {
  const std::string valgrind = findOnPath("valgrind");
  if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed";
  std::vector<std::string> memcheck = {valgrind};
  memcheck.insert(memcheck.end(), kMemcheckOptions.begin(), kMemcheckOptions.end());
  for (const WatchedPath& c : successAndRefusal()) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script);
    RunResult run =
        runClient({.limit = std::chrono::seconds(60), .wrapper = memcheck, .binary = kLibcBinary});
    server.finish();
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, c.status) << run.err;  // 99 would mean memcheck found errors
    EXPECT_EQ(run.err.empty(), c.status == 0) << run.err;
    if (c.status != 0) {
      EXPECT_TRUE(isOneFatalLine(run.err)) << run.err;
    }
  }
}

}  // namespace
