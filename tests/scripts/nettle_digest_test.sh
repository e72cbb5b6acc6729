#!/usr/bin/env bash
# The sha1_digest call is the one the headers found declare, whichever Nettle
# they are, and the Nettle pkg-config names is the one built with.
#   nettle_digest_test.sh SOURCE_DIR CXX_COMPILER
# First, made-up Nettle headers declaring Nettle 3's call, Nettle 4's, or
# neither, through the configure check (tests/nettle_digest): the client's
# digest code must compile against the first two and configure must stop on
# the third. Then the whole project, configured with PKG_CONFIG_PATH naming a
# made-up Nettle with Nettle 4's headers: its headers and its libnettle.a are
# the ones taken, and without an archive of its own configure stops rather
# than link the system's libnettle.a. A refused Nettle, its headers mended,
# is checked again by the same tree's next configure.
set -euo pipefail
source=$1 cxx=$2
if ! work=$(mktemp -d) || [ ! -d "$work" ]; then
  echo "nettle_digest_test.sh: cannot make a temporary folder (TMPDIR=${TMPDIR-})" >&2
  exit 1
fi
trap 'rm -rf "$work"' EXIT
export LC_ALL=C
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# made_up DIR DECLARATION: Nettle headers in DIR/include whose sha1_digest is DECLARATION.
made_up() {
  mkdir -p "$1/include/nettle"
  cat >"$1/include/nettle/sha1.h" <<HEADER
#pragma once
#include <stddef.h>
#include <stdint.h>
#define SHA1_DIGEST_SIZE 20
struct sha1_ctx { uint32_t state[5]; uint64_t count; unsigned index; uint8_t block[64]; };
extern "C" void sha1_init(struct sha1_ctx *ctx);
extern "C" void sha1_update(struct sha1_ctx *ctx, size_t length, const uint8_t *data);
$2
HEADER
  cat >"$1/include/nettle/base64.h" <<'HEADER'
#pragma once
#include <stddef.h>
#include <stdint.h>
#define BASE64_ENCODE_RAW_LENGTH(length) ((((length) + 2) / 3) * 4)
extern "C" void base64_encode_raw(char *dst, size_t length, const uint8_t *src);
HEADER
}

# Rows: name|sha1_digest's declaration|expected (builds, or refused).
rows=(
  'Nettle 3|extern "C" void sha1_digest(struct sha1_ctx *ctx, size_t length, uint8_t *digest);|builds'
  'Nettle 4.0|extern "C" void sha1_digest(struct sha1_ctx *ctx, uint8_t *digest);|builds'
  'neither form|extern "C" void sha1_digest(struct sha1_ctx *ctx, size_t length, uint8_t *digest, int flags);|refused'
)
n=0
for row in "${rows[@]}"; do
  IFS='|' read -r name declaration expected <<<"$row"
  n=$((n + 1))
  made_up "$work/$n" "$declaration"
  configured=0
  cmake -S "$source/tests/nettle_digest" -B "$work/$n/build" -DCMAKE_CXX_COMPILER="$cxx" \
    -DGAME_CLIENT_SOURCE_DIR="$source" -DNETTLE_INCLUDE="$work/$n/include" >"$work/$n/log" 2>&1 ||
    configured=$?
  case $expected in
    builds)
      if [ "$configured" != 0 ]; then
        fail "$name: configure failed:"; cat "$work/$n/log" >&2
      elif ! cmake --build "$work/$n/build" >>"$work/$n/log" 2>&1; then
        fail "$name: the digest code did not build against its headers:"; cat "$work/$n/log" >&2
      fi ;;
    refused)
      if [ "$configured" = 0 ]; then
        fail "$name: configure went on"
      elif ! grep -q 'takes neither' "$work/$n/log"; then
        fail "$name: configure stopped without naming the problem:"; cat "$work/$n/log" >&2
      fi ;;
  esac
done

# A refusal is not kept: once the headers of the refused row are mended, the
# same configure of the same tree checks them again and goes on.
mended=$n
made_up "$work/$mended" "$(IFS='|' read -r _ declaration _ <<<"${rows[0]}"; echo "$declaration")"
if ! cmake "$work/$mended/build" >"$work/$mended/again.log" 2>&1; then
  fail "headers mended after a refusal: the same tree's configure still stopped:"
  cat "$work/$mended/again.log" >&2
elif ! cmake --build "$work/$mended/build" >>"$work/$mended/again.log" 2>&1; then
  fail "headers mended after a refusal: the digest code did not build:"; cat "$work/$mended/again.log" >&2
fi

# other DIR: a pkg-config file for the made-up Nettle 4.0 in DIR (headers, and an archive if asked).
other() {
  made_up "$1" 'extern "C" void sha1_digest(struct sha1_ctx *ctx, uint8_t *digest);'
  mkdir -p "$1/lib/pkgconfig"
  {
    echo "prefix=$1"
    cat <<'PC'
libdir=${prefix}/lib
includedir=${prefix}/include

Name: Nettle
Description: made up
Version: 4.0
Libs: -L${libdir} -lnettle
Cflags: -I${includedir}
PC
  } >"$1/lib/pkgconfig/nettle.pc"
}
# project DIR: the client's configure with PKG_CONFIG_PATH naming DIR's Nettle.
project() {
  PKG_CONFIG_PATH="$1/lib/pkgconfig" cmake -S "$source" -B "$1/build" -DCMAKE_CXX_COMPILER="$cxx" \
    -DGAME_CLIENT_TESTS=OFF >"$1/log" 2>&1
}
cache() { sed -n "s/^$2:[A-Z]*=//p" "$1/build/CMakeCache.txt"; }

other "$work/archive"
ar rc "$work/archive/lib/libnettle.a"
if ! project "$work/archive"; then
  fail "another Nettle with its archive: configure failed:"; cat "$work/archive/log" >&2
else
  archive=$(cache "$work/archive" NETTLE_ARCHIVE)
  [ "$archive" = "$work/archive/lib/libnettle.a" ] ||
    fail "another Nettle with its archive: linked $archive, not its own"
  [ "$(cache "$work/archive" GAME_CLIENT_NETTLE_DIGEST_WITHOUT_LENGTH)" = 1 ] ||
    fail "another Nettle with its archive: its headers (Nettle 4.0's call) were not the ones checked"
fi

other "$work/no-archive"
if project "$work/no-archive"; then
  fail "another Nettle without an archive: configure went on, with $(cache "$work/no-archive" NETTLE_ARCHIVE)"
elif ! grep -q 'libnettle.a was not found' "$work/no-archive/log"; then
  fail "another Nettle without an archive: configure stopped without naming the archive:"
  cat "$work/no-archive/log" >&2
fi
exit "$failed"
