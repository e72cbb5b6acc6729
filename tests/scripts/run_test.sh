#!/usr/bin/env bash
# scripts/run in a copy of the source tree, changed per case: it must fail
# whenever no login reached the server, even when the client itself exits 0;
# show the compiler's messages when the build fails; and leave alone another
# program on port 40000: beside it in a network of its own, or, where none
# can be had, stopping before the build with a line naming the port; and name
# what it lacks (Ninja, for a user who cannot install it) before building.
#   run_test.sh SOURCE_DIR PYTHON    (listens on 127.0.0.1:40000: run it isolated)
set -euo pipefail
src=$1 python=$2
# scripts/run needs it for its server: where configure found none, PYTHON is
# the stand-in that says so and exits 77 (skip).
"$python" -c 'import websockets' || exit
# The rows of a normal user run as nobody, where this is root and can become
# it (not as root of a user namespace alone, as isolated_run makes a normal
# user: nobody is not mapped there).
as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
[ "$(id -u)" = 0 ] && "${as_user[@]}" true 2>/dev/null || as_user=()
work=$(mktemp -d)
listener=
stop_listener() {
  if [ -n "$listener" ]; then
    kill "$listener" 2>/dev/null || true
    wait "$listener" 2>/dev/null || true
    listener=
  fi
}
trap 'stop_listener; rm -rf "$work"' EXIT
chmod a+rx "$work"
if [ ${#as_user[@]} -gt 0 ] && ! "${as_user[@]}" test -x "$work/."; then
  # A private TMPDIR: the normal user's row needs a folder that user reaches.
  rm -rf "$work"
  work=$(env -u TMPDIR mktemp -d)
  chmod a+rx "$work"
fi
mkdir "$work/tree" "$work/orig" "$work/bin" "$work/path"
mkdir -m 1777 "$work/tmp"  # the normal user's TMPDIR
for part in CMakeLists.txt client cmake man packaging scripts server; do
  cp -r "$src/$part" "$work/tree/"
  cp -r "$src/$part" "$work/orig/"
done
# An unshare that is never allowed, as in a chroot or where user namespaces are off.
printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' >"$work/bin/unshare"
chmod +x "$work/bin/unshare"
# This PATH without Ninja and sudo: a normal user who cannot install Ninja.
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
  for tool in "$dir"/*; do
    name=${tool##*/}
    case $name in ninja | sudo) continue ;; esac
    [ -x "$tool" ] && ! [ -e "$work/path/$name" ] && ln -s "$tool" "$work/path/$name"
  done
done
chmod -R a+rX "$work/tree"

# Another program on 127.0.0.1:40000 and [::1]:40000: it logs every connection.
hold_port() {
  "$python" -c '
import socket, sys
log = open(sys.argv[1], "w", buffering=1)
socks = []
for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
    s = socket.socket(family, socket.SOCK_STREAM)
    if family == socket.AF_INET6:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    s.bind((host, 40000))
    s.listen(8)
    socks.append(s)
log.write("listening\n")
import selectors
sel = selectors.DefaultSelector()
for s in socks:
    sel.register(s, selectors.EVENT_READ)
while True:
    for key, _ in sel.select():
        conn, peer = key.fileobj.accept()
        log.write(f"accepted a connection from {peer}\n")
        conn.close()
' "$work/held.log" &
  listener=$!
  for _ in $(seq 100); do grep -q listening "$work/held.log" 2>/dev/null && return 0; sleep 0.05; done
  echo "the other program did not start" >&2
  exit 1
}

# name|file to change|change (a sed script)|port held: no, here (a private
# network can be had), none (it cannot)|exit status|texts the output must hold
# (;)|texts it must not hold (;)|as a normal user (nobody, where this runs as
# root), who cannot write the tree: user; with the PATH without Ninja and
# sudo: path|TMPDIR: none, one that does not exist
cases=(
  'a login arrives|||no|0|server received: {"clientID":;game-client exit status: 0|'
  'the server prints nothing, the client exits 0|server/game_server.py|s/sys\.stdout\.write(.*)$/pass/|no|1|game-client exit status: 0;the stand-in server received no login|'
  'the server prints something else|server/game_server.py|s/sys\.stdout\.write(.*)$/sys.stdout.write("hello\\n")/|no|1|server received: hello;the stand-in server received no login|'
  'the server listens elsewhere, the client fails|server/game_server.py|s/default=40000/default=40001/|no|1|game-client exit status: 1;the stand-in server received no login|'
  'another program on the port, a private network: logs in beside it|||here|0|server received: {"clientID":;game-client exit status: 0|'
  'another program on the port, no private network: stops before the build|client/main.cpp|1i #error not to be built|none|1|port 40000 (127.0.0.1 or ::1) is in use by another program|server received;not to be built'
  'a compile error: the compiler says why|client/main.cpp|1i #error a deliberate compile error|no|1|main.cpp;error: #error a deliberate compile error;scripts/run: failed: the build failed|server received'
  'no Ninja, and no way to install it: Ninja and its package named, nothing built|client/main.cpp|1i #error not to be built|no|1|missing: Ninja;ninja-build|server received;not to be built;the build failed;apt-get update failed|path'
  'a build tree the user cannot write: the build fails, saying why|||no|1|build-run;scripts/run: failed: the build failed|server received|user'
  'a TMPDIR that does not exist: stops at once, naming it|client/main.cpp|1i #error not to be built|no|1|scripts/run: failed: no temporary folder (TMPDIR='"$work"'/none)|server received;not to be built;the build failed|user|none'
)

failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r name file change held want_status want_texts unwanted user tmpdir <<<"$row"
  # shellcheck source=/dev/null  # a copy of scripts/lib/port.sh, checked on its own
  if [ "$held" = here ] && ! (source "$work/tree/scripts/lib/port.sh" && private_network_here); then
    echo "skipped: $name: no private network can be had here"
    continue
  fi
  if [ -n "$user" ] && [ ${#as_user[@]} -eq 0 ]; then
    echo "skipped: $name: no normal user to run it as here"
    continue
  fi
  [ -n "$file" ] && sed -i "$change" "$work/tree/$file"
  [ "$held" != no ] && hold_port
  path=$PATH as=() temporary=${TMPDIR:-/tmp}
  [ "$held" = none ] && path=$work/bin:$PATH
  [ -n "$user" ] && as=("${as_user[@]}") temporary=$work/tmp
  [ "$user" = path ] && path=$work/path
  [ "$tmpdir" = none ] && temporary=$work/none
  status=0
  out=$(PATH=$path TMPDIR=$temporary "${as[@]}" "$work/tree/scripts/run" 2>&1) || status=$?
  # Only the changed file goes back, so the next case's build is one file's.
  [ -n "$file" ] && cp "$work/orig/$file" "$work/tree/$file"
  problems=()
  [ "$status" = "$want_status" ] || problems+=("exit status $status, want $want_status")
  IFS=';' read -ra texts <<<"$want_texts"
  for text in "${texts[@]}"; do
    [[ $out == *"$text"* ]] || problems+=("no \"$text\" in the output")
  done
  IFS=';' read -ra texts <<<"$unwanted"
  for text in "${texts[@]}"; do
    [[ $out != *"$text"* ]] || problems+=("\"$text\" in the output")
  done
  if [ -n "$listener" ]; then
    stop_listener
    grep -q accepted "$work/held.log" && problems+=("the other program was reached: $(grep accepted "$work/held.log")")
  fi
  if [ ${#problems[@]} -gt 0 ]; then
    failures=$((failures + 1))
    printf 'FAIL %s: %s\n--- output:\n%s\n---\n' "$name" "${problems[*]}" "$out" >&2
  fi
done
# A TERM to scripts/run while its server runs (a server that never starts
# listening, whose pid it writes): the server ends too, and the run's
# temporary folder goes.
sed -i '20a import os, time; open(os.environ["RUN_TEST_PIDFILE"], "w").write(str(os.getpid())); time.sleep(120)' \
  "$work/tree/server/game_server.py"
mkdir "$work/term-tmp"
RUN_TEST_PIDFILE=$work/server.pid TMPDIR=$work/term-tmp "$work/tree/scripts/run" >"$work/term.out" 2>&1 &
run=$!
for _ in $(seq 1200); do [ -s "$work/server.pid" ] && break; sleep 0.1; done
cp "$work/orig/server/game_server.py" "$work/tree/server/game_server.py"
term_problems=()
if [ -s "$work/server.pid" ]; then
  kill -TERM "$run"
  wait "$run" && status=0 || status=$?
  [ "$status" -ne 0 ] || term_problems+=("scripts/run exited 0 after the TERM")
  server=$(cat "$work/server.pid")
  for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$server" 2>/dev/null; then
    term_problems+=("its server (pid $server) runs on")
    kill -KILL "$server" 2>/dev/null || true
  fi
  left=$(find "$work/term-tmp" -mindepth 1)
  [ -z "$left" ] || term_problems+=("left in its temporary folder: $left")
else
  kill -KILL "$run" 2>/dev/null || true
  term_problems+=("the server never started: $(cat "$work/term.out")")
fi
if [ ${#term_problems[@]} -gt 0 ]; then
  failures=$((failures + 1))
  printf 'FAIL a TERM while the server runs: %s\n' "${term_problems[*]}" >&2
fi
[ "$failures" -eq 0 ]
