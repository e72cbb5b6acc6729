#!/usr/bin/env bash
# hardening-check on the default binary: PIE, stack protector, fortified libc
# calls, full RELRO and immediate binding must all be there.
#   hardening_test.sh BINARY CXX_COMPILER
# Control-flow protection (CET) is marked on a binary only when every object
# linked into it is marked, the C start files included. Where the toolchain's
# Scrt1.o carries no IBT mark (Debian 12), no binary linked there can be, so
# the CET check is left to this script: every function of the client's own code
# that may be reached indirectly must begin with an endbr64 landing pad.
set -euo pipefail
binary=$1 cxx=$2
command -v hardening-check >/dev/null || { echo "hardening-check not found (devscripts)"; exit 77; }

args=()
x86=0
case "$(readelf -h "$binary" | sed -n 's/^ *Machine: *//p')" in
  *X86-64*) x86=1 ;;
  *) args+=(--nocfprotection) ;;
esac
if [ "$x86" -eq 1 ]; then
  start=$("$cxx" -print-file-name=Scrt1.o)
  if readelf -n "$start" | grep -q 'x86 feature:.*IBT'; then
    echo "$start is marked for CET: the binary must be too"
  else
    echo "$start carries no CET mark: checking the landing pads of the client's own code instead"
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
