#!/usr/bin/env bash
# The project configures and compiles from a folder whose path holds spaces
# and letters beyond ASCII, with its folders mapped out of what it compiles:
# the objects of the client's main, compiled there with debug information, name
# neither the source nor the build folder (build_path_test.sh).
#   spaced_path_test.sh CMAKE SOURCE_DIR [CMAKE OPTION...]
set -euo pipefail
cmake=$1 source=$2
shift 2
here=${BASH_SOURCE[0]%/*}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/spiel räume"
# The source reached through a link of that name: nothing is copied.
src="$scratch/spiel räume/game client" build="$scratch/spiel räume/build tree"
ln -s "$source" "$src"
if ! "$cmake" -S "$src" -B "$build" -DGAME_CLIENT_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" \
  >"$scratch/log" 2>&1 || ! "$cmake" --build "$build" --target game_client_main >>"$scratch/log" 2>&1; then
  cat "$scratch/log" >&2
  exit 1
fi
objects=()
while IFS= read -r -d '' object; do objects+=("$object"); done < <(
  find "$build/client/CMakeFiles/game_client_main.dir" -name '*.o' -print0)
[ ${#objects[@]} -gt 0 ] || { echo "no object of game_client_main in $build" >&2; exit 1; }
"$here/build_path_test.sh" "$src" "$build" "${objects[@]}"
