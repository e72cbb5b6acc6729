#!/usr/bin/env bash
# hardening-check on the binary linked the default way: PIE, stack protector,
# fortified libc calls, full RELRO and immediate binding must all be there;
# then the control-flow landing pads of the client's own code.
#   hardening_test.sh BINARY [PROBE]
# x86-64: CET is marked on a binary only when every object linked into it is
# marked, the C start files and static libraries included. PROBE is the least
# program linked the same way: where the toolchain leaves it unmarked (Debian
# 12's Scrt1.o carries no IBT mark), no binary linked there can be marked, and
# hardening-check's CET check gives way to this script's: every function of
# the client's own code that may be reached indirectly must begin with an
# endbr64. Where the probe is marked, so must the binary be.
# aarch64: every such function must begin with a BTI landing pad or paciasp
# (which is one); hardening-check's own BTI check (Debian 13) only where the
# binary could carry the mark.
set -euo pipefail
binary=$1 probe=${2:-}
command -v hardening-check >/dev/null || { echo "hardening-check not found (devscripts)"; exit 77; }

args=()
# Debian 13's hardening-check also asks every binary for AArch64's branch
# protection (BTI, PAC) mark; Debian 12's has no such check and no option.
help=$(hardening-check --help 2>&1 || true)
skip_branch=()
[[ $help == *--nobranchprotection* ]] && skip_branch=(--nobranchprotection)
case "$(readelf -h "$binary" | sed -n 's/^ *Machine: *//p')" in
  *X86-64*)
    objdump=objdump pads='endbr64'
    if [ -n "$probe" ] && readelf -n "$probe" | grep -q 'x86 feature:.*IBT'; then
      echo "the toolchain marks a program linked like game-client for CET: game-client must be too"
    else
      echo "the toolchain cannot mark a program linked like game-client for CET: checking the" \
           "landing pads of the client's own code instead"
      args+=(--nocfprotection)
    fi
    args+=("${skip_branch[@]}") ;;  # an x86-64 binary cannot carry it
  *AArch64*)
    objdump=aarch64-linux-gnu-objdump pads='bti|paciasp'
    command -v "$objdump" >/dev/null || objdump=objdump
    args+=(--nocfprotection)
    # Like CET, the mark needs every object linked in marked; the cross
    # toolchain's start files are not, so the landing pads are checked below.
    if ! readelf -n "$binary" | grep -q 'AArch64 feature:.*BTI'; then
      echo "the binary carries no BTI mark (its start files have none): checking the landing pads instead"
      args+=("${skip_branch[@]}")
    fi ;;
  *) echo "no landing pad check for this machine"; objdump="" pads=""
     args+=(--nocfprotection "${skip_branch[@]}") ;;
esac
hardening-check "${args[@]}" "$binary"
[ -n "$pads" ] || exit 0

# The client's own global functions (namespace gameclient, and main), by address.
mapfile -t own < <(nm --defined-only "$binary" |
  awk '($2 == "T" || $2 == "W") && ($3 == "main" || $3 ~ /^_ZN10gameclient/) { a = $1; sub(/^0+/, "", a); print a }' | sort -u)
[ ${#own[@]} -gt 0 ] || { echo "no symbols of the client's own code in $binary" >&2; exit 1; }
# The first instruction of every function in the disassembly, by address.
missing=$("$objdump" -d --no-show-raw-insn "$binary" | awk -v want="${own[*]}" -v pads="$pads" '
  BEGIN { n = split(want, a, " "); for (i = 1; i <= n; i++) own[a[i]] = 1 }
  /^[0-9a-f]+ <.*>:$/ { addr = $1; sub(/^0+/, "", addr); name = $2; first = 1; next }
  first && /^ *[0-9a-f]+:/ { first = 0; if ((addr in own) && $0 !~ ("\t(" pads ")")) print name }')
if [ -n "$missing" ]; then
  echo "functions without a landing pad ($pads):" >&2
  echo "$missing" >&2
  exit 1
fi
echo "a landing pad ($pads) at the entry of all ${#own[@]} functions of the client's own code"
