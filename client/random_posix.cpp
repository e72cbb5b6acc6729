#include "random.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace gameclient {

Status fillRandom(std::span<std::uint8_t> out) {
  constexpr std::size_t kMaxPerCall = 256;  // getentropy's limit
  while (!out.empty()) {
    std::size_t n = out.size() < kMaxPerCall ? out.size() : kMaxPerCall;
    if (::getentropy(out.data(), n) != 0)
      return Error{std::string("read random source: ") + std::strerror(errno)};
    out = out.subspan(n);
  }
  return {};
}

}  // namespace gameclient
