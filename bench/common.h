/* Shared by the benchmark's server and floor: the accept value of a key
 * (RFC 6455 §4.2.2), written as plainly as C allows. */
#ifndef BENCH_COMMON_H
#define BENCH_COMMON_H

#include <nettle/base64.h>
#include <nettle/sha1.h>
#include <string.h>

/* bench/run says which sha1_digest the headers declare: Nettle 3 takes the
 * digest's length, Nettle 4.0 does not. */
#ifndef BENCH_NETTLE_DIGEST_LENGTH
#error "BENCH_NETTLE_DIGEST_LENGTH is not defined: build with bench/run"
#endif

static const char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

/* Writes the 28-character accept value for key (not terminated) to out. */
static void accept_for(const char *key, size_t key_len, char out[28]) {
  struct sha1_ctx ctx;
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_init(&ctx);
  sha1_update(&ctx, key_len, (const uint8_t *)key);
  sha1_update(&ctx, sizeof kGuid - 1, (const uint8_t *)kGuid);
#if BENCH_NETTLE_DIGEST_LENGTH
  sha1_digest(&ctx, sizeof digest, digest);
#else
  sha1_digest(&ctx, digest);
#endif
  base64_encode_raw(out, sizeof digest, digest);
}

#endif
