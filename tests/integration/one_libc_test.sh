#!/usr/bin/env bash
# A cross-built client under its runner (scripts/lib/cross-run) loads the cross
# toolchain's C library even where a libc.so.6 of its architecture sits on the
# multiarch path, /usr/lib/MULTIARCH (as that architecture's libc6 installed
# through multiarch puts it). In private mount and network namespaces, an
# overlay plants a stray libc.so.6 there; qemu with -L alone loads it (checked
# first, so the test cannot pass for want of a stray file), the runner does
# not, and the client reaches its own refusal.
#   one_libc_test.sh RUN QEMU TRIPLET MULTIARCH CLIENT     (RUN: the runner as one program)
set -euo pipefail
if [ "$1" != --inside ]; then
  readelf -l "$5" | grep -q 'program interpreter' ||
    { echo "skipped: a fully static client loads no C library" >&2; exit 77; }
  # A user other than root is root of a user namespace of its own there.
  private=(unshare -m -n)
  [ "$(id -u)" -eq 0 ] || private=(unshare --user --map-root-user -m -n)
  "${private[@]}" true 2>/dev/null || {
    echo "skipped: no private namespaces here (a chroot, or no user namespaces)" >&2; exit 77; }
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  status=0
  "${private[@]}" "$0" --inside "$@" "$scratch" || status=$?
  exit "$status"
fi
run=$2 qemu=$3 triplet=$4 multiarch=$5 client=$6 scratch=$7
mount --make-rprivate / 2>/dev/null || { echo "skipped: mounts cannot be private here" >&2; exit 77; }
PATH=$PATH:/usr/sbin:/sbin ip link set lo up
mkdir -p "$scratch/upper/$multiarch" "$scratch/work"
echo "not a C library" >"$scratch/upper/$multiarch/libc.so.6"
mount -t overlay overlay -o "lowerdir=/usr/lib,upperdir=$scratch/upper,workdir=$scratch/work" /usr/lib ||
  { echo "skipped: no overlay mounts here" >&2; exit 77; }
# Where the machine's loader cache lists a libc of the architecture (the i386
# one of libc6-i386, /lib32, on x86-64), qemu -L alone takes that one first,
# which is no less a mix; the cache is hidden so that the stray is what it finds.
if [ -f /etc/ld.so.cache ]; then
  : >"$scratch/ld.so.cache"
  mount --bind "$scratch/ld.so.cache" /etc/ld.so.cache
fi

plain=$("$qemu" -L "/usr/$triplet" "$client" 2>&1) && {
  echo "qemu -L alone ran the client; the stray libc was not on its path" >&2; exit 1; }
case "$plain" in
  *"/lib/$multiarch/libc.so.6"*) ;;
  *) echo "qemu -L alone failed otherwise: $plain" >&2; exit 1 ;;
esac

status=0
err=$("$run" "$client" 2>&1) || status=$?
echo "under the runner: exit $status, $err"
[ "$status" -eq 1 ] || { echo "expected exit 1" >&2; exit 1; }
[[ $err =~ ^[0-9]{4}/[0-9]{2}/[0-9]{2}\ [0-9:]{8}\ connect\ localhost:40000:\ Connection\ refused$ ]] || {
  echo "expected the client's own refusal" >&2; exit 1; }
