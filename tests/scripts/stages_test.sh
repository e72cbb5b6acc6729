#!/usr/bin/env bash
# scripts/test's stage project (stages/): a stage whose packages are missing
# is not registered, with its reason, nor is any stage built on it, and the
# trees that are left go without it; a stage picked by name brings the stages
# it needs; a failing stage names its log, made afresh, and prints it; the
# table names the failed, the not run and the skipped stages.
#   stages_test.sh SOURCE_DIR PYTHON
set -u
src=$1 python=$2
# The made-up machines skip stages on purpose: CI's must-run setting is for
# the real run, not for the runs of scripts/test made here.
unset GAME_CLIENT_ALL_STAGES
work=$(mktemp -d) || { echo "stages_test.sh: cannot make a temporary folder" >&2; exit 1; }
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
# The fuzz smoke's ctest and the sanitizer tests' run at once: each from a
# folder of its own (its Testing/Temporary), both over the sanitizer tree.
has "$testfile" none 'add_test\(\[=\[sanitizer.tests\]=\] [^)]*"--test-dir" "[^"]*/build-san"'
lacks "$testfile" none 'add_test\(\[=\[sanitizer.fuzz\]=\] [^)]*"--test-dir" "[^"]*/build-san"'
has "$(cat "$work/none/sanitizer-fuzz/CTestTestfile.cmake" 2>/dev/null)" none 'subdirs\("[^"]*/build-san"\)'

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

# scripts/test itself, in a made-up checkout: its own scripts, stage.cmake
# and stages/run, a made-up deps.sh that notes the groups it is asked for
# and skips those FAKE_SKIPPED names ("GROUP: WHY;..."), and made-up stages
# whose command (stage.sh) notes that it ran, leaves a file in TMPDIR (as a
# killed test does) and, while hold-NAME exists, waits (its pid in pid-NAME).
# Its native tree (--quick) builds one step that waits likewise (hold-build).
fake=$work/checkout
mkdir -p "$fake/scripts/lib" "$fake/stages" "$work/tmp"
cp "$src/scripts/test" "$fake/scripts/"
cp "$src/scripts/lib/group.sh" "$fake/scripts/lib/"
cp "$src/stages/run" "$src/stages/table.py" "$src/stages/stage.cmake" "$fake/stages/"
cat >"$fake/scripts/lib/deps.sh" <<EOF
# shellcheck shell=bash
cross_names=()
need_deps() {
  local entry
  echo "\$*" >>"$fake/deps"
  deps_skipped=()
  IFS=';' read -ra entries <<<"\${FAKE_SKIPPED:-}"
  for entry in "\${entries[@]}"; do
    [[ " \$* " == *" \${entry%%:*} "* ]] && deps_skipped+=("\$entry")
  done
  GAME_CLIENT_PYTHON=$python
  export GAME_CLIENT_PYTHON
}
clang_tool() { :; }
EOF
cat >"$fake/stage.sh" <<'EOF'
#!/bin/bash
here=$(dirname "$0")
echo "$1" >>"$here/ran"
mktemp "${TMPDIR:-/tmp}/left-by-$1.XXXXXX" >/dev/null
echo $$ >"$here/pid-$1"
while [ -e "$here/hold-$1" ]; do sleep 0.1; done
EOF
chmod +x "$fake/stage.sh"
cat >"$fake/stages/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(made_up NONE)
enable_testing()
include(${CMAKE_CURRENT_SOURCE_DIR}/stage.cmake)
# what scripts/test passes, read so that CMake does not warn of it
set(passed ${GAME_CLIENT_CORES} ${GAME_CLIENT_LAUNCHER} ${GAME_CLIENT_FUZZ_SECONDS}
  ${GAME_CLIENT_CLANG_FORMAT} ${GAME_CLIENT_CLANG_TIDY})
foreach(name alpha.one alpha.two beta.one gamma slow)
  set(needs "")
  string(REGEX REPLACE "\\..*" "" group ${name})
  if(NOT name STREQUAL "slow")
    set(needs NEEDS ${group})
  endif()
  set(extra "")
  if(name STREQUAL "alpha.one")
    set(extra MAKES alpha_done)
  elseif(name STREQUAL "alpha.two")
    set(extra REQUIRES alpha_done)
  elseif(name STREQUAL "gamma")
    set(extra USES delta)
  endif()
  stage(${name} LOG ${CMAKE_BINARY_DIR}/${name}.log ${needs} ${extra}
    COMMAND ${src}/stage.sh ${name})
endforeach()
EOF
cat >"$fake/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(quick NONE)
enable_testing()
set(passed ${CMAKE_CXX_COMPILER_LAUNCHER} ${GAME_CLIENT_WERROR})
add_custom_target(step ALL COMMAND ${CMAKE_SOURCE_DIR}/stage.sh build)
add_test(NAME quick COMMAND true)
EOF

# fake_run NAME ARG...: scripts/test ARG... in the made-up checkout, its
# output into out, its exit status into status, TMPDIR the run's $work/tmp.
fake_run() {
  local name=$1
  shift
  rm -f "$fake/ran" "$fake/deps"
  status=0
  out=$(TMPDIR=$work/tmp timeout 60 "$fake/scripts/test" "$@" 2>&1) || status=$?
  [ "$status" -ne 124 ] || fail "$name: scripts/test $* still ran 60 s on"
  ran=$(cat "$fake/ran" 2>/dev/null) deps=$(cat "$fake/deps" 2>/dev/null)
  leftover "$name"
}
# leftover NAME: fails if the run left anything in its temporary folder.
leftover() {
  local left
  left=$(ls -A "$work/tmp")
  [ -z "$left" ] || fail "$1: left in the temporary folder: $left"
  rm -rf "${work:?}/tmp" && mkdir "$work/tmp"
}
# started NAME FILE: waits up to 10 s for FILE; fails if it never comes.
started() {
  for _ in $(seq 100); do [ -s "$2" ] && return 0; sleep 0.1; done
  fail "$1: $2 never came"
  return 1
}
# ended NAME PID: waits up to 10 s for PID to end; fails (and kills it) if it runs on.
ended() {
  for _ in $(seq 100); do kill -0 "$2" 2>/dev/null || return 0; sleep 0.1; done
  fail "$1: pid $2 runs on"
  kill -KILL "$2" 2>/dev/null
}

# --list before any run: every stage.
fake_run "list first" --list
[ "$(sed -n 's/^  //p' <<<"$out" | paste -sd,)" = alpha.one,alpha.two,beta.one,gamma,slow ] ||
  fail "list first: $out"

# Names: every one a stage or a group, an unknown one refused before anything
# runs; one skipped here said to be, and why. Only the groups of the stages
# picked (and of those they bring: alpha.two brings alpha.one; USES too) are
# checked.
# name|FAKE_SKIPPED|arguments|exit status|the output must hold (;)|stages run (,)|groups checked
names=(
  'unknown name|-|alpha.one nosuch|2|^scripts/test: no stage or group nosuch \(scripts/test --list\)$||'
  'unknown names|-|nosuch alpha nosuch.two|2|no stage or group nosuch;no stage or group nosuch.two||'
  'a group|-|alpha|0|^alpha.two +[0-9.]+ +[0-9.]+ +passed$|alpha.one,alpha.two|alpha'
  'a stage brings its fixture|-|alpha.two|0|^alpha.one +[0-9.]+ +[0-9.]+ +passed$|alpha.one,alpha.two|alpha'
  'a stage that uses a group|-|gamma|0|passed|gamma|gamma delta'
  'a stage skipped here|beta: no candidate for beta-pkg|beta.one alpha.one|0|^beta.one is skipped here: no candidate for beta-pkg \(beta\)$|alpha.one|alpha beta'
  'the whole run|beta: no candidate for beta-pkg|-|0|^skipped: beta.one: no candidate for beta-pkg \(beta\)$|alpha.one,alpha.two,gamma,slow|alpha beta gamma delta'
)
for row in "${names[@]}"; do
  IFS='|' read -r name skip args want holds stages groups <<<"$row"
  [ "$skip" = - ] && skip=""
  [ "$args" = - ] && args=""
  # shellcheck disable=SC2086  # the row's arguments are words
  FAKE_SKIPPED=$skip fake_run "$name" $args
  [ "$status" -eq "$want" ] || fail "$name: exit status $status: $out"
  IFS=';' read -ra texts <<<"$holds"
  for text in "${texts[@]}"; do has "$out" "$name" "$text"; done
  [ "$(sort <<<"$ran" | paste -sd,)" = "$stages" ] || fail "$name: ran ${ran//$'\n'/,}, not $stages"
  if [ -z "$groups" ]; then
    [ -z "$deps" ] || fail "$name: checked packages ($deps) before refusing"
  else
    checked=$(tr ' ' '\n' <<<"${deps##*--optional}" | sed '/^$/d' | sort | paste -sd' ')
    [ "$checked" = "$(tr ' ' '\n' <<<"$groups" | sort | paste -sd' ')" ] ||
      fail "$name: checked the groups $checked, not $groups"
  fi
done

# --list, after a run that skipped beta.one: the stages, those the last run
# skipped marked with its reason; what the run recorded stays.
FAKE_SKIPPED="beta: no candidate for beta-pkg" fake_run "list's run"
recorded=$(cat "$fake/build-stages/skipped.txt")
fake_run list --list
[ "$status" -eq 0 ] || fail "list: exit status $status: $out"
has "$out" list "^  alpha.one\$"
has "$out" list "^  beta.one \(skipped by the last run: no candidate for beta-pkg \(beta\)\)\$"
[ -z "$ran$deps" ] || fail "list: ran stages ($ran) or checked packages ($deps)"
[ "$(cat "$fake/build-stages/skipped.txt")" = "$recorded" ] ||
  fail "list: the last run's skipped.txt became: $(cat "$fake/build-stages/skipped.txt")"
# A run of a few stages keeps the record of the others, and renews theirs.
fake_run "record: another stage" alpha.one
[ "$(cat "$fake/build-stages/skipped.txt")" = "$recorded" ] ||
  fail "record: alpha.one's run left: $(cat "$fake/build-stages/skipped.txt")"
fake_run "record: the stage" beta.one
[ -z "$(cat "$fake/build-stages/skipped.txt")" ] ||
  fail "record: beta.one's run, which ran it, left: $(cat "$fake/build-stages/skipped.txt")"

# Signals: a TERM to scripts/test, while its native tree builds (--quick) or a
# stage runs, ends that too, and the run leaves nothing in its temporary folder.
for args in --quick slow; do
  step=${args#--quick}
  step=${step:-build}
  touch "$fake/hold-$step"
  rm -f "$fake/pid-$step"
  TMPDIR=$work/tmp "$fake/scripts/test" $args >"$work/signal.out" 2>&1 &
  script=$!
  if started "TERM $args" "$fake/pid-$step"; then
    kill -TERM "$script"
    ended "TERM $args: scripts/test" "$script"
    ended "TERM $args: its $step" "$(cat "$fake/pid-$step")"
  fi
  wait "$script"
  [ $? -eq 143 ] || fail "TERM $args: exit status not by TERM: $(cat "$work/signal.out")"
  rm -f "$fake/hold-$step"
  leftover "TERM $args"
done

# Two runs in one checkout: the second waits for the first, naming it, and
# each prints its own table.
touch "$fake/hold-slow"
rm -f "$fake"/pid-*
TMPDIR=$work/tmp "$fake/scripts/test" slow >"$work/first.out" 2>&1 &
first=$!
started "two runs: the first" "$fake/pid-slow"
TMPDIR=$work/tmp "$fake/scripts/test" alpha.one >"$work/second.out" 2>&1 &
second=$!
for _ in $(seq 100); do grep -q waiting "$work/second.out" && break; sleep 0.1; done
has "$(cat "$work/second.out")" "two runs" "^another scripts/test is running \(pid $first\); waiting\$"
[ ! -e "$fake/pid-alpha.one" ] || fail "two runs: the second ran beside the first"
rm -f "$fake/hold-slow"
wait "$first" || fail "two runs: the first failed: $(cat "$work/first.out")"
wait "$second" || fail "two runs: the second failed: $(cat "$work/second.out")"
has "$(cat "$work/first.out")" "two runs: the first" "^slow +[0-9.]+ +[0-9.]+ +passed\$"
lacks "$(cat "$work/first.out")" "two runs: the first" "^alpha.one "
has "$(cat "$work/second.out")" "two runs: the second" "^alpha.one +[0-9.]+ +[0-9.]+ +passed\$"
leftover "two runs"
# A run killed (TERM, or KILL with what it started) lets the next one go.
for signal in TERM KILL; do
  touch "$fake/hold-slow"
  rm -f "$fake/pid-slow"
  set -m
  TMPDIR=$work/tmp "$fake/scripts/test" slow >/dev/null 2>&1 &
  first=$!
  set +m
  started "killed by $signal" "$fake/pid-slow"
  # KILL: the whole run, its stages too (they hold the lock as long as they run).
  kill "-$signal" -- "-$first" "$(cat "$fake/pid-slow")" 2>/dev/null
  [ "$signal" = TERM ] && kill -TERM "$first"
  wait "$first" 2>/dev/null
  rm -f "$fake/hold-slow"
  fake_run "after a run killed by $signal" alpha.one
  [ "$status" -eq 0 ] || fail "after a run killed by $signal: exit status $status: $out"
done

# Under stty tostop, a terminal's background writers stop (SIGTTOU): the run
# goes on, ctest and the native tree's ninja in their own process group
# writing to the terminal. What a hung run leaves stopped is killed.
if command -v script >/dev/null; then
  for args in alpha.one --quick; do
    rm -rf "$fake/build-quick"
    out=$(TMPDIR=$work/tmp timeout 30 script -qec "stty tostop; $fake/scripts/test $args" /dev/null 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "tostop $args: exit status $status: $out"
    has "$out" "tostop $args" "alpha.one +[0-9.]+ +[0-9.]+ +passed|^quick run: "
    for process in /proc/[0-9]*; do
      [[ $(readlink "$process/cwd" 2>/dev/null) == "$fake"* ]] && kill -KILL "${process#/proc/}"
    done
    leftover "tostop $args"
  done
fi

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
