// The integration tests' entry point: each test process gets its own network
// and mount namespaces before GoogleTest starts (listing the tests needs none).
// Exits 77 without running a test where it shares the machine's network and
// another program holds port 40000 there.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "isolation.hpp"
#include "tested_build.hpp"

// GoogleTest before 1.12 has the flag variables alone.
#ifndef GTEST_FLAG_GET
#define GTEST_FLAG_GET(name) ::testing::GTEST_FLAG(name)
#define GTEST_FLAG_SET(name, value) (void)(::testing::GTEST_FLAG(name) = value)
#endif

namespace harness {
namespace {

std::vector<std::pair<const char*, bool (*)()>>& leftOut() {
  static std::vector<std::pair<const char*, bool (*)()>> tests;
  return tests;
}

// The filter given (or GoogleTest's default), less the tests left out here.
std::string filterLeavingOut(std::string filter) {
  for (const auto& [name, neverRunsHere] : leftOut()) {
    if (!neverRunsHere()) continue;
    filter += filter.find('-') == std::string::npos ? "-" : ":";
    filter += name;
  }
  return filter;
}

}  // namespace

bool leaveOutWhere(const char* name, bool (*neverRunsHere)()) {
  leftOut().emplace_back(name, neverRunsHere);
  return true;
}

}  // namespace harness

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
  // A Windows client under test runs under a wineserver of the test's own.
  if (!listing) harness::isolateThisProcess(harness::kClientIsWindows);
  // Every test here runs the client, which connects to localhost:40000.
  if (harness::portHeldByAnotherProgram()) return 77;
  testing::InitGoogleTest(&argc, argv);
  // Listing and running alike: a test left out is neither listed nor run.
  GTEST_FLAG_SET(filter, harness::filterLeavingOut(GTEST_FLAG_GET(filter)));
  return RUN_ALL_TESTS();
}
