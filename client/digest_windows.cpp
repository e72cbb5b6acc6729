#include <windows.h>
// bcrypt.h and wincrypt.h need the types of windows.h first.
#include <bcrypt.h>
#include <wincrypt.h>

#include "digest.hpp"
#include "windows_message.hpp"

namespace gameclient {

namespace {

Error sha1Error(std::string_view call, NTSTATUS status) {
  return Error{"SHA-1: " + ntStatusText(call, status)};
}

// Destroys a CNG hash object when it goes out of scope.
struct HashHandle {
  BCRYPT_HASH_HANDLE h = nullptr;
  HashHandle() = default;
  HashHandle(const HashHandle&) = delete;
  HashHandle& operator=(const HashHandle&) = delete;
  ~HashHandle() {
    if (h != nullptr) ::BCryptDestroyHash(h);
  }
};

}  // namespace

// The system's SHA-1 (CNG), which every Windows since Vista has.
Result<SHA1Digest> sha1(std::string_view first, std::string_view second) {
  static BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (algorithm == nullptr) {
    if (NTSTATUS rc = ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0);
        rc < 0) {
      algorithm = nullptr;
      return sha1Error("BCryptOpenAlgorithmProvider", rc);
    }
  }
  HashHandle hash;
  if (NTSTATUS rc = ::BCryptCreateHash(algorithm, &hash.h, nullptr, 0, nullptr, 0, 0); rc < 0)
    return sha1Error("BCryptCreateHash", rc);
  for (std::string_view part : {first, second}) {
    auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(part.data()));
    if (NTSTATUS rc = ::BCryptHashData(hash.h, bytes, static_cast<ULONG>(part.size()), 0); rc < 0)
      return sha1Error("BCryptHashData", rc);
  }
  SHA1Digest digest{};
  if (NTSTATUS rc = ::BCryptFinishHash(hash.h, digest.data(), static_cast<ULONG>(digest.size()), 0);
      rc < 0)
    return sha1Error("BCryptFinishHash", rc);
  return digest;
}

// CryptoAPI's base64, on one line with no line break.
Result<std::string> base64(std::span<const std::uint8_t> bytes) {
  constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  if (bytes.empty()) return std::string();
  auto failed = [] {
    return Error{"base64: CryptBinaryToStringA: " + windowsMessage(::GetLastError())};
  };
  DWORD size = 0;
  if (!::CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), kFlags, nullptr,
                              &size))
    return failed();
  std::string out(size, '\0');
  if (!::CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), kFlags, out.data(),
                              &size))
    return failed();
  out.resize(size);  // without the terminating NUL
  return out;
}

}  // namespace gameclient
