#!/usr/bin/env bash
# hardening-check on the default binary: PIE, stack protector, fortified libc
# calls, full RELRO and immediate binding must all be there.
#   hardening_test.sh BINARY PROBE
# Control-flow protection (CET) is marked on a binary only when every object
# linked into it is marked, the C start files and static libraries included.
# PROBE is the least program linked the same way: where the toolchain leaves
# it unmarked (Debian 12's Scrt1.o carries no IBT mark), no binary linked
# there can be marked, and the CET check is left to this script: every
# function of the client's own code that may be reached indirectly must begin
# with an endbr64 landing pad. Where the probe is marked, so must the binary be.
set -euo pipefail
binary=$1 probe=$2
command -v hardening-check >/dev/null || { echo "hardening-check not found (devscripts)"; exit 77; }

args=()
x86=0
case "$(readelf -h "$binary" | sed -n 's/^ *Machine: *//p')" in
  *X86-64*) x86=1 ;;
  *) args+=(--nocfprotection) ;;
esac
if [ "$x86" -eq 1 ]; then
  if readelf -n "$probe" | grep -q 'x86 feature:.*IBT'; then
    echo "the toolchain marks a program linked like game-client for CET: game-client must be too"
  else
    echo "the toolchain cannot mark a program linked like game-client for CET: checking the" \
         "landing pads of the client's own code instead"
    args+=(--nocfprotection)
  fi
fi
hardening-check "${args[@]}" "$binary"

if [ "$x86" -eq 1 ]; then
  # The client's own global functions (namespace gameclient, and main), by address.
  mapfile -t own < <(nm --defined-only "$binary" |
    awk '($2 == "T" || $2 == "W") && ($3 == "main" || $3 ~ /^_ZN10gameclient/) { a = $1; sub(/^0+/, "", a); print a }' | sort -u)
  [ ${#own[@]} -gt 0 ] || { echo "no symbols of the client's own code in $binary" >&2; exit 1; }
  # The first instruction of every function in the disassembly, by address.
  missing=$(objdump -d --no-show-raw-insn "$binary" | awk -v want="${own[*]}" '
    BEGIN { n = split(want, a, " "); for (i = 1; i <= n; i++) own[a[i]] = 1 }
    /^[0-9a-f]+ <.*>:$/ { addr = $1; sub(/^0+/, "", addr); name = $2; first = 1; next }
    first && /^ *[0-9a-f]+:/ { first = 0; if ((addr in own) && $0 !~ /endbr64/) print name }')
  if [ -n "$missing" ]; then
    echo "functions without an endbr64 landing pad:" >&2
    echo "$missing" >&2
    exit 1
  fi
  echo "endbr64 at the entry of all ${#own[@]} functions of the client's own code"
fi
