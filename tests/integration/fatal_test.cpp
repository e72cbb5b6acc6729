// The fatal report's contract, run for real: one line, the stamp and the text
// whole, one line feed, exit status 1; the library's failure paths, replaced
// by the runtime, end so too rather than in an abort.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"

namespace {

using namespace harness;

TEST(FatalReport, OneWholeLineAndExitStatus1ForEveryWayIn) {
  if (kFatalProbe == nullptr)
    GTEST_SKIP() << "sanitizer build: the C++ runtime's failure paths are the sanitizers'";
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

}  // namespace
