#!/bin/sh
# Run by the tests in place of the python3 that imports websockets, where
# configure found none: says so and skips the test (77, CTest's skip). With
# GAME_CLIENT_ALL_STAGES=1 (CI, where every stage must run) it fails instead.
reason="configure found no python3 that imports websockets 10 or later (Debian: python3-websockets); \
install it, or set GAME_CLIENT_PYTHON, and configure again"
if [ "${GAME_CLIENT_ALL_STAGES:-0}" = 1 ]; then
  echo "GAME_CLIENT_ALL_STAGES=1: this test must run, and $reason" >&2
  exit 1
fi
echo "skipped: $reason" >&2
exit 77
