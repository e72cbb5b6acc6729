#!/usr/bin/env bash
# scripts/test's stage project (stages/): a stage whose packages are missing
# is not registered, with its reason, nor is any stage built on it, and the
# trees that are left go without it; a stage picked by name brings the stages
# it needs; a failing stage names its log, made afresh, and prints it; the
# table names the failed, the not run and the skipped stages.
#   stages_test.sh SOURCE_DIR PYTHON
set -u
src=$1 python=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# has TEXT WHAT PATTERN: fails unless TEXT matches the extended regex PATTERN.
has() { grep -Eq -- "$3" <<<"$1" || fail "$2: no match for $3"; }
lacks() { ! grep -Eq -- "$3" <<<"$1" || fail "$2: unexpected $3"; }

# configure NAME SKIPPED: the stage project in $work/NAME; its stages, its
# skipped.txt and its test file into the variables listed, skipped, testfile.
configure() {
  cmake -S "$src/stages" -B "$work/$1" -DGAME_CLIENT_SKIPPED="$2" >"$work/$1.log" 2>&1 ||
    { cat "$work/$1.log"; fail "$1: configure"; }
  listed=$(ctest --test-dir "$work/$1" -N) skipped=$(cat "$work/$1/skipped.txt")
  testfile=$(cat "$work/$1/CTestTestfile.cmake")
}

configure none ""
[ -z "$skipped" ] || fail "none: skipped $skipped"
for stage in format sanitizer.build sanitizer.fuzz windows.tests armel.tests plain.tests clang-tidy release.compare; do
  has "$listed" none ": $stage\$"
done
has "$testfile" none "GAME_CLIENT_WINDOWS_EXE=[^\"]*/build-windows/client/game-client.exe"

configure wine "wine: no installation candidate for wine, wine64"
has "$skipped" wine "^windows.wine_prefix: no installation candidate for wine, wine64 \(wine\)\$"
has "$skipped" wine "^windows.tests: windows.wine_prefix is skipped\$"
lacks "$listed" wine ": windows.(tests|wine_prefix)\$"
has "$listed" wine ": windows.build\$"
lacks "$testfile" wine "GAME_CLIENT_WINDOWS_EXE="
has "$testfile" wine "GAME_CLIENT_NO_WINE=1"

configure armel "armel: no installation candidate for g++-arm-linux-gnueabi"
for stage in armel.configure armel.build armel.tests release.whole release.reuse release.compare; do
  has "$skipped" armel "^$stage: "
  lacks "$listed" armel ": $stage\$"
done
lacks "$testfile" armel "build-armel"
has "$testfile" armel "GAME_CLIENT_CROSS_BUILDS=[^\"]*build-armv7"

# A stage picked by its label brings the ones it requires.
picked=$(ctest --test-dir "$work/none" -N -L '^(armv7\.tests)$')
for stage in armv7.configure armv7.build armv7.tests; do has "$picked" picked ": $stage\$"; done
lacks "$picked" picked ": armel"

# stages/run: the log made afresh, named and printed when the command fails.
echo "stale" >"$work/stage.log"
out=$("$src/stages/run" "$work/stage.log" sh -c 'echo fresh; exit 3')
[ $? -eq 3 ] || fail "run: the command's exit status is not kept"
has "$out" run "^stage started at [0-9]+\.[0-9]+; its log: $work/stage.log\$"
has "$out" run "^failed \(exit status 3\); $work/stage.log:\$"
has "$out" run "^fresh\$"
lacks "$(cat "$work/stage.log")" run "stale"
out=$("$src/stages/run" "$work/quiet.log" echo said) || fail "run: a passing command failed"
lacks "$out" run "said"
# A second command runs after the first has passed, into the same log; not
# after it failed.
"$src/stages/run" "$work/two.log" echo one --then sh -c 'echo two; exit 4' >/dev/null
[ $? -eq 4 ] || fail "run --then: the second command's exit status is not kept"
[ "$(cat "$work/two.log")" = "$(printf 'one\ntwo')" ] || fail "run --then: $(cat "$work/two.log")"
"$src/stages/run" "$work/two.log" false --then echo two >/dev/null && fail "run --then: passed"
lacks "$(cat "$work/two.log")" "run --then" "two"

# in_group (scripts/lib/group.sh, how scripts/test runs ctest): a TERM, INT or
# HUP to the script ends the stages ctest runs too, which ctest signalled
# alone leaves running, and the script ends by that signal.
mkdir -p "$work/sleeper"
cat >"$work/sleeper/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(sleeper NONE)
enable_testing()
add_test(NAME sleeper COMMAND sh -c "sleep 300 & echo \\\$! >\\"\\\$PIDFILE\\"; wait")
CMAKE
cmake -S "$work/sleeper" -B "$work/sleeper/build" >/dev/null || fail "sleeper: configure"
for signal in TERM INT HUP; do
  pidfile=$work/sleeper.$signal
  # job control, so that the script's INT is not ignored as a background job's is
  set -m
  PIDFILE=$pidfile bash -c 'source "$1"; in_group ctest --test-dir "$2"; echo "not ended"' \
    _ "$src/scripts/lib/group.sh" "$work/sleeper/build" >"$work/sleeper.$signal.out" 2>&1 &
  script=$!
  set +m
  for _ in $(seq 100); do [ -s "$pidfile" ] && break; sleep 0.1; done
  sleeper=$(cat "$pidfile" 2>/dev/null)
  [ -n "$sleeper" ] || fail "in_group $signal: the test never started"
  kill "-$signal" "$script"
  for _ in $(seq 100); do kill -0 "$script" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$script" 2>/dev/null && { fail "in_group $signal: still running 10 s on"; kill -KILL -- "-$script"; }
  wait "$script" 2>/dev/null
  status=$?
  [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "in_group $signal: exit status $status"
  lacks "$(cat "$work/sleeper.$signal.out")" "in_group $signal" "not ended"
  for _ in $(seq 50); do kill -0 "$sleeper" 2>/dev/null || break; sleep 0.1; done
  ! kill -0 "$sleeper" 2>/dev/null || { fail "in_group $signal: the stage's sleep runs on"; kill "$sleeper"; }
done
# The command's exit status comes back, also from one that ends before
# in_group first looks at it.
for command in "exit 3" "exit 3" "exit 3" "exit 3" "exit 3" "sleep 0.3; exit 4"; do
  status=0
  bash -c 'source "$1"; in_group sh -c "$2"' _ "$src/scripts/lib/group.sh" "$command" || status=$?
  [ "$status" -eq "${command##* }" ] || fail "in_group: $command came back as exit status $status"
done

# The table, from a junit file as CTest writes it.
cat >"$work/stages.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="3" failures="1" skipped="1" time="5" timestamp="2026-12-21T00:00:00">
  <testcase name="a.configure" time="2.5" status="run"><system-out>stage started at 100.0; its log: /t/configure.log</system-out></testcase>
  <testcase name="a.build" time="1.25" status="fail"><failure message=""/><system-out>stage started at 102.5; its log: /t/build.log
failed (exit status 1); /t/build.log:</system-out></testcase>
  <testcase name="a.tests" time="0" status="notrun"><skipped message="Fixture dependency failed"/><system-out>Failed test dependencies: a.build</system-out></testcase>
</testsuite>
XML
echo "b.tests: no installation candidate for b (b)" >"$work/skipped.txt"
out=$("$python" "$src/stages/table.py" "$work/stages.xml" "$work/skipped.txt")
has "$out" table "^== stages: 3.8 s in all"
has "$out" table "^a.configure +0.0 +2.5 +passed\$"
has "$out" table "^a.build +2.5 +1.2 +FAILED\$"
has "$out" table "^failed: a.build; its log: /t/build.log\$"
has "$out" table "^not run: a.tests: Failed test dependencies: a.build\$"
has "$out" table "^skipped: b.tests: no installation candidate for b \(b\)\$"
[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "ok"
