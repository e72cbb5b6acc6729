#!/usr/bin/env bash
# scripts/lib/debian-sources on other machines' apt setups: each case gives an
# /etc/os-release release, /etc/apt files, bind-mounted in a private mount
# namespace, and the script's arguments (an architecture, and a release other
# than the machine's), and the sources it must print (or that it refuses).
# Then scripts/lib/debian-sysroot on such machines, against a mirror made here
# (file: URIs, no network): the release whose packages it unpacks for a
# cross target, with the fallback release of the target's row of
# cmake/cross-targets.txt.
#   debian_sources_test.sh SOURCES_SCRIPT
set -euo pipefail
script=$1
lib=$(cd "$(dirname "$script")" && pwd)
# A user other than root is root of a user namespace of its own there.
private=(unshare -m)
[ "$(id -u)" -eq 0 ] || private=(unshare --user --map-root-user -m)
"${private[@]}" true 2>/dev/null || {
  echo "skipped: no private mount namespace here (a chroot, or no user namespaces)" >&2; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
key=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$key" ] || { echo "skipped: no Debian archive keyring here" >&2; exit 77; }
mirror=http://deb.debian.org/debian
security=http://deb.debian.org/debian-security

# machine DIR CODENAME [FILE CONTENT]...: a machine's /etc/os-release and
# /etc/apt files (FILE under /etc/apt), in DIR.
machine() {
  local dir=$1 codename=$2
  shift 2
  mkdir -p "$dir/apt/sources.list.d" "$dir/apt/apt.conf.d"
  printf 'PRETTY_NAME="Debian"\nID=debian\nVERSION_CODENAME=%s\n' "$codename" >"$dir/os-release"
  while [ $# -gt 0 ]; do printf '%s' "$2" >"$dir/apt/$1"; shift 2; done
}

# on_machine DIR COMMAND...: COMMAND where /etc/os-release and /etc/apt are DIR's.
on_machine() {
  local status=0
  # shellcheck disable=SC2016 # expanded by the inner sh
  "${private[@]}" sh -c 'mount --make-rprivate / 2>/dev/null || exit 77
    mount --bind "$1/os-release" /etc/os-release && mount --bind "$1/apt" /etc/apt && shift &&
    exec "$@"' sh "$@"
}

# Ends the test as skipped if STATUS says the mounts could not be private.
skip_if_not_private() {
  [ "$1" -ne 77 ] || { echo "skipped: mounts cannot be private here" >&2; exit 77; }
}

# case NAME CODENAME ARGUMENTS EXPECTED [FILE CONTENT]...: EXPECTED is the
# output, or "refused" when the script must fail.
failures=0
case_() {
  local name=$1 codename=$2 arguments=$3 expected=$4
  shift 4
  local dir=$scratch/$name
  machine "$dir" "$codename" "$@"
  local got status=0
  # shellcheck disable=SC2086
  got=$(on_machine "$dir" "$script" $arguments 2>"$dir/stderr") || status=$?
  skip_if_not_private "$status"
  if [ "$expected" = refused ]; then
    if [ "$status" -eq 0 ] || [ ! -s "$dir/stderr" ]; then
      echo "FAIL $name: expected a refusal with a message, got status $status: $got" >&2
      failures=$((failures + 1))
    fi
  elif [ "$status" -ne 0 ] || [ "$got" != "$expected" ]; then
    printf 'FAIL %s (status %s)\n--- expected\n%s\n--- got\n%s\n%s\n' "$name" "$status" \
      "$expected" "$got" "$(cat "$dir/stderr")" >&2
    failures=$((failures + 1))
  fi
}

case_ deb822-debian12 bookworm arm64 "deb [arch=arm64 signed-by=$key] $mirror bookworm main
deb [arch=arm64 signed-by=$key] $mirror bookworm-updates main
deb [arch=arm64 signed-by=$key] $security bookworm-security main" \
  sources.list.d/debian.sources "Types: deb
# a comment
URIs: $mirror
Suites: bookworm bookworm-updates
Components: main
Signed-By: $key

Types: deb
URIs: $security
Suites: bookworm-security
Components: main
Signed-By: $key
"

case_ one-line-debootstrap trixie armhf "deb [arch=armhf signed-by=$key] $mirror trixie main" \
  sources.list "deb $mirror trixie main
"

case_ one-line-options-kept-keyring trixie arm64 "deb [arch=arm64 signed-by=/etc/apt/keyrings/m.gpg] http://mirror.example/debian trixie main
deb [arch=arm64 signed-by=$key] $security trixie-security main" \
  sources.list "# deb http://commented.example/debian trixie main
deb-src $mirror trixie main
deb [ arch=amd64 signed-by=/etc/apt/keyrings/m.gpg ] http://mirror.example/debian trixie main contrib
deb [arch=amd64] $security trixie-security main
deb $mirror bookworm main
"

case_ deb822-disabled-source-other-suites-inline-key trixie arm64 "deb [arch=arm64 signed-by=$key] $mirror trixie main" \
  sources.list.d/debian.sources "Types: deb deb-src
URIs: $mirror
Suites: trixie sid
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZ
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb-src
URIs: http://src.example/debian
Suites: trixie
Components: main

Enabled: no
Types: deb
URIs: http://disabled.example/debian
Suites: trixie
Components: main
" \
  sources.list.d/other.sources "Types: deb
URIs: https://vendor.example/apt
Suites: stable
Components: main
Signed-By: /usr/share/keyrings/vendor.gpg
"

# An architecture the machine's release lacks: its mirrors, named for another release.
case_ debian12-riscv64-from-trixie bookworm "riscv64 trixie" "deb [arch=riscv64 signed-by=/etc/apt/keyrings/s.gpg] $security trixie-security main
deb [arch=riscv64 signed-by=$key] $mirror trixie main
deb [arch=riscv64 signed-by=$key] $mirror trixie-updates main" \
  sources.list "deb $mirror bookworm main
deb $mirror bookworm-updates main
deb [signed-by=/etc/apt/keyrings/s.gpg] $security bookworm-security main
deb $mirror trixie-backports main
"

# Debian testing has no armel: the mirrors of debootstrap's deb822 setup, for Debian 13.
case_ testing-armel-from-trixie forky "armel trixie" "deb [arch=armel signed-by=$key] $mirror trixie main
deb [arch=armel signed-by=$key] $mirror trixie-updates main
deb [arch=armel signed-by=$key] $security trixie-security main" \
  sources.list.d/debian.sources "Types: deb
URIs: $mirror
Suites: forky forky-updates
Components: main
Signed-By: $key

Types: deb
URIs: $security
Suites: forky-security
Components: main
Signed-By: $key
"

case_ no-architecture bookworm "" refused sources.list "deb $mirror bookworm main
"

case_ no-entry-for-the-release trixie arm64 refused \
  sources.list "deb $mirror bookworm main
"

case_ no-codename "" arm64 refused sources.list "deb $mirror trixie main
"

# debian-sysroot against a mirror of three releases: Debian 12 has armel but
# no riscv64, 13 has both, testing has riscv64 but no armel (as Debian's own
# archive since armel left it after 13). Each release's Nettle has a version of
# its own, so the packages unpacked name the release they came from. The
# mirror is unsigned: the machine's apt configuration lets it through.
mirror=$scratch/mirror
# package RELEASE ARCH VERSION LIBRARY: nettle-dev VERSION and its LIBRARY
# (libnettle8 on Debian 12, libnettle8t64 later) for ARCH in RELEASE.
package() {
  local release=$1 arch=$2 version=$3 library=$4 multiarch name deb index
  multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
  index=$mirror/dists/$release/main/binary-$arch
  mkdir -p "$index" "$mirror/pool"
  for name in nettle-dev "$library"; do
    deb=pool/${name}_${version}_$arch.deb
    rm -rf "$scratch/deb"
    mkdir -p "$scratch/deb/DEBIAN" "$scratch/deb/usr/lib/$multiarch/pkgconfig"
    { echo "Package: $name"; echo "Version: $version"; echo "Architecture: $arch"
      echo "Maintainer: test <test@localhost>"
      [ "$name" = "$library" ] || echo "Depends: $library (= $version)"
      echo "Description: $name for the test mirror"; } >"$scratch/deb/DEBIAN/control"
    [ "$name" = "$library" ] || echo "Name: nettle" >"$scratch/deb/usr/lib/$multiarch/pkgconfig/nettle.pc"
    dpkg-deb --root-owner-group -Zgzip -b "$scratch/deb" "$mirror/$deb" >/dev/null
    { cat "$scratch/deb/DEBIAN/control"; echo "Filename: $deb"
      echo "Size: $(stat -c %s "$mirror/$deb")"
      echo "SHA256: $(sha256sum <"$mirror/$deb" | cut -d' ' -f1)"; echo; } >>"$index/Packages"
  done
}
# release RELEASE ARCH...: RELEASE's Release file, which lists ARCH... (the
# architectures it has packages for).
release() {
  local release=$1 file
  shift
  { echo "Origin: Debian"; echo "Suite: $release"; echo "Codename: $release"
    echo "Date: $(LC_ALL=C date -u -R)"; echo "Architectures: $*"; echo "Components: main"
    echo "SHA256:"
    for file in "$mirror/dists/$release"/main/binary-*/Packages; do
      echo " $(sha256sum <"$file" | cut -d' ' -f1) $(stat -c %s "$file") ${file#"$mirror/dists/$release/"}"
    done; } >"$mirror/dists/$release/Release"
}
if command -v dpkg-deb >/dev/null && command -v dpkg-architecture >/dev/null; then
  package bookworm armel 3.8.1-2 libnettle8
  package trixie armel 3.10.1-1 libnettle8t64
  package trixie riscv64 3.10.1-1 libnettle8t64
  package forky riscv64 3.10.2-1 libnettle8t64
  release bookworm amd64 armel
  release trixie amd64 armel riscv64
  release forky amd64 riscv64
  # shellcheck source=scripts/lib/cross-targets.sh
  source "$lib/cross-targets.sh"
  # shellcheck disable=SC2119 # every target: no SHIPS given
  cross_targets_load
  # sysroot_case NAME CODENAME TARGET FALLBACK EXPECTED: debian-sysroot for the
  # table's TARGET on a CODENAME machine whose apt names the mirror, with
  # FALLBACK ("-": none; "table": the row's nettle column); EXPECTED is the
  # release whose packages it must unpack, or "refused".
  sysroot_case() {
    local name=$1 codename=$2 target=$3 fallback=$4 expected=$5 dir=$scratch/$1
    [ "$fallback" != table ] || fallback=${cross_nettle[$target]}
    [ "$fallback" != - ] || fallback=
    machine "$dir" "$codename" sources.list "deb file:$mirror $codename main
" apt.conf.d/unsigned 'Acquire::AllowInsecureRepositories "true"; APT::Get::AllowUnauthenticated "true";
'
    local arch=${cross_debian[$target]} status=0 got
    on_machine "$dir" "$lib/debian-sysroot" "$arch" "${cross_multiarch[$target]}" "$dir/sysroot" \
      ${fallback:+"$fallback"} >/dev/null 2>"$dir/stderr" || status=$?
    skip_if_not_private "$status"
    if [ "$expected" = refused ]; then
      [ "$status" -ne 0 ] && [ -s "$dir/stderr" ] && return 0
      echo "FAIL $name: expected a refusal with a message, got status $status" >&2
    else
      local -A versions=([bookworm]=3.8.1-2 [trixie]=3.10.1-1 [forky]=3.10.2-1)
      local library=libnettle8t64 version=${versions[$expected]}
      [ "$expected" != bookworm ] || library=libnettle8
      got=$(cat "$dir/sysroot/.complete" 2>/dev/null) || got="(no .complete)"
      [ "$status" -eq 0 ] && [ "$got" = "./${library}_${version}_$arch.deb
./nettle-dev_${version}_$arch.deb" ] &&
        [ -f "$dir/sysroot/usr/lib/${cross_multiarch[$target]}/pkgconfig/nettle.pc" ] && return 0
      printf 'FAIL %s (status %s): expected the %s packages, unpacked:\n%s\n%s\n' "$name" \
        "$status" "$expected" "$got" "$(cat "$dir/stderr")" >&2
    fi
    failures=$((failures + 1))
  }
  sysroot_case sysroot-debian12-armel-own bookworm armel table bookworm
  sysroot_case sysroot-debian13-armel-own trixie armel table trixie
  sysroot_case sysroot-testing-armel-from-the-table forky armel table trixie
  sysroot_case sysroot-testing-armel-no-fallback forky armel - refused
  sysroot_case sysroot-debian12-riscv64-from-the-table bookworm riscv64 table trixie
  sysroot_case sysroot-testing-riscv64-own forky riscv64 table forky
  sysroot_case sysroot-fallback-without-it-either bookworm riscv64 bookworm refused
else
  echo "debian-sysroot cases left out: no dpkg-deb and dpkg-architecture here" >&2
fi

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed" >&2; exit 1; }
echo "all cases passed"
