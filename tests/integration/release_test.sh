#!/usr/bin/env bash
# Tries every file scripts/release wrote: the release made in another build
# folder must be byte-identical; SHA256SUMS must verify and name every file;
# lintian must accept each package; each package and archive is unpacked, its
# contents checked, and its binary logs in to the stand-in server (the
# cross-built ones under qemu, the exe under wine). The x86-64 archive's binary also logs
# in from an empty root holding only itself, /etc/hosts and /dev/null. The
# source archive lists its files with their SHA-256 (packaging/source-files)
# and builds into the packaged binary's bytes.
#   release_test.sh DIST OTHER_DIST ISOLATED_RUN
# GAME_CLIENT_NO_WINE=1 leaves out the exe's login (scripts/test, where wine
# cannot be installed).
set -euo pipefail
dist=$(cd "$1" && pwd) other=$(cd "$2" && pwd) isolated_run=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
soak=$here/soak_test.py server=$root/server/game_server.py wine_run=$root/scripts/lib/wine-run
# The python3 scripts/lib/deps.sh found (it imports websockets).
python=${GAME_CLIENT_PYTHON:-python3}
version=$(sed -n 's/^project([a-z_]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in project()" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

linux=game-client-$version-linux
windows=game-client-$version-windows-x86_64
source=game-client-$version-source
expected=("game-client_${version}_amd64.deb" "$linux-x86_64.tar.gz" "$source.tar.gz"
  "$windows.zip" SHA256SUMS)
# The cross targets released (cmake/cross-targets.txt), and for each a package
# and, where its row says so, an archive.
source "$root/scripts/lib/cross-targets.sh"
cross_targets_load release
archived=()
for name in "${cross_names[@]}"; do
  expected+=("game-client_${version}_${cross_debian[$name]}.deb")
  [ "${cross_archive[$name]}" = - ] && continue
  archived+=("$name")
  expected+=("$linux-$name.tar.gz")
done

# run_under NAME: the runner of the cross target NAME as one program, as the
# soak script takes it: its qemu, on the processor its row names.
run_under() {
  local cpu=()
  [ "${cross_cpu[$1]}" = - ] || cpu=(-cpu "${cross_cpu[$1]}")
  "$root/scripts/lib/cross-run" --write "$scratch/$1-run" "${cpu[@]}" "${cross_qemu[$1]}" \
    "${cross_triplet[$1]}"
  echo "$scratch/$1-run"
}

# login NAME CLIENT [SOAK OPTION...]: two logins against the stand-in server
# (--wrapper: the command the client runs under), isolated_run given ISOLATION.
# isolated_run's 77: another program holds port 40000 where no namespace is had.
login() {
  local name=$1 client=$2 status=0
  shift 2
  # shellcheck disable=SC2086
  "$isolated_run" ${ISOLATION:-} "$python" "$soak" "$client" "$server" --sequential 2 \
    --concurrent 0 "$@" >"$scratch/login.log" 2>&1 || status=$?
  case $status in
    0) pass "$name logs in: $(cat "$scratch/login.log")" ;;
    77) echo "skipped: $name logging in: $(cat "$scratch/login.log")" ;;
    *) fail "$name does not log in: $(cat "$scratch/login.log")" ;;
  esac
}

# members ARCHIVE_LISTING EXPECTED...: the archive holds exactly these files.
members() {
  local listing=$1; shift
  local want
  want=$(printf '%s\n' "$@" | sort)
  if [ "$listing" = "$want" ]; then pass "members of $name"; else
    fail "members of $name: got"$'\n'"$listing"$'\n'"expected"$'\n'"$want"
  fi
}

echo "== the set of files, and the same bytes from another build folder"
got=$(find "$dist" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$got" = "$want" ]; then pass "dist holds the expected files"; else
  fail "dist holds"$'\n'"$got"$'\n'"expected"$'\n'"$want"; fi
for f in "${expected[@]}"; do
  if cmp -s "$dist/$f" "$other/$f"; then pass "$f identical"; else fail "$f differs between $dist and $other"; fi
done

echo "== SHA256SUMS"
if (cd "$dist" && sha256sum --strict --quiet -c SHA256SUMS); then pass "SHA256SUMS verifies"; else
  fail "SHA256SUMS does not verify"; fi
summed=$(awk '{print $2}' "$dist/SHA256SUMS" | sort)
want=$(printf '%s\n' "${expected[@]}" | grep -vx SHA256SUMS | sort)
if [ "$summed" = "$want" ]; then pass "SHA256SUMS names every file"; else
  fail "SHA256SUMS names"$'\n'"$summed"; fi

# check_deb ARCH MACHINE [WRAPPER]: one package, its fields, members and a
# login. MACHINE: a word file(1) prints for its binary.
check_deb() {
  local arch=$1 machine=$2 wrapper=${3:-} field value
  name=game-client_${version}_$arch.deb
  echo "== $name"
  if lintian --fail-on error,warning "$dist/$name" >"$scratch/lintian.log" 2>&1; then
    pass "lintian accepts $name"
  else
    fail "lintian on $name: $(cat "$scratch/lintian.log")"
  fi
  for field in "Package game-client" "Version $version" "Architecture $arch" "Section net"; do
    value=$(dpkg-deb -f "$dist/$name" "${field%% *}")
    [ "$value" = "${field#* }" ] || fail "$name: ${field%% *} is '$value', not '${field#* }'"
  done
  case "$(dpkg-deb -f "$dist/$name" Depends)" in
    libc6\ \(\>=\ *\)) ;;
    *) fail "$name depends on more than libc6: $(dpkg-deb -f "$dist/$name" Depends)" ;;
  esac
  members "$(dpkg-deb -c "$dist/$name" | awk '$1 !~ /^d/ {print $NF}' | sort)" \
    ./usr/bin/game-client ./usr/share/doc/game-client/changelog.gz \
    ./usr/share/doc/game-client/copyright ./usr/share/man/man1/game-client.1.gz
  dpkg-deb -x "$dist/$name" "$scratch/deb-$arch"
  case "$(file -b "$scratch/deb-$arch/usr/bin/game-client")" in
    *"$machine"*dynamically\ linked*) ;;
    *) fail "$name: not a $machine binary linked dynamically: $(file -b "$scratch/deb-$arch/usr/bin/game-client")" ;;
  esac
  login "$name" "$scratch/deb-$arch/usr/bin/game-client" ${wrapper:+--wrapper "$wrapper"}
}
check_deb amd64 x86-64
for name in "${cross_names[@]}"; do
  check_deb "${cross_debian[$name]}" "${cross_file[$name]}" "$(run_under "$name")"
done

# check_archive ARCH MACHINE LINK [WRAPPER]: one fully static archive, its
# members, owners, a binary for MACHINE (a word file(1) prints) linked LINK
# (static-pie, or statically where the C library has no rcrt1.o) and a login.
check_archive() {
  local arch=$1 machine=$2 link=$3 wrapper=${4:-} owners
  name=$linux-$arch.tar.gz
  echo "== $name"
  owners=$(tar -tzvf "$dist/$name" --numeric-owner | awk '{print $2}' | sort -u)
  if [ "$owners" = 0/0 ]; then pass "$name: every member owned by 0/0"; else
    fail "$name: owners $owners"; fi
  members "$(tar -tzf "$dist/$name" | grep -v '/$' | sort)" \
    "$linux-$arch/LICENSE" "$linux-$arch/README.md" "$linux-$arch/THIRD-PARTY" \
    "$linux-$arch/bin/game-client" "$linux-$arch/share/man/man1/game-client.1.gz"
  tar -xzf "$dist/$name" -C "$scratch"
  binary=$scratch/$linux-$arch/bin/game-client
  case "$(file -b "$binary")" in
    *"$machine"*"$link linked"*) pass "$name: $machine, $link linked" ;;
    *) fail "$name: not a $machine binary $link linked: $(file -b "$binary")" ;;
  esac
  grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$scratch/$linux-$arch/THIRD-PARTY" ||
    fail "$name: THIRD-PARTY without the LGPL's text"
  login "$name" "$binary" ${wrapper:+--wrapper "$wrapper"}
}
for name in "${archived[@]}"; do
  link=statically
  [ -e "/usr/${cross_triplet[$name]}/lib/rcrt1.o" ] && link=static-pie
  check_archive "$name" "${cross_file[$name]}" "$link" "$(run_under "$name")"
done
check_archive x86_64 x86-64 static-pie
name=$linux-x86_64.tar.gz
# The empty root: the binary, /etc/hosts and /dev/null, nothing of the machine.
# chroot needs root, or a user namespace of its own, which isolated_run gives
# a user other than root; /dev/null is then the machine's, bound in that
# namespace's private mounts (such a user may not make a device node).
if [ "$(id -u)" -eq 0 ] || unshare --user --map-root-user --mount true 2>/dev/null; then
  empty=$scratch/empty-root
  mkdir -p "$empty/bin" "$empty/etc" "$empty/dev"
  cp "$binary" "$empty/bin/game-client"
  printf '127.0.0.1 localhost\n' >"$empty/etc/hosts"
  if [ "$(id -u)" -eq 0 ]; then
    # The device node itself, not a bind mount: a mount could leak out where
    # the test's mount namespace is not private (in a chroot).
    mknod -m 666 "$empty/dev/null" c 1 3
    printf '#!/bin/sh\nexec chroot %q /bin/game-client\n' "$empty" >"$scratch/in-empty-root"
  else
    : >"$empty/dev/null"
    printf '#!/bin/sh\n[ -c %q ] || mount --bind /dev/null %q || exit 1\nexec chroot %q /bin/game-client\n' \
      "$empty/dev/null" "$empty/dev/null" "$empty" >"$scratch/in-empty-root"
  fi
  chmod +x "$scratch/in-empty-root"
  login "$name from an empty root" /bin/game-client --wrapper "$scratch/in-empty-root"
else
  echo "skipped: the empty-root login needs chroot: root, or a user namespace (none in a chroot)"
fi

echo "== $windows.zip"
name=$windows.zip
members "$(unzip -Z1 "$dist/$name" | grep -v '/$' | sort)" \
  "$windows/LICENSE" "$windows/README.md" "$windows/THIRD-PARTY" "$windows/game-client.exe"
unzip -q "$dist/$name" -d "$scratch"
case "$(file -b "$scratch/$windows/game-client.exe")" in
  # file 5.44 (Debian 12): "PE32+ executable (console) x86-64 ..."; file 5.46
  # (Debian 13): "PE32+ executable for MS Windows 5.02 (console), x86-64 ...".
  PE32+\ executable\ *\(console\)\ x86-64* | PE32+\ executable\ *\(console\),\ x86-64*)
    pass "$name: a 64-bit console exe" ;;
  *) fail "$name: $(file -b "$scratch/$windows/game-client.exe")" ;;
esac
# The link time field of the PE header (COFF header, 4 bytes after the machine
# and section count) must be zero.
pe=$(od -An -tu4 -j 60 -N 4 "$scratch/$windows/game-client.exe" | tr -d ' ')
stamp=$(od -An -tu4 -j $((pe + 8)) -N 4 "$scratch/$windows/game-client.exe" | tr -d ' ')
if [ "$stamp" = 0 ]; then pass "$name: no link time in the PE header"; else
  fail "$name: PE time stamp $stamp"; fi
if [ "${GAME_CLIENT_NO_WINE:-0}" = 1 ]; then
  echo "skipped: $name's login under wine (GAME_CLIENT_NO_WINE=1: this system has no wine)"
else
  ISOLATION=--wine login "$name under wine" "$scratch/$windows/game-client.exe" --wrapper "$wine_run"
fi

echo "== $source.tar.gz"
name=$source.tar.gz
tar -xzf "$dist/$name" -C "$scratch"
tree=$scratch/game-client-$version
if [ ! -f "$tree/LICENSE" ] || [ ! -f "$tree/THIRD-PARTY" ] || [ ! -f "$tree/CMakeLists.txt" ]; then
  fail "$name: no LICENSE, THIRD-PARTY or CMakeLists.txt at its top"
fi
if grep -qx '[0-9][0-9]*' "$tree/packaging/commit-time"; then pass "$name: the commit time written in"
else fail "$name: packaging/commit-time not filled in: $(cat "$tree/packaging/commit-time")"; fi
listed=$(sed 's/^[0-9a-f]*  //' "$tree/packaging/source-files" | sort)
held=$(cd "$tree" && find . ! -type d ! -path ./packaging/source-files -printf '%P\n' | sort)
if [ "$listed" = "$held" ] && (cd "$tree" && sha256sum --quiet --strict -c packaging/source-files)
then
  pass "$name: packaging/source-files lists every file with its SHA-256"
else
  fail "$name: packaging/source-files is not the list of its files and their SHA-256"
fi
# Built at another path, with the release's settings.
if cmake -S "$tree" -B "$scratch/source-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DGAME_CLIENT_TESTS=OFF >"$scratch/build.log" 2>&1 &&
  cmake --build "$scratch/source-build" >>"$scratch/build.log" 2>&1 &&
  cmake --install "$scratch/source-build" --strip --prefix "$scratch/source-install" \
    >>"$scratch/build.log" 2>&1; then
  pass "$name builds"
  login "the client built from $name" "$scratch/source-install/bin/game-client"
  # The binaries and the source archive are made of the same files, committed or not.
  if cmp -s "$scratch/source-install/bin/game-client" "$scratch/deb-amd64/usr/bin/game-client"; then
    pass "$name builds the packaged binary's bytes"
  else
    fail "the binary built from $name differs from the one in the amd64 package"
  fi
else
  fail "$name does not build: $(tail -20 "$scratch/build.log")"
fi

[ "$failures" -eq 0 ] || { echo "$failures release checks failed" >&2; exit 1; }
echo "every release file checked"
