#!/usr/bin/env bash
# The native build is configured alike under the kernel's 32-bit personality
# (setarch linux32: uname says i686 on x86-64, armv8l on aarch64), where uname
# names another architecture than the compiler builds for, as it does for a
# 32-bit system on a 64-bit kernel: the package is labelled EXPECTED (the
# build's own label) both ways, and the client's compile command, with the
# flags chosen by the target (control-flow protection), is the same.
#   package_arch_test.sh CMAKE SOURCE_DIR EXPECTED [CMAKE OPTION...]
set -euo pipefail
cmake=$1 source=$2 expected=$3
shift 3
skip() { exec "${BASH_SOURCE[0]%/*}/../skip.sh" "$1"; }
command -v setarch >/dev/null || skip "setarch not found (Debian: util-linux)"
native=$(uname -m)
personality=$(setarch linux32 uname -m 2>/dev/null) ||
  skip "setarch linux32 fails here (personality(2) refused): no other personality to try"
if [ "$personality" = "$native" ]; then
  echo "skipped: this kernel ($native) has no 32-bit personality that names another architecture"
  exit 77
fi
scratch=$(mktemp -d) || { echo "mktemp -d failed (TMPDIR=${TMPDIR:-})" >&2; exit 1; }
trap 'rm -rf "$scratch"' EXIT

# configure NAME [WRAPPER...]: the project configured in $scratch/NAME (no
# tests, nothing built); prints its package label, then the client's compile
# command with the tree's path as BUILD.
configure() {
  local dir=$scratch/$1 label line
  shift
  "$@" "$cmake" -S "$source" -B "$dir" -DGAME_CLIENT_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    "${options[@]}" >"$dir.log" 2>&1 || { cat "$dir.log" >&2; exit 1; }
  label=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "\(.*\)")$/\1/p' "$dir/CPackConfig.cmake")
  echo "${label:-(none)}"
  line=$(grep -m 1 '"command": .* -c .*/client/main\.cpp' "$dir/compile_commands.json") ||
    { echo "no compile command for client/main.cpp in $dir" >&2; exit 1; }
  echo "${line//"$dir"/BUILD}"
}
options=("$@")
plain=$(configure plain)
linux32=$(configure linux32 setarch linux32)
label=${plain%%$'\n'*} label32=${linux32%%$'\n'*}
echo "package: $label under uname $native, $label32 under uname $personality (expected $expected)"
failed=0
if [ "$label" != "$expected" ] || [ "$label32" != "$expected" ]; then
  echo "the package's label follows uname, not the compiler's target" >&2
  failed=1
fi
[ "${plain#*$'\n'}" = "${linux32#*$'\n'}" ] || {
  echo "the client is compiled otherwise under uname $personality:" >&2
  printf '  %s\n' "${plain#*$'\n'}" "${linux32#*$'\n'}" >&2
  failed=1
}
exit "$failed"
