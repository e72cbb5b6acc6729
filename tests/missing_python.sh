#!/bin/sh
# Run by the tests in place of the python3 that imports websockets, where
# configure found none: the test is skipped, saying so (skip.sh).
exec "${0%/*}/skip.sh" "configure found no python3 that imports websockets 10 or later \
(Debian: python3-websockets); install it, or set GAME_CLIENT_PYTHON, and configure again"
