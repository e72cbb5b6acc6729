#!/usr/bin/env bash
# Every test of BUILD_DIR that runs a script of tests/, run with its own
# command line under a TMPDIR that does not exist (some build daemons set one),
# in a mount namespace of its own where every file system but /proc and /sys
# is read-only: nothing it does can reach the machine. A script that makes a
# temporary folder stops there, exiting non-zero; none writes anywhere else
# (a "Read-only file system" or "Permission denied" from it is a write outside
# its folder).
#   no_tmpdir_test.sh BUILD_DIR SOURCE_DIR PYTHON
set -euo pipefail
build=$1 src=$2 python=$3
self=$(realpath "$0")
export LC_ALL=C
# The namespace: as root a mount namespace, as another user one inside a user
# namespace of its own (where / is not the user's to write either way).
if unshare --mount true 2>/dev/null; then
  private=(unshare --mount) root=1
elif unshare --user --map-root-user --mount true 2>/dev/null; then
  private=(unshare --user --map-root-user --mount) root=0
else
  echo "skipped: no mount namespace here (unshare --mount, or with --user): the scripts are" \
    "not run where they could write outside their folder" >&2
  exit 77
fi
# Run inside the namespace: every mount read-only (a bind remount: the flag of
# this namespace's copy, not of the file system), then the test's command from
# its folder. Exit 125: as root, a mount could not be made read-only. A user
# other than root may write only what is the user's anyway.
# shellcheck disable=SC2016 # expanded by the inner bash
sandbox='set -eu
root=$1 cwd=$2
shift 2
mount --make-rprivate / || exit 125
for target in $(findmnt -rno TARGET); do
  case $target in /proc | /proc/* | /sys | /sys/*) continue ;; esac
  mount -o remount,bind,ro "$target" 2>/dev/null || [ "$root" = 0 ] || exit 125
done
if [ "$root" = 1 ] && [[ ,$(findmnt -no OPTIONS /), != *,ro,* ]]; then exit 125; fi
cd "$cwd"
exec env TMPDIR=/nonexistent timeout 60 "$@"'

# In a chroot as root, whose / is no mount point, the mounts cannot be made
# private: nothing is run.
if ! "${private[@]}" bash -c "$sandbox" _ "$root" / true 2>/dev/null; then
  echo "skipped: the mounts cannot all be made private and read-only in a mount namespace here" \
    "(a chroot, whose / is no mount point): the scripts are not run where they could write" >&2
  exit 77
fi

# The tests' command lines, each as NAME, its folder and its quoted words.
cases=$("$python" - "$build" "$src/tests/" "$self" <<'PY'
import json, os, shlex, subprocess, sys
build, tests, me = sys.argv[1:]
listing = json.loads(subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                                    check=True, capture_output=True, text=True).stdout)
for test in listing["tests"]:
    command = test.get("command", [])
    scripts = [w for w in command if w.startswith(tests) and w.endswith(".sh")
               and os.path.realpath(w) != me]
    if not scripts:
        continue
    cwd = next((p["value"] for p in test.get("properties", [])
                if p["name"] == "WORKING_DIRECTORY"), build)
    print(test["name"], cwd, shlex.join(command), sep="\t")
PY
)
[ -n "$cases" ] || { echo "FAIL: no test of $build runs a script of $src/tests" >&2; exit 1; }

failures=0 count=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# The first lines of the test's output, for a failure's message.
first() { head -n 20 <<<"$out"; }
while IFS=$'\t' read -r name cwd quoted; do
  words=()
  eval "words=($quoted)"
  count=$((count + 1))
  status=0 start=$SECONDS
  out=$("${private[@]}" bash -c "$sandbox" _ "$root" "$cwd" "${words[@]}" 2>&1) || status=$?
  script=""
  for word in "${words[@]}"; do
    [[ $word == "$src/tests/"*.sh ]] && script=$word
  done
  if [ "$status" = 125 ]; then
    fail "$name: the namespace's mounts could not all be made read-only; not run"
  elif [ "$status" = 124 ]; then
    fail "$name: still running after 60 s without its temporary folder:
$(first)"
  elif grep -Eq 'Read-only file system|Permission denied' <<<"$out"; then
    fail "$name: wrote outside its folder (TMPDIR=/nonexistent):
$(first)"
  elif [ "$status" = 0 ] && grep -q mktemp "$script"; then
    fail "$name: exited 0 though its temporary folder could not be made:
$(first)"
  else
    echo "$name: exit $status, after $((SECONDS - start)) s"
  fi
done <<<"$cases"
echo "$count tests run, $failures failed"
[ "$failures" -eq 0 ]
