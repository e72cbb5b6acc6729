#!/usr/bin/env bash
# Builds the Debian package from this build tree, as `--target package` does
# (no SOURCE_DATE_EPOCH), twice a second apart: the two are the same bytes.
# Unpacks it into a scratch root, checks what it holds and logs in with the
# packaged binary against the stand-in server (under WRAPPER, an emulator,
# when given). PYTHON runs SOAK_TEST and the server.
#   package_test.sh BUILD_DIR ARCH ISOLATED_RUN PYTHON SOAK_TEST SERVER_SCRIPT [WRAPPER]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=package_tools.sh
source "${BASH_SOURCE[0]%/*}/package_tools.sh"
build=$1 arch=$2 isolated_run=$3 python=$4 soak=$5 server=$6 wrapper=${7:-}
scratch=$(mktemp -d) || { echo "mktemp -d failed (TMPDIR=${TMPDIR:-})" >&2; exit 1; }
trap 'rm -rf "$scratch"' EXIT

# package OUT: the package of $build in $scratch/OUT; prints its path.
package() {
  (cd "$build" && env -u SOURCE_DATE_EPOCH cpack -G DEB -B "$scratch/$1" >"$scratch/$1.log" 2>&1) ||
    { cat "$scratch/$1.log" >&2; exit 1; }
  local debs=("$scratch/$1"/*.deb)
  if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "not one package: ${debs[*]}" >&2
    exit 1
  fi
  echo "${debs[0]}"
}
deb=$(package out)
sleep 1
again=$(package again)
cmp "$deb" "$again" || { echo "two packages of one tree, a second apart, differ" >&2; exit 1; }
echo "package: $(basename "$deb")"
[[ $(basename "$deb") =~ ^game-client_[0-9][^_]*_${arch}\.deb$ ]] || {
  echo "expected game-client_<version>_$arch.deb" >&2; exit 1; }
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || { echo "Architecture is not $arch" >&2; exit 1; }

dpkg-deb -x "$deb" "$scratch/root"
binary=$scratch/root/usr/bin/game-client
[ -x "$binary" ] || { echo "no usr/bin/game-client" >&2; exit 1; }
# The copyright file names Nettle and the C library as in the binary where its
# link has them so: a library the binary loads as a shared one is not in it,
# one it does not load is.
needed=$(LC_ALL=C readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
holders=$(sed -n '/^Files: usr\/bin\/game-client$/,/^License:/p' \
  "$scratch/root/usr/share/doc/game-client/copyright")
for library in "libnettle.so|GNU Nettle" "libc.so|the GNU C Library"; do
  loaded=false listed=false
  grep -qF "${library%%|*}" <<<"$needed" && loaded=true
  grep -qF "(${library#*|})" <<<"$holders" && listed=true
  if [ "$loaded" = "$listed" ]; then
    if $loaded; then what="loads ${library%%|*}, and copyright says ${library#*|} is in it"
    else what="does not load ${library%%|*}, and copyright leaves ${library#*|} out"; fi
    echo "usr/bin/game-client $what" >&2
    exit 1
  fi
done
# A binary that loads shared libraries depends on libc6 alone; a fully static
# one loads none and depends on nothing.
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: ${depends:-(none)}"
if readelf -d "$binary" | grep -q '(NEEDED)'; then
  libc_alone='^libc6 \(>= [0-9][^)]*\)$'
  [[ $depends =~ $libc_alone ]] || {
    echo "expected a dependency on libc6 alone" >&2; exit 1; }
else
  [ -z "$depends" ] || { echo "a binary without shared libraries depends on nothing" >&2; exit 1; }
fi
man="$scratch/root/usr/share/man/man1/game-client.1.gz"
[ -f "$man" ] || { echo "no compressed man page" >&2; exit 1; }
warnings=$(gzip -dc "$man" | groff -man -ww -z 2>&1)
[ -z "$warnings" ] || { echo "man page warnings: $warnings" >&2; exit 1; }
for doc in copyright changelog.gz; do
  [ -s "$scratch/root/usr/share/doc/game-client/$doc" ] || { echo "no usr/share/doc/game-client/$doc" >&2; exit 1; }
done

"$isolated_run" "$python" "$soak" "$binary" "$server" --sequential 2 --concurrent 0 \
  ${wrapper:+--wrapper "$wrapper"}
