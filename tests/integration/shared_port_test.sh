#!/usr/bin/env bash
# Where no network namespace can be had (a chroot, user namespaces turned
# off), the integration tests share the machine's network, and a program that
# begins listening on port 40000 after a test process's check at its start
# answers the client in the test's stead. Made here in network, mount and user
# namespaces of this script's own (the machine's port is never touched), with
# the limit of network namespaces set to 0 there so that the tests can make
# none: once the tests hold the port's lock, a listener starts that answers
# every connection with a line no server sends. The tests that expect the
# client's refusal then skip, naming the listener; none fails.
#   shared_port_test.sh INTEGRATION_TESTS PYTHON
set -euo pipefail
if [ "${1:-}" != --inside ]; then
  # missing_python3.sh, where there is no python3, skips saying so.
  "$2" -c '' || exit $?
  if ! unshare --user --map-root-user --net --mount true 2>/dev/null; then
    echo "skipped: no user, network and mount namespaces here (unshare --user; a chroot has" \
      "none): the shared port is not made" >&2
    exit 77
  fi
  status=0
  unshare --user --map-root-user --net --mount "$0" --inside "$@" || status=$?
  exit "$status"
fi
tests=$2 python=$3
mount --make-rprivate /
# The port's lock file, and nothing else of this run, in a /tmp of its own;
# the folders of the machine's /tmp that hold the tests, this script and the
# folder it runs in (a checkout or build under /tmp) are bound back into it.
entries=()
for path in "$tests" "$0" "$PWD"; do
  path=$(readlink -f "$path")
  [[ $path == /tmp/?* ]] || continue
  entry=${path#/tmp/}
  entries+=("${entry%%/*}")
done
exec 8</tmp
mount -t tmpfs tmpfs /tmp
for entry in "${entries[@]}"; do
  [ -d "/tmp/$entry" ] && continue
  mkdir "/tmp/$entry"
  # the path through descriptor 8, not its name, which now is the new /tmp's
  mount --no-canonicalize --bind "/proc/self/fd/8/$entry" "/tmp/$entry"
done
exec 8<&-
PATH=$PATH:/usr/sbin:/sbin ip link set lo up
echo 0 >/proc/sys/user/max_net_namespaces
if unshare --net true 2>/dev/null; then
  echo "FAIL: a network namespace can still be made here" >&2
  exit 1
fi
log=/tmp/tests.log
# shellcheck disable=SC2016 # python's text
"$python" -c '
import fcntl, os, socket, sys, time
lock = "/tmp/game-client-tests-port40000.lock"
while True:
    try:
        fd = os.open(lock, os.O_RDONLY)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            fcntl.flock(fd, fcntl.LOCK_UN)
        except BlockingIOError:
            break
        finally:
            os.close(fd)
    except FileNotFoundError:
        pass
    time.sleep(0.01)
time.sleep(1)
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 40000))
s.listen(16)
print("listening", file=sys.stderr, flush=True)
while True:
    c, _ = s.accept()
    c.sendall(b"not a status line\r\n\r\n")
    c.close()
' &
listener=$!
trap 'kill "$listener" 2>/dev/null || true' EXIT
# The second round starts well after the listener: its runs all reach it.
status=0
"$tests" --gtest_filter='ClientRunNoServer.*:ClientRunFatalLine.FullNonBlocking*' --gtest_repeat=2 \
  >"$log" 2>&1 || status=$?
cat "$log"
if [ "$status" != 0 ]; then
  echo "FAIL: the tests exited $status beside a listener that began after their check" >&2
  exit 1
fi
if ! grep -q 'began listening on port 40000' "$log"; then
  echo "FAIL: no test skipped naming the listener that began after the check" >&2
  exit 1
fi
echo "passed: the runs that reached the listener were skipped, naming it"
