// A stand-in for main that ends in the fatal report in the way FATAL_PROBE
// names, linked with the client's own fatal and runtime code (in the lean
// builds, as the client is). Exits 77 for a way this build cannot take.
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "fatal.hpp"

int main() {
  const char* how = std::getenv("FATAL_PROBE");
  const std::string_view probe = how != nullptr ? how : "";
  if (probe == "newline") gameclient::fatal("a text that ends in a line feed\n");
  if (probe == "long") gameclient::fatal(std::string(2000, 'x') + " and its end");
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
  return 2;
}
