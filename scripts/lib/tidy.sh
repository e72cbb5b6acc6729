# shellcheck shell=bash
# clang-tidy over many files at once, keeping each file's pass. Sourced by
# scripts/test; needs clang_tidy (the program) and cores (how many at once).
#   source scripts/lib/tidy.sh
#   tidy BUILD [OPTION...] <FILES      (run from the source tree's top)

# tidy BUILD [OPTION...]: clang-tidy, with BUILD's compile commands, over the
# files named on stdin (NUL-separated), as many at once as there are cores. A
# file that passed is not checked again while its text, the client's headers,
# BUILD's compile commands, the compiler, the checks, the options and
# clang-tidy stay the same: its pass is kept in BUILD/clang-tidy-passed, named
# by the hash of them all.
# shellcheck disable=SC2154
tidy() {
  local build=$1 common file
  shift
  local cache=$build/clang-tidy-passed compiler
  mkdir -p "$cache"
  compiler=$(sed -n 's/^ *"command": "\([^ ]*\) .*/\1/p' "$build/compile_commands.json" | head -n 1)
  common=$({
    "$clang_tidy" --version
    "$compiler" --version
    printf '%s\n' "$@"
    cat .clang-tidy "$build/compile_commands.json"
    find client -name '*.hpp' -print0 | sort -z | xargs -0 cat
  } | sha256sum)
  local -a todo=()
  local key
  while IFS= read -r -d '' file; do
    key=$({ echo "$common"; cat "$file"; } | sha256sum)
    key=${key%% *}
    [ -e "$cache/$key" ] || todo+=("$file" "$cache/$key")
  done
  echo "clang-tidy with $build: files to check: $((${#todo[@]} / 2)); the others passed before, unchanged"
  [ ${#todo[@]} -gt 0 ] || return 0
  # shellcheck disable=SC2016
  printf '%s\0' "${todo[@]}" | xargs -0 -n 2 -P "$cores" bash -c \
    '"${@:1:$#-2}" "${@: -2:1}" && : >"${@: -1}"' tidy "$clang_tidy" -p "$build" --quiet "$@"
}
