#include <windows.h>
// bcrypt.h and wincrypt.h need the types of windows.h first.
#include <bcrypt.h>
#include <wincrypt.h>

#include "digest.hpp"

namespace gameclient {

// The system's SHA-1 (CNG). It fails only if the system lacks SHA-1, which
// every Windows since Vista has; the digest is then all zeros and never
// matches an accept value, so the handshake is refused rather than trusted.
SHA1Digest sha1(std::string_view first, std::string_view second) {
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE a = nullptr;
    if (::BCryptOpenAlgorithmProvider(&a, BCRYPT_SHA1_ALGORITHM, nullptr, 0) < 0) a = nullptr;
    return a;
  }();
  SHA1Digest digest{};
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (algorithm == nullptr || ::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) < 0) {
    return digest;
  }
  for (std::string_view part : {first, second}) {
    auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(part.data()));
    if (::BCryptHashData(hash, bytes, static_cast<ULONG>(part.size()), 0) < 0) {
      ::BCryptDestroyHash(hash);
      return SHA1Digest{};
    }
  }
  if (::BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) < 0)
    digest = SHA1Digest{};
  ::BCryptDestroyHash(hash);
  return digest;
}

// CryptoAPI's base64, on one line with no line break.
std::string base64(std::span<const std::uint8_t> bytes) {
  constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD size = 0;
  if (bytes.empty()) return {};
  if (!::CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), kFlags, nullptr,
                              &size))
    return {};
  std::string out(size, '\0');
  if (!::CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), kFlags, out.data(),
                              &size))
    return {};
  out.resize(size);  // without the terminating NUL
  return out;
}

}  // namespace gameclient
