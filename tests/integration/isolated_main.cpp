// The integration tests' entry point: each test process gets its own network
// and mount namespaces before GoogleTest starts (listing the tests needs none).
// Exits 77 without running a test where it shares the machine's network and
// another program holds port 40000 there.
#include <gtest/gtest.h>

#include <cstring>

#include "isolation.hpp"
#include "tested_build.hpp"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
  // A Windows client under test runs under a wineserver of the test's own.
  if (!listing) harness::isolateThisProcess(harness::kClientIsWindows);
  // Every test here runs the client, which connects to localhost:40000.
  if (harness::portHeldByAnotherProgram()) return 77;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
