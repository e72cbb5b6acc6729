#!/usr/bin/env bash
# scripts/lib/debian-sources on other machines' apt setups: each case gives an
# /etc/os-release release, /etc/apt files, bind-mounted in a private mount
# namespace, and the script's arguments (an architecture, and a release other
# than the machine's), and the sources it must print (or that it refuses).
#   debian_sources_test.sh SOURCES_SCRIPT
set -euo pipefail
script=$1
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

# case NAME CODENAME ARGUMENTS EXPECTED [FILE CONTENT]...: EXPECTED is the
# output, or "refused" when the script must fail.
failures=0
case_() {
  local name=$1 codename=$2 arguments=$3 expected=$4
  shift 4
  local dir=$scratch/$name
  mkdir -p "$dir/apt/sources.list.d"
  printf 'PRETTY_NAME="Debian"\nID=debian\nVERSION_CODENAME=%s\n' "$codename" >"$dir/os-release"
  while [ $# -gt 0 ]; do printf '%s' "$2" >"$dir/apt/$1"; shift 2; done
  local got status=0
  got=$("${private[@]}" sh -c 'mount --make-rprivate / 2>/dev/null || exit 77
    mount --bind "$1/os-release" /etc/os-release && mount --bind "$1/apt" /etc/apt && shift &&
    exec "$@"' sh "$dir" "$script" $arguments 2>"$dir/stderr") || status=$?
  [ "$status" -ne 77 ] || { echo "skipped: mounts cannot be private here" >&2; exit 77; }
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

case_ no-architecture bookworm "" refused sources.list "deb $mirror bookworm main
"

case_ no-entry-for-the-release trixie arm64 refused \
  sources.list "deb $mirror bookworm main
"

case_ no-codename "" arm64 refused sources.list "deb $mirror trixie main
"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed" >&2; exit 1; }
echo "all cases passed"
