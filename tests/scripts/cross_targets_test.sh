#!/usr/bin/env bash
# Each row of cmake/cross-targets.txt agrees with Debian's own names for its
# architecture (dpkg-architecture): the compiler's triplet and the multiarch
# folder the target's packages unpack into, which are not one name for i386
# (i686-linux-gnu, i386-linux-gnu). A row whose folder is wrong finds no Nettle
# in its sysroot. Each row has its toolchain file, and a cpu only where its
# qemu knows that processor. A release in the nettle column is one of
# Debian's (distro-info-data's list, where it is installed), not sid: the
# column is read only on a machine whose release lacks the architecture
# (armel on Debian testing), so a misspelt one would fail there alone.
#   cross_targets_test.sh SOURCE_DIR
set -euo pipefail
root=$1
source "$root/scripts/lib/cross-targets.sh"
# shellcheck disable=SC2119 # every target: no SHIPS given
cross_targets_load
failures=0
releases=/usr/share/distro-info/debian.csv
[ -f "$releases" ] || echo "not checked: the nettle column's releases (no $releases here)"
for name in "${cross_names[@]}"; do
  arch=${cross_debian[$name]}
  for field in "GNU_TYPE ${cross_triplet[$name]} triplet" "MULTIARCH ${cross_multiarch[$name]} multiarch"; do
    read -r variable want column <<<"$field"
    got=$(dpkg-architecture -a"$arch" -qDEB_HOST_"$variable" 2>/dev/null) || got="(none)"
    if [ "$got" = "$want" ]; then
      echo "ok: $name: $column $want"
    else
      echo "FAIL: $name: the $column column says $want, dpkg-architecture -a$arch says $got" >&2
      failures=$((failures + 1))
    fi
  done
  [ -f "$root/cmake/${cross_triplet[$name]}.cmake" ] || {
    echo "FAIL: $name: no cmake/${cross_triplet[$name]}.cmake" >&2; failures=$((failures + 1)); }
  nettle=${cross_nettle[$name]}
  if [ "$nettle" != - ] && [ -f "$releases" ]; then
    if [ "$nettle" != sid ] && [ "$nettle" != experimental ] &&
      awk -F, -v r="$nettle" 'NR > 1 && $3 == r { found = 1 } END { exit !found }' "$releases"; then
      echo "ok: $name: nettle from $nettle where the machine's release has no $arch"
    else
      echo "FAIL: $name: the nettle column says $nettle, which is no Debian release ($releases)" >&2
      failures=$((failures + 1))
    fi
  fi
  cpu=${cross_cpu[$name]}
  if [ "$cpu" = - ] || ! command -v "${cross_qemu[$name]}" >/dev/null; then continue; fi
  # qemu 7.2 lists them and exits 1; a line is "  NAME" or "x86 NAME  description".
  known=$("${cross_qemu[$name]}" -cpu help 2>&1 || true)
  if ! awk -v cpu="$cpu" '$1 == cpu || $2 == cpu { found = 1 } END { exit !found }' <<<"$known"; then
    echo "FAIL: $name: ${cross_qemu[$name]} has no processor $cpu" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ]
