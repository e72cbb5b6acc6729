#include <nettle/base64.h>
#include <nettle/sha1.h>

#include "digest.hpp"

// Nettle 3 takes the digest's length, Nettle 4.0 does not: configure says
// which form the headers found declare (cmake/nettle-digest.cmake).
#ifndef GAME_CLIENT_NETTLE_DIGEST_LENGTH
#error "GAME_CLIENT_NETTLE_DIGEST_LENGTH is not defined: configure with CMake"
#endif

namespace gameclient {

Result<SHA1Digest> sha1(std::string_view first, std::string_view second) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, first.size(), reinterpret_cast<const std::uint8_t*>(first.data()));
  sha1_update(&ctx, second.size(), reinterpret_cast<const std::uint8_t*>(second.data()));
  SHA1Digest digest{};
#if GAME_CLIENT_NETTLE_DIGEST_LENGTH
  sha1_digest(&ctx, digest.size(), digest.data());
#else
  sha1_digest(&ctx, digest.data());
#endif
  return digest;
}

Result<std::string> base64(std::span<const std::uint8_t> bytes) {
  std::string out(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
  base64_encode_raw(out.data(), bytes.size(), bytes.data());
  return out;
}

}  // namespace gameclient
