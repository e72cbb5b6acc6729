#!/usr/bin/env bash
# scripts/lib/tidy.sh's kept passes, with a stand-in clang-tidy that logs each
# file it checks and finds fault with one: every file is checked the first
# time and the fault fails the run; then only the faulty file again; a changed
# file, and every file after a header or the checks change.
#   tidy_test.sh PATH/TO/tidy.sh
set -euo pipefail
tidy_lib=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/client" "$work/tree/build" "$work/bin"
cd "$work/tree"
for f in a b bad; do echo "int $f();" >"client/$f.cpp"; done
echo "int h();" >client/h.hpp
echo "Checks: '*'" >.clang-tidy
printf '[\n{\n  "command": "%s -c x.cpp",\n  "file": "x.cpp"\n}\n]\n' "$(command -v true)" \
  >build/compile_commands.json
cat >"$work/bin/fake-tidy" <<STUB
#!/bin/bash
[ "\$1" = --version ] && { echo "fake clang-tidy 1"; exit 0; }
echo "\${@: -1}" >>"$work/checked"
[[ \${@: -1} != *bad.cpp ]]
STUB
chmod +x "$work/bin/fake-tidy"
# Read by tidy.sh.
# shellcheck disable=SC2034
clang_tidy=$work/bin/fake-tidy cores=2
# shellcheck source=scripts/lib/tidy.sh
source "$tidy_lib"

# round NAME WANT_STATUS WANT_CHECKED: one tidy run over client/*.cpp.
failures=0
round() {
  rm -f "$work/checked"
  local status=0 checked
  printf '%s\0' client/*.cpp | tidy build >/dev/null || status=$?
  checked=""
  [ ! -e "$work/checked" ] || checked=$(sort "$work/checked" | tr '\n' ' ')
  if [ "$([ "$status" = 0 ] && echo 0 || echo 1)" != "$2" ] || [ "$checked" != "$3" ]; then
    echo "FAIL $1: status $status (want $2 = 0 passed, 1 failed), checked \"$checked\", want \"$3\"" >&2
    failures=$((failures + 1))
  fi
}
round "first run" 1 "client/a.cpp client/b.cpp client/bad.cpp "
round "again" 1 "client/bad.cpp "
echo "int a2();" >>client/a.cpp
round "a.cpp changed" 1 "client/a.cpp client/bad.cpp "
echo "int h2();" >>client/h.hpp
round "a header changed" 1 "client/a.cpp client/b.cpp client/bad.cpp "
echo "Checks: '-*'" >.clang-tidy
round "the checks changed" 1 "client/a.cpp client/b.cpp client/bad.cpp "
rm client/bad.cpp
round "the fault gone" 0 ""
[ "$failures" -eq 0 ]
