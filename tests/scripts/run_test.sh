#!/usr/bin/env bash
# scripts/run in a copy of the source tree, with the copy's stand-in server
# changed per case: it must fail whenever no login reached the server, even
# when the client itself exits 0.
#   run_test.sh SOURCE_DIR       (listens on 127.0.0.1:40000: run it isolated)
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for part in CMakeLists.txt client cmake man packaging scripts server; do cp -r "$src/$part" "$work/"; done
cp "$work/server/game_server.py" "$work/server.orig"

# name|change to the server (a sed script; empty: none)|exit status|texts the output must hold (;-separated)
cases=(
  'a login arrives||0|server received: {"clientID":;game-client exit status: 0'
  'the server prints nothing, the client exits 0|s/sys\.stdout\.write(.*)$/pass/|1|game-client exit status: 0;the stand-in server received no login'
  'the server prints something else|s/sys\.stdout\.write(.*)$/sys.stdout.write("hello\\n")/|1|server received: hello;the stand-in server received no login'
  'the server listens elsewhere, the client fails|s/default=40000/default=40001/|1|game-client exit status: 1;the stand-in server received no login'
)

failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r name change want_status want_texts <<<"$row"
  cp "$work/server.orig" "$work/server/game_server.py"
  [ -n "$change" ] && sed -i "$change" "$work/server/game_server.py"
  out=$("$work/scripts/run" 2>&1)
  status=$?
  problems=()
  [ "$status" = "$want_status" ] || problems+=("exit status $status, want $want_status")
  IFS=';' read -ra texts <<<"$want_texts"
  for text in "${texts[@]}"; do
    [[ $out == *"$text"* ]] || problems+=("no \"$text\" in the output")
  done
  if [ ${#problems[@]} -gt 0 ]; then
    failures=$((failures + 1))
    printf 'FAIL %s: %s\n--- output:\n%s\n---\n' "$name" "${problems[*]}" "$out" >&2
  fi
done
[ "$failures" -eq 0 ]
