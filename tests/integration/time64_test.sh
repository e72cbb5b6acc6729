#!/usr/bin/env bash
# On a 32-bit glibc system the client must take none of the C library's 32-bit
# time_t calls, which go wrong in January 2038, only their 64-bit forms
# (__clock_gettime64, __localtime64, ...): neither in the binary linked the
# default way (its dynamic imports) nor in the fully static one (its link
# map's cross reference table: a 32-bit call that is defined, as libc.a's
# objects define both forms, but referenced by nothing is not taken).
#   time64_test.sh BINARY STATIC_LINK_MAP
set -euo pipefail
binary=$1 map=$2
calls32=(clock_gettime clock_nanosleep clock_settime clock_getres time localtime localtime_r
  gmtime gmtime_r mktime timegm ctime ctime_r difftime gettimeofday settimeofday nanosleep
  ppoll pselect select stat fstat lstat fstatat utimes futimes utimensat futimens timespec_get
  timerfd_settime timerfd_gettime recvmmsg setsockopt getsockopt sigtimedwait getrusage wait4 ioctl
  sched_rr_get_interval)
is32() { [[ " ${calls32[*]} " == *" $1 "* ]]; }
failures=0

# The dynamic imports, by name without their version.
if readelf -l "$binary" | grep -q 'program interpreter'; then
  mapfile -t imports < <(readelf --dyn-syms -W "$binary" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }' | sort -u)
  bad=()
  for name in "${imports[@]}"; do is32 "$name" && bad+=("$name"); done
  if [ ${#bad[@]} -gt 0 ]; then
    echo "FAIL: $binary imports the 32-bit time calls: ${bad[*]}" >&2
    failures=$((failures + 1))
  elif [[ " ${imports[*]} " != *" __clock_gettime64 "* ]]; then
    echo "FAIL: $binary does not import __clock_gettime64: it reads its clocks some other way" >&2
    failures=$((failures + 1))
  else
    echo "ok: $binary imports no 32-bit time call"
  fi
else
  echo "$binary is fully static: its imports are not checked"
fi

# The cross reference table: a symbol's line names it and the file that
# defines it (on the next line when the name is long), each further line a
# file that uses it. users: "SYMBOL FILE" for each use.
users=$(awk '/^Cross Reference Table/ { table = 1; next }
  !table { next }
  /^[^ \t]/ { symbol = $1; definer = (NF == 1); next }
  /^[ \t]+[^ \t]/ { if (definer) definer = 0; else print symbol, $1 }' "$map")
[ -n "$users" ] || { echo "FAIL: no cross reference table in $map (link with -Wl,--cref)" >&2; exit 1; }
bad=()
while read -r name _; do is32 "$name" && bad+=("$name"); done <<<"$users"
if [ ${#bad[@]} -gt 0 ]; then
  echo "FAIL: the static link uses the 32-bit time calls:" >&2
  for name in $(printf '%s\n' "${bad[@]}" | sort -u); do
    awk -v s="$name" '$1 == s { print "  " s " from " $2 }' <<<"$users" >&2
  done
  failures=$((failures + 1))
elif ! awk '$1 == "__clock_gettime64"' <<<"$users" | grep -q .; then
  echo "FAIL: the static link does not use __clock_gettime64: it reads its clocks some other way" >&2
  failures=$((failures + 1))
else
  echo "ok: the static link uses no 32-bit time call"
fi
[ "$failures" -eq 0 ]
