#!/usr/bin/env bash
# The lowest Linux kernel the README states for ARCH's archive is the one the
# C library linked into BINARY was built for: its ELF note NT_GNU_ABI_TAG.
#   doc_kernel_test.sh BINARY ARCH README
# The README states it as "a Linux kernel X or newer (ARCH: Y, ...)": Y where
# ARCH is named, X otherwise.
set -euo pipefail
binary=$1 arch=$2 readme=$3

line=$(grep -o 'a Linux kernel [0-9.]* or newer[^|]*' "$readme" | sort -u || true)
[ -n "$line" ] || { echo "$readme states no lowest kernel" >&2; exit 1; }
[ "$(wc -l <<<"$line")" -eq 1 ] || { echo "$readme states it more than once: $line" >&2; exit 1; }
stated=$(sed -n "s/.*[(,] *$arch: \([0-9.]*\).*/\1/p" <<<"$line")
if [ -z "$stated" ]; then
  stated=${line#a Linux kernel }
  stated=${stated%% or newer*}
fi

# readelf reads any architecture's ELF, so a cross-built binary is read as well.
abi=$(readelf -n "$binary" | sed -n 's/.*OS: Linux, ABI: \([0-9.]*\).*/\1/p' | head -n 1)
[ -n "$abi" ] || { echo "$binary has no NT_GNU_ABI_TAG note" >&2; exit 1; }
echo "README: $arch: Linux $stated; $binary: built for Linux $abi"
[ "${abi%.0}" = "$stated" ] || {
  echo "the C library needs Linux $abi, the README says $stated for $arch: change the README" >&2
  exit 1
}
