#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <string>

#include "random.hpp"
#include "windows_message.hpp"

namespace gameclient {

Status fillRandom(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    ULONG n = out.size() > 65536 ? 65536 : static_cast<ULONG>(out.size());
    NTSTATUS rc = ::BCryptGenRandom(nullptr, out.data(), n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (rc < 0) return Error{"read random source: " + ntStatusText("BCryptGenRandom", rc)};
    out = out.subspan(n);
  }
  return {};
}

}  // namespace gameclient
