#!/usr/bin/env bash
# A cross-built client that runs on qemu's default processor dies of an
# illegal instruction on CPU, an older one of the same architecture (the armhf
# build on the ARM1176 of the Raspberry Pi Zero): qemu -cpu CPU does hold a
# target's tests to that processor. Run in a network of its own (isolated_run),
# where nothing listens on port 40000, so the client's own run ends in its
# refusal.
#   cpu_test.sh CROSS_RUN CPU QEMU TRIPLET CLIENT
set -euo pipefail
run=$1 cpu=$2 qemu=$3 triplet=$4 client=$5

status=0
err=$("$run" "$qemu" "$triplet" "$client" 2>&1) || status=$?
echo "on qemu's default processor: exit $status, $err"
if [ "$status" -ne 1 ] || ! [[ $err =~ \ connect\ localhost:40000:\ Connection\ refused$ ]]; then
  echo "expected the client's own refusal there" >&2
  exit 1
fi

status=0
err=$("$run" -cpu "$cpu" "$qemu" "$triplet" "$client" 2>&1) || status=$?
echo "on $cpu: exit $status, $err"
# 132: killed by SIGILL (128 + 4).
[ "$status" -eq 132 ] || { echo "expected death by an illegal instruction on $cpu" >&2; exit 1; }
