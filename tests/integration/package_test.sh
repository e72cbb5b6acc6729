#!/usr/bin/env bash
# Builds the Debian package from this build tree, unpacks it into a scratch
# root, checks what it holds and logs in with the packaged binary against the
# stand-in server.
#   package_test.sh BUILD_DIR ISOLATED_RUN SOAK_TEST SERVER_SCRIPT
set -euo pipefail
build=$1 isolated_run=$2 soak=$3 server=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || {
  cat "$scratch/cpack.log" >&2; exit 1; }
debs=("$scratch"/out/game-client_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no game-client_<version>_amd64.deb" >&2; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
case "$depends" in
  libc6\ \(*\)) ;;
  *) echo "expected a dependency on libc6 alone" >&2; exit 1 ;;
esac

dpkg-deb -x "$deb" "$scratch/root"
[ -x "$scratch/root/usr/bin/game-client" ] || { echo "no usr/bin/game-client" >&2; exit 1; }
man="$scratch/root/usr/share/man/man1/game-client.1"
[ -f "$man" ] || { echo "no man page" >&2; exit 1; }
warnings=$(groff -man -ww -z "$man" 2>&1)
[ -z "$warnings" ] || { echo "man page warnings: $warnings" >&2; exit 1; }

"$isolated_run" /usr/bin/python3 "$soak" "$scratch/root/usr/bin/game-client" "$server" \
  --sequential 2 --concurrent 0
