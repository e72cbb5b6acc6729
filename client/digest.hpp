// SHA-1 and base64 for the handshake key and its check (RFC 6455 §4.1, §4.2.2).
// One implementation per platform: Nettle on POSIX, which cannot fail, and the
// system's CNG and CryptoAPI on Windows, whose calls can.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"

namespace gameclient {

using SHA1Digest = std::array<std::uint8_t, 20>;

// The SHA-1 digest of first followed by second; errors read "SHA-1: <reason>".
Result<SHA1Digest> sha1(std::string_view first, std::string_view second);

// bytes in standard base64 with padding, on one line; errors read "base64: <reason>".
Result<std::string> base64(std::span<const std::uint8_t> bytes);

}  // namespace gameclient
