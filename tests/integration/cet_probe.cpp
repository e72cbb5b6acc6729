// The least program linked the way game-client is (libstdc++, libgcc and
// Nettle statically, libc shared). The hardening test reads its CET mark: a
// binary is marked only when every object in it is, so where this one is not
// (start files or libraries built without IBT), game-client cannot be either.
#include <nettle/base64.h>
#include <nettle/sha1.h>

#include <cstdint>
#include <string>

// Nettle's SHA-1 (with the CPU dispatch of a fat build) and base64 are linked
// in, as in game-client; only calls whose form is the same in Nettle 3 and 4.
int main(int argc, char** argv) {
  const std::string text(argv[0]);
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
  std::string encoded(BASE64_ENCODE_RAW_LENGTH(text.size()), '\0');
  base64_encode_raw(encoded.data(), text.size(),
                    reinterpret_cast<const std::uint8_t*>(text.data()));
  return argc > 1 && encoded[0] == 'A' ? 1 : 0;
}
