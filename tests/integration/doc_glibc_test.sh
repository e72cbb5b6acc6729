#!/usr/bin/env bash
# The glibc version the README states for a package is the one the package built
# here asks for, and the highest GLIBC_ symbol version its binary needs.
#   doc_glibc_test.sh BUILD_DIR ARCH README
# The README states it as "ARCH: glibc VERSION or newer"; exit 77 (skip) where it
# states none for ARCH.
set -euo pipefail
# shellcheck source=SCRIPTDIR/package_tools.sh
source "${BASH_SOURCE[0]%/*}/package_tools.sh"
build=$1 arch=$2 readme=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

stated=$(grep -o "$arch: glibc [0-9][0-9.]* or newer" "$readme" | sort -u || true)
if [ -z "$stated" ]; then
  echo "$readme states no glibc version for $arch"
  exit 77
fi
[ "$(wc -l <<<"$stated")" -eq 1 ] || { echo "$readme states more than one for $arch: $stated" >&2; exit 1; }
stated=${stated#"$arch: glibc "}
stated=${stated%" or newer"}

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || {
  cat "$scratch/cpack.log" >&2; exit 1; }
debs=("$scratch"/out/*_"$arch".deb)
[ -f "${debs[0]}" ] || { echo "no $arch package" >&2; exit 1; }
dpkg-deb -x "${debs[0]}" "$scratch/root"
# readelf reads any architecture's ELF, so a cross-built binary is read as well.
binary=$scratch/root/usr/bin/game-client
LC_ALL=C readelf -d --wide "$binary" >"$scratch/dynamic" || {
  echo "readelf -d could not read the packaged $binary" >&2; exit 1; }
LC_ALL=C readelf -V --wide "$binary" >"$scratch/versions" || {
  echo "readelf -V could not read the packaged $binary" >&2; exit 1; }
libraries=$(grep -c '(NEEDED)' "$scratch/dynamic" || true)
needed=$({ grep -o 'Name: GLIBC_[0-9.]*' "$scratch/versions" || true; } |
  sed 's/^Name: GLIBC_//' | sort -uV | tail -n 1)
depends=$(dpkg-deb -f "${debs[0]}" Depends)
echo "README: $arch: glibc $stated; binary: GLIBC_${needed:-(none)}," \
  "$libraries shared libraries; package: ${depends:-(no Depends)}"

# A fully static binary (GAME_CLIENT_STATIC) loads no library: its package
# depends on nothing, and the README's figure is the default link's, not its.
if [ "$libraries" -eq 0 ]; then
  if [ -n "$needed" ] || [ -n "$depends" ]; then
    echo "a binary that loads no library, yet it asks for '$needed' and its package for" \
      "'$depends'" >&2
    exit 1
  fi
  echo "the binary is fully static and its package depends on nothing, as it must; the" \
    "README's glibc $stated is for the packages linked the default way: not checked here"
  exit 77
fi
[ -n "$needed" ] || {
  echo "the binary loads $libraries shared libraries, yet asks for no GLIBC_ version" >&2; exit 1; }

[ "$needed" = "$stated" ] || {
  echo "the binary needs glibc $needed, the README says $stated: change the README" >&2; exit 1; }
[ "$depends" = "libc6 (>= $stated)" ] || {
  echo "the package asks for '$depends', the README says glibc $stated" >&2; exit 1; }
