#!/usr/bin/env bash
# The default configure on a machine whose pythons have no websockets (a fresh
# Debian, a packager's build root), made here by a websockets module on
# PYTHONPATH that fails to import: configure succeeds with one warning naming
# python3-websockets; the tests that need it skip (77) saying why, and fail
# under GAME_CLIENT_ALL_STAGES=1; the tests that need a python3 alone
# (doc_links, man_page_diagnostics, test_script_stages) run where there is one.
# Then, with PYTHON (a python3 that imports websockets), the next configure
# finds one again, and an exported GAME_CLIENT_PYTHON without websockets is
# named and passed over.
#   no_websockets_test.sh SOURCE_DIR CXX PYTHON
set -euo pipefail
src=$1 cxx=$2 python=$3
work=$(mktemp -d) || { echo "no_websockets_test.sh: mktemp -d failed (TMPDIR=${TMPDIR-unset})" >&2; exit 1; }
trap 'rm -rf "$work"' EXIT
build=$work/build log=$work/build/Testing/Temporary/LastTest.log
mkdir "$work/shadow"
echo 'raise ImportError("hidden by no_websockets_test.sh")' >"$work/shadow/websockets.py"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# configure [ENV...]: the default configure of SOURCE_DIR into the build
# folder, in the environment given; its output, whitespace squeezed, in $out.
configure() {
  status=0
  out=$(env -u GAME_CLIENT_PYTHON "$@" cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_CXX_COMPILER="$cxx" 2>&1) || status=$?
  out=$(tr -s ' \n' ' ' <<<"$out")
  [ "$status" = 0 ] || fail "configure exited $status: $out"
}
# results REGEX [ENV...]: ctest's verdict on the tests REGEX matches, as
# "NAME:VERDICT ..."; their output in $log. ctest's own status is not the
# verdict (it fails when a test does).
results() {
  local regex=$1 out
  shift
  out=$(LC_ALL=C env "$@" ctest --test-dir "$build" -R "$regex" 2>&1) || true
  sed -n 's/.*Test *#[0-9]*: \([a-z_]*\) [ .*]*\([A-Za-z]*\).*/\1:\2/p' <<<"$out" |
    sort | tr '\n' ' '
}
python_tests='^(standin_server_alone|standin_server_login|run_script_needs_a_login|doc_links|man_page_diagnostics|test_script_stages)$'

configure PYTHONPATH="$work/shadow"
[[ $out == *"no python3 that imports websockets 10 or later (Debian: python3-websockets)"* ]] ||
  fail "no warning naming python3-websockets: $out"
cmake --build "$build" --target isolated_run >"$work/build.log" 2>&1 || fail "build: $(cat "$work/build.log")"
# The tests that need a python3 alone run where there is one, else skip
# saying that none was found.
# (configure looks on PATH, then where CMake looks by itself).
doc=Skipped
for p in "$(command -v python3)" /usr/local/bin/python3 /usr/bin/python3 /bin/python3; do
  [ -z "$p" ] || [ ! -x "$p" ] || doc=Passed
done
want="doc_links:$doc man_page_diagnostics:$doc run_script_needs_a_login:Skipped \
standin_server_alone:Skipped standin_server_login:Skipped test_script_stages:$doc "
got=$(results "$python_tests" -u GAME_CLIENT_ALL_STAGES)
[ "$got" = "$want" ] || fail "without websockets: $got, want $want"
reasons=$(grep -c "^skipped: configure found no python3 that imports websockets 10 or later" "$log") || true
[ "$reasons" = 3 ] || fail "$reasons of the 3 tests skipped for websockets say why: $(cat "$log")"
if [ "$doc" = Skipped ]; then
  reasons=$(grep -c "^skipped: configure found no python3" "$log") || true
  [ "$reasons" = 6 ] || fail "$reasons of the 6 skipped tests say why: $(cat "$log")"
fi
[ "$doc" = Passed ] || doc=Failed
want="doc_links:$doc man_page_diagnostics:$doc run_script_needs_a_login:Failed \
standin_server_alone:Failed standin_server_login:Failed test_script_stages:$doc "
got=$(results "$python_tests" GAME_CLIENT_ALL_STAGES=1)
[ "$got" = "$want" ] || fail "without websockets, GAME_CLIENT_ALL_STAGES=1: $got, want $want"

if ! "$python" -c 'import websockets' 2>/dev/null; then
  echo "not tried: finding a python3 with websockets again (none here)"
else
  # The same folder, configured again where websockets imports: found.
  configure
  found=$(sed -n 's/^GAME_CLIENT_PYTHON:FILEPATH=//p' "$build/CMakeCache.txt")
  [ -n "$found" ] || fail "websockets importable again, but GAME_CLIENT_PYTHON stays empty"
  got=$(results '^standin_server_alone$' -u GAME_CLIENT_ALL_STAGES)
  [ "$got" = "standin_server_alone:Passed " ] || fail "with websockets: $got"
  # An exported python without websockets: named, and passed over.
  printf '#!/bin/sh\nexit 1\n' >"$work/oldpython"
  chmod +x "$work/oldpython"
  sed -i 's/^GAME_CLIENT_PYTHON:FILEPATH=.*/GAME_CLIENT_PYTHON:FILEPATH=/' "$build/CMakeCache.txt"
  configure GAME_CLIENT_PYTHON="$work/oldpython"
  [[ $out == *"GAME_CLIENT_PYTHON=$work/oldpython does not import websockets 10 or later"* ]] ||
    fail "an exported python without websockets is not named: $out"
  found=$(sed -n 's/^GAME_CLIENT_PYTHON:FILEPATH=//p' "$build/CMakeCache.txt")
  if [ -z "$found" ] || [ "$found" = "$work/oldpython" ]; then
    fail "an exported python without websockets: GAME_CLIENT_PYTHON is '$found'"
  fi
fi
[ "$failures" -eq 0 ]
