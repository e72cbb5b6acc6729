// The harness itself, where a mistake would let a client test pass for the
// wrong reason: the environment it hands the program it runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace {

using namespace harness;

// A variable the test sets replaces the inherited one of the same name instead
// of standing beside it, where which one counts would be up to the program.
TEST(Harness, TestVariablesReplaceInheritedOnes) {
  const std::string env = findOnPath("env");
  ASSERT_FALSE(env.empty());
  ASSERT_EQ(::setenv("TZ", "<+01>-1", 1), 0);
  ASSERT_EQ(::setenv("GAME_CLIENT_HARNESS_KEPT", "yes", 1), 0);
  RunResult run = runClient({.binary = env, .env = {"TZ=UTC0", "GAME_CLIENT_HARNESS_NEW=1"}});
  ::unsetenv("TZ");
  ::unsetenv("GAME_CLIENT_HARNESS_KEPT");
  ASSERT_TRUE(run.exited);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> tz;
  bool kept = false, added = false;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("TZ=", 0) == 0) tz.push_back(line);
    kept = kept || line == "GAME_CLIENT_HARNESS_KEPT=yes";
    added = added || line == "GAME_CLIENT_HARNESS_NEW=1";
  }
  EXPECT_EQ(tz, std::vector<std::string>{"TZ=UTC0"});
  EXPECT_TRUE(kept) << "the rest of the environment is inherited";
  EXPECT_TRUE(added);
}

}  // namespace
