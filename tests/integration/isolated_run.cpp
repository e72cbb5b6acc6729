// Runs a command in network and mount namespaces of its own (loopback up), for
// tests written in other languages that listen on port 40000.
//   isolated_run COMMAND [ARG...]
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "isolation.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: isolated_run COMMAND [ARG...]\n");
    return 2;
  }
  harness::isolateThisProcess();
  ::execvp(argv[1], argv + 1);
  std::fprintf(stderr, "isolated_run: %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
