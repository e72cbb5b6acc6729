#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <cstdio>
#include <string>

#include "random.hpp"

namespace gameclient {

Status fillRandom(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    ULONG n = out.size() > 65536 ? 65536 : static_cast<ULONG>(out.size());
    NTSTATUS rc = ::BCryptGenRandom(nullptr, out.data(), n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (rc < 0) {
      char status[16];
      std::snprintf(status, sizeof status, "0x%08lx", static_cast<unsigned long>(rc));
      return Error{std::string("read random source: BCryptGenRandom failed with status ") + status};
    }
    out = out.subspan(n);
  }
  return {};
}

}  // namespace gameclient
