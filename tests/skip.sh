#!/bin/sh
# Ends a test that cannot run on this machine: says why and exits 77 (CTest's
# skip). With GAME_CLIENT_ALL_STAGES=1 (CI, where every stage must run) the
# test fails instead.
#   skip.sh REASON
if [ "${GAME_CLIENT_ALL_STAGES:-0}" = 1 ]; then
  echo "GAME_CLIENT_ALL_STAGES=1: this test must run, and $1" >&2
  exit 1
fi
echo "skipped: $1" >&2
exit 77
