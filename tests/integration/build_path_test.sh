#!/usr/bin/env bash
# No file of the build holds the source or the build folder's path, which
# -ffile-prefix-map maps out of __FILE__ and debug information: two builds in
# two places give the same bytes, whatever the folders are called (a space
# or letters beyond ASCII in them too). The unit tests' binary is read as
# well, as the one where __FILE__ (GoogleTest's assertions) reaches a Release
# build.
#   build_path_test.sh SOURCE_DIR BUILD_DIR FILE...
set -euo pipefail
source=$1 build=$2
shift 2
failed=0
for file; do
  [ -s "$file" ] || { echo "$file: missing" >&2; failed=1; continue; }
  for dir in "$source" "$build"; do
    if LC_ALL=C grep -F -a -q -- "$dir" "$file"; then
      echo "$file holds the path $dir" >&2
      failed=1
    fi
  done
done
[ "$failed" = 0 ] && echo "no build path in $# files"
exit "$failed"
