// The least program linked the way game-client is (libstdc++, libgcc and
// Nettle statically, libc shared). The hardening test reads its CET mark: a
// binary is marked only when every object in it is, so where this one is not
// (start files or libraries built without IBT), game-client cannot be either.
#include <nettle/sha1.h>

#include <cstdint>
#include <string>

int main(int argc, char** argv) {
  const std::string text(argv[0]);
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
  std::uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&ctx, sizeof digest, digest);
  return argc > 1 && digest[0] == 0 ? 1 : 0;
}
