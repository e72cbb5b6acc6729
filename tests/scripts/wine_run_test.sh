#!/usr/bin/env bash
# scripts/lib/wine-run with a wine prefix of its own, as a machine's first runs
# find it: none yet, one made by another wine version, one left half made by a
# stopped prefix job. In each, the client (with no server to reach) must write
# its one line to stderr and nothing of wine's, and once it has exited no
# process of the wine session may still hold its stderr.
#   wine_run_test.sh PATH/TO/wine-run PATH/TO/game-client.exe
# Run inside isolated_run --wine: a network and a wine server of its own.
set -euo pipefail
wine_run=$1 exe=$2
work=$(mktemp -d)
# wine itself runs with TMPDIR unset, as wine-run runs it: wine 10.0 aborts
# ("free(): invalid pointer") whenever it is set.
unset TMPDIR
# wine-run's own prefix, under a cache folder of this test's.
unset GAME_CLIENT_WINEPREFIX
export XDG_CACHE_HOME=$work/cache
prefix=$XDG_CACHE_HOME/game-client/wineprefix
trap 'WINEPREFIX=$prefix timeout 30 wineserver -w || true; rm -rf "$work"' EXIT
failures=0
# Waits for the prefix's wine server to end; says so when it has not in 60 s.
server_gone() {
  WINEPREFIX=$prefix timeout 60 wineserver -w || fail "$1: the wine server did not end in 60 s"
}
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The pids of the processes, other than this shell, with a descriptor open on
# FILE. find fails on the processes that end while it reads /proc, and grep
# where no other process holds it: neither is a failure here.
holders() {
  { find /proc/[0-9]*/fd -mindepth 1 -maxdepth 1 -lname "$1" 2>/dev/null || true; } |
    sed 's|^/proc/\([0-9]*\)/.*|\1|' | { grep -vx "$$" || true; } | sort -u
}

# client_run CASE: the client once, its stderr in a file; checks the line and
# that nothing holds the file once the client has exited.
client_run() {
  local err=$work/stderr-${1// /-}
  # As a first run finds it: no wine session running in the prefix.
  server_gone "before $1"
  # The client's own bound is 30 s; the prefix may be made first.
  local status=0 left
  timeout -k 5 300 "$wine_run" "$exe" </dev/null >/dev/null 2>"$err" || status=$?
  left=$(holders "$err")
  [ "$status" = 1 ] || fail "$1: exit status $status, not 1 (124: still running after 300 s)"
  if ! grep -Eqx '[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:]{8} connect localhost:40000: .+' "$err" ||
    [ "$(wc -l <"$err")" != 1 ]; then
    fail "$1: stderr is not the client's one line:$(echo; cat "$err")"
  fi
  if [ -n "$left" ]; then
    fail "$1: once the client had exited, its stderr was still held by:$(echo;
      for pid in $left; do tr '\0' ' ' <"/proc/$pid/cmdline"; echo; done)"
  fi
}

client_run "no prefix yet"

# Another wine version's prefix: wine's own stamp and wine-run's name others.
echo 1 >"$prefix/.update-timestamp"
echo "wine-0.9 (another build)" >"$prefix/.game-client-prepared"
client_run "a prefix of another wine version"

# A prefix job stopped as scripts/test stops a job (SIGTERM to its process
# group) while wineboot works, its wine server then left to end; and, as
# seen at a load of 98 on 15 cores, stopped before kernel32.dll was in place,
# without which wineboot cannot start.
server_gone "the case before the stopped job"
rm -rf "$prefix"
set -m
"$wine_run" --prepare >/dev/null 2>&1 &
job=$!
set +m
sleep 2
# The job may have ended first; its status is that of the stop.
kill -TERM -- "-$job" 2>/dev/null || true
wait "$job" || true
server_gone "the stopped job"
rm -f "$prefix/drive_c/windows/system32/kernel32.dll"
client_run "a prefix left half made"

[ "$failures" = 0 ] || exit 1
echo "passed: the client's stderr holds its one line alone, in each prefix"
