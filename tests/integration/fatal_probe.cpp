// A stand-in for main that ends in the fatal report in the way FATAL_PROBE
// names, linked with the client's own fatal and runtime code (in the lean
// builds, as the client is). Exits 77 for a way this build cannot take.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "fatal.hpp"
#include "process.hpp"
#include "socket.hpp"

int main() {
  const char* how = std::getenv("FATAL_PROBE");
  const std::string_view probe = how != nullptr ? how : "";
  if (probe == "newline") gameclient::fatal("a text that ends in a line feed\n");
  if (probe == "long") gameclient::fatal(std::string(2000, 'x') + " and its end");
  if (probe.rfind("text-of-", 0) == 0) {
    // "text-of-N": a text of N bytes, each its place modulo 26 as a letter,
    // so that a byte lost, doubled or moved shows.
    std::string text(std::strtoul(std::string(probe.substr(8)).c_str(), nullptr, 10), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    gameclient::fatal(text);
  }
  if (probe == "failed-result") {
    gameclient::Result<int> r = gameclient::Error{"refused"};
    return r.value();
  }
  if (probe == "successful-result") {
    gameclient::Result<int> r = 7;
    return static_cast<int>(r.error().text.size());
  }
  if (probe == "library-throw") {
    const std::string empty;
    return empty.at(static_cast<std::size_t>(std::rand()) + 5);
  }
  if (probe == "library-assertion") {
#ifdef _GLIBCXX_ASSERTIONS
    std::vector<int> none;
    return none[static_cast<std::size_t>(std::rand()) + 3];
#else
    return 77;
#endif
  }
  if (probe == "out-of-memory") {
    // More than any address space holds, 32-bit ones too: the allocation
    // cannot succeed. (Sized and kept in volatiles, so the compiler can
    // neither know the size nor leave the allocation out.)
    static volatile std::size_t huge = ~std::size_t{0} - 4096;
    char* volatile block = static_cast<char*>(::operator new(huge));
    return block[0];
  }
  if (probe == "connected-stderr-unfilled") {
#ifdef _WIN32
    return 77;  // sockets are no standard handles here
#else
    // As the client starts, then fails with its connection open. Started with
    // stderr closed and no null device to fill it, the connection takes
    // descriptor 2 (78 when it did not: the setup failed).
    gameclient::prepareStandardStreams();
    gameclient::Result<gameclient::Socket> connection = gameclient::dialTCP(
        "127.0.0.1", "40000", gameclient::Deadline::after(std::chrono::seconds(10)));
    if (!connection.ok()) return 3;
    struct stat st{};
    if (::fstat(2, &st) != 0 || !S_ISSOCK(st.st_mode)) return 78;
    gameclient::fatal("failed with the connection open");
#endif
  }
  return 2;
}
