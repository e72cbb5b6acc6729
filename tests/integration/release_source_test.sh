#!/usr/bin/env bash
# The release's time and source archive (scripts/release --source) on a small
# project made here: from its git checkout, and from that archive unpacked
# elsewhere and inside a checkout of a later commit, the archive is the same
# bytes, every member timed at the commit; an empty SOURCE_DATE_EPOCH counts
# as unset; a tree with neither git nor a filled-in packaging/commit-time,
# or a SOURCE_DATE_EPOCH that is not a time, stops the release with a reason
# and writes no archive; the work tree's uncommitted changes are in the
# archive, at the commit's time.
#   release_source_test.sh SOURCE_DIR
set -euo pipefail
root=$(cd "$1" && pwd)
work=$(mktemp -d) || { echo "mktemp -d failed (TMPDIR=${TMPDIR:-})" >&2; exit 1; }
trap 'rm -rf "$work"' EXIT
export LC_ALL=C
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# The project: scripts/release and what it reads before building, a file, and
# a first commit at a known time, its second later.
committed=1700000000 later=1750000000
project=$work/project
mkdir -p "$project/scripts" "$project/packaging"
cp "$root/scripts/release" "$project/scripts/"
cp "$root/.gitattributes" "$root/.gitignore" "$project/"
cp "$root/packaging/commit-time" "$project/packaging/"
printf 'project(game_client VERSION 1.0 LANGUAGES CXX)\n' >"$project/CMakeLists.txt"
printf 'the first\n' >"$project/README.md"
git_in() { # DIR TIME GIT_ARG...
  local dir=$1 time=$2
  shift 2
  GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.invalid GIT_COMMITTER_NAME=test \
    GIT_COMMITTER_EMAIL=test@example.invalid GIT_AUTHOR_DATE="$time +0000" \
    GIT_COMMITTER_DATE="$time +0000" git -C "$dir" "$@"
}
git_in "$project" "$committed" init -q
git_in "$project" "$committed" add -A
git_in "$project" "$committed" commit -qm first

archive=game-client-1.0-source.tar.gz
# release TREE NAME [ENV...]: scripts/release --source of TREE into $work/NAME,
# its messages in $work/NAME.log; the exit status is the script's.
release() {
  local tree=$1 name=$2
  shift 2
  env "$@" "$tree/scripts/release" --source --build "$work/$name-build" --dist "$work/$name" \
    >"$work/$name.log" 2>&1
}
# times NAME: the distinct modification times of the members of NAME's archive.
times() {
  rm -rf "$work/unpacked-$1"
  mkdir "$work/unpacked-$1"
  tar -xzf "$work/$1/$archive" -C "$work/unpacked-$1"
  find "$work/unpacked-$1" -mindepth 1 -printf '%T@\n' | sed 's/\.0*$//' | sort -u | tr '\n' ' '
}

if release "$project" checkout -u SOURCE_DATE_EPOCH; then
  got=$(times checkout)
  if [ "$got" = "$committed " ]; then pass "from the checkout: every member at the commit's time"
  else fail "from the checkout: member times $got, not $committed"; fi
else
  fail "from the checkout: $(cat "$work/checkout.log")"
fi
[ "$(cat "$work/unpacked-checkout/game-client-1.0/packaging/commit-time")" = "$committed" ] ||
  fail "the archive's packaging/commit-time: $(cat "$work/unpacked-checkout/game-client-1.0/packaging/commit-time")"

# The archive unpacked elsewhere, and inside the checkout once it has a later
# commit (git there answers for that commit, not the archive's).
mkdir "$work/elsewhere"
tar -xzf "$work/checkout/$archive" -C "$work/elsewhere"
printf 'the second\n' >"$project/README.md"
git_in "$project" "$later" commit -qam second
mkdir -p "$project/build-inside"
tar -xzf "$work/checkout/$archive" -C "$project/build-inside"
for case in "elsewhere|$work/elsewhere/game-client-1.0|-u SOURCE_DATE_EPOCH" \
  "inside|$project/build-inside/game-client-1.0|-u SOURCE_DATE_EPOCH" \
  "empty|$work/elsewhere/game-client-1.0|SOURCE_DATE_EPOCH="; do
  IFS='|' read -r name tree environment <<<"$case"
  # shellcheck disable=SC2086 # the environment's words are separate arguments of env
  if release "$tree" "$name" $environment; then
    if cmp -s "$work/checkout/$archive" "$work/$name/$archive"; then
      pass "$name: the checkout's archive, byte for byte"
    else
      fail "$name: an archive other than the checkout's (member times $(times "$name"))"
    fi
  else
    fail "$name: $(cat "$work/$name.log")"
  fi
done

# No time to be had: nothing is written, and the reason is given.
# shellcheck disable=SC2016 # the placeholder git archive fills in, as committed
printf '$Format:%%ct$\n' >"$work/elsewhere/game-client-1.0/packaging/commit-time"
for case in "no time|packaging/commit-time|-u SOURCE_DATE_EPOCH" \
  "not a time|SOURCE_DATE_EPOCH is 'yesterday'|SOURCE_DATE_EPOCH=yesterday"; do
  IFS='|' read -r name reason environment <<<"$case"
  # shellcheck disable=SC2086 # the environment's words are separate arguments of env
  if release "$work/elsewhere/game-client-1.0" "$name" $environment; then
    fail "$name: the release went on: $(cat "$work/$name.log")"
  elif [ -e "$work/$name/$archive" ]; then
    fail "$name: an archive was written"
  elif ! grep -qF "$reason" "$work/$name.log"; then
    fail "$name: the message does not name $reason: $(cat "$work/$name.log")"
  else
    pass "$name: stops, saying $(cat "$work/$name.log")"
  fi
done

# Uncommitted changes: in the archive, at the last commit's time, and said.
rm -rf "$project/build-inside"
printf 'changed\n' >"$project/README.md"
printf 'new\n' >"$project/NEW"
if release "$project" dirty -u SOURCE_DATE_EPOCH; then
  got=$(times dirty)
  [ "$got" = "$later " ] || fail "uncommitted changes: member times $got, not $later"
  if [ "$(cat "$work/unpacked-dirty/game-client-1.0/README.md")" != changed ] ||
    [ ! -f "$work/unpacked-dirty/game-client-1.0/NEW" ]; then
    fail "uncommitted changes: the archive holds the last commit's files"
  fi
  grep -q "warning: the work tree has changes" "$work/dirty.log" ||
    fail "uncommitted changes: not said: $(cat "$work/dirty.log")"
  [ -z "$(git -C "$project" status --porcelain --untracked-files=no -- NEW)" ] ||
    fail "uncommitted changes: the checkout's index was changed"
  [ "$failures" -ne 0 ] || pass "uncommitted changes: in the archive, at the commit's time, said"
else
  fail "uncommitted changes: $(cat "$work/dirty.log")"
fi

[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "the release's time and source archive, from a checkout and from the archive"
