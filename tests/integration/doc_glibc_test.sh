#!/usr/bin/env bash
# The glibc version the README states for a package is the one the package built
# here asks for, and the highest GLIBC_ symbol version its binary needs.
#   doc_glibc_test.sh BUILD_DIR ARCH README
# The README states it as "ARCH: glibc VERSION or newer"; exit 77 (skip) where it
# states none for ARCH.
set -euo pipefail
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
needed=$(readelf -V --wide "$scratch/root/usr/bin/game-client" | grep -o 'Name: GLIBC_[0-9.]*' |
  sed 's/^Name: GLIBC_//' | sort -uV | tail -n 1)
depends=$(dpkg-deb -f "${debs[0]}" Depends)
echo "README: $arch: glibc $stated; binary: GLIBC_$needed; package: $depends"

[ "$needed" = "$stated" ] || {
  echo "the binary needs glibc $needed, the README says $stated: change the README" >&2; exit 1; }
[ "$depends" = "libc6 (>= $stated)" ] || {
  echo "the package asks for '$depends', the README says glibc $stated" >&2; exit 1; }
