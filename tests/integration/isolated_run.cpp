// Runs a command in network and mount namespaces of its own (loopback up), for
// tests written in other languages that listen on port 40000.
//   isolated_run [--wine] COMMAND [ARG...]
// --wine: Windows programs the command runs get a wine server of their own.
// Exits 77 (a test's skip) without running the command when it would share the
// machine's network and another program holds port 40000 there.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "isolation.hpp"

int main(int argc, char** argv) {
  int first = 1;
  const bool wine = argc > 1 && std::strcmp(argv[1], "--wine") == 0;
  if (wine) ++first;
  if (argc <= first) {
    std::fprintf(stderr, "usage: isolated_run [--wine] COMMAND [ARG...]\n");
    return 2;
  }
  harness::isolateThisProcess(wine);
  if (harness::portHeldByAnotherProgram()) return 77;
  ::execvp(argv[first], argv + first);
  std::fprintf(stderr, "isolated_run: %s: %s\n", argv[first], std::strerror(errno));
  return 127;
}
