#!/bin/sh
# Run by the tests in place of a plain python3, where configure found none:
# the test is skipped, saying so (skip.sh).
exec "${0%/*}/skip.sh" "configure found no python3 (Debian: python3); install it and configure again"
